/*
 * Answers the guest's requests for extension and ES 3 procedures from one table whose rows name a
 * procedure, give a builder that wraps the host procedure as a guest-callable HostFunction, and
 * state the ES version or extensions that show the host implements it. WrapDynamicProc resolves a
 * name under the bridge mutex: static symbols first, then the per-name cache, then the table and
 * the host loader, caching every answer including 0. Most builders pass the arguments through
 * unchanged. The others count instanced draws, put the bridge's display in place of a null EGL
 * display, translate default-framebuffer attachment names, or do nothing. DynamicProcNames,
 * HostProvidesProc and DynamicProcCallsHost read the same table without touching any bridge.
 */
#include "gles/dynamic_procs.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstring>

#include "gles/gles_bridge.h"
#include "gles/host_features.h"
#include "guest/host_function.h"
#include "platform/verbose.h"

namespace {

using Builder = HostFunction (*)(GlesBridge& bridge, void* proc);

// The host procedure called with the guest's arguments as they are.
template <typename R, typename... A>
HostFunction Forward(GlesBridge&, void* proc) {
  // The builder is instantiated with the procedure's exact signature, so the lambda's parameters
  // match what the trampoline marshals from the guest; proc must really have that type.
  auto fn = reinterpret_cast<R (*)(A...)>(proc);
  return MakeHostFunction([fn](A... args) -> R { return fn(args...); });
}

// Instanced draws count like the ordinary ones.
template <typename... A>
HostFunction Counted(GlesBridge& bridge, void* proc) {
  auto fn = reinterpret_cast<void (*)(A...)>(proc);
  // The bridge is captured by pointer, so the wrapper must not outlive it; the count goes up
  // before the host draw runs.
  return MakeHostFunction([fn, b = &bridge](A... args) {
    b->CountDrawCall();
    fn(args...);
  });
}

// EGL sync calls with display 0 run on the bridge's display.
template <typename R, typename... A>
HostFunction OnBridgeDisplay(GlesBridge& bridge, void* proc) {
  auto fn = reinterpret_cast<R (*)(EGLDisplay, A...)>(proc);
  return MakeHostFunction([fn, b = &bridge](EGLDisplay display, A... args) -> R {
    // A display of 0 is replaced by b->Display(): eglDestroySyncKHR(0, sync) reaches the host as
    // eglDestroySyncKHR(display_, sync), while a non-null display passes through unchanged.
    return fn(display ? display : b->Display(), args...);
  });
}

// The wrapper takes no arguments and returns nothing, so proc is unused and may be null;
// WrapDynamicProc passes nullptr for rows whose callsHost is false.
HostFunction Ignored(GlesBridge&, void*) {
  return MakeHostFunction([] {});
}

// The guest names the attachments of its default framebuffer, which is the
// off-screen target: the host needs that target's attachment names.
const GLenum* TranslateAttachments(GLuint offscreen, GLsizei count, const GLenum* attachments, GLenum (&copy)[8]) {
  // The caller's pointer goes through untouched when there is no off-screen target, no list, or a
  // count outside 1..8, the size of copy.
  if (offscreen == 0 || !attachments || count < 1 || count > 8) return attachments;
  GLint bound = 0;
  // This reads the host's real binding, not the guest's view, and translation applies only while
  // the off-screen target is bound; discards on any other framebuffer keep the guest's names.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  if (static_cast<GLuint>(bound) != offscreen) return attachments;
  for (GLsizei i = 0; i < count; ++i) {
    // Example: with the target bound, {GL_COLOR_EXT, GL_DEPTH_EXT} becomes {GL_COLOR_ATTACHMENT0,
    // GL_DEPTH_ATTACHMENT}; names already in attachment form are copied unchanged.
    switch (attachments[i]) {
      case GL_COLOR_EXT:
        copy[i] = GL_COLOR_ATTACHMENT0;
        break;
      case GL_DEPTH_EXT:
        copy[i] = GL_DEPTH_ATTACHMENT;
        break;
      case GL_STENCIL_EXT:
        copy[i] = GL_STENCIL_ATTACHMENT;
        break;
      default:
        copy[i] = attachments[i];
        break;
    }
  }
  // Only the first count entries of copy are written, and copy must stay alive until the host call
  // that uses it returns.
  return copy;
}

HostFunction Discard(GlesBridge& bridge, void* proc) {
  auto fn = reinterpret_cast<void (*)(GLenum, GLsizei, const GLenum*)>(proc);
  return MakeHostFunction([fn, b = &bridge](GLenum target, GLsizei count, const GLenum* attachments) {
    // copy lives in this frame for the duration of fn, which is the lifetime the translated list
    // needs; the target id is read on every call, so a target made or released later is seen.
    GLenum copy[8];
    fn(target, count, TranslateAttachments(b->OffscreenFramebuffer(), count, attachments, copy));
  });
}

// One builder per argument layout.
constexpr Builder kBindVertexArray = Forward<void, GLuint>;
constexpr Builder kGenVertexArrays = Forward<void, GLsizei, GLuint*>;
constexpr Builder kDeleteVertexArrays = Forward<void, GLsizei, const GLuint*>;
constexpr Builder kIsVertexArray = Forward<GLboolean, GLuint>;
constexpr Builder kMapBuffer = Forward<void*, GLenum, GLenum>;
constexpr Builder kUnmapBuffer = Forward<GLboolean, GLenum>;
constexpr Builder kMapBufferRange = Forward<void*, GLenum, GLintptr, GLsizeiptr, GLbitfield>;
constexpr Builder kFlushMappedBufferRange = Forward<void, GLenum, GLintptr, GLsizeiptr>;
constexpr Builder kBlitFramebuffer =
    Forward<void, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum>;
constexpr Builder kRenderbufferStorageMultisample = Forward<void, GLenum, GLsizei, GLenum, GLsizei, GLsizei>;
constexpr Builder kFramebufferTexture2DMultisample = Forward<void, GLenum, GLenum, GLenum, GLuint, GLint, GLsizei>;
constexpr Builder kInvalidateSubFramebuffer =
    Forward<void, GLenum, GLsizei, const GLenum*, GLint, GLint, GLsizei, GLsizei>;
constexpr Builder kDrawArraysInstanced = Counted<GLenum, GLint, GLsizei, GLsizei>;
constexpr Builder kDrawElementsInstanced = Counted<GLenum, GLsizei, GLenum, const void*, GLsizei>;
constexpr Builder kVertexAttribDivisor = Forward<void, GLuint, GLuint>;
constexpr Builder kTexStorage2D = Forward<void, GLenum, GLsizei, GLenum, GLsizei, GLsizei>;
constexpr Builder kDrawBuffers = Forward<void, GLsizei, const GLenum*>;
constexpr Builder kGetProgramBinary = Forward<void, GLuint, GLsizei, GLsizei*, GLenum*, void*>;
constexpr Builder kProgramBinary = Forward<void, GLuint, GLenum, const void*, GLint>;
constexpr Builder kFenceSync = Forward<GLsync, GLenum, GLbitfield>;
constexpr Builder kDeleteSync = Forward<void, GLsync>;
constexpr Builder kClientWaitSync = Forward<GLenum, GLsync, GLbitfield, GLuint64>;
constexpr Builder kWaitSync = Forward<void, GLsync, GLbitfield, GLuint64>;
constexpr Builder kCreateSync = OnBridgeDisplay<EGLSyncKHR, EGLenum, const EGLint*>;
constexpr Builder kDestroySync = OnBridgeDisplay<EGLBoolean, EGLSyncKHR>;
constexpr Builder kClientWaitSyncKhr = OnBridgeDisplay<EGLint, EGLSyncKHR, EGLint, EGLTimeKHR>;
constexpr Builder kGenQueries = Forward<void, GLsizei, GLuint*>;
constexpr Builder kDeleteQueries = Forward<void, GLsizei, const GLuint*>;
constexpr Builder kBeginQuery = Forward<void, GLenum, GLuint>;
constexpr Builder kEndQuery = Forward<void, GLenum>;
constexpr Builder kGetQueryObjectuiv = Forward<void, GLuint, GLenum, GLuint*>;
constexpr Builder kGetStringi = Forward<const GLubyte*, GLenum, GLuint>;

// One row per guest-visible name: how to wrap the host procedure and when the host counts as
// providing it.
struct DynamicProcRow {
  const char* name;
  Builder build;
  // ES version (major * 10 + minor) of a core name; 0 for a suffixed one.
  int coreVersion;
  // A suffixed name's extensions, separated by spaces; any one will do.
  const char* extensions;
  // False for a wrapper that never calls the host: it is handed out whatever
  // the host offers, so a game calling it unchecked never jumps to 0.
  bool callsHost = true;
};

// FindRow searches front to back, so the first row of a name wins, and DynamicProcNames reports
// names in this order. A row with extensions is judged by them and ignores coreVersion; a row
// without is judged by coreVersion.
constexpr DynamicProcRow kDynamicProcs[] = {
    // clang-format off
    {"glBindVertexArrayOES", kBindVertexArray, 0, "GL_OES_vertex_array_object"},
    {"glBindVertexArray", kBindVertexArray, 30, nullptr},
    {"glGenVertexArraysOES", kGenVertexArrays, 0, "GL_OES_vertex_array_object"},
    {"glGenVertexArrays", kGenVertexArrays, 30, nullptr},
    {"glDeleteVertexArraysOES", kDeleteVertexArrays, 0, "GL_OES_vertex_array_object"},
    {"glDeleteVertexArrays", kDeleteVertexArrays, 30, nullptr},
    {"glIsVertexArrayOES", kIsVertexArray, 0, "GL_OES_vertex_array_object"},
    {"glIsVertexArray", kIsVertexArray, 30, nullptr},
    {"glMapBufferOES", kMapBuffer, 0, "GL_OES_mapbuffer"},
    {"glMapBufferARB", kMapBuffer, 0, "GL_ARB_vertex_buffer_object"},
    {"glUnmapBufferOES", kUnmapBuffer, 0, "GL_OES_mapbuffer"},
    {"glUnmapBuffer", kUnmapBuffer, 30, nullptr},
    {"glUnmapBufferARB", kUnmapBuffer, 0, "GL_ARB_vertex_buffer_object"},
    {"glMapBufferRangeEXT", kMapBufferRange, 0, "GL_EXT_map_buffer_range"},
    {"glMapBufferRange", kMapBufferRange, 30, nullptr},
    {"glFlushMappedBufferRangeEXT", kFlushMappedBufferRange, 0, "GL_EXT_map_buffer_range"},
    {"glFlushMappedBufferRange", kFlushMappedBufferRange, 30, nullptr},
    {"glBlitFramebuffer", kBlitFramebuffer, 30, nullptr},
    {"glBlitFramebufferANGLE", kBlitFramebuffer, 0, "GL_ANGLE_framebuffer_blit"},
    {"glBlitFramebufferNV", kBlitFramebuffer, 0, "GL_NV_framebuffer_blit"},
    {"glBlitFramebufferEXT", kBlitFramebuffer, 0, "GL_EXT_framebuffer_blit"},
    {"glRenderbufferStorageMultisample", kRenderbufferStorageMultisample, 30, nullptr},
    {"glRenderbufferStorageMultisampleANGLE", kRenderbufferStorageMultisample, 0, "GL_ANGLE_framebuffer_multisample"},
    {"glRenderbufferStorageMultisampleEXT", kRenderbufferStorageMultisample, 0,
     "GL_EXT_multisampled_render_to_texture GL_EXT_framebuffer_multisample"},
    {"glRenderbufferStorageMultisampleIMG", kRenderbufferStorageMultisample, 0, "GL_IMG_multisampled_render_to_texture"},
    {"glRenderbufferStorageMultisampleNV", kRenderbufferStorageMultisample, 0, "GL_NV_framebuffer_multisample"},
    {"glRenderbufferStorageMultisampleAPPLE", kRenderbufferStorageMultisample, 0, "GL_APPLE_framebuffer_multisample"},
    {"glFramebufferTexture2DMultisampleEXT", kFramebufferTexture2DMultisample, 0, "GL_EXT_multisampled_render_to_texture"},
    {"glFramebufferTexture2DMultisampleIMG", kFramebufferTexture2DMultisample, 0, "GL_IMG_multisampled_render_to_texture"},
    {"glDiscardFramebufferEXT", Discard, 0, "GL_EXT_discard_framebuffer"},
    {"glInvalidateFramebuffer", Discard, 30, nullptr},
    {"glInvalidateSubFramebuffer", kInvalidateSubFramebuffer, 30, nullptr},
    {"glDrawArraysInstanced", kDrawArraysInstanced, 30, nullptr},
    {"glDrawArraysInstancedANGLE", kDrawArraysInstanced, 0, "GL_ANGLE_instanced_arrays"},
    {"glDrawArraysInstancedEXT", kDrawArraysInstanced, 0, "GL_EXT_draw_instanced GL_EXT_instanced_arrays"},
    {"glDrawArraysInstancedNV", kDrawArraysInstanced, 0, "GL_NV_draw_instanced"},
    {"glDrawElementsInstanced", kDrawElementsInstanced, 30, nullptr},
    {"glDrawElementsInstancedANGLE", kDrawElementsInstanced, 0, "GL_ANGLE_instanced_arrays"},
    {"glDrawElementsInstancedEXT", kDrawElementsInstanced, 0, "GL_EXT_draw_instanced GL_EXT_instanced_arrays"},
    {"glDrawElementsInstancedNV", kDrawElementsInstanced, 0, "GL_NV_draw_instanced"},
    {"glVertexAttribDivisor", kVertexAttribDivisor, 30, nullptr},
    {"glVertexAttribDivisorANGLE", kVertexAttribDivisor, 0, "GL_ANGLE_instanced_arrays"},
    {"glVertexAttribDivisorEXT", kVertexAttribDivisor, 0, "GL_EXT_instanced_arrays"},
    {"glVertexAttribDivisorNV", kVertexAttribDivisor, 0, "GL_NV_instanced_arrays"},
    {"glTexStorage2DEXT", kTexStorage2D, 0, "GL_EXT_texture_storage"},
    {"glTexStorage2D", kTexStorage2D, 30, nullptr},
    {"glDrawBuffersEXT", kDrawBuffers, 0, "GL_EXT_draw_buffers"},
    {"glDrawBuffers", kDrawBuffers, 30, nullptr},
    {"glDrawBuffersNV", kDrawBuffers, 0, "GL_NV_draw_buffers"},
    {"glGetProgramBinaryOES", kGetProgramBinary, 0, "GL_OES_get_program_binary"},
    {"glGetProgramBinary", kGetProgramBinary, 30, nullptr},
    {"glProgramBinaryOES", kProgramBinary, 0, "GL_OES_get_program_binary"},
    {"glProgramBinary", kProgramBinary, 30, nullptr},
    {"glFenceSync", kFenceSync, 30, nullptr},
    {"glFenceSyncAPPLE", kFenceSync, 0, "GL_APPLE_sync"},
    {"glDeleteSync", kDeleteSync, 30, nullptr},
    {"glDeleteSyncAPPLE", kDeleteSync, 0, "GL_APPLE_sync"},
    {"glClientWaitSync", kClientWaitSync, 30, nullptr},
    {"glClientWaitSyncAPPLE", kClientWaitSync, 0, "GL_APPLE_sync"},
    {"glWaitSync", kWaitSync, 30, nullptr},
    {"glWaitSyncAPPLE", kWaitSync, 0, "GL_APPLE_sync"},
    {"eglCreateSyncKHR", kCreateSync, 0, "EGL_KHR_fence_sync EGL_KHR_reusable_sync"},
    {"eglDestroySyncKHR", kDestroySync, 0, "EGL_KHR_fence_sync EGL_KHR_reusable_sync"},
    {"eglClientWaitSyncKHR", kClientWaitSyncKhr, 0, "EGL_KHR_fence_sync EGL_KHR_reusable_sync"},
    {"glInsertEventMarkerEXT", Ignored, 0, "GL_EXT_debug_marker", false},
    {"glPushGroupMarkerEXT", Ignored, 0, "GL_EXT_debug_marker", false},
    {"glPopGroupMarkerEXT", Ignored, 0, "GL_EXT_debug_marker", false},
    {"glGenQueriesEXT", kGenQueries, 0, "GL_EXT_occlusion_query_boolean GL_EXT_disjoint_timer_query"},
    {"glGenQueries", kGenQueries, 30, nullptr},
    {"glDeleteQueriesEXT", kDeleteQueries, 0, "GL_EXT_occlusion_query_boolean GL_EXT_disjoint_timer_query"},
    {"glDeleteQueries", kDeleteQueries, 30, nullptr},
    {"glBeginQueryEXT", kBeginQuery, 0, "GL_EXT_occlusion_query_boolean GL_EXT_disjoint_timer_query"},
    {"glBeginQuery", kBeginQuery, 30, nullptr},
    {"glEndQueryEXT", kEndQuery, 0, "GL_EXT_occlusion_query_boolean GL_EXT_disjoint_timer_query"},
    {"glEndQuery", kEndQuery, 30, nullptr},
    {"glGetQueryObjectuivEXT", kGetQueryObjectuiv, 0, "GL_EXT_occlusion_query_boolean GL_EXT_disjoint_timer_query"},
    {"glGetQueryObjectuiv", kGetQueryObjectuiv, 30, nullptr},
    {"glGetStringi", kGetStringi, 30, nullptr},
    // clang-format on
};

// Linear search by exact name; nullptr for any name the table lacks.
const DynamicProcRow* FindRow(const std::string& name) {
  for (const DynamicProcRow& row : kDynamicProcs) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

bool Provided(const DynamicProcRow& row, int glesVersion, const std::string& glExtensions,
              const std::string& eglExtensions) {
  // Core rows compare versions: a host at 30 provides glBindVertexArray (30 >= 30), one at 20 does
  // not.
  if (!row.extensions) return glesVersion >= row.coreVersion;
  // Names beginning with "egl" are checked against the EGL extension list, all others against the
  // GL list.
  const std::string& listed = std::strncmp(row.name, "egl", 3) == 0 ? eglExtensions : glExtensions;
  std::string wanted = row.extensions;
  // Walks the space-separated words: for "EGL_KHR_fence_sync EGL_KHR_reusable_sync" it tries the
  // first, then start moves past the space to the second; the first listed word makes the row
  // provided.
  for (size_t start = 0; start < wanted.size();) {
    size_t end = wanted.find(' ', start);
    if (end == std::string::npos) end = wanted.size();
    if (HasExtensionWord(listed, wanted.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::vector<std::string> DynamicProcNames() {
  std::vector<std::string> names;
  for (const DynamicProcRow& row : kDynamicProcs) names.emplace_back(row.name);
  return names;
}

bool HostProvidesProc(const std::string& name, int glesVersion, const std::string& glExtensions,
                      const std::string& eglExtensions) {
  const DynamicProcRow* row = FindRow(name);
  // Names outside the table are false even when the host exports them.
  return row && Provided(*row, glesVersion, glExtensions, eglExtensions);
}

bool DynamicProcCallsHost(const std::string& name) {
  const DynamicProcRow* row = FindRow(name);
  // A name outside the table counts as calling the host, so only rows marked false answer no.
  return !row || row->callsHost;
}

uint64_t GlesBridge::WrapDynamicProc(const char* name) {
  // A null or empty name returns 0 before locking and is not cached.
  if (!name || !*name) return 0;
  std::lock_guard<std::mutex> lock(bridgeMutex_);
  // Names in the static symbol table win, so a procedure the guest also imports directly gets the
  // same address both ways.
  if (auto it = symbolMap_.find(name); it != symbolMap_.end()) return it->second;
  // Cached answers, 0 included, return at once, so each name gets at most one trampoline and is
  // asked of the host once.
  if (auto it = dynamicProcs_.find(name); it != dynamicProcs_.end()) return it->second;
  const DynamicProcRow* row = FindRow(name);
  // Wrappers that never call the host are registered without asking eglGetProcAddress, so they
  // exist whatever the host offers.
  if (row && !row->callsHost) return RegisterDynamicProc(name, row->build(*this, nullptr));
  void* proc = reinterpret_cast<void*>(eglGetProcAddress(name));
  if (!proc) {
    // A name the host's loader does not know is cached as 0.
    dynamicProcs_.emplace(name, 0);
    return 0;
  }
  // The host has the name but the table has no wrapper to marshal its arguments, so the guest gets
  // 0, cached.
  if (!row) {
    if (IsVerboseLogging()) std::fprintf(stderr, "[GLES] Unwrapped eglGetProcAddress('%s') -> returning NULL\n", name);
    dynamicProcs_.emplace(name, 0);
    return 0;
  }
  // The host's loader answers every "gl" name; only what the host implements
  // is worth a trampoline.
  if (!Provided(*row, hostGlesVersion_, hostExtensions_, hostEglExtensions_)) {
    if (IsVerboseLogging()) {
      std::fprintf(stderr, "[GLES] eglGetProcAddress('%s') -> returning NULL: the host does not implement it\n", name);
    }
    dynamicProcs_.emplace(name, 0);
    return 0;
  }
  // The host pointer is bound into the row's builder, and the new trampoline's address is cached
  // and returned.
  return RegisterDynamicProc(name, row->build(*this, proc));
}

uint64_t GlesBridge::RegisterDynamicProc(const std::string& name, HostFunction&& fn) {
  // The trampoline is labelled "dyn:" plus the name; operator[] replaces any earlier entry, and
  // callers hold bridgeMutex_ so the map and the CPU registration stay paired.
  uint64_t address = cpu_->RegisterTrampoline("dyn:" + name, std::move(fn));
  dynamicProcs_[name] = address;
  return address;
}
