#pragma once
// The graphics bridge: the one object through which the game's EGL and
// OpenGL ES 2.0 calls reach the host's Mesa EGL/GLES on the SDL window. It
// owns the EGL display, surface and context (current on the main thread for
// the whole run), the off-screen target the game draws into, the GL strings
// the game sees and the guest-visible EGL/GL names.
#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/pc_config.h"
#include "gles/render_geometry.h"
#include "guest/elf_loader.h"
#include "guest/guest_cpu.h"

struct SDL_Window;

// Must run before SDL's video starts: the bridge needs X11 handles, so a
// Wayland session runs the window through XWayland.
void ForceSdlX11Video();

// eglChooseConfig for an RGBA8, depth 24, stencil 8 window configuration;
// sample buffers only when samples > 1. True when one was found.
bool ChooseEglConfig(EGLDisplay display, int samples, EGLConfig* out);

class GlesBridge {
 public:
  explicit GlesBridge(GuestCpu* cpu);
  ~GlesBridge();
  GlesBridge(const GlesBridge&) = delete;
  GlesBridge& operator=(const GlesBridge&) = delete;

  // The texture family of the installed game data (TextureFamily numbers);
  // set before Init, which builds the extension list from it.
  void SetTextureProfile(int profile) { textureProfile_ = profile; }

  // EGL on the window's X11 handles, the host strings, the anisotropy limits,
  // the render size and, when needed, the off-screen target. One line on
  // failure.
  bool Init(SDL_Window* window, int windowWidth, int windowHeight, const PcConfig& settings, int fixedInternalHeight);
  void SetRendererString(const std::string& renderer) { rendererOverride_ = renderer; }
  // Enters the 145 EGL/GL names in the loader's host symbol table.
  void RegisterSymbols(ElfLoader& loader);
  // Those names, in their fixed row order.
  static std::vector<std::string> SymbolNames();
  // Releases the target and the EGL objects; a second call does nothing.
  void Shutdown();

  // Read by game threads while the main thread resizes.
  int RenderWidth() const { return renderWidth_.load(std::memory_order_relaxed); }
  int RenderHeight() const { return renderHeight_.load(std::memory_order_relaxed); }
  int WindowWidth() const { return windowWidth_; }
  int WindowHeight() const { return windowHeight_; }
  uint64_t DrawCallCount() const { return drawCalls_; }
  void ResetDrawCallCount() { drawCalls_ = 0; }

  // Off-screen target and presentation.
  void SetupSupersample();
  void ReleaseSupersample();
  // True when the render size changed and the game must hear of it.
  bool UpdateRenderSize(int windowWidth, int windowHeight);
  void ComputePresentRect(int& x, int& y, int& width, int& height) const;
  void Present();
  void SwapBuffers();
  // The picture as top-down RGBA8: the window with its bars, or the target.
  bool ReadFrame(std::vector<uint8_t>& pixels, int& width, int& height, bool fromWindow);
  GLuint OffscreenFramebuffer() const { return offscreenFbo_; }

  // Guest address of a procedure the guest asks for by name; 0 when none.
  // Answers are cached per name, 0 included.
  uint64_t WrapDynamicProc(const char* name);
  void CountDrawCall() { ++drawCalls_; }

  EGLDisplay Display() const { return display_; }
  EGLContext Context() const { return context_; }
  const std::string& HostExtensions() const { return hostExtensions_; }
  bool HostHasDxt() const { return hostDxt_; }
  // Init sets it from the host's extensions; tests take the other path too.
  void SetHostHasDxt(bool hasDxt) { hostDxt_ = hasDxt; }
  // major * 10 + minor of the host's OpenGL ES version.
  int HostGlesVersion() const { return hostGlesVersion_; }
  const std::string& HostEglExtensions() const { return hostEglExtensions_; }
  int MaxTextureSize() const { return maxTextureSize_; }
  float MaxAnisotropy() const { return maxAnisotropy_; }
  float EffectiveAnisotropy() const { return effectiveAnisotropy_; }
  std::unordered_set<GLuint>& DecodedTextures() { return decodedTextures_; }

 private:
  // One guest-visible EGL/GL name and how its host function is made.
  struct SymbolRow {
    const char* name;
    HostFunction (*make)(GlesBridge& bridge);
  };
  static std::span<const SymbolRow> SymbolRows();

  // Guest-visible calls that differ from the host's.
  EGLDisplay GuestGetDisplay(uint64_t displayId);
  const char* GuestQueryString(EGLDisplay display, EGLint name);
  uint64_t GuestGetProcAddress(const char* name);
  void GuestBindFramebuffer(GLenum target, GLuint framebuffer);
  void GuestTexParameterf(GLenum target, GLenum pname, GLfloat value);
  void GuestTexParameteri(GLenum target, GLenum pname, GLint value);
  void GuestDeleteTextures(GLsizei n, const GLuint* textures);
  void GuestCompileShader(GLuint shader);
  void GuestLinkProgram(GLuint program);
  void GuestDrawArrays(GLenum mode, GLint first, GLsizei count);
  void GuestDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
  const GLubyte* GuestGetString(GLenum name);
  void GuestGetIntegerv(GLenum pname, GLint* params);
  void GuestCompressedTexImage2D(GLenum target, GLint level, GLenum format, GLsizei width, GLsizei height,
                                 GLint border, GLsizei imageSize, const void* data);
  void GuestCompressedTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                                    GLenum format, GLsizei imageSize, const void* data);

  // Decodes one level and hands the pixels to upload under a neutral unpack
  // state; false when the level stays compressed.
  template <typename Upload>
  bool UploadDecoded(GLenum format, GLsizei width, GLsizei height, const void* data, GLsizei imageSize,
                     Upload upload);
  // A "dyn:" trampoline for name, entered in the procedure cache; called
  // with the bridge mutex held.
  uint64_t RegisterDynamicProc(const std::string& name, HostFunction&& fn);
  void BuildGuestStrings();
  void ReadHostFeatures();
  void CreateBlitProgram();
  void SetRenderSize(int width, int height);

  GuestCpu* cpu_;
  SDL_Window* window_ = nullptr;
  // The window's X11 display connection and window id (SDL owns both).
  void* nativeDisplay_ = nullptr;
  unsigned long nativeWindow_ = 0;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  PcConfig settings_;
  int windowWidth_ = 0;
  int windowHeight_ = 0;
  std::atomic<int> renderWidth_{0};
  std::atomic<int> renderHeight_{0};
  int fixedInternalHeight_ = 0;
  GLuint offscreenFbo_ = 0;
  GLuint colorTexture_ = 0;
  GLuint depthStencil_ = 0;
  GLuint blitProgram_ = 0;
  GLuint blitVertexBuffer_ = 0;
  std::string hostVendor_;
  std::string hostRenderer_;
  std::string hostVersion_;
  std::string hostExtensions_;
  std::string guestExtensions_;
  std::string rendererOverride_;
  std::string hostEglExtensions_;
  int hostGlesVersion_ = 20;
  int maxTextureSize_ = 0;
  // Pixel-store settings beyond the alignment that the host lets the game
  // change: row length and skips of each direction, and pixel buffers.
  bool hostUnpackSubimage_ = false;
  bool hostPackSubimage_ = false;
  bool hostPixelBuffers_ = false;
  int textureProfile_ = 0;
  bool hostDxt_ = false;
  std::unordered_set<GLuint> decodedTextures_;
  float maxAnisotropy_ = 1.0f;
  float effectiveAnisotropy_ = 1.0f;
  uint64_t drawCalls_ = 0;
  // Failure logs are capped per run; the counters never go back.
  int shaderCompileFailures_ = 0;
  int programLinkFailures_ = 0;
  // The host's glBindVertexArrayOES, looked up on first presentation.
  std::once_flag vertexArrayLookup_;
  void (*bindVertexArray_)(GLuint) = nullptr;
  std::unordered_map<std::string, uint64_t> symbolMap_;
  // Requested procedure names and their answers, 0 for none.
  std::unordered_map<std::string, uint64_t> dynamicProcs_;
  // Guards the procedure look-ups of guest threads.
  std::mutex bridgeMutex_;
};
