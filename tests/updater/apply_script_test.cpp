#include "updater/apply_script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <optional>
#include <vector>

#include "script_rig.h"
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
  };
  const Case cases[] = {
      // A folder where the update has a file cannot be replaced.
      {"folder where a file goes", "blocked", "blocked", "", 0},
      // Its backup folder may hold the only copies of an earlier run's files.
      {"backup folder already there", kUpdateBackupName, "", "", 0},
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
