/*
 * Gives text tests three pieces of shared set-up. FontFolder links installed font files, plus one
 * text file that is no font, into a temporary game-data folder and points a VirtualFs at it.
 * EngineRig builds a FontEngine with a chosen fallback list and opens faces on it inside an engine
 * session. SurfacelessGl makes a GLES 2 context with no surface current on the constructing
 * thread. It reads textures back by attaching them to a framebuffer or by drawing them through a
 * copy shader. Setup failures end Start early and leave its ready flag false, so GL work is only
 * meaningful after ready is checked.
 */
#pragma once
// Font files of the test machine placed in a game-data folder, direct access
// to the font engine, and a current surfaceless GL context with read-back.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bionic/virtual_fs.h"
#include "gameclasses/font_engine.h"
#include "temp_folder.h"

// Absolute paths on the test machine; FontFolder links each one by its file name, so the folder
// holds fonts/DejaVuSans.ttf and so on.
inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// Typographic metrics and no Cyrillic: the face for fallback cases.
inline const char* kDejaVuMath = "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";
// No thin or hair space.
inline const char* kLiberationSans = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// A game-data folder whose "fonts/" holds links to the fonts above and a file
// that is no font; `fs` reads from it.
struct FontFolder {
  // Each link is named after its target's file name, so fonts/ ends with the four font links plus
  // notes.ttf, a .ttf whose content is plain text. fs.Init runs last, once the folder is complete,
  // with data/ and user/ under the temporary path as its two roots.
  explicit FontFolder(VirtualFs& fs) {
    std::filesystem::create_directories(temp.path / "data" / "fonts");
    for (const char* file : {kDejaVuSans, kDejaVuBold, kDejaVuMath, kLiberationSans}) {
      std::filesystem::path target(file);
      std::filesystem::create_symlink(target, temp.path / "data" / "fonts" / target.filename());
    }
    temp.Put("data/fonts/notes.ttf", "these are not the glyphs you are looking for\n");
    fs.Init(temp.path / "data", temp.path / "user");
  }
  // Holds the temporary tree that fs was initialised with.
  TempFolder temp;
};

// A font engine whose only fallback is `fallbacks`, and states opened on it.
struct EngineRig {
  // Starts from DefaultFontFamilies and replaces only the fallback list; an empty vector leaves
  // the engine with no fallback.
  explicit EngineRig(std::vector<std::string> fallbacks = {"DejaVu Sans"}) {
    FontFamilies families = DefaultFontFamilies();
    families.fallbacks = std::move(fallbacks);
    engine = std::make_shared<FontEngine>(families);
  }
  // Each call makes a fresh FontState sharing the engine and opens the face while a Session on the
  // engine is held. A failed open is a non-fatal expectation carrying the path, and the unopened
  // state is still returned.
  std::shared_ptr<FontState> Open(const std::string& path, float size, float widthScale = 1, bool bold = false,
                                  bool italic = false) {
    auto state = std::make_shared<FontState>(engine);
    FontEngine::Session session(*engine);
    EXPECT_TRUE(session.OpenFontFace(*state, path, bold, italic, size, widthScale)) << path;
    return state;
  }
  std::shared_ptr<FontEngine> engine;
};

// One float jvalue slot.
inline uint64_t JFloat(float f) {
  // The float's bits fill the low 32 bits and the upper 32 stay zero; for example, 1.0f gives
  // 0x3F800000.
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Each byte is added as an unsigned value into a 64-bit total, so a 4x8 RGBA read-back of all 255
// sums to 32640.
inline int64_t Sum(const std::vector<uint8_t>& bytes) {
  int64_t total = 0;
  for (uint8_t b : bytes) total += b;
  return total;
}

// A GLES 2 context current on the calling thread with no window, on Mesa's
// surfaceless platform.
class SurfacelessGl {
 public:
  // Start reports failures through gtest assertions, which return from Start early; the
  // constructor itself never fails, so callers check ready.
  SurfacelessGl() { Start(); }
  // Only releases a context that was created, and unbinds it from this thread before destroying
  // it.
  ~SurfacelessGl() {
    if (context_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
  }
  // Copying is deleted so two objects never destroy the same context.
  SurfacelessGl(const SurfacelessGl&) = delete;
  SurfacelessGl& operator=(const SurfacelessGl&) = delete;

  void Start() {
    // The platform-display entry point is an extension, so it is looked up at run time; without it
    // setup stops here.
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    ASSERT_NE(getDisplay, nullptr);
    display_ = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    ASSERT_NE(display_, EGL_NO_DISPLAY);
    ASSERT_TRUE(eglInitialize(display_, nullptr, nullptr));
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Only the first matching config is taken, and count must be exactly 1 or setup stops.
    ASSERT_TRUE(eglChooseConfig(display_, attributes, &config, 1, &count) && count == 1);
    // The ES API is bound before eglCreateContext so the version attribute below yields an ES 2
    // context.
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, version);
    ASSERT_NE(context_, EGL_NO_CONTEXT);
    // The context is made current with no draw or read surface, so all rendering has to target
    // framebuffer objects, as ReadTexture and DrawTexture do.
    ASSERT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_));
    // This is reached only when every assertion above passed.
    ready = true;
  }

  // Level 0 of an RGBA texture, rows in GL order.
  std::vector<uint8_t> ReadTexture(GLuint texture, int width, int height) {
    // A temporary framebuffer with the texture as colour attachment lets glReadPixels read it
    // directly. An incomplete framebuffer is a non-fatal failure, and the read still runs.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // The buffer holds four bytes per pixel, row 0 first, which is the bottom row in GL order;
    // size_t arithmetic keeps width*height*4 out of int range.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return pixels;
  }

  // A texture of any format drawn 1:1 into an RGBA target and read back.
  std::vector<uint8_t> DrawTexture(GLuint texture, int width, int height) {
    // An empty RGBA texture of the same size is the render target, so drawing converts any
    // sampleable source format, such as ETC1, into RGBA bytes.
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // The viewport must match the target so each fragment covers exactly one texel.
    glViewport(0, 0, width, height);
    GLuint program = CopyProgram();
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Nearest filtering makes each output pixel one source texel, and a texture without mipmaps is
    // only complete with a non-mipmap min filter. These settings stay on the source texture
    // afterwards.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glUniform1i(glGetUniformLocation(program, "t"), 0);
    // A full-screen strip: the vertex shader maps (-1,-1) to uv (0,0) and (1,1) to uv (1,1).
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // With array buffer 0, the pointer below names a client-side array.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    // Only the temporary target, framebuffer and program are deleted; the source texture stays
    // bound to unit 0.
    glDeleteProgram(program);
    return pixels;
  }

  // Set to true only when Start completed.
  bool ready = false;

 private:
  // A compile failure is a non-fatal expectation, and the shader name is returned either way.
  static GLuint Compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok);
    return shader;
  }
  // Builds the pass-through program for DrawTexture. Attribute p is bound to location 0 before
  // linking to match glVertexAttribPointer(0, ...). Deleting the shaders after linking only flags
  // them, and they go away with the program.
  static GLuint CopyProgram() {
    GLuint program = glCreateProgram();
    GLuint vs = Compile(GL_VERTEX_SHADER,
                        "attribute vec2 p; varying vec2 uv;"
                        "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }");
    GLuint fs = Compile(GL_FRAGMENT_SHADER,
                        "precision mediump float; uniform sampler2D t; varying vec2 uv;"
                        "void main() { gl_FragColor = texture2D(t, uv); }");
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
};
