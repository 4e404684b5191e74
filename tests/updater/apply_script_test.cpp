#include "updater/apply_script.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "script_rig.h"
#include "temp_folder.h"
#include "updater/update_staging.h"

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
  EXPECT_FALSE(fs::exists(install.exe / "lib" / "a.so.qxv-new"));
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

TEST(ApplyScript, FailedCopyReplacesNothingAndStartsTheOldProgram) {
  struct Case {
    const char* label;
    std::string folder_in_the_way;  // below the program folder
    std::string staged_file;        // below the staging folder, or empty
  };
  const Case cases[] = {
      // A folder where the update has a file cannot be replaced.
      {"folder where a file goes", "blocked", "blocked"},
      // The program is copied last; its temporary name is taken by a folder.
      {"program's temporary name taken", std::string(kProgramFileName) + ".qxv-new", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Install install;
    install.folder.Put(install.Rel(install.exe / c.folder_in_the_way / "inside.txt"), "x");
    if (!c.staged_file.empty()) install.folder.Put(install.Rel(install.staging / c.staged_file), "a file now");
    std::string error;
    pid_t helper = 0;
    ASSERT_TRUE(WriteApplyUpdateScript(install.staging, install.archive, install.exe,
                                       FastOptions(StartStandIn("0"), kPatientWaitChecks), error, &helper))
        << error;
    EXPECT_EQ(WaitForHelper(helper), 1);
    ASSERT_TRUE(WaitForFile(install.exe / "started.txt"));
    EXPECT_EQ(TempFolder::Read(install.exe / "started.txt"), "old " + install.exe.string());
    EXPECT_EQ(TempFolder::Read(install.exe / "lib" / "a.so"), "old lib");
    EXPECT_FALSE(fs::exists(install.exe / "lib" / "a.so.qxv-new"));
    EXPECT_FALSE(fs::exists(install.exe / "new dir $x" / "file 'q'.txt"));
    EXPECT_TRUE(fs::is_directory(install.exe / c.folder_in_the_way));
    EXPECT_TRUE(fs::exists(install.staging / kProgramFileName));
    EXPECT_TRUE(fs::exists(install.archive));
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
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
  EXPECT_NE(text.find("pid=$1 staging=$2 dest=$3 archive=$4 program=$5 wait_checks=$6 copy_attempts=$7 pause=$8"),
            std::string::npos);
  EXPECT_EQ(text.find("eval"), std::string::npos);
}

}  // namespace
