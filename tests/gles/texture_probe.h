/*
 * SampleTexture is the entry point. It records the caller's bindings and viewport, then attaches a
 * fresh RGBA8 texture to a new framebuffer. It draws the source texture over that target with the
 * program ProbeProgram links, reads the pixels back, then rebinds what it recorded and deletes
 * what it made. MaxChannelDifference compares two such readbacks byte by byte. Each call links its
 * own program, so calls share no GL objects.
 */
#pragma once
// Reads a texture back as the host samples it: a NEAREST textured quad drawn
// into an RGBA8 target of the texture's size, one fragment per texel, row 0
// first. Leaves the caller's framebuffer, texture, program and viewport.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

inline GLuint ProbeProgram() {
  static const char* kVertex =
      "attribute vec2 aPos;\nvarying vec2 vUv;\n"
      "void main() { vUv = aPos * 0.5 + 0.5; gl_Position = vec4(aPos, 0.0, 1.0); }\n";
  static const char* kFragment =
      "precision highp float;\nvarying vec2 vUv;\nuniform sampler2D uTex;\n"
      "void main() { gl_FragColor = texture2D(uTex, vUv); }\n";
  auto compile = [](GLenum kind, const char* text) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
  };
  GLuint program = glCreateProgram();
  GLuint vertex = compile(GL_VERTEX_SHADER, kVertex);
  GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragment);
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  // Binding aPos to location 0 before linking is what lets SampleTexture feed the quad through
  // attribute 0.
  glBindAttribLocation(program, 0, "aPos");
  glLinkProgram(program);
  // The program keeps them alive.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  // A failed compile is only seen here, as a failed link; shader logs are never read.
  EXPECT_EQ(linked, 1);
  return program;
}

inline std::vector<uint8_t> SampleTexture(GLuint texture, int width, int height, GLint level = 0) {
  GLint oldFramebuffer = 0, oldTexture = 0, oldProgram = 0, oldViewport[4] = {};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFramebuffer);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTexture);
  glGetIntegerv(GL_CURRENT_PROGRAM, &oldProgram);
  glGetIntegerv(GL_VIEWPORT, oldViewport);

  GLuint target = 0, fbo = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  // Null data allocates storage without uploading it; the draw writes every texel.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

  GLuint program = ProbeProgram();
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // NEAREST filters give each fragment exactly one texel's value, and clamping keeps edge
  // fragments from wrapping to the far side.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Only the asked level is complete enough to sample.
  glTexParameteri(GL_TEXTURE_2D, 0x813C /* GL_TEXTURE_BASE_LEVEL */, level);
  glTexParameteri(GL_TEXTURE_2D, 0x813D /* GL_TEXTURE_MAX_LEVEL */, level);
  glUniform1i(glGetUniformLocation(program, "uTex"), 0);
  glViewport(0, 0, width, height);
  // Blending or a scissor left on by the caller would alter or drop written fragments.
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  static const float kQuad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  // With no array buffer bound, kQuad is read as a client-side pointer rather than a buffer
  // offset.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
  // Alignment 1 keeps rows tightly packed, matching the vector's width*height*4 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

  // Rebinding the caller's framebuffer first means deleting fbo does not reset the binding to 0.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFramebuffer));
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
  glDeleteProgram(program);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(oldTexture));
  glUseProgram(static_cast<GLuint>(oldProgram));
  glViewport(oldViewport[0], oldViewport[1], oldViewport[2], oldViewport[3]);
  return pixels;
}

// The largest difference of any channel, or 256 when the sizes differ.
inline int MaxChannelDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // 256 lies above any real byte difference, whose maximum is 255.
  if (a.size() != b.size()) return 256;
  int worst = 0;
  // Widening to int avoids unsigned wrap: bytes 3 and 250 give 247.
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
  return worst;
}
