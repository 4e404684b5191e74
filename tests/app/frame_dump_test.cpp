/*
 * Tests the frame dump helpers. DueFrameDumps picks the files due at a given frame and time.
 * UnwrittenFrameDumps builds the end-of-run lines naming requests never written and why. DumpFrame
 * reads a picture through the callbacks of a FrameDumpContext, writes it as a PNG and prints one
 * line per attempt. The last test drives a real GlesBridge in an SDL window through
 * BridgeFrameDumps, once at render size and once at window size.
 */
#include "app/frame_dump.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <fstream>

#include "gles/gles_bridge.h"
#include "guest_rig.h"
#include "png_decode.h"
#include "sdl_video.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(FrameDump, DueDumpsByFrameAndTime) {
  // A frame request is due each time its frame number comes up, so reaching frame 1 again at t=2.5
  // yields a.png and c.png a second time. The request with an empty name is never returned.
  std::vector<FrameDumpRequest> frames = {{1, "a.png"}, {2, "b.png"}, {1, ""}, {1, "c.png"}};
  // A timed request is due once t reaches its time and is then marked done. t1 fires at exactly
  // t=0.5, t2 waits until 2.5, and t0 starts done so it never fires. Frame matches come before
  // timed ones in each result.
  std::vector<TimedDumpRequest> timed = {{0.5, "t1.png", false}, {2.0, "t2.png", false}, {0.1, "t0.png", true}};
  struct Step {
    int frame;
    double t;
    std::vector<std::string> expected;
  };
  const Step steps[] = {
      {0, 0.0, {}}, {1, 0.2, {"a.png", "c.png"}},           {2, 0.5, {"b.png", "t1.png"}},
      {3, 1.9, {}}, {1, 2.5, {"a.png", "c.png", "t2.png"}}, {4, 9.0, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.frame);
    EXPECT_EQ(DueFrameDumps(frames, timed, s.frame, s.t), s.expected);
  }
  // Every timed request ends done, including t0, which was done from the start.
  for (const TimedDumpRequest& r : timed) EXPECT_TRUE(r.done);
}

TEST(FrameDump, DumpsARunNeverWroteAreNamedWithTheirReason) {
  struct Case {
    const char* name;
    std::vector<FrameDumpRequest> frames;
    std::vector<TimedDumpRequest> timed;
    int framesRun;
    double t;
    std::vector<std::string> lines;
  };
  // Times are printed with one decimal, so 1.04 shows as 1.0s. Frame 0 and negative frames get
  // "frames count from 1". Requests already met (frames 1 and 20 of a 20-frame run, a done timed
  // one) are left out. Frame lines come first, then timed lines.
  const Case cases[] = {
      {"past the last frame", {{50, "f.png"}}, {}, 20, 0.4,
       {"[QXV] Frame dump not written: f.png (frame 50 requested; the run ended after frame 20)"}},
      {"frame 0", {{0, "f.png"}}, {}, 20, 0.4,
       {"[QXV] Frame dump not written: f.png (frame 0 requested; frames count from 1)"}},
      {"below 0", {{-3, "g.png"}}, {}, 20, 0.4,
       {"[QXV] Frame dump not written: g.png (frame -3 requested; frames count from 1)"}},
      {"no file name", {{2, ""}}, {}, 20, 0.4, {"[QXV] Frame dump of frame 2 not written: no file name was given"}},
      {"a time not reached", {}, {{5, "t.png", false}}, 20, 1.04,
       {"[QXV] Frame dump not written: t.png (5s requested; the run ended at 1.0s)"}},
      {"written ones are not named", {{1, "a.png"}, {20, "b.png"}}, {{0.5, "t.png", true}}, 20, 1.0, {}},
      {"in order, frames first",
       {{21, "a.png"}, {3, "b.png"}, {0, "c.png"}},
       {{2.5, "t.png", false}, {0.1, "u.png", true}},
       20,
       1.0,
       {"[QXV] Frame dump not written: a.png (frame 21 requested; the run ended after frame 20)",
        "[QXV] Frame dump not written: c.png (frame 0 requested; frames count from 1)",
        "[QXV] Frame dump not written: t.png (2.5s requested; the run ended at 1.0s)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnwrittenFrameDumps(c.frames, c.timed, c.framesRun, c.t), c.lines) << c.name;
  }
}

TEST(FrameDump, WritesThePictureAndTheLine) {
  TempFolder t;
  std::vector<bool> askedFromWindow;
  FrameDumpContext context;
  // The test records the fromWindow flag of each read. With dumpBackbuffer set, both dumps must
  // ask for the window picture.
  context.readFrame = [&](std::vector<uint8_t>& pixels, int& w, int& h, bool fromWindow) {
    askedFromWindow.push_back(fromWindow);
    pixels = {9, 8, 7, 255, 1, 2, 3, 255};
    w = 2;
    h = 1;
    return true;
  };
  context.drawCallCount = [] { return uint64_t{77}; };
  context.dumpBackbuffer = true;
  context.frameCounter = 12;
  context.t = 3.25;
  fs::path ok = t.path / "dumps" / "f12.png";
  fs::path bad = t.path / "blocker" / "f12.png";
  // A regular file named blocker makes creating the folder blocker fail with "Not a directory".
  // The second dump therefore fails and writes nothing.
  std::ofstream(t.path / "blocker") << "x";

  testing::internal::CaptureStdout();
  EXPECT_TRUE(DumpFrame(context, ok.string()));
  EXPECT_FALSE(DumpFrame(context, bad.string()));
  std::string out = testing::internal::GetCapturedStdout();
  // The line is printed on success and on failure alike, ending in (OK) or (FAILED: reason).
  // t=3.25 is shown as 3.2s.
  EXPECT_EQ(out, "[QXV] Dumped frame 12 @3.2s (2x1, drawCalls=77) -> " + ok.string() + " (OK)\n" +
                     "[QXV] Dumped frame 12 @3.2s (2x1, drawCalls=77) -> " + bad.string() +
                     " (FAILED: cannot create the folder " + (t.path / "blocker").string() + ": Not a directory)\n");
  EXPECT_EQ(askedFromWindow, (std::vector<bool>{true, true}));
  EXPECT_TRUE(fs::is_regular_file(ok));
  EXPECT_FALSE(fs::exists(bad));
}

TEST(FrameDump, UnreadableFrameWritesNothingAndSaysSo) {
  TempFolder t;
  FrameDumpContext context;
  // The read fails after setting 5x5, yet the printed size is 0x0. The line must not trust the
  // sizes from a failed read. t is never set here and prints as 0.0s.
  context.readFrame = [](std::vector<uint8_t>&, int& w, int& h, bool) {
    w = h = 5;
    return false;
  };
  context.drawCallCount = [] { return uint64_t{0}; };
  context.frameCounter = 4;
  testing::internal::CaptureStdout();
  std::string path = (t.path / "x.png").string();
  EXPECT_FALSE(DumpFrame(context, path));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[QXV] Dumped frame 4 @0.0s (0x0, drawCalls=0) -> " + path + " (FAILED: the frame could not be read)\n");
  EXPECT_TRUE(fs::is_empty(t.path));
}

TEST(FrameDump, DumpsWhatTheBridgeDrew) {
  StartSdlVideo();
  SDL_Window* window = SDL_CreateWindow("dump", 0, 0, 640, 640, SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  GuestRig rig;
  GlesBridge bridge(&rig.cpu);
  PcConfig settings;
  settings.vsync = false;
  ASSERT_TRUE(bridge.Init(window, 640, 640, settings, 360));
  // The game's picture: green at render size, shown with bars in a square window.
  glBindFramebuffer(GL_FRAMEBUFFER, bridge.OffscreenFramebuffer());
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  TempFolder t;
  struct Case {
    bool backbuffer;
    const char* file;
    int width, height;
  };
  const Case cases[] = {
      {false, "render/f1.png", bridge.RenderWidth(), bridge.RenderHeight()},
      {true, "window/f1.png", 640, 640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // BridgeFrameDumps builds the context from the bridge. The flag chooses between the offscreen
    // render-size picture and the window picture with its bars.
    FrameDumpContext context = BridgeFrameDumps(bridge, c.backbuffer);
    context.frameCounter = 1;
    fs::path path = t.path / c.file;
    testing::internal::CaptureStdout();
    DumpFrame(context, path.string());
    std::string line = testing::internal::GetCapturedStdout();
    EXPECT_NE(line.find(" -> " + path.string() + " (OK)\n"), std::string::npos) << line;
    Decoded d = DecodePng(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, static_cast<uint32_t>(c.width));
    EXPECT_EQ(d.height, static_cast<uint32_t>(c.height));
    // Byte offset of the centre pixel at 4 bytes per pixel. For the 640x640 window,
    // (320*640+320)*4 = 820480.
    size_t middle = (static_cast<size_t>(d.height / 2) * d.width + d.width / 2) * 4;
    // Red 0, green 255 and alpha 255 match the green clear. Blue is not checked.
    EXPECT_EQ(d.pixels[middle + 0], 0);
    EXPECT_EQ(d.pixels[middle + 1], 255);
    EXPECT_EQ(d.pixels[middle + 3], 255);
    if (c.backbuffer) {
      // Top row of a square window: a black bar above the wide picture.
      EXPECT_EQ(d.pixels[1], 0);
      EXPECT_EQ(d.pixels[3], 255);
    }
  }
  bridge.Shutdown();
  SDL_DestroyWindow(window);
}

}  // namespace
