/*
 * Decides which frame dumps fall on each frame, reads the frame and writes it as a PNG, and builds
 * the closing lines for dumps that were never written. The frame loop calls DueFrameDumps after
 * each frame and passes each path to DumpFrame, using a context whose readers come from
 * BridgeFrameDumps. At the end of a run it calls UnwrittenFrameDumps. Timed requests carry a done
 * flag that DueFrameDumps sets, and UnwrittenFrameDumps uses that flag to tell fired requests from
 * missed ones.
 */
#include "app/frame_dump.h"

#include <cstdio>
#include <string>

#include "app/png_writer.h"
#include "gles/gles_bridge.h"

std::vector<std::string> DueFrameDumps(const std::vector<FrameDumpRequest>& frameDumps,
                                       std::vector<TimedDumpRequest>& timedDumps, int frameCounter, double t) {
  std::vector<std::string> paths;
  for (const FrameDumpRequest& request : frameDumps) {
    // Frame requests need no state: the counter rises by one each frame, so each request matches
    // at most once, and several requests for the same frame all fire.
    if (request.frame == frameCounter && !request.path.empty()) paths.push_back(request.path);
  }
  for (TimedDumpRequest& request : timedDumps) {
    // A timed request fires on the first frame at or after its time, even if the loop overshot it;
    // a 2.0 s request fires on a frame at 2.03 s.
    if (request.done || t < request.seconds) continue;
    request.done = true;
    paths.push_back(request.path);
  }
  return paths;
}

std::vector<std::string> UnwrittenFrameDumps(const std::vector<FrameDumpRequest>& frameDumps,
                                             const std::vector<TimedDumpRequest>& timedDumps, int framesRun,
                                             double t) {
  std::vector<std::string> lines;
  char why[160];
  for (const FrameDumpRequest& request : frameDumps) {
    // An empty path is reported whatever its frame number, because DueFrameDumps never fires it.
    if (request.path.empty()) {
      lines.push_back("[QXV] Frame dump of frame " + std::to_string(request.frame) +
                      " not written: no file name was given");
      continue;
    }
    if (request.frame < 1) {
      std::snprintf(why, sizeof why, "frame %d requested; frames count from 1", request.frame);
    } else if (request.frame > framesRun) {
      std::snprintf(why, sizeof why, "frame %d requested; the run ended after frame %d", request.frame, framesRun);
    } else {
      // A request in 1..framesRun was fired already, and any failure to write it was printed by
      // DumpFrame.
      continue;
    }
    lines.push_back("[QXV] Frame dump not written: " + request.path + " (" + why + ")");
  }
  for (const TimedDumpRequest& request : timedDumps) {
    if (request.done) continue;
    std::snprintf(why, sizeof why, "%gs requested; the run ended at %.1fs", request.seconds, t);
    lines.push_back("[QXV] Frame dump not written: " + request.path + " (" + why + ")");
  }
  return lines;
}

std::vector<std::string> FrameDumpsOfAGameNeverStarted(const std::vector<FrameDumpRequest>& frameDumps,
                                                       const std::vector<TimedDumpRequest>& timedDumps,
                                                       const std::string& why) {
  std::string reason = why;
  // Drops one trailing period, so the reason "x." is printed as "(the game did not start: x)".
  if (reason.ends_with('.')) reason.pop_back();
  std::vector<std::string> lines;
  auto add = [&](const std::string& path) {
    lines.push_back("[QXV] Frame dump not written: " + path + " (the game did not start: " + reason + ")");
  };
  for (const FrameDumpRequest& request : frameDumps) {
    if (request.path.empty()) {
      lines.push_back("[QXV] Frame dump of frame " + std::to_string(request.frame) +
                      " not written: no file name was given");
    } else {
      add(request.path);
    }
  }
  for (const TimedDumpRequest& request : timedDumps) add(request.path);
  return lines;
}

FrameDumpContext BridgeFrameDumps(GlesBridge& bridge, bool dumpBackbuffer) {
  FrameDumpContext context;
  // The bridge is captured by reference, so the context must not outlive the bridge.
  context.readFrame = [&bridge](std::vector<uint8_t>& pixels, int& width, int& height, bool fromWindow) {
    return bridge.ReadFrame(pixels, width, height, fromWindow);
  };
  context.drawCallCount = [&bridge] { return bridge.DrawCallCount(); };
  context.dumpBackbuffer = dumpBackbuffer;
  return context;
}

bool DumpFrame(const FrameDumpContext& context, const std::string& path) {
  std::vector<uint8_t> pixels;
  int width = 0;
  int height = 0;
  bool read = context.readFrame && context.readFrame(pixels, width, height, context.dumpBackbuffer);
  // Zeroes the size after a failed read, so the log line shows 0x0 rather than whatever the reader
  // left behind.
  if (!read) width = height = 0;
  std::string why = "the frame could not be read";
  // The buffer must hold width*height*4 RGBA bytes; 1280x720 needs 3686400. WritePng runs only
  // after every check passes; otherwise `why` keeps its default text.
  bool ok = read && width > 0 && height > 0 &&
            pixels.size() >= static_cast<size_t>(width) * static_cast<size_t>(height) * 4 &&
            WritePng(path, pixels.data(), static_cast<size_t>(width), static_cast<size_t>(height), &why);
  unsigned long long drawCalls = context.drawCallCount ? context.drawCallCount() : 0;
  std::printf("[QXV] Dumped frame %d @%.1fs (%dx%d, drawCalls=%llu) -> %s (%s)\n", context.frameCounter, context.t,
              width, height, drawCalls, path.c_str(), ok ? "OK" : ("FAILED: " + why).c_str());
  return ok;
}
