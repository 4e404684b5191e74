// Graphics bridge costs: a game frame of 100 draws through the guest imports
// against the same GL calls made directly by the host, and the presentation
// of a 1920 x 1080 off-screen picture. Run under an X display of at least
// 1920 x 1080, for example:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench/qxv_gles_bench
#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gles/gles_bridge.h"

namespace {

constexpr int kDrawsPerFrame = 100;

const char* const kVertexShader = "attribute vec2 aPos;\nvoid main() { gl_Position = vec4(aPos, 0.0, 1.0); }\n";
const char* const kFragmentShader =
    "precision mediump float;\nuniform vec4 uColour;\nvoid main() { gl_FragColor = uColour; }\n";

void Die(const char* what) {
  std::fprintf(stderr, "gles bench: %s\n", what);
  std::exit(1);
}

void HostFrame(GLuint buffer, GLint colour, int vertices) {
  for (int i = 0; i < kDrawsPerFrame; ++i) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glUniform4f(colour, static_cast<GLfloat>(i) * 0.01f, 0.5f, 0.25f, 1.0f);
    glDrawArrays(GL_TRIANGLES, 0, vertices);
  }
}

struct GlesBench {
  GlesBench(int width, int height, int fixedHeight) {
    ForceSdlX11Video();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) Die(SDL_GetError());
    window = SDL_CreateWindow("qxv gles bench", 0, 0, width, height, SDL_WINDOW_SHOWN);
    if (!window) Die(SDL_GetError());
    PcConfig settings;
    settings.vsync = false;
    if (!bridge.Init(window, width, height, settings, fixedHeight)) Die("bridge Init failed");
    bridge.RegisterSymbols(loader);
    if (!loader.LoadLibrary(QXV_BENCH_GUEST)) Die("cannot load the guest frame");
    loader.RelocateAll(nullptr);
    loader.RunInitializers();
    frame = loader.FindExport("guest_frame");

    GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
    glShaderSource(shaders[0], 1, &kVertexShader, nullptr);
    glShaderSource(shaders[1], 1, &kFragmentShader, nullptr);
    program = glCreateProgram();
    for (GLuint shader : shaders) {
      glCompileShader(shader);
      glAttachShader(program, shader);
    }
    glBindAttribLocation(program, 0, "aPos");
    glLinkProgram(program);
    glUseProgram(program);
    colour = glGetUniformLocation(program, "uColour");
    const GLfloat triangle[6] = {-0.01f, -0.01f, 0.01f, -0.01f, 0.0f, 0.01f};
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    WarmUp();
  }
  // The first frames pay for the driver's shader variants and allocations.
  void WarmUp() {
    for (int i = 0; i < 50; ++i) {
      HostFrame(buffer, colour, 3);
      cpu.CallGuest(frame, {buffer, static_cast<uint64_t>(colour), kDrawsPerFrame, 3});
      bridge.Present();
    }
    glFinish();
  }
  ~GlesBench() {
    bridge.Shutdown();
    SDL_DestroyWindow(window);
  }

  SDL_Window* window = nullptr;
  GuestCpu cpu;
  ElfLoader loader{&cpu};
  GlesBridge bridge{&cpu};
  uint64_t frame = 0;
  GLuint program = 0;
  GLuint buffer = 0;
  GLint colour = -1;
};

GlesBench& Rig() {
  static GlesBench rig(1920, 1080, 1080);
  return rig;
}

// The frames end with glFinish, so the queued draws do not pile up; the
// difference between the two is the bridge's own cost.
void BM_HostFrame100Draws(benchmark::State& state) {
  GlesBench& rig = Rig();
  for (auto _ : state) {
    HostFrame(rig.buffer, rig.colour, 3);
    glFinish();
  }
}
BENCHMARK(BM_HostFrame100Draws)->Unit(benchmark::kMicrosecond);

void BM_GuestFrame100Draws(benchmark::State& state) {
  GlesBench& rig = Rig();
  for (auto _ : state) {
    rig.cpu.CallGuest(rig.frame, {rig.buffer, static_cast<uint64_t>(rig.colour), kDrawsPerFrame, 3});
    glFinish();
  }
}
BENCHMARK(BM_GuestFrame100Draws)->Unit(benchmark::kMicrosecond);

// Draws of no vertices: the driver returns early, so the difference between
// these two is the bridge's own cost per frame.
void BM_HostFrame100EmptyDraws(benchmark::State& state) {
  GlesBench& rig = Rig();
  for (auto _ : state) HostFrame(rig.buffer, rig.colour, 0);
}
BENCHMARK(BM_HostFrame100EmptyDraws)->Unit(benchmark::kMicrosecond);

void BM_GuestFrame100EmptyDraws(benchmark::State& state) {
  GlesBench& rig = Rig();
  for (auto _ : state) {
    rig.cpu.CallGuest(rig.frame, {rig.buffer, static_cast<uint64_t>(rig.colour), kDrawsPerFrame, 0});
  }
}
BENCHMARK(BM_GuestFrame100EmptyDraws)->Unit(benchmark::kMicrosecond);

// The 1920 x 1080 picture scaled into the 1920 x 1080 window, drawn to the
// end.
void BM_Present1920x1080(benchmark::State& state) {
  GlesBench& rig = Rig();
  for (auto _ : state) {
    rig.bridge.Present();
    glFinish();
  }
}
BENCHMARK(BM_Present1920x1080)->Unit(benchmark::kMicrosecond);

// Present plus the buffer swap to the X server (no vsync).
void BM_SwapBuffers1920x1080(benchmark::State& state) {
  GlesBench& rig = Rig();
  for (auto _ : state) rig.bridge.SwapBuffers();
  glFinish();
}
BENCHMARK(BM_SwapBuffers1920x1080)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
