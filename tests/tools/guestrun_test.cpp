/*
 * Runs the guest runner binary as a shell child over built guest libraries and checks its stdout,
 * stderr and exit code. RunGuestRun reads stdout through a pipe and stderr from a temporary file.
 * The tests cover parsing of integer arguments, the JNI env and VM put before those integers,
 * calls to symbols no library provides, file paths mapped through the --user and --data folders,
 * and failures that print one line and exit with 1.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "guest_rig.h"

namespace {

struct RunResult {
  int exitCode;
  std::string out;
  std::string err;
};

RunResult RunGuestRun(const std::string& args) {
  // ctest runs each test as its own process, in parallel.
  std::string errPath = testing::TempDir() + "guestrun_err_" + std::to_string(getpid()) + ".txt";
  // The shell splits `args`, so a test's arguments must need no quoting.
  std::string command = std::string(QXV_GUESTRUN) + " " + args + " 2>" + errPath;
  RunResult r{};
  FILE* p = popen(command.c_str(), "r");
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int status = pclose(p);
  // A run ended by a signal gives -1, which matches neither 0 nor 1.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  {
    std::ifstream err(errPath);
    r.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  }
  std::remove(errPath.c_str());
  return r;
}

TEST(GuestRunTest, RunsAnExportWithIntegerArguments) {
  std::string lib = GuestFixture("runnable");
  struct Case {
    std::string args;
    std::string out;
  } cases[] = {
      {lib + " -- sum8 1 2 3 4 5 6 7 8", "result=36\n"},
      {lib + " -- sum8 0x10 0x20", "result=48\n"},
      {lib + " -- sum8 010 -0x10 0X10", "result=10\n"},
      {lib + " -- after_init 2", "result=42\n"},
      {lib + " -- minus_one", "result=18446744073709551615\n"},
      {"--verbose " + lib + " -- sum8 -1 1", "result=0\n"},
  };
  // 0x10 + 0x20 is 48, and unset arguments count as 0. In 010 -0x10 0X10 the two hex values
  // cancel, leaving 10, so a leading zero is read as decimal. In sum8 -1 1 the sum wraps to 0.
  for (const Case& c : cases) {
    RunResult r = RunGuestRun(c.args);
    EXPECT_EQ(r.exitCode, 0) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err.rfind("unresolved=1\n", 0), 0u) << c.args << "\n" << r.err;
  }
}

TEST(GuestRunTest, JniPassesEnvAndVmBeforeTheIntegers) {
  std::string lib = GuestFixture("jni_runnable");
  // 65546 is JNI_VERSION_1_6 (65542) plus 4. The env and VM fill two of the integer slots, so
  // seven integers are one too many.
  RunResult r = RunGuestRun("--jni " + lib + " -- jni_version 4");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "result=65546\n");
  RunResult tooMany = RunGuestRun("--jni " + lib + " -- jni_version 1 2 3 4 5 6 7");
  EXPECT_EQ(tooMany.exitCode, 1);
  EXPECT_NE(tooMany.err.find("at most 6 integer arguments"), std::string::npos) << tooMany.err;
}

TEST(GuestRunTest, UnresolvedCallLogsAndReturnsZero) {
  RunResult r = RunGuestRun(GuestFixture("runnable") + " -- calls_missing");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "result=0\n");
  EXPECT_NE(r.err.find("[UNRESOLVED SYMBOL CALL] not_provided_anywhere (LR=0x"), std::string::npos) << r.err;
}

TEST(GuestRunTest, FilesGoThroughTheUserAndDataFolders) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(testing::TempDir()) / ("guestrun_" + std::to_string(getpid()));
  fs::create_directories(root / "user");
  fs::create_directories(root / "data");
  std::ofstream(root / "data" / "in.txt") << "from data";
  RunResult r = RunGuestRun("--user " + (root / "user").string() + " --data " + (root / "data").string() + " " +
                            GuestFixture("runnable") + " -- copy_file");
  EXPECT_EQ(r.out, "result=9\n") << r.err;
  std::ifstream out(root / "user" / "out.txt");
  std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "from data");
  // Without a data folder the file is simply not there.
  r = RunGuestRun("--user " + (root / "user").string() + " " + GuestFixture("runnable") + " -- copy_file");
  // 1000 is copy_file's code for an input file it could not open.
  EXPECT_EQ(r.out, "result=1000\n") << r.err;
  fs::remove_all(root);
}

TEST(GuestRunTest, FailuresPrintOneLineAndExitOne) {
  std::string lib = GuestFixture("runnable");
  // The cases are an unknown export, a missing file, a file that is no library, a folder, and the
  // integers "-", "5a" and "0x".
  for (const std::string& args :
       {lib + " -- no_such_symbol", std::string("/nonexistent.so -- sum8"), std::string("/etc/hostname -- sum8"),
        std::string("/tmp -- sum8"), lib + " -- sum8 -", lib + " -- sum8 5a", lib + " -- sum8 0x"}) {
    RunResult r = RunGuestRun(args);
    EXPECT_EQ(r.exitCode, 1) << args;
    EXPECT_EQ(r.out, "") << args;
    std::string err = r.err;
    // The count line comes only once a library has loaded; dropping it leaves the error line
    // alone.
    if (err.rfind("unresolved=", 0) == 0) err = err.substr(err.find('\n') + 1);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << args << ": " << r.err;
  }
}

}  // namespace
