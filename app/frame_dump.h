#pragma once
// Frame dumps: which of the requested dumps fall on this frame, and reading
// the picture and writing it as a PNG file with one log line.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class GlesBridge;

struct FrameDumpRequest {
  int frame = 0;
  std::string path;
};

struct TimedDumpRequest {
  double seconds = 0;
  std::string path;
  bool done = false;
};

// The paths to dump after frame `frameCounter` at loop time `t`: every frame
// request of this frame with a path, in order, then every timed request that
// is due, each marked done so it fires once.
std::vector<std::string> DueFrameDumps(const std::vector<FrameDumpRequest>& frameDumps,
                                       std::vector<TimedDumpRequest>& timedDumps, int frameCounter, double t);

// One line for each requested dump a run never wrote, naming the file and
// why: a frame number below 1 or past the run's last frame `framesRun`, a
// frame request without a file name, a time the run did not reach (`t` is
// the last frame's loop time). Timed requests that came due were written or
// reported by DumpFrame already.
std::vector<std::string> UnwrittenFrameDumps(const std::vector<FrameDumpRequest>& frameDumps,
                                             const std::vector<TimedDumpRequest>& timedDumps, int framesRun,
                                             double t);

// One line for each requested dump of a run that ended before the game
// started, naming the file and `why` the game did not start.
std::vector<std::string> FrameDumpsOfAGameNeverStarted(const std::vector<FrameDumpRequest>& frameDumps,
                                                       const std::vector<TimedDumpRequest>& timedDumps,
                                                       const std::string& why);

struct FrameDumpContext {
  // Fills top-down RGBA rows; false when there is nothing to read.
  std::function<bool(std::vector<uint8_t>& pixels, int& width, int& height, bool fromWindow)> readFrame;
  std::function<uint64_t()> drawCallCount;
  bool dumpBackbuffer = false;
  int frameCounter = 0;
  double t = 0;
};

// Frames read from the graphics bridge: the presented window picture when
// `dumpBackbuffer`, else the picture at render size.
FrameDumpContext BridgeFrameDumps(GlesBridge& bridge, bool dumpBackbuffer);

// Reads the current frame and writes it to `path`, then prints the
// "[QXV] Dumped frame" line with OK, or FAILED and the reason (also when the
// frame cannot be read, with size 0x0); true when the file was written.
bool DumpFrame(const FrameDumpContext& context, const std::string& path);
