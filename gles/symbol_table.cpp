/*
 * Builds the fixed table that answers the guest's EGL and GLES imports and registers it with the
 * ELF loader. Each row pairs a name with a factory: Host rows wrap the host GL entry point as it
 * is, and Changed rows wrap a GlesBridge member bound to this bridge. SymbolRows is the single
 * source; SymbolNames and RegisterSymbols both walk it in row order, and RegisterSymbols keeps
 * each loader result in symbolMap_ by name. The members send framebuffer 0 to the off-screen
 * target, raise texture anisotropy, keep decodedTextures_ in step with deletes, log shader and
 * program failures and count draw calls.
 */
#include "gles/gles_bridge.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>

#include "guest/host_function.h"

namespace {

// A host GL function the guest calls unchanged.
template <auto fn>
HostFunction Host(GlesBridge&) {
  // The bridge argument exists only so that both factories share one signature for
  // SymbolRow::make; the wrapped call carries no bridge state.
  return MakeHostFunction(fn);
}

// A call the bridge changes, answered by its member function.
template <auto method>
HostFunction Changed(GlesBridge& bridge) {
  // The member pointer and the bridge's address go in together, so each call through this
  // HostFunction runs on this bridge object.
  return MakeHostFunction(method, &bridge);
}

// A failed compile or link prints its first 512 bytes of log, at most 16
// times per kind; a status query that writes nothing counts as success.
void ReportFailure(GLuint id, GLenum statusName, void (*getStatus)(GLuint, GLenum, GLint*),
                   void (*getLog)(GLuint, GLsizei, GLsizei*, GLchar*), int& failures, const char* line) {
  GLint status = 1;
  getStatus(id, statusName, &status);
  // Successes return before the cap is checked, so only failures count. The counter belongs to the
  // caller, which gives compiles and links separate caps of 16; from the seventeenth failure of a
  // kind on, nothing is printed.
  if (status != 0 || failures >= 16) return;
  ++failures;
  // Zeroed so that a log call that writes nothing still prints an empty string. The length
  // out-pointer is null because only the text is used, and GL writes at most 512 bytes including
  // the terminator.
  char log[512] = {};
  getLog(id, sizeof log, nullptr, log);
  // `line` serves as the format string, taking the id for %u and the log for %s.
  std::fprintf(stderr, line, id, log);
}

}  // namespace

// The table is a function-local constexpr array, so the returned span points at static storage and
// stays valid for the life of the program.
std::span<const GlesBridge::SymbolRow> GlesBridge::SymbolRows() {
  // Row order is fixed: the three EGL names, then the GL names in ASCII order.
  static constexpr SymbolRow kRows[] = {
      // clang-format off
      {"eglGetDisplay", Changed<&GlesBridge::GuestGetDisplay>},
      {"eglQueryString", Changed<&GlesBridge::GuestQueryString>},
      {"eglGetProcAddress", Changed<&GlesBridge::GuestGetProcAddress>},
      {"glActiveTexture", Host<glActiveTexture>},
      {"glAttachShader", Host<glAttachShader>},
      {"glBindAttribLocation", Host<glBindAttribLocation>},
      {"glBindBuffer", Host<glBindBuffer>},
      {"glBindFramebuffer", Changed<&GlesBridge::GuestBindFramebuffer>},
      {"glBindRenderbuffer", Host<glBindRenderbuffer>},
      {"glBindTexture", Host<glBindTexture>},
      {"glBlendColor", Host<glBlendColor>},
      {"glBlendEquation", Host<glBlendEquation>},
      {"glBlendEquationSeparate", Host<glBlendEquationSeparate>},
      {"glBlendFunc", Host<glBlendFunc>},
      {"glBlendFuncSeparate", Host<glBlendFuncSeparate>},
      {"glBufferData", Host<glBufferData>},
      {"glBufferSubData", Host<glBufferSubData>},
      {"glCheckFramebufferStatus", Host<glCheckFramebufferStatus>},
      {"glClear", Host<glClear>},
      {"glClearColor", Host<glClearColor>},
      {"glClearDepthf", Host<glClearDepthf>},
      {"glClearStencil", Host<glClearStencil>},
      {"glColorMask", Host<glColorMask>},
      {"glCompileShader", Changed<&GlesBridge::GuestCompileShader>},
      {"glCompressedTexImage2D", Changed<&GlesBridge::GuestCompressedTexImage2D>},
      {"glCompressedTexSubImage2D", Changed<&GlesBridge::GuestCompressedTexSubImage2D>},
      {"glCopyTexImage2D", Host<glCopyTexImage2D>},
      {"glCopyTexSubImage2D", Host<glCopyTexSubImage2D>},
      {"glCreateProgram", Host<glCreateProgram>},
      {"glCreateShader", Host<glCreateShader>},
      {"glCullFace", Host<glCullFace>},
      {"glDeleteBuffers", Host<glDeleteBuffers>},
      {"glDeleteFramebuffers", Host<glDeleteFramebuffers>},
      {"glDeleteProgram", Host<glDeleteProgram>},
      {"glDeleteRenderbuffers", Host<glDeleteRenderbuffers>},
      {"glDeleteShader", Host<glDeleteShader>},
      {"glDeleteTextures", Changed<&GlesBridge::GuestDeleteTextures>},
      {"glDepthFunc", Host<glDepthFunc>},
      {"glDepthMask", Host<glDepthMask>},
      {"glDepthRangef", Host<glDepthRangef>},
      {"glDetachShader", Host<glDetachShader>},
      {"glDisable", Host<glDisable>},
      {"glDisableVertexAttribArray", Host<glDisableVertexAttribArray>},
      {"glDrawArrays", Changed<&GlesBridge::GuestDrawArrays>},
      {"glDrawElements", Changed<&GlesBridge::GuestDrawElements>},
      {"glEnable", Host<glEnable>},
      {"glEnableVertexAttribArray", Host<glEnableVertexAttribArray>},
      {"glFinish", Host<glFinish>},
      {"glFlush", Host<glFlush>},
      {"glFramebufferRenderbuffer", Host<glFramebufferRenderbuffer>},
      {"glFramebufferTexture2D", Host<glFramebufferTexture2D>},
      {"glFrontFace", Host<glFrontFace>},
      {"glGenBuffers", Host<glGenBuffers>},
      {"glGenFramebuffers", Host<glGenFramebuffers>},
      {"glGenRenderbuffers", Host<glGenRenderbuffers>},
      {"glGenTextures", Host<glGenTextures>},
      {"glGenerateMipmap", Host<glGenerateMipmap>},
      {"glGetActiveAttrib", Host<glGetActiveAttrib>},
      {"glGetActiveUniform", Host<glGetActiveUniform>},
      {"glGetAttachedShaders", Host<glGetAttachedShaders>},
      {"glGetAttribLocation", Host<glGetAttribLocation>},
      {"glGetBooleanv", Host<glGetBooleanv>},
      {"glGetBufferParameteriv", Host<glGetBufferParameteriv>},
      {"glGetError", Host<glGetError>},
      {"glGetFloatv", Host<glGetFloatv>},
      {"glGetFramebufferAttachmentParameteriv", Host<glGetFramebufferAttachmentParameteriv>},
      {"glGetIntegerv", Changed<&GlesBridge::GuestGetIntegerv>},
      {"glGetProgramInfoLog", Host<glGetProgramInfoLog>},
      {"glGetProgramiv", Host<glGetProgramiv>},
      {"glGetRenderbufferParameteriv", Host<glGetRenderbufferParameteriv>},
      {"glGetShaderInfoLog", Host<glGetShaderInfoLog>},
      {"glGetShaderPrecisionFormat", Host<glGetShaderPrecisionFormat>},
      {"glGetShaderSource", Host<glGetShaderSource>},
      {"glGetShaderiv", Host<glGetShaderiv>},
      {"glGetString", Changed<&GlesBridge::GuestGetString>},
      {"glGetTexParameterfv", Host<glGetTexParameterfv>},
      {"glGetTexParameteriv", Host<glGetTexParameteriv>},
      {"glGetUniformLocation", Host<glGetUniformLocation>},
      {"glGetUniformfv", Host<glGetUniformfv>},
      {"glGetUniformiv", Host<glGetUniformiv>},
      {"glGetVertexAttribPointerv", Host<glGetVertexAttribPointerv>},
      {"glGetVertexAttribfv", Host<glGetVertexAttribfv>},
      {"glGetVertexAttribiv", Host<glGetVertexAttribiv>},
      {"glHint", Host<glHint>},
      {"glIsBuffer", Host<glIsBuffer>},
      {"glIsEnabled", Host<glIsEnabled>},
      {"glIsFramebuffer", Host<glIsFramebuffer>},
      {"glIsProgram", Host<glIsProgram>},
      {"glIsRenderbuffer", Host<glIsRenderbuffer>},
      {"glIsShader", Host<glIsShader>},
      {"glIsTexture", Host<glIsTexture>},
      {"glLineWidth", Host<glLineWidth>},
      {"glLinkProgram", Changed<&GlesBridge::GuestLinkProgram>},
      {"glPixelStorei", Host<glPixelStorei>},
      {"glPolygonOffset", Host<glPolygonOffset>},
      {"glReadPixels", Host<glReadPixels>},
      {"glReleaseShaderCompiler", Host<glReleaseShaderCompiler>},
      {"glRenderbufferStorage", Host<glRenderbufferStorage>},
      {"glSampleCoverage", Host<glSampleCoverage>},
      {"glScissor", Host<glScissor>},
      {"glShaderBinary", Host<glShaderBinary>},
      {"glShaderSource", Host<glShaderSource>},
      {"glStencilFunc", Host<glStencilFunc>},
      {"glStencilFuncSeparate", Host<glStencilFuncSeparate>},
      {"glStencilMask", Host<glStencilMask>},
      {"glStencilMaskSeparate", Host<glStencilMaskSeparate>},
      {"glStencilOp", Host<glStencilOp>},
      {"glStencilOpSeparate", Host<glStencilOpSeparate>},
      {"glTexImage2D", Host<glTexImage2D>},
      {"glTexParameterf", Changed<&GlesBridge::GuestTexParameterf>},
      {"glTexParameterfv", Host<glTexParameterfv>},
      {"glTexParameteri", Changed<&GlesBridge::GuestTexParameteri>},
      {"glTexParameteriv", Host<glTexParameteriv>},
      {"glTexSubImage2D", Host<glTexSubImage2D>},
      {"glUniform1f", Host<glUniform1f>},
      {"glUniform1fv", Host<glUniform1fv>},
      {"glUniform1i", Host<glUniform1i>},
      {"glUniform1iv", Host<glUniform1iv>},
      {"glUniform2f", Host<glUniform2f>},
      {"glUniform2fv", Host<glUniform2fv>},
      {"glUniform2i", Host<glUniform2i>},
      {"glUniform2iv", Host<glUniform2iv>},
      {"glUniform3f", Host<glUniform3f>},
      {"glUniform3fv", Host<glUniform3fv>},
      {"glUniform3i", Host<glUniform3i>},
      {"glUniform3iv", Host<glUniform3iv>},
      {"glUniform4f", Host<glUniform4f>},
      {"glUniform4fv", Host<glUniform4fv>},
      {"glUniform4i", Host<glUniform4i>},
      {"glUniform4iv", Host<glUniform4iv>},
      {"glUniformMatrix2fv", Host<glUniformMatrix2fv>},
      {"glUniformMatrix3fv", Host<glUniformMatrix3fv>},
      {"glUniformMatrix4fv", Host<glUniformMatrix4fv>},
      {"glUseProgram", Host<glUseProgram>},
      {"glValidateProgram", Host<glValidateProgram>},
      {"glVertexAttrib1f", Host<glVertexAttrib1f>},
      {"glVertexAttrib1fv", Host<glVertexAttrib1fv>},
      {"glVertexAttrib2f", Host<glVertexAttrib2f>},
      {"glVertexAttrib2fv", Host<glVertexAttrib2fv>},
      {"glVertexAttrib3f", Host<glVertexAttrib3f>},
      {"glVertexAttrib3fv", Host<glVertexAttrib3fv>},
      {"glVertexAttrib4f", Host<glVertexAttrib4f>},
      {"glVertexAttrib4fv", Host<glVertexAttrib4fv>},
      {"glVertexAttribPointer", Host<glVertexAttribPointer>},
      {"glViewport", Host<glViewport>},
      // clang-format on
  };
  // Adding or removing a row without changing this count stops the build.
  static_assert(std::size(kRows) == 145, "the game links against exactly these names");
  return kRows;
}

std::vector<std::string> GlesBridge::SymbolNames() {
  std::vector<std::string> names;
  // Copies each name into its own string, keeping row order.
  for (const SymbolRow& row : SymbolRows()) names.emplace_back(row.name);
  return names;
}

void GlesBridge::RegisterSymbols(ElfLoader& loader) {
  for (const SymbolRow& row : SymbolRows()) {
    // Each factory receives this bridge, so Changed rows bind to it; the loader's result for the
    // name is kept in symbolMap_ under the same name.
    symbolMap_.emplace(row.name, loader.RegisterHostFunction(row.name, row.make(*this)));
  }
}

// Whatever the guest passes, it gets the bridge's own display_.
EGLDisplay GlesBridge::GuestGetDisplay(uint64_t) { return display_; }

const char* GlesBridge::GuestQueryString(EGLDisplay display, EGLint name) {
  // A null display from the guest is swapped for display_, so such a query is answered for the
  // bridge's display; a non-null one is passed through.
  return eglQueryString(display ? display : display_, name);
}

// The guest gets WrapDynamicProc's 64-bit value for the name in place of the host's own
// eglGetProcAddress result.
uint64_t GlesBridge::GuestGetProcAddress(const char* name) { return WrapDynamicProc(name); }

// Nonzero names pass through unchanged; only 0 is remapped, so glBindFramebuffer(GL_FRAMEBUFFER,
// 0) binds offscreenFbo_.
void GlesBridge::GuestBindFramebuffer(GLenum target, GLuint framebuffer) {
  // The game's default framebuffer is the off-screen target.
  glBindFramebuffer(target, framebuffer != 0 ? framebuffer : offscreenFbo_);
}

void GlesBridge::GuestTexParameterf(GLenum target, GLenum pname, GLfloat value) {
  // A guest value below effectiveAnisotropy_ is raised to it, and a higher one is kept. With an
  // effective value of 8, a request for 2 sets 8 and one for 16 sets 16. Other parameters pass
  // unchanged.
  if (pname == GL_TEXTURE_MAX_ANISOTROPY_EXT && value < effectiveAnisotropy_) value = effectiveAnisotropy_;
  glTexParameterf(target, pname, value);
}

void GlesBridge::GuestTexParameteri(GLenum target, GLenum pname, GLint value) {
  // The guest's own setting is applied first, unchanged in every case; the anisotropy call below
  // is extra.
  glTexParameteri(target, pname, value);
  // Forced anisotropy applies to mipmapped 2D textures only.
  if (target == GL_TEXTURE_2D && pname == GL_TEXTURE_MIN_FILTER && effectiveAnisotropy_ > 1.0f &&
      (value == GL_LINEAR_MIPMAP_NEAREST || value == GL_NEAREST_MIPMAP_LINEAR || value == GL_LINEAR_MIPMAP_LINEAR)) {
    // GL_NEAREST_MIPMAP_NEAREST and the non-mipmap filters are left out, as is any
    // effectiveAnisotropy_ of 1 or less. For example, GL_LINEAR_MIPMAP_LINEAR with an effective
    // value of 4 also sets max anisotropy to 4.
    glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, effectiveAnisotropy_);
  }
}

void GlesBridge::GuestDeleteTextures(GLsizei n, const GLuint* textures) {
  // Names leave decodedTextures_ before GL frees them. The loop is skipped for a null array, for a
  // count of zero or less, or when nothing is tracked.
  if (textures && n > 0 && !decodedTextures_.empty()) {
    for (GLsizei i = 0; i < n; ++i) decodedTextures_.erase(textures[i]);
  }
  // The host delete runs even when the bookkeeping is skipped, so GL sees the guest's exact
  // arguments and reports its own errors.
  glDeleteTextures(n, textures);
}

void GlesBridge::GuestCompileShader(GLuint shader) {
  // Compiling first means the status that ReportFailure reads is the status of this compile.
  glCompileShader(shader);
  ReportFailure(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, shaderCompileFailures_,
                "[GLES] Shader %u compile FAILED: %s\n");
}

void GlesBridge::GuestLinkProgram(GLuint program) {
  glLinkProgram(program);
  // Link failures count against programLinkFailures_, so a burst of shader failures does not
  // silence link reports.
  ReportFailure(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, programLinkFailures_,
                "[GLES] Program %u link FAILED: %s\n");
}

void GlesBridge::GuestDrawArrays(GLenum mode, GLint first, GLsizei count) {
  // Counted before the host call, so drawCalls_ includes draws that GL rejects, such as one with
  // an invalid mode.
  ++drawCalls_;
  glDrawArrays(mode, first, count);
}

void GlesBridge::GuestDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  // Counted the same way as in GuestDrawArrays, so both kinds of draw add to one drawCalls_ total.
  ++drawCalls_;
  glDrawElements(mode, count, type, indices);
}
