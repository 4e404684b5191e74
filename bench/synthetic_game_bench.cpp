// The synthetic game as a benchmark. Run on a display (xvfb-run is fine):
//   1. start of qxv_pc to its first presented frame (child process, the
//      stop line of --max-frames 1 watched in its output);
//   2. frames per second of the real loop with pacing off (the loop's own
//      benchmark line over 600 frames);
//   3. in this process, the boot and 600 frames driven like the loop does:
//      our time per frame outside the game's frame call, the time inside it,
//      and the VM's live objects per frame.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/game_boot.h"
#include "app/launch_options.h"
#include "app/process_setup.h"
#include "app/startup_steps.h"
#include "bionic/virtual_fs.h"
#include "config/settings_file.h"
#include "synthetic_layout.h"

// Passed to posix_spawn, so the child inherits this process's environment variables.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Reads the whole file on every poll; a file that does not exist yet gives an empty string.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Spawns qxv_pc; returns ms until `line` shows in its output (or -1), then
// waits for it to end. The output stays in `outPath`.
double TimeUntilLine(const std::vector<std::string>& args, const std::filesystem::path& outPath,
                     const std::string& line) {
  // Only the child's stdout is kept, truncated for each run; stderr goes to /dev/null, so only
  // stdout lines can match.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all = {QXV_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The clock starts before the spawn, so process creation is part of the measured time.
  Clock::time_point start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, QXV_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&actions);
  double found = -1;
  int status = 0;
  // Polls every half millisecond while the child runs, so the match time is only as precise as
  // that interval plus the file read. Only the first match is kept.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (found < 0 && ReadAll(outPath).find(line) != std::string::npos) found = Ms(Clock::now() - start);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    // After 60 seconds the child is killed, and the loop keeps going until waitpid reaps it.
    if (Ms(Clock::now() - start) > 60000) kill(pid, SIGKILL);
  }
  // Catches a line that was written between the last poll and the child's exit.
  if (found < 0 && ReadAll(outPath).find(line) != std::string::npos) found = Ms(Clock::now() - start);
  return found;
}

// Takes a copy, so the caller's order is left as it was. With 7 runs it returns index 3. The
// vector must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void MeasureStartToFirstFrame(const SyntheticLayout& layout, const std::filesystem::path& folder) {
  std::vector<double> runs;
  for (int i = 0; i < 7; ++i) {
    runs.push_back(TimeUntilLine({"--config", layout.settings.string(), "--max-frames", "1"}, folder / "first.txt",
                                 "[QXV] Reached stop limit (frame=1"));
  }
  std::printf("start to first presented frame: median %.1f ms, best %.1f ms (7 runs)\n", Median(runs),
              *std::min_element(runs.begin(), runs.end()));
}

void MeasureLoopRate(const SyntheticLayout& layout, const std::filesystem::path& folder) {
  for (int i = 0; i < 3; ++i) {
    // The return value is ignored: the call only runs the child to its end, and the benchmark line
    // is then read from the kept output.
    TimeUntilLine({"--config", layout.settings.string(), "--max-frames", "600"}, folder / "rate.txt", "\n");
    std::string out = ReadAll(folder / "rate.txt");
    size_t at = out.find("[QXV] Benchmark");
    // The substring keeps the newline, so printf's %s ends the line; the fallback text carries its
    // own newline.
    std::string line = at == std::string::npos ? "no benchmark line\n" : out.substr(at, out.find('\n', at) - at + 1);
    std::printf("loop, pacing off, run %d: %s", i + 1, line.c_str());
  }
}

void MeasureInProcess(const SyntheticLayout& layout) {
  PrepareProcess();
  LaunchOptions options;
  options.config_path = layout.settings;
  PcConfig config = LoadPcConfig(layout.settings);
  GameWindow window;
  std::string failure;
  if (!OpenGameWindow(config, window, failure)) return;
  VirtualFs vfs;
  PreparedGameData data = PrepareGameData(options, config, vfs);
  BootInputs inputs = BootInputsFor(window, data);
  GameSession s;
  // Only BootGame is timed; the window opening and data preparation above are not.
  Clock::time_point bootStart = Clock::now();
  if (!BootGame(inputs, config, vfs, s)) return;
  double bootMs = Ms(Clock::now() - bootStart);

  constexpr int kFrames = 600;
  std::vector<double> outside;
  std::vector<double> loopWork;
  std::vector<double> present;
  std::vector<double> inside;
  size_t objectsAtStart = s.jvm->ObjectCount();
  size_t objectsAfterWarmup = 0;
  Clock::time_point previous = Clock::now();
  for (int frame = 0; frame < kFrames; ++frame) {
    // t0 to t1 covers events, input and tasks, t1 to t2 the game's frame call, and t2 to t3 the
    // buffer swap.
    Clock::time_point t0 = Clock::now();
    SDL_Event e;
    while (SDL_PollEvent(&e)) s.input->HandleEvent(e);
    s.input->Update(std::chrono::duration<double>(t0 - previous).count());
    previous = t0;
    // Input is pushed to the guest only from the sixth frame on.
    if (frame >= 5) s.input->PushToGuest(*s.cpu, *s.loader, *s.jvm, s.activity);
    s.runtime->RunPendingTasks();
    s.gles->ResetDrawCallCount();
    Clock::time_point t1 = Clock::now();
    s.cpu->CallGuest(s.entries.on_view_render, {s.env, s.activity, 2, 0});
    Clock::time_point t2 = Clock::now();
    s.gles->SwapBuffers();
    Clock::time_point t3 = Clock::now();
    // The time outside the game's frame call is the loop work plus the presentation.
    outside.push_back(Ms(t1 - t0) + Ms(t3 - t2));
    loopWork.push_back(Ms(t1 - t0));
    present.push_back(Ms(t3 - t2));
    inside.push_back(Ms(t2 - t1));
    // After frame index 59, 60 frames have run; this is the warm-up baseline.
    if (frame == 59) objectsAfterWarmup = s.jvm->ObjectCount();
  }
  size_t objectsAtEnd = s.jvm->ObjectCount();
  std::printf(
      "in process: boot %.1f ms; per frame outside the game's frame call median %.3f ms (events, input, tasks "
      "%.3f ms; presentation %.3f ms), inside median %.3f ms\n",
      bootMs, Median(outside), Median(loopWork), Median(present), Median(inside));
  // The growth is divided over the last 540 frames: for example, 1080 new objects print as 2.000
  // per frame.
  std::printf("VM objects: %zu after boot, %zu after 60 frames, %zu after %d frames (%.3f per frame after warm-up)\n",
              objectsAtStart, objectsAfterWarmup, objectsAtEnd, kFrames,
              static_cast<double>(objectsAtEnd - objectsAfterWarmup) / (kFrames - 60));
  // _Exit does not flush stdio, so the output is flushed first; the child then ends without
  // running destructors or exit handlers.
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/qxv_synthetic_bench_XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);
  SyntheticLayout layout = BuildSyntheticLayout(folder / "layout", QXV_SYNTHETIC_DIR);
  MeasureStartToFirstFrame(layout, folder);
  MeasureLoopRate(layout, folder);
  // Flushed before fork, so the child does not inherit buffered output and print it a second time.
  std::fflush(stdout);
  pid_t child = fork();
  // The in-process measurement runs in a forked child, and the parent waits for it before removing
  // the folder.
  if (child == 0) MeasureInProcess(layout);
  int status = 0;
  waitpid(child, &status, 0);
  std::filesystem::remove_all(folder);
  return 0;
}
