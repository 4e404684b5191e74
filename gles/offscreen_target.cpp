/*
 * Lets the game draw into an off-screen colour texture and packed depth-stencil renderbuffer at
 * the render size, then scales that texture into the window's default framebuffer.
 * SetupSupersample builds the target and leaves it bound, UpdateRenderSize picks a new size and
 * rebuilds it, and SwapBuffers calls Present, swaps, then binds the target again. Present keeps
 * the GL state it touches in a SavedState and puts it back, so the game finds its own bindings
 * each frame.
 */
#include "gles/gles_bridge.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl3.h>
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gles/pixel_store.h"

namespace {

// Maps each corner from -1..1 to a texture coordinate of 0..1; aPos is bound to attribute 0, the
// only attribute SavedState covers.
const char kBlitVertexShader[] =
    "attribute vec2 aPos;\nvarying vec2 vUv;\nvoid main() { vUv = aPos * 0.5 + 0.5; gl_Position = vec4(aPos, 0.0, "
    "1.0); }\n";
const char kBlitFragmentShader[] =
    "precision mediump float;\nvarying vec2 vUv;\nuniform sampler2D uTex;\nvoid main() { gl_FragColor = "
    "texture2D(uTex, vUv); }\n";
// A strip over the whole viewport; texture row 0 lands at the bottom.
const GLfloat kBlitCorners[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};

GLint GetInt(GLenum pname) {
  GLint value = 0;
  glGetIntegerv(pname, &value);
  return value;
}

GLuint CompileShader(GLenum type, const char* text) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  return shader;
}

// What the game may have left bound or enabled; the presenter puts it back.
struct SavedState {
  // Present disables all five for the blit; Restore re-enables only those found on, leaving the
  // rest off as they were.
  static constexpr GLenum kTests[5] = {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST};
  GLboolean enabled[5] = {};
  GLint framebuffer = 0;
  GLint program = 0;
  GLint activeTexture = 0;
  GLint arrayBuffer = 0;
  GLint viewport[4] = {};
  GLfloat clearColor[4] = {};
  GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  GLint attribEnabled = 0;
  GLint attribSize = 4;
  GLint attribType = GL_FLOAT;
  GLint attribNormalized = 0;
  GLint attribStride = 0;
  GLint attribBuffer = 0;
  void* attribPointer = nullptr;
  // Read only where the host has instance divisors; 0 otherwise.
  GLint attribDivisor = 0;
  GLint texture0 = 0;

  // Unit 0 is made active before its 2D binding is read, so texture0 belongs to the unit the blit
  // samples; the game's own unit is already held in activeTexture. The divisor query needs ES 3.0.
  void Save(bool divisors) {
    for (int i = 0; i < 5; ++i) enabled[i] = glIsEnabled(kTests[i]);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attribEnabled);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &attribSize);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_TYPE, &attribType);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &attribNormalized);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &attribStride);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &attribBuffer);
    glGetVertexAttribPointerv(0, GL_VERTEX_ATTRIB_ARRAY_POINTER, &attribPointer);
    if (divisors) glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &attribDivisor);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture0);
  }

  // glVertexAttribPointer records the array buffer bound at the call, so attribute 0's own buffer
  // is bound for it before the game's array buffer returns. The game's vertex array is rebound
  // only after attribute 0 is restored on the default one Present drew with, and the texture is
  // rebound while unit 0 is still active.
  void Restore(void (*bindVertexArray)(GLuint), GLint vertexArray) const {
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(attribBuffer));
    glVertexAttribPointer(0, attribSize, static_cast<GLenum>(attribType), attribNormalized ? GL_TRUE : GL_FALSE,
                          attribStride, attribPointer);
    // Present zeroes the divisor only when it was nonzero, so only then is it put back.
    if (attribDivisor != 0) glVertexAttribDivisor(0, static_cast<GLuint>(attribDivisor));
    // Present always enables attribute 0, so only the disabled case needs work.
    if (!attribEnabled) glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    if (bindVertexArray && vertexArray != 0) bindVertexArray(static_cast<GLuint>(vertexArray));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture0));
    glActiveTexture(static_cast<GLenum>(activeTexture));
    glUseProgram(static_cast<GLuint>(program));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    for (int i = 0; i < 5; ++i) {
      if (enabled[i]) glEnable(kTests[i]);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  }
};

}  // namespace

// Replaces any previous target with one at RenderWidth by RenderHeight and, when it is complete,
// leaves it bound so the game draws into it; the texture and renderbuffer bindings read first are
// put back.
void GlesBridge::SetupSupersample() {
  if (offscreenFbo_ != 0) {
    glDeleteFramebuffers(1, &offscreenFbo_);
    glDeleteTextures(1, &colorTexture_);
    glDeleteRenderbuffers(1, &depthStencil_);
    offscreenFbo_ = colorTexture_ = depthStencil_ = 0;
  }
  GLint savedFramebuffer = GetInt(GL_FRAMEBUFFER_BINDING);
  GLint savedTexture = GetInt(GL_TEXTURE_BINDING_2D);
  GLint savedRenderbuffer = GetInt(GL_RENDERBUFFER_BINDING);
  int width = RenderWidth();
  int height = RenderHeight();

  glGenTextures(1, &colorTexture_);
  glBindTexture(GL_TEXTURE_2D, colorTexture_);
  {
    // With the game's unpack buffer bound, no data would mean that buffer.
    NeutralPixelStore neutral(PixelTransfer::kUnpack, hostUnpackSubimage_, hostPixelBuffers_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenRenderbuffers(1, &depthStencil_);
  glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
  glGenFramebuffers(1, &offscreenFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, offscreenFbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);

  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    std::fprintf(stderr, "[GLES] Supersample FBO incomplete (0x%x); falling back to 1.0x\n", status);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // ReleaseSupersample zeroes offscreenFbo_ and the blit program, so Present draws nothing and
    // the last bind below returns the saved framebuffer; the render size falls back to the window
    // size.
    ReleaseSupersample();
    SetRenderSize(windowWidth_, windowHeight_);
  } else if (blitProgram_ == 0) {
    CreateBlitProgram();
  }

  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture));
  glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(savedRenderbuffer));
  glBindFramebuffer(GL_FRAMEBUFFER, offscreenFbo_ != 0 ? offscreenFbo_ : static_cast<GLuint>(savedFramebuffer));
}

// The shaders are deleted right after linking, so they go when the program does; the corner buffer
// is uploaded once, with the game's array buffer bound again afterwards.
void GlesBridge::CreateBlitProgram() {
  GLuint vertexShader = CompileShader(GL_VERTEX_SHADER, kBlitVertexShader);
  GLuint fragmentShader = CompileShader(GL_FRAGMENT_SHADER, kBlitFragmentShader);
  blitProgram_ = glCreateProgram();
  glAttachShader(blitProgram_, vertexShader);
  glAttachShader(blitProgram_, fragmentShader);
  glBindAttribLocation(blitProgram_, 0, "aPos");
  glLinkProgram(blitProgram_);
  glDeleteShader(vertexShader);
  glDeleteShader(fragmentShader);

  GLint savedArrayBuffer = GetInt(GL_ARRAY_BUFFER_BINDING);
  glGenBuffers(1, &blitVertexBuffer_);
  glBindBuffer(GL_ARRAY_BUFFER, blitVertexBuffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof kBlitCorners, kBlitCorners, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(savedArrayBuffer));
}

// Zeroed handles make Present return early and give a later SetupSupersample nothing old to
// delete.
void GlesBridge::ReleaseSupersample() {
  if (offscreenFbo_ != 0) glDeleteFramebuffers(1, &offscreenFbo_);
  if (colorTexture_ != 0) glDeleteTextures(1, &colorTexture_);
  if (depthStencil_ != 0) glDeleteRenderbuffers(1, &depthStencil_);
  if (blitProgram_ != 0) glDeleteProgram(blitProgram_);
  if (blitVertexBuffer_ != 0) glDeleteBuffers(1, &blitVertexBuffer_);
  offscreenFbo_ = colorTexture_ = depthStencil_ = blitProgram_ = blitVertexBuffer_ = 0;
}

// Returns whether the render size changed; nonpositive sizes are ignored. On the fixed path the
// width follows the window aspect: height 720 and a 1920x1080 window give 1280, and widening to
// 1924 gives 1282.67, rounded and made even to 1282, only 2 away, so nothing is rebuilt.
bool GlesBridge::UpdateRenderSize(int windowWidth, int windowHeight) {
  if (windowWidth <= 0 || windowHeight <= 0) return false;
  windowWidth_ = windowWidth;
  windowHeight_ = windowHeight;
  if (fixedInternalHeight_ == 0) {
    float scale = ClampRenderScale(settings_.render_scale);
    RenderSize size = FreeRenderSize(windowWidth, windowHeight, scale);
    bool changed = size.width != RenderWidth() || size.height != RenderHeight();
    SetRenderSize(size.width, size.height);
    // At unit scale the target is not rebuilt here, though changed still reports the new size.
    if (!IsUnitScale(scale) && context_ != EGL_NO_CONTEXT) SetupSupersample();
    return changed;
  }
  int width = FixedPathWidth(windowWidth, windowHeight, fixedInternalHeight_);
  // Small width changes keep the target: a few pixels of aspect are not worth a rebuild.
  if (std::abs(width - RenderWidth()) <= 3 && RenderHeight() == fixedInternalHeight_) return false;
  SetRenderSize(width, fixedInternalHeight_);
  if (context_ != EGL_NO_CONTEXT) SetupSupersample();
  return true;
}

void GlesBridge::ComputePresentRect(int& x, int& y, int& width, int& height) const {
  PresentRect r = ::ComputePresentRect(windowWidth_, windowHeight_, RenderWidth(), RenderHeight());
  x = r.x;
  y = r.y;
  width = r.width;
  height = r.height;
}

// Does nothing without a target. The window size is refreshed from the drawable's size in pixels.
// The game's vertex array is unbound first so that Save and Restore work on attribute 0 of the
// default vertex array, which the blit uses.
void GlesBridge::Present() {
  if (offscreenFbo_ == 0 || blitProgram_ == 0) return;
  int clientWidth = 0;
  int clientHeight = 0;
  if (window_) SDL_GetWindowSizeInPixels(window_, &clientWidth, &clientHeight);
  if (clientWidth > 0 && clientHeight > 0) {
    windowWidth_ = clientWidth;
    windowHeight_ = clientHeight;
  }

  // Looked up once; a null result leaves vertex arrays alone.
  std::call_once(vertexArrayLookup_, [this] {
    bindVertexArray_ = reinterpret_cast<void (*)(GLuint)>(eglGetProcAddress("glBindVertexArrayOES"));
  });
  GLint vertexArray = 0;
  if (bindVertexArray_) {
    vertexArray = GetInt(GL_VERTEX_ARRAY_BINDING_OES);
    if (vertexArray != 0) bindVertexArray_(0);
  }
  SavedState saved;
  saved.Save(hostGlesVersion_ >= 30);

  PresentRect r = ::ComputePresentRect(windowWidth_, windowHeight_, RenderWidth(), RenderHeight());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (GLenum test : SavedState::kTests) glDisable(test);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Black bars are cleared only when the picture leaves part of the window uncovered; the clear
  // colour goes back at once because Restore does not handle it.
  if (r.x > 0 || r.y > 0 || r.width < windowWidth_ || r.height < windowHeight_) {
    glViewport(0, 0, windowWidth_, windowHeight_);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(saved.clearColor[0], saved.clearColor[1], saved.clearColor[2], saved.clearColor[3]);
  }
  glViewport(r.x, r.y, r.width, r.height);
  glUseProgram(blitProgram_);
  glBindTexture(GL_TEXTURE_2D, colorTexture_);
  // Sampler 0 reads unit 0, which Save left active.
  glUniform1i(glGetUniformLocation(blitProgram_, "uTex"), 0);
  glBindBuffer(GL_ARRAY_BUFFER, blitVertexBuffer_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  // A divisor the game left on attribute 0 would make the four corners one.
  if (saved.attribDivisor != 0) glVertexAttribDivisor(0, 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  saved.Restore(bindVertexArray_, vertexArray);
}

// Present's Restore rebinds whatever framebuffer was bound before it; after the swap the target is
// bound again for the next frame.
void GlesBridge::SwapBuffers() {
  if (display_ == EGL_NO_DISPLAY || surface_ == EGL_NO_SURFACE) return;
  if (offscreenFbo_ != 0) Present();
  eglSwapBuffers(display_, surface_);
  if (offscreenFbo_ != 0) glBindFramebuffer(GL_FRAMEBUFFER, offscreenFbo_);
}

// With fromWindow and a target, the frame is presented and read from the window at window size;
// otherwise offscreenFbo_ is read, at render size, or the window when it is 0. The result is RGBA,
// 4 bytes per pixel, top row first, and the game's framebuffer binding is restored.
bool GlesBridge::ReadFrame(std::vector<uint8_t>& pixels, int& width, int& height, bool fromWindow) {
  if (context_ == EGL_NO_CONTEXT) return false;
  GLint savedFramebuffer = GetInt(GL_FRAMEBUFFER_BINDING);
  int w = windowWidth_;
  int h = windowHeight_;
  if (fromWindow && offscreenFbo_ != 0) {
    Present();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    w = windowWidth_;
    h = windowHeight_;
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, offscreenFbo_);
    if (offscreenFbo_ != 0) {
      w = RenderWidth();
      h = RenderHeight();
    }
  }
  size_t rowBytes = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> bottomUp(rowBytes * static_cast<size_t>(h), 0);
  {
    // The game's pack settings would move the rows, or send them to its buffer.
    NeutralPixelStore neutral(PixelTransfer::kPack, hostPackSubimage_, hostPixelBuffers_);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));

  // GL rows run bottom-up; the caller gets row 0 at the top.
  pixels.resize(bottomUp.size());
  // With h = 3, output row 0 copies read row 2 and output row 2 copies read row 0.
  for (size_t row = 0; row < static_cast<size_t>(h); ++row) {
    std::memcpy(pixels.data() + row * rowBytes, bottomUp.data() + (static_cast<size_t>(h) - 1 - row) * rowBytes,
                rowBytes);
  }
  width = w;
  height = h;
  return true;
}
