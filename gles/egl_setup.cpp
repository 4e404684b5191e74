/*
 * Creates the bridge's EGL display, window surface and ES 2 context on SDL's X11 window, reads the
 * host strings and limits the rest of the bridge relies on, and tears the EGL objects down again.
 * Init runs in a fixed order: render size, X11 handles, display, initialize, config, surface,
 * context, make-current, and only with the context current the host strings, guest strings,
 * features, anisotropy and off-screen target. Shutdown is guarded by display_, so the destructor's
 * call after an explicit one does nothing.
 */
#include "gles/gles_bridge.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// glGetString returns null when it has no text to give; that becomes an empty string.
std::string HostString(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// line is a printf format taking one unsigned value, the EGL error code; the result is always
// false so Init can return it directly.
bool Fail(const char* line) {
  std::fprintf(stderr, line, static_cast<unsigned>(eglGetError()));
  return false;
}

}  // namespace

// SDL_HINT_OVERRIDE outranks an SDL_VIDEODRIVER environment setting.
void ForceSdlX11Video() { SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE); }

bool ChooseEglConfig(EGLDisplay display, int samples, EGLConfig* out) {
  EGLint attributes[20] = {
      EGL_SURFACE_TYPE,    EGL_WINDOW_BIT,
      EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
      EGL_RED_SIZE,        8,
      EGL_GREEN_SIZE,      8,
      EGL_BLUE_SIZE,       8,
      EGL_ALPHA_SIZE,      8,
      EGL_DEPTH_SIZE,      24,
      EGL_STENCIL_SIZE,    8,
  };
  int n = 16;
  if (samples > 1) {
    attributes[n++] = EGL_SAMPLE_BUFFERS;
    attributes[n++] = 1;
    attributes[n++] = EGL_SAMPLES;
    attributes[n++] = samples;
  }
  attributes[n] = EGL_NONE;
  EGLint count = 0;
  // eglChooseConfig can succeed with no match, so count must also be positive; only one config is
  // asked for.
  return eglChooseConfig(display, attributes, out, 1, &count) && count > 0;
}

GlesBridge::GlesBridge(GuestCpu* cpu) : cpu_(cpu) {}

GlesBridge::~GlesBridge() { Shutdown(); }

void GlesBridge::SetRenderSize(int width, int height) {
  renderWidth_.store(width, std::memory_order_relaxed);
  renderHeight_.store(height, std::memory_order_relaxed);
}

bool GlesBridge::Init(SDL_Window* window, int windowWidth, int windowHeight, const PcConfig& settings,
                      int fixedInternalHeight) {
  window_ = window;
  settings_ = settings;
  // Window sizes below 1 are raised to 1 before the render size is derived from them.
  windowWidth_ = std::max(windowWidth, 1);
  windowHeight_ = std::max(windowHeight, 1);
  float scale = ClampRenderScale(settings_.render_scale);
  RenderSize size = ChooseRenderSize(windowWidth_, windowHeight_, scale, fixedInternalHeight);
  fixedInternalHeight_ = size.fixedHeight;
  SetRenderSize(size.width, size.height);

  // The window's X11 connection and id stand where a device context would.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // A null window or any window system other than X11 fails here with one line.
  if (!window_ || !SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) {
    std::fprintf(stderr, "[GLES] GetDC failed\n");
    return false;
  }
  nativeDisplay_ = info.info.x11.display;
  nativeWindow_ = info.info.x11.window;

  EGLDisplay display = EGL_NO_DISPLAY;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // The platform-display extension is tried first on the X11 platform; eglGetDisplay on the raw
  // connection is the fallback when that entry point is missing or yields no display.
  if (getPlatformDisplay) display = getPlatformDisplay(EGL_PLATFORM_X11_EXT, nativeDisplay_, nullptr);
  if (display == EGL_NO_DISPLAY) display = eglGetDisplay(static_cast<EGLNativeDisplayType>(nativeDisplay_));
  if (display == EGL_NO_DISPLAY) return Fail("[GLES] eglGetDisplay failed (err=0x%x)\n");

  EGLint major = 0;
  EGLint minor = 0;
  if (!eglInitialize(display, &major, &minor)) return Fail("[GLES] eglInitialize failed (err=0x%x)\n");

  // Multisampling only reaches a window the game draws into directly.
  int samples =
      settings_.msaa_samples >= 2 && fixedInternalHeight_ == 0 && IsUnitScale(scale) ? settings_.msaa_samples : 0;
  EGLConfig config = nullptr;
  // When no multisampled config exists, one without samples is tried before giving up.
  if (!ChooseEglConfig(display, samples, &config) && !ChooseEglConfig(display, 0, &config)) {
    return Fail("[GLES] eglChooseConfig failed (err=0x%x)\n");
  }
  const EGLint surfaceAttributes[] = {EGL_NONE};
  EGLSurface surface = eglCreateWindowSurface(display, config, nativeWindow_, surfaceAttributes);
  if (surface == EGL_NO_SURFACE) return Fail("[GLES] eglCreateWindowSurface failed (err=0x%x)\n");
  // The context is ES 2, the API version the game is given.
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) return Fail("[GLES] eglCreateContext failed (err=0x%x)\n");
  if (!eglMakeCurrent(display, surface, surface, context)) {
    return Fail("[GLES] eglMakeCurrent failed (err=0x%x)\n");
  }
  display_ = display;
  surface_ = surface;
  context_ = context;
  // Interval 1 waits for vertical sync, 0 does not.
  eglSwapInterval(display_, settings_.vsync ? 1 : 0);

  // These queries need the context made current above.
  hostVendor_ = HostString(GL_VENDOR);
  hostRenderer_ = HostString(GL_RENDERER);
  hostVersion_ = HostString(GL_VERSION);
  hostExtensions_ = HostString(GL_EXTENSIONS);
  // BuildGuestStrings reads hostExtensions_ and the texture profile, so both must be set before it
  // runs.
  BuildGuestStrings();
  ReadHostFeatures();

  if (hostExtensions_.find("GL_EXT_texture_filter_anisotropic") != std::string::npos) {
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy_);
    // effectiveAnisotropy_ stays 1 unless the setting exceeds 1, and is capped at the host's
    // limit: a setting of 16 on a host with 8 gives 8.
    if (settings_.anisotropy > 1) {
      effectiveAnisotropy_ = std::min(maxAnisotropy_, static_cast<float>(settings_.anisotropy));
    }
  }

  // The off-screen target is made in exactly the cases in which multisampling was turned off
  // above.
  if (fixedInternalHeight_ > 0 || !IsUnitScale(scale)) SetupSupersample();

  std::printf("[GLES] ANGLE EGL %d.%d ready: %s | %s | %s (aniso=%.0fx/%.0fx, scale=%.2f -> %dx%d)\n", major, minor,
              hostVendor_.c_str(), hostRenderer_.c_str(), hostVersion_.c_str(), effectiveAnisotropy_, maxAnisotropy_,
              scale, RenderWidth(), RenderHeight());
  std::fflush(stdout);
  return true;
}

void GlesBridge::Shutdown() {
  if (display_ != EGL_NO_DISPLAY) {
    // The target's GL objects are released while the context is still current, before it is
    // unbound.
    ReleaseSupersample();
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    eglTerminate(display_);
    display_ = EGL_NO_DISPLAY;
    surface_ = EGL_NO_SURFACE;
    context_ = EGL_NO_CONTEXT;
  }
  // SDL owns the X11 connection; the bridge only forgets it.
  nativeDisplay_ = nullptr;
  nativeWindow_ = 0;
}
