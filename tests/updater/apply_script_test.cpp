#include "updater/apply_script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sys/file.h>
#include <sys/syscall.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "fault_injection.h"
#include "refused_calls.h"
#include "script_rig.h"
#include "step_shim.h"
#include "temp_folder.h"
#include "updater/update_staging.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

// A program folder whose name has spaces, quotes, a dollar sign and more,
// with a staged update and a downloaded archive beside the old program.
struct Install {
  explicit Install(int watchedFd = 99) {
    exe = folder.path / "-my games\n two" / "it's \"qxv\" $HOME `id` -n *";
    staging = exe / kUpdateStagingName;
    archive = exe / kUpdateArchiveName;
    WriteExecutable(exe / kProgramFileName, MarkerProgram("old"));
    folder.Put(Rel(exe / "lib" / "a.so"), "old lib");
    folder.Put(Rel(exe / "keep.txt"), "untouched");
    folder.Put(Rel(archive), "zip");
    WriteExecutable(staging / kProgramFileName, MarkerProgram("new", watchedFd));
    folder.Put(Rel(staging / "lib" / "a.so"), "new lib");
    folder.Put(Rel(staging / "new dir $x" / "file 'q'.txt"), "added");
    folder.Put(Rel(staging / "-rf" / "new\nline *.txt"), "odd");
    folder.Put(Rel(staging / kStagingCompleteName), "");
  }
  std::string Rel(const fs::path& p) const { return fs::relative(p, folder.path).string(); }

  TempFolder folder;
  fs::path exe;
  fs::path staging;
  fs::path archive;
};

ApplyScriptOptions FastOptions(pid_t program, int waitChecks) {
  ApplyScriptOptions options;
  options.program_pid = program;
  options.wait_checks = waitChecks;
  options.copy_attempts = 3;
  options.pause_seconds = "0.05";
  return options;
}

TEST(ApplyScript, ReplacesTheProgramOnceItHasEnded) {
  // Open across exec on purpose: the helper must not pass it on.
  int inheritable = open("/dev/null", O_RDONLY);
  ASSERT_GE(inheritable, 0);
  Install install(inheritable);
  pid_t standIn = StartStandIn("0.3");
  ASSERT_GT(standIn, 0);
  std::string error;
  pid_t helper = 0;
  ASSERT_TRUE(WriteApplyUpdateScript(install.staging, install.archive, install.exe, FastOptions(standIn, kPatientWaitChecks), error,
                                     &helper))
      << error;
  EXPECT_EQ(getsid(helper), helper);
  close(inheritable);
  // The stand-in is never reaped here: as a zombie it counts as ended.
  EXPECT_EQ(WaitForHelper(helper), 0);
  ASSERT_TRUE(WaitForFile(install.exe / "started.txt"));
  EXPECT_EQ(TempFolder::Read(install.exe / "started.txt"), "new " + install.exe.string());
  EXPECT_EQ(TempFolder::Read(install.exe / "lib" / "a.so"), "new lib");
  EXPECT_EQ(TempFolder::Read(install.exe / "new dir $x" / "file 'q'.txt"), "added");
  EXPECT_EQ(TempFolder::Read(install.exe / "-rf" / "new\nline *.txt"), "odd");
  EXPECT_EQ(TempFolder::Read(install.exe / "keep.txt"), "untouched");
  EXPECT_FALSE(fs::exists(install.staging));
  EXPECT_FALSE(fs::exists(install.archive));
  EXPECT_FALSE(fs::exists(install.exe / kApplyScriptName));
  EXPECT_FALSE(fs::exists(install.exe / kUpdateBackupName));
  int status = 0;
  waitpid(standIn, &status, 0);
}

TEST(ApplyScript, AProgramThatNeverEndsLeavesEverything) {
  Install install;
  std::string error;
  pid_t helper = 0;
  ASSERT_TRUE(WriteApplyUpdateScript(install.staging, install.archive, install.exe, FastOptions(getpid(), 3), error,
                                     &helper))
      << error;
  EXPECT_EQ(WaitForHelper(helper), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(install.exe / "started.txt"));
  EXPECT_EQ(TempFolder::Read(install.exe / "lib" / "a.so"), "old lib");
  EXPECT_TRUE(fs::exists(install.staging / kProgramFileName));
  EXPECT_TRUE(fs::exists(install.archive));
  EXPECT_TRUE(fs::exists(install.exe / kApplyScriptName));
}

// Sets or clears the immutable flag; false where the file system or the
// user may not.
bool SetImmutable(const fs::path& p, bool on) {
  std::string flag = on ? "+i" : "-i";
  std::string path = p.string();
  char chattr[] = "chattr";
  char dashes[] = "--";
  char* argv[] = {chattr, flag.data(), dashes, path.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, "chattr", &quiet, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&quiet);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Clears the flag it set when it goes, before the folder is removed.
struct ImmutableFlag {
  explicit ImmutableFlag(fs::path p) : path(std::move(p)), set(SetImmutable(path, true)) {}
  ~ImmutableFlag() {
    if (set) SetImmutable(path, false);
  }
  fs::path path;
  bool set;
};

TEST(ApplyScript, FailedCopyReplacesNothingAndStartsTheOldProgram) {
  struct Case {
    const char* label;
    std::string folder_in_the_way;  // below the program folder, or empty
    std::string staged_file;        // below the staging folder, or empty
    std::string immutable;          // below the program folder, or empty
    rlim_t file_size_limit;         // of the helper and what it starts; 0: none
    bool unmarked = false;          // the staging lacks the unpacking's complete mark
  };
  const Case cases[] = {
      // A folder where the update has a file cannot be replaced.
      {"folder where a file goes", "blocked", "blocked", "", 0},
      // Its backup folder may hold the only copies of an earlier run's files.
      {"backup folder already there", kUpdateBackupName, "", "", 0},
      // Files no apply made are never removed, so the apply cannot record itself.
      {"finished folder holds the user's files", kUpdateFinishedName, "", "", 0},
      // The unpacking did not finish: nothing of it is applied.
      {"staging not marked complete", "", "", "", 0, true},
      // The program is replaced last: every other file has been swapped when
      // its rename fails, and all of them go back.
      {"program cannot be replaced", "", "", kProgramFileName, 0},
      {"folder of a library cannot change", "", "", "lib", 0},
      // The copies fail before any file is replaced.
      {"copies cut short", "", "big.bin", "", 4096},
  };
  std::vector<std::string> refused;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Install install;
    if (!c.folder_in_the_way.empty()) install.folder.Put(install.Rel(install.exe / c.folder_in_the_way / "inside.txt"), "x");
    if (!c.staged_file.empty()) install.folder.Put(install.Rel(install.staging / c.staged_file), std::string(65536, 'n'));
    if (c.unmarked) fs::remove(install.staging / kStagingCompleteName);
    std::optional<ImmutableFlag> immutable;
    if (!c.immutable.empty()) {
      immutable.emplace(install.exe / c.immutable);
      if (!immutable->set) {
        refused.push_back(c.label);
        continue;
      }
    }
    // The stand-in runs until the helper has its limits, so it copies nothing before.
    pid_t standIn = StartStandIn("600");
    std::string error;
    pid_t helper = 0;
    bool started = WriteApplyUpdateScript(install.staging, install.archive, install.exe, FastOptions(standIn, 100000),
                                          error, &helper);
    if (started && c.file_size_limit != 0) {
      struct rlimit limit = {c.file_size_limit, c.file_size_limit};
      EXPECT_EQ(prlimit(helper, RLIMIT_FSIZE, &limit, nullptr), 0);
    }
    kill(standIn, SIGKILL);
    EXPECT_TRUE(started) << error;
    if (started) {
      EXPECT_EQ(WaitForHelper(helper), 1);
      EXPECT_TRUE(WaitForFile(install.exe / "started.txt"));
    }
    immutable.reset();
    EXPECT_EQ(TempFolder::Read(install.exe / "started.txt"), "old " + install.exe.string());
    EXPECT_EQ(TempFolder::Read(install.exe / kProgramFileName), MarkerProgram("old"));
    EXPECT_EQ(TempFolder::Read(install.exe / "lib" / "a.so"), "old lib");
    EXPECT_FALSE(fs::exists(install.exe / "new dir $x" / "file 'q'.txt"));
    EXPECT_FALSE(fs::exists(install.exe / "-rf" / "new\nline *.txt"));
    // Nor the folders made for them.
    EXPECT_FALSE(fs::exists(install.exe / "new dir $x"));
    EXPECT_FALSE(fs::exists(install.exe / "-rf"));
    EXPECT_EQ(TempFolder::Read(install.exe / "keep.txt"), "untouched");
    if (!c.folder_in_the_way.empty()) {
      EXPECT_EQ(TempFolder::Read(install.exe / c.folder_in_the_way / "inside.txt"), "x");
    } else {
      EXPECT_FALSE(fs::exists(install.exe / kUpdateBackupName));
    }
    EXPECT_TRUE(fs::exists(install.staging / kProgramFileName));
    EXPECT_TRUE(fs::exists(install.archive));
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  if (!refused.empty()) GTEST_SKIP() << "chattr +i refused here for: " << refused.front();
}

// An update whose own files carry names the script could use for its copies.
TEST(ApplyScript, StagedNamesNeverMeetTheScriptsOwn) {
  Install install;
  fs::remove_all(install.staging);
  ZipBuilder zip;
  zip.AddStored(kProgramFileName, MarkerProgram("new"));
  zip.AddStored(std::string(kProgramFileName) + ".qxv-new", MarkerProgram("hijack"));
  zip.AddStored("lib/a.so", "new lib");
  zip.AddStored("lib/a.so.qxv-new", "hijack lib");
  zip.AddStored(std::string(kUpdateBackupName) + "/new/lib/a.so", "hijack lib");
  zip.WriteTo(install.archive);
  std::string error;
  ASSERT_TRUE(ApplyUpdateArchive(install.archive, install.staging, install.exe, error)) << error;
  pid_t helper = 0;
  ASSERT_TRUE(WriteApplyUpdateScript(install.staging, install.archive, install.exe, FastOptions(StartStandIn("0"), kPatientWaitChecks),
                                     error, &helper))
      << error;
  EXPECT_EQ(WaitForHelper(helper), 0);
  EXPECT_EQ(TempFolder::Read(install.exe / kProgramFileName), MarkerProgram("new"));
  EXPECT_EQ(TempFolder::Read(install.exe / "lib" / "a.so"), "new lib");
  EXPECT_EQ(TempFolder::Read(install.exe / "lib" / "a.so.qxv-new"), "hijack lib");
  EXPECT_FALSE(fs::exists(install.exe / kUpdateBackupName));
  ASSERT_TRUE(WaitForFile(install.exe / "started.txt"));
  EXPECT_EQ(TempFolder::Read(install.exe / "started.txt"), "new " + install.exe.string());
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// A program that does nothing, so the folder holds only what the update made.
std::string QuietProgram(const std::string& tag) { return "#!/bin/sh\n# " + tag + "\n" + std::string(1100, '#') + "\n"; }

// Every file, link and folder below `root` by its relative path: a file's
// bytes (marked when its owner may run it), a link's target, "folder". The
// folder's lock file and the note of an update not applied, kept on purpose,
// are left out.
std::map<std::string, std::string> FolderContents(const fs::path& root) {
  std::map<std::string, std::string> contents;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).generic_string();
    fs::file_status status = it->symlink_status();
    if (rel == kUpdateLockName || rel == kUpdateNotAppliedName || rel == kUpdateNotAppliedToldName) continue;
    if (fs::is_directory(status)) {
      contents[rel] = "folder";
      continue;
    }
    if (fs::is_symlink(status)) {
      contents[rel] = "link to " + fs::read_symlink(it->path()).string();
      continue;
    }
    bool runs = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
    contents[rel] = (runs ? "runs: " : "") + TempFolder::Read(it->path());
  }
  return contents;
}

// A program folder small enough to cut at every step: the update replaces
// the program and a library, adds a file two new folders down, and leaves
// one file alone.
struct SmallInstall {
  // In a temporary folder, or below `root`.
  explicit SmallInstall(const fs::path& root = {}) {
    exe = (root.empty() ? folder.path : root) / "my games";
    staging = exe / kUpdateStagingName;
    archive = exe / kUpdateArchiveName;
    WriteExecutable(exe / kProgramFileName, QuietProgram("old"));
    Put(exe / "lib" / "a.so", "old lib");
    Put(exe / "keep.txt", "untouched");
    old_files = FolderContents(exe);
    Put(archive, "zip");
    WriteExecutable(staging / kProgramFileName, QuietProgram("new"));
    Put(staging / "lib" / "a.so", "new lib");
    Put(staging / "new dir" / "extra" / "added.txt", "added");
    new_files = old_files;
    for (const auto& [rel, bytes] : FolderContents(staging)) new_files[rel] = bytes;
    Put(staging / kStagingCompleteName, "");
  }
  static void Put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // The program file as the old or the new bytes, or what else it is.
  std::string Program() const {
    std::error_code ec;
    const fs::path program = exe / kProgramFileName;
    if (!fs::is_regular_file(fs::symlink_status(program, ec))) return "missing";
    const std::string bytes = TempFolder::Read(program);
    if (bytes == QuietProgram("old")) return "old";
    if (bytes == QuietProgram("new")) return "new";
    return "broken (" + std::to_string(bytes.size()) + " bytes)";
  }
  // What the folder holds now, as the old or the new install or neither.
  std::string Now() const {
    std::map<std::string, std::string> now = FolderContents(exe);
    if (now == old_files) return "old";
    if (now == new_files) return "new";
    std::string listing = "a mix:";
    for (const auto& [rel, bytes] : now) listing += "\n  " + rel + " = " + bytes.substr(0, 24);
    return listing;
  }

  TempFolder folder;
  fs::path exe;
  fs::path staging;
  fs::path archive;
  std::map<std::string, std::string> old_files;
  std::map<std::string, std::string> new_files;
};

struct ShimRun {
  bool started = false;
  bool killed = false;
  int exit_code = -1;
  std::vector<ShimStep> log;
};

// Runs the script over `install` with the shim armed; returns once every
// process of the script has ended.
ShimRun RunWithShim(const SmallInstall& install, StepShim& shim, int step, StepCut cut, int copyAttempts = 3) {
  ShimRun run;
  pid_t standIn = StartStandIn("0");
  ApplyScriptOptions options = FastOptions(standIn, kPatientWaitChecks);
  options.copy_attempts = copyAttempts;
  std::string error;
  pid_t helper = 0;
  shim.Arm(step, cut);
  run.started = WriteApplyUpdateScript(install.staging, install.archive, install.exe, options, error, &helper);
  shim.Restore();
  EXPECT_TRUE(run.started) << error;
  if (run.started) {
    int status = 0;
    EXPECT_TRUE(WaitUntil([&] { return waitpid(helper, &status, WNOHANG) == helper; }));
    run.killed = WIFSIGNALED(status);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_TRUE(WaitForGroupGone(helper));
  }
  waitpid(standIn, nullptr, 0);
  run.log = shim.Log();
  return run;
}

std::string Describe(const ShimStep& step) {
  std::string text = step.name;
  for (const std::string& operand : step.operands) text += " " + operand;
  return text;
}

// Whether the log's first `count` steps include the rename that records a
// finished apply.
bool RecordsFinished(const std::vector<ShimStep>& log, size_t count, const fs::path& exe) {
  const std::string finished = (exe / kUpdateFinishedName).string();
  for (size_t i = 0; i < std::min(count, log.size()); ++i) {
    if (log[i].name == "mv" && !log[i].operands.empty() && log[i].operands.back() == finished) return true;
  }
  return false;
}

// The script cut short (its process group killed, as by a crash or a power
// cut) before, halfway through or right after each of its file operations in
// turn; then the next start clears what is left. Until the apply has
// recorded that every file is in place the folder is wholly the old install,
// from then on wholly the new one.
class ApplyScriptCut : public testing::TestWithParam<StepCut> {};

TEST_P(ApplyScriptCut, EveryStepLeavesTheOldOrTheNewInstall) {
  const StepCut cut = GetParam();
  StepShim shim;
  bool completed = false;
  int step = 1;
  for (; !completed && step < 200; ++step) {
    SmallInstall install;
    ShimRun run = RunWithShim(install, shim, step, cut);
    SCOPED_TRACE("step " + std::to_string(step) + ": " +
                 (run.log.size() >= static_cast<size_t>(step) ? Describe(run.log[step - 1]) : "none"));
    // Before anything else runs: the program that would start next is whole,
    // since it is what clears the rest.
    const std::string program = install.Program();
    EXPECT_TRUE(program == "old" || program == "new") << "the program file is " << program;
    std::string failure;
    EXPECT_TRUE(RemoveUpdateLeftovers(install.exe, &failure)) << failure;
    if (!run.killed) {
      // The script ran to its end without meeting the step.
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(install.Now(), "new");
      completed = true;
      continue;
    }
    bool recorded = RecordsFinished(run.log, cut == StepCut::kAfter ? step : step - 1, install.exe);
    EXPECT_EQ(install.Now(), recorded ? "new" : "old");
    // An update cut short is told at the next start.
    EXPECT_EQ(UpdateNotAppliedText(install.exe).empty(), recorded);
  }
  EXPECT_TRUE(completed) << "the script never ran to its end";
  EXPECT_GT(step, 10) << "too few steps were cut to mean anything";
}

INSTANTIATE_TEST_SUITE_P(Cuts, ApplyScriptCut, testing::Values(StepCut::kBefore, StepCut::kDuring, StepCut::kAfter),
                         [](const testing::TestParamInfo<StepCut>& info) {
                           return info.param == StepCut::kBefore   ? std::string("Before")
                                  : info.param == StepCut::kDuring ? std::string("Halfway")
                                                                   : std::string("After");
                         });

// The power cut before each of the script's file commands in turn, on an
// ext4 image; the image is mounted again (replaying its journal) and the
// program file looked at before anything else runs, then the next start
// clears what is left. One image and one shim serve every step.
TEST(ApplyScript, APowerCutBeforeAnyStepLeavesTheOldOrTheNewInstall) {
  TempFolder t;
  const fs::path image = t.path / "disk.img";
  std::string skip = fault_injection::MakeExt4Image(image, 16 << 20);
  if (!skip.empty()) GTEST_SKIP() << skip;
  const fs::path mounted = t.path / "mounted";
  fs::create_directories(mounted);
  StepShim shim;
  std::string outcome = fault_injection::RunInChild([&] {
    std::string problems = fault_injection::EnterPrivateMountNamespace();
    if (!problems.empty()) return problems;
    const SmallInstall expected(t.path / "expected");
    int step = 1;
    bool completed = false;
    for (; !completed && step < 200; ++step) {
      // Without ext4's flush of a file renamed over another, as other file
      // systems have none: only the script's own flushes count.
      std::string skipped = fault_injection::MountExt4Image(image, mounted, "noauto_da_alloc");
      if (!skipped.empty()) return skipped;
      std::error_code ec;
      for (const fs::directory_entry& entry : fs::directory_iterator(mounted)) {
        if (entry.path().filename() != "lost+found") fs::remove_all(entry.path(), ec);
      }
      std::optional<SmallInstall> install(std::in_place, mounted);
      int root = open(mounted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (root < 0 || syncfs(root) != 0) return std::string("child died: no flush of the image");
      close(root);
      pid_t standIn = StartStandIn("0");
      ApplyScriptOptions options = FastOptions(standIn, kPatientWaitChecks);
      std::string error;
      pid_t helper = 0;
      shim.Arm(step, StepCut::kPause);
      bool started = WriteApplyUpdateScript(install->staging, install->archive, install->exe, options, error, &helper);
      shim.Restore();
      if (!started) return "child died: " + error;
      int status = 0;
      bool ended = false;
      WaitUntil([&] {
        ended = ended || waitpid(helper, &status, WNOHANG) == helper;
        return ended || shim.Paused();
      });
      waitpid(standIn, nullptr, 0);
      std::vector<ShimStep> log = shim.Log();
      const std::string at = "step " + std::to_string(step) + " (" +
                             (log.size() >= static_cast<size_t>(step) ? Describe(log[step - 1]) : "none") + "): ";
      if (ended) {
        completed = true;
        if (install->Now() != "new") problems += at + "ran to its end but left " + install->Now() + "\n";
        if (!WaitForGroupGone(helper)) problems += at + "the program it started did not end\n";
      } else {
        std::string cut = fault_injection::CutPowerOfExt4Image(mounted);
        if (!cut.empty()) return "child died: " + cut;
        kill(-helper, SIGKILL);
        waitpid(helper, nullptr, 0);
        if (!WaitForGroupGone(helper)) return std::string("child died: the script's processes did not end");
      }
      fs::path exe = install->exe;
      install.reset();
      if (umount(mounted.c_str()) != 0) return "child died: umount: " + std::string(std::strerror(errno));
      if (completed) break;
      skipped = fault_injection::MountExt4Image(image, mounted);
      if (!skipped.empty()) return skipped;
      // The next start runs the program file first: it must be whole.
      const std::string program = TempFolder::Read(exe / kProgramFileName);
      if (!fs::is_regular_file(exe / kProgramFileName, ec)) {
        problems += at + "no program file\n";
      } else if (program != QuietProgram("old") && program != QuietProgram("new")) {
        problems += at + "the program file has " + std::to_string(program.size()) + " bytes of neither\n";
      }
      std::string failure;
      if (!RemoveUpdateLeftovers(exe, &failure)) problems += at + "not undone: " + failure + "\n";
      const std::map<std::string, std::string> now = FolderContents(exe);
      const bool recorded = RecordsFinished(log, step - 1, exe);
      if (UpdateNotAppliedText(exe).empty() != recorded) {
        problems += at + (recorded ? "an applied update is told as not applied\n" : "not told as not applied\n");
      }
      if (now != (recorded ? expected.new_files : expected.old_files)) {
        problems += at + "not wholly the " + (recorded ? "new" : "old") + " install:";
        for (const auto& [rel, bytes] : now) problems += " " + rel + "=" + std::to_string(bytes.size());
        problems += "\n";
      }
      if (umount(mounted.c_str()) != 0) return "child died: umount: " + std::string(std::strerror(errno));
    }
    if (!completed) problems += "the script never ran to its end\n";
    return problems + "steps cut: " + std::to_string(step - 1);
  });
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  ASSERT_EQ(outcome.find("child died"), std::string::npos) << outcome;
  const size_t summary = outcome.rfind("steps cut: ");
  ASSERT_NE(summary, std::string::npos) << outcome;
  EXPECT_EQ(outcome.substr(0, summary), "");
  EXPECT_GT(std::stoi(outcome.substr(summary + 11)), 10) << "too few steps were cut to mean anything";
}

// Each file operation in turn fails once: the script's result says what the
// folder holds after the next start, and a clean-up that fails after every
// file is in place never undoes the update.
TEST(ApplyScript, AFailedStepNeverLeavesAMix) {
  StepShim shim;
  bool completed = false;
  for (int step = 1; !completed && step < 200; ++step) {
    SmallInstall install;
    ShimRun run = RunWithShim(install, shim, step, StepCut::kFail, 2);
    ASSERT_FALSE(run.killed);
    completed = run.log.size() < static_cast<size_t>(step);
    const std::string failed = completed ? "none" : Describe(run.log[step - 1]);
    SCOPED_TRACE("failed step " + std::to_string(step) + ": " + failed);
    const std::string program = install.Program();
    EXPECT_TRUE(program == "old" || program == "new") << "the program file is " << program;
    std::string failure;
    EXPECT_TRUE(RemoveUpdateLeftovers(install.exe, &failure)) << failure;
    EXPECT_EQ(install.Now(), run.exit_code == 0 ? "new" : "old") << "exit code " << run.exit_code;
    EXPECT_EQ(UpdateNotAppliedText(install.exe).empty(), run.exit_code == 0) << "exit code " << run.exit_code;
    if (!completed && run.log[step - 1].name == "rm") {
      EXPECT_EQ(run.exit_code, 0);
    }
  }
  EXPECT_TRUE(completed) << "the script never ran to its end";
}

// The index (from 1) of the script's first rename of a new file into its
// place, from the log of a whole run; 0 when there is none.
int FirstSwap(const std::vector<ShimStep>& log, const fs::path& exe) {
  const std::string backup = (exe / kUpdateBackupName).string() + "/";
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].name == "mv" && log[i].operands.size() == 2 && log[i].operands[0].starts_with(backup + "new/") &&
        !log[i].operands[1].starts_with(backup)) {
      return int(i) + 1;
    }
  }
  return 0;
}

// An update unpacked whole that was not applied is told at the next start,
// once, with the cause: the step and its command's own words when the script
// could say it; and the update check still hears it after that start.
TEST(ApplyScript, AnUpdateNotAppliedIsToldOnceAtTheNextStart) {
  struct Case {
    const char* label;
    bool small_file_system;  // the install on a tmpfs of its own
    // Runs the script over the install and says how it ended.
    std::function<std::string(SmallInstall&, StepShim&)> run;
    std::vector<std::string> told;  // parts of the text
  };
  const Case cases[] = {
      // Room for the download and the staging, not for the script's copies.
      {"a full file system", true,
       [](SmallInstall& install, StepShim& shim) {
         SmallInstall::Put(install.staging / "big.bin", std::string(300 << 10, 'b'));
         ShimRun run = RunWithShim(install, shim, 0, StepCut::kNone);
         return "exit " + std::to_string(run.exit_code);
       },
       {"copying the new files into ", "/" + std::string(kUpdateBackupName) + "/new failed: cp: ",
        std::strerror(ENOSPC)}},
      {"the wait running out", false,
       [](SmallInstall& install, StepShim&) {
         std::string error;
         pid_t helper = 0;
         if (!WriteApplyUpdateScript(install.staging, install.archive, install.exe, FastOptions(getpid(), 3), error,
                                     &helper)) {
           return error;
         }
         return "exit " + std::to_string(WaitForHelper(helper));
       },
       {"waiting for the program to end ran out: process ", " still ran after 3 checks."}},
      {"a kill before the first swap", false,
       [](SmallInstall& install, StepShim& shim) {
         SmallInstall plain(install.exe.parent_path() / "plain");
         const int swap = FirstSwap(RunWithShim(plain, shim, 0, StepCut::kNone).log, plain.exe);
         if (swap == 0) return std::string("no swap");
         ShimRun run = RunWithShim(install, shim, swap, StepCut::kBefore);
         return run.killed ? std::string("exit 1") : "not killed, exit " + std::to_string(run.exit_code);
       },
       {"the apply was cut short, as by a logout, a crash or a power cut"}},
  };
  StepShim shim;
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder root;
    const std::string outcome = fault_injection::RunInChild([&] {
      if (c.small_file_system) {
        std::string skip = fault_injection::MountSmallFileSystem(root.path, "400k");
        if (!skip.empty()) return skip;
      }
      SmallInstall install(root.path);
      std::string lines = c.run(install, shim) + "\n";
      lines += "before the start: " + UpdateNotAppliedText(install.exe) + "\n";
      std::string failure;
      RemoveUpdateLeftovers(install.exe, &failure);
      lines += "the folder: " + install.Now() + "\n";
      lines += "staging left: " + std::string(fs::exists(install.staging) ? "yes" : "no") + "\n";
      lines += "told: " + TakeUpdateNotAppliedNotice(install.exe) + "\n";
      lines += "told again: " + TakeUpdateNotAppliedNotice(install.exe) + "\n";
      lines += "checked: " + UpdateNotAppliedText(install.exe) + "\n";
      return lines;
    });
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) {
      skipped = std::string(c.label) + ": " + outcome;
      continue;
    }
    ASSERT_EQ(outcome.find("child died"), std::string::npos) << outcome;
    std::istringstream lines(outcome);
    std::string ended, before, folder, staging, told, again, checked;
    std::getline(lines, ended);
    std::getline(lines, before);
    std::getline(lines, folder);
    std::getline(lines, staging);
    std::getline(lines, told);
    std::getline(lines, again);
    std::getline(lines, checked);
    EXPECT_EQ(ended, "exit 1");
    EXPECT_EQ(folder, "the folder: old");
    EXPECT_EQ(staging, "staging left: no");
    ASSERT_TRUE(told.starts_with("told: The last update was not applied, and the program was left as it was: "))
        << told;
    for (const std::string& part : c.told) EXPECT_NE(told.find(part), std::string::npos) << told;
    EXPECT_EQ(again, "told again: ");
    EXPECT_EQ(checked, "checked: " + told.substr(6));
    EXPECT_EQ(before, "before the start: " + told.substr(6));
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Where the file system has no hard links, each replaced file is kept as a
// copy instead, and the update still goes in whole.
TEST(ApplyScript, WithoutHardLinksTheReplacedFilesAreKeptAsCopies) {
  SmallInstall install;
  StepShim shim;
  std::string outcome = fault_injection::RunInChild([&] {
    std::string skip = fault_injection::RefuseCalls({__NR_link, __NR_linkat}, EPERM);
    if (!skip.empty()) return skip;
    ShimRun run = RunWithShim(install, shim, 0, StepCut::kNone);
    std::string copies;
    for (const ShimStep& step : run.log) {
      if (step.name == "cp" && !step.operands.empty() &&
          step.operands.back().find("/" + std::string(kUpdateBackupName) + "/part/") != std::string::npos) {
        copies += fs::path(step.operands.back()).filename().string() + " ";
      }
    }
    return "exit " + std::to_string(run.exit_code) + ", " + install.Now() + ", copies: " + copies;
  });
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome, "exit 0, new, copies: a.so qxv_pc ");
}

// Nothing is removed before everything the script wrote is on disk: a sync
// comes between the last change and every removal.
TEST(ApplyScript, SyncsBeforeItRemovesAnything) {
  StepShim shim;
  SmallInstall install;
  ShimRun run = RunWithShim(install, shim, 0, StepCut::kNone);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(install.Now(), "new");
  bool changedSinceSync = false;
  int removals = 0;
  for (const ShimStep& step : run.log) {
    if (step.name == "sync") changedSinceSync = false;
    if (step.name == "mv" || step.name == "cp" || step.name == "ln" || step.name == "mkdir") changedSinceSync = true;
    if (step.name == "rm") {
      ++removals;
      EXPECT_FALSE(changedSinceSync) << Describe(step) << " before a sync";
    }
  }
  EXPECT_GE(removals, 3);
}

// A second start while the script swaps files leaves them to it: the script
// holds the folder's lock, and the start-up's clean-up does not wait for it.
TEST(ApplyScript, AStartDuringTheApplyLeavesItAlone) {
  StepShim shim;
  SmallInstall plain;
  std::vector<ShimStep> log = RunWithShim(plain, shim, 0, StepCut::kNone).log;
  // The step that moves the new library into its place.
  const std::string library = (plain.exe / "lib" / "a.so").string();
  int step = 0;
  for (size_t i = 0; i < log.size() && step == 0; ++i) {
    if (log[i].name == "mv" && !log[i].operands.empty() && log[i].operands.back() == library) step = int(i) + 1;
  }
  ASSERT_GT(step, 0);

  SmallInstall install;
  pid_t standIn = StartStandIn("0");
  std::string error;
  pid_t helper = 0;
  shim.Arm(step, StepCut::kPause);
  ASSERT_TRUE(WriteApplyUpdateScript(install.staging, install.archive, install.exe,
                                     FastOptions(standIn, kPatientWaitChecks), error, &helper))
      << error;
  shim.Restore();
  ASSERT_TRUE(shim.WaitForPause());
  std::map<std::string, std::string> during = FolderContents(install.exe);
  std::string failure;
  EXPECT_TRUE(RemoveUpdateLeftovers(install.exe, &failure)) << failure;
  EXPECT_TRUE(FolderContents(install.exe) == during) << "the clean-up changed the folder under the script";
  shim.Resume();
  EXPECT_EQ(WaitForHelper(helper), 0);
  EXPECT_TRUE(WaitForGroupGone(helper));
  EXPECT_TRUE(RemoveUpdateLeftovers(install.exe, &failure)) << failure;
  EXPECT_EQ(install.Now(), "new");
  waitpid(standIn, nullptr, 0);
}

// While a start clears leftovers (holding the folder's lock) the script
// waits, and goes on once the lock is free.
TEST(ApplyScript, WaitsWhileAStartClearsLeftovers) {
  StepShim shim;
  SmallInstall install;
  int lock = open((install.exe / kUpdateLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  pid_t standIn = StartStandIn("0");
  std::string error;
  pid_t helper = 0;
  shim.Arm(0, StepCut::kNone);
  ASSERT_TRUE(WriteApplyUpdateScript(install.staging, install.archive, install.exe,
                                     FastOptions(standIn, kPatientWaitChecks), error, &helper))
      << error;
  shim.Restore();
  int status = 0;
  bool ended = false;
  auto tookLock = [&] {
    std::vector<ShimStep> log = shim.Log();
    return !log.empty() && log.back().name == "flock";
  };
  ASSERT_TRUE(WaitUntil([&] {
    ended = ended || waitpid(helper, &status, WNOHANG) == helper;
    return ended || tookLock();
  }));
  EXPECT_FALSE(ended) << "the script did not wait for the lock";
  // Time enough to see a script that went on without the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(tookLock()) << "a step ran while the lock was held";
  EXPECT_EQ(TempFolder::Read(install.exe / kProgramFileName), QuietProgram("old"));
  EXPECT_EQ(TempFolder::Read(install.exe / "lib" / "a.so"), "old lib");
  close(lock);
  if (!ended) {
    EXPECT_EQ(WaitForHelper(helper), 0);
  }
  EXPECT_TRUE(WaitForGroupGone(helper));
  EXPECT_EQ(install.Now(), "new");
  waitpid(standIn, nullptr, 0);
}

// The names in `folder` of what a note's writing left half done.
std::vector<std::string> NoteParts(const fs::path& folder) {
  std::vector<std::string> parts;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find(kUpdateNotAppliedName) != std::string::npos && name.find(".part") != std::string::npos) {
      parts.push_back(name);
    }
  }
  return parts;
}

// An earlier apply's finished folder that the system will not let go (an
// immutable file in it): a start says so with the system's reason, no update
// is let through while it stands, and an apply that meets it anyway leaves a
// note that the next start tells.
TEST(ApplyScript, AFinishedFolderThatCannotBeRemovedIsToldAsItIs) {
  for (bool applied : {false, true}) {
    SCOPED_TRACE(applied ? "an apply meets it" : "a start meets it");
    SmallInstall install;
    const fs::path finished = install.exe / kUpdateFinishedName;
    const fs::path stuck = finished / "old" / "lib" / "a.so";
    SmallInstall::Put(stuck, "older lib");
    SmallInstall::Put(finished / "new" / "x", "");
    fault_injection::ImmutableCleanup cleanup(finished);
    if (!fault_injection::SetImmutable(stuck, true)) GTEST_SKIP() << "the immutable flag is refused here";
    const std::string expected = finished.string() + ", left by an earlier update, could not be removed (" +
                                 stuck.string() + ": " + std::strerror(EPERM) +
                                 "). Remove that folder; no update can be applied until then.";
    if (applied) {
      StepShim shim;
      ShimRun run = RunWithShim(install, shim, 0, StepCut::kNone, 2);
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(install.Program(), "old");
    }
    testing::internal::CaptureStderr();
    std::string failure;
    EXPECT_TRUE(RemoveUpdateLeftovers(install.exe, &failure)) << failure;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "[QXV] Warning: " + expected + "\n");
    EXPECT_TRUE(fs::exists(stuck));
    // What an update check and the download hear: no update is offered.
    EXPECT_EQ(KeptBackupText(install.exe), expected);
    const std::string told = TakeUpdateNotAppliedNotice(install.exe);
    if (applied) {
      EXPECT_NE(told.find("removing " + finished.string() + " failed: rm: "), std::string::npos) << told;
      EXPECT_NE(told.find(std::strerror(EPERM)), std::string::npos) << told;
      EXPECT_EQ(UpdateNotAppliedText(install.exe), told);
    } else {
      EXPECT_EQ(told, "");
    }
    fault_injection::SetImmutable(stuck, false);
    EXPECT_EQ(KeptBackupText(install.exe), "");
    EXPECT_FALSE(fs::exists(finished));
  }
}

// The disk fills after the worker's room check, while the script waits for
// the program to end: the copies fail, and the note says the disk was full,
// written in room the script frees; nothing of a note is left half written.
TEST(ApplyScript, ADiskThatFillsWhileTheScriptWaitsIsToldAsFull) {
  TempFolder root;
  const std::string outcome = fault_injection::RunInChild([&] {
    std::string skip = fault_injection::MountSmallFileSystem(root.path, "1m");
    if (!skip.empty()) return skip;
    SmallInstall install(root.path);
    std::string error;
    if (!HasRoomToApply(install.staging, install.exe, error)) return "no room at the check: " + error;
    const pid_t standIn = StartStandIn("600");
    pid_t helper = 0;
    if (!WriteApplyUpdateScript(install.staging, install.archive, install.exe, FastOptions(standIn, 100000), error,
                                &helper)) {
      return error;
    }
    skip = fault_injection::FillFileSystem(root.path);
    kill(standIn, SIGKILL);
    if (!skip.empty()) return skip;
    std::string lines = "exit " + std::to_string(WaitForHelper(helper)) + "\n";
    WaitForGroupGone(helper);
    lines += "parts:";
    for (const std::string& part : NoteParts(install.exe)) lines += " " + part;
    lines += "\n";
    std::string failure;
    RemoveUpdateLeftovers(install.exe, &failure);
    lines += "the folder: " + install.Now() + "\n";
    lines += "told: " + TakeUpdateNotAppliedNotice(install.exe) + "\n";
    return lines;
  });
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  ASSERT_EQ(outcome.find("child died"), std::string::npos) << outcome;
  std::istringstream lines(outcome);
  std::string ended, parts, folder, told;
  std::getline(lines, ended);
  std::getline(lines, parts);
  std::getline(lines, folder);
  std::getline(lines, told);
  EXPECT_EQ(ended, "exit 1") << outcome;
  EXPECT_EQ(parts, "parts:");
  EXPECT_EQ(folder, "the folder: old");
  EXPECT_NE(told.find("copying the new files into "), std::string::npos) << told;
  EXPECT_NE(told.find(std::strerror(ENOSPC)), std::string::npos) << told;
}

// The script cut short before, halfway through and after each step of the
// note it leaves: the next start leaves no part of a note behind, and tells
// that the update was not applied.
TEST(ApplyScript, ACutWhileTheNoteIsWrittenLeavesNoPartOfIt) {
  StepShim shim;
  int cuts = 0;
  for (StepCut cut : {StepCut::kBefore, StepCut::kDuring, StepCut::kAfter}) {
    bool completed = false;
    for (int step = 1; !completed && step < 50; ++step) {
      SmallInstall install;
      std::string error;
      pid_t helper = 0;
      shim.Arm(step, cut);
      // The wait runs out at once: the script's only file steps are its note's.
      const bool started = WriteApplyUpdateScript(install.staging, install.archive, install.exe,
                                                  FastOptions(getpid(), 1), error, &helper);
      shim.Restore();
      ASSERT_TRUE(started) << error;
      int status = 0;
      ASSERT_TRUE(WaitUntil([&] { return waitpid(helper, &status, WNOHANG) == helper; }));
      ASSERT_TRUE(WaitForGroupGone(helper));
      completed = !WIFSIGNALED(status);
      std::vector<ShimStep> log = shim.Log();
      SCOPED_TRACE("step " + std::to_string(step) + ": " +
                   (log.size() >= static_cast<size_t>(step) ? Describe(log[step - 1]) : "none"));
      std::string failure;
      EXPECT_TRUE(RemoveUpdateLeftovers(install.exe, &failure)) << failure;
      EXPECT_EQ(NoteParts(install.exe), std::vector<std::string>{});
      EXPECT_NE(TakeUpdateNotAppliedNotice(install.exe), "");
      if (!completed) ++cuts;
    }
    EXPECT_TRUE(completed);
  }
  EXPECT_GE(cuts, 6);
}

// The program put in by hand after an update was not applied (the new
// version unpacked over the folder with the archive's time, or the file
// written over in place keeping its time): the note, told or not, no longer
// says the last update was not applied. Without a new program it still does.
TEST(ApplyScript, AProgramPutInByHandEndsTheNoteOfAnUpdateNotApplied) {
  struct Case {
    const char* label;
    bool script_note;  // the script's own note, else the start's
    bool told_first;   // a start told it before the program was put in
    std::function<void(const fs::path&)> reinstall;
  };
  // Put in anew, of the old one's size: a file of its own renamed over the
  // old one, with the time its archive recorded, a day before.
  auto unpacked = [](const fs::path& program) {
    struct stat before {};
    stat(program.c_str(), &before);
    const fs::path fresh = program.parent_path() / "fresh";
    WriteExecutable(fresh, QuietProgram("new"));
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    times[1].tv_sec -= 24 * 60 * 60;
    utimensat(AT_FDCWD, fresh.c_str(), times, 0);
    fs::rename(fresh, program);
  };
  // Written over in place, its time kept.
  auto copied = [](const fs::path& program) {
    struct stat before {};
    stat(program.c_str(), &before);
    std::ofstream(program, std::ios::binary | std::ios::trunc) << QuietProgram("a newer one");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    utimensat(AT_FDCWD, program.c_str(), times, 0);
  };
  const Case cases[] = {
      {"the script's note, unpacked anew", true, false, unpacked},
      {"the script's note, written over", true, false, copied},
      {"the script's note told, unpacked anew", true, true, unpacked},
      {"the start's note told, written over", false, true, copied},
      {"the script's note, no new program", true, false, nullptr},
      {"the start's note told, no new program", false, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SmallInstall install;
    if (c.script_note) {
      std::string error;
      pid_t helper = 0;
      ASSERT_TRUE(WriteApplyUpdateScript(install.staging, install.archive, install.exe, FastOptions(getpid(), 1),
                                         error, &helper))
          << error;
      ASSERT_EQ(WaitForHelper(helper), 1);
      ASSERT_TRUE(WaitForGroupGone(helper));
    }
    std::string failure;
    if (c.told_first) {
      ASSERT_TRUE(RemoveUpdateLeftovers(install.exe, &failure)) << failure;
      ASSERT_NE(TakeUpdateNotAppliedNotice(install.exe), "");
    }
    if (c.reinstall) c.reinstall(install.exe / kProgramFileName);
    const bool past = c.reinstall != nullptr;
    EXPECT_EQ(UpdateNotAppliedText(install.exe).empty(), past);
    EXPECT_TRUE(RemoveUpdateLeftovers(install.exe, &failure)) << failure;
    EXPECT_EQ(TakeUpdateNotAppliedNotice(install.exe).empty(), past || c.told_first);
    EXPECT_EQ(UpdateNotAppliedText(install.exe).empty(), past);
    if (past) {
      EXPECT_FALSE(fs::exists(install.exe / kUpdateNotAppliedName));
      EXPECT_FALSE(fs::exists(install.exe / kUpdateNotAppliedToldName));
    }
  }
}

TEST(ApplyScript, UnwritableFolder) {
  TempFolder folder;
  folder.Put("plain", "file");
  std::string error;
  EXPECT_FALSE(WriteApplyUpdateScript(folder.path / "s", folder.path / "a.zip", folder.path / "plain", error));
  EXPECT_EQ(error, "Could not write update helper script (folder may be read-only).");
}

TEST(ApplyScript, TextTakesPathsOnlyAsArguments) {
  std::string text = ApplyUpdateScriptText();
  EXPECT_TRUE(text.starts_with("#!/bin/sh\n"));
  EXPECT_NE(text.find("pid=$1 staging=$2 dest=$3 archive=$4 program=$5 backup=$6 wait_checks=$7 copy_attempts=$8 "
                      "pause=$9"),
            std::string::npos);
  EXPECT_EQ(text.find("eval"), std::string::npos);
}

}  // namespace
