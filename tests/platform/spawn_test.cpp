/*
 * Spawn runs programs straight from an argument vector. FakeProgram places a program of the given
 * name where the spawner finds it, and keeps one record per run with its pid, arguments, open
 * descriptors and signal masks. The tests check arguments passed without a shell, streams on
 * /dev/null and no leaked descriptors, one descriptor handed on as 3, reaping, failures, the
 * desktop opener with its end callback, and default signals in the child.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <pthread.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "fake_program.h"

namespace {

TEST(Spawn, ArgumentsArriveVerbatimWithoutAShell) {
  FakeProgram fake("qxv-fake-tool");
  // A shell would run touch and create the marker file checked at the end. The last case has no
  // argument beyond the program name.
  const std::vector<std::string> cases[] = {
      {"qxv-fake-tool", "plain"},
      {"qxv-fake-tool", "two words", "'quoted'", "\"double\""},
      {"qxv-fake-tool", "$(touch /tmp/qxv_never)", "a;b", "*", "`id`", "$HOME"},
      {"qxv-fake-tool"},
  };
  size_t runs = 0;
  for (const auto& argv : cases) {
    platform::SpawnResult r = platform::SpawnDetached(argv);
    ASSERT_EQ(r.status, platform::SpawnStatus::Started);
    ++runs;
    // Records accumulate across the loop, so the test waits for the running total and then picks
    // this run's record by pid.
    auto records = fake.WaitForRuns(runs);
    bool found = false;
    for (const auto& record : records) {
      if (FakeProgram::Value(record, "pid") != std::to_string(r.pid)) continue;
      found = true;
      // Args leaves out argv[0], the program name.
      EXPECT_EQ(FakeProgram::Args(record), std::vector<std::string>(argv.begin() + 1, argv.end()));
    }
    EXPECT_TRUE(found) << argv.size();
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/qxv_never"));
}

TEST(Spawn, StreamsOnDevNullAndNoInheritedDescriptors) {
  FakeProgram fake("qxv-fake-tool");
  // A descriptor without close-on-exec, as a careless library might leave one.
  int probe = fcntl(open("/dev/zero", O_RDONLY), F_DUPFD, 57);
  ASSERT_GE(probe, 57);
  platform::SpawnResult r = platform::SpawnDetached({"qxv-fake-tool", "x"});
  ASSERT_EQ(r.status, platform::SpawnStatus::Started);
  auto records = fake.WaitForRuns(1);
  ASSERT_EQ(records.size(), 1u);
  for (const char* stream : {"fd0", "fd1", "fd2"}) EXPECT_EQ(FakeProgram::Value(records[0], stream), "/dev/null");
  std::string fds = FakeProgram::Value(records[0], "fds");
  // The descriptor list is space-separated and padded, so " 0 " finds descriptor 0 as a whole
  // number.
  EXPECT_NE(fds.find(" 0 "), std::string::npos) << fds;
  EXPECT_EQ(fds.find(" " + std::to_string(probe) + " "), std::string::npos) << fds;
  close(probe);
}

// The one descriptor asked for arrives as 3, close-on-exec or not; no other.
TEST(Spawn, HandsOnOneDescriptorAsThree) {
  FakeProgram fake("qxv-fake-tool");
  // Close-on-exec is set here, yet the descriptor must still reach the child as 3. Neither its own
  // number nor the probe may show up there.
  int handed = fcntl(open("/dev/full", O_RDONLY | O_CLOEXEC), F_DUPFD_CLOEXEC, 61);
  ASSERT_GE(handed, 61);
  int probe = fcntl(open("/dev/zero", O_RDONLY), F_DUPFD, 57);
  ASSERT_GE(probe, 57);
  platform::SpawnOptions options;
  options.hand_on_fd = handed;
  platform::SpawnResult r = platform::Spawn({"qxv-fake-tool", "x"}, options);
  ASSERT_EQ(r.status, platform::SpawnStatus::Started);
  auto records = fake.WaitForRuns(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(FakeProgram::Value(records[0], "fd3"), "/dev/full");
  std::string fds = FakeProgram::Value(records[0], "fds");
  for (int fd : {handed, probe}) EXPECT_EQ(fds.find(" " + std::to_string(fd) + " "), std::string::npos) << fds;
  close(handed);
  close(probe);
}

TEST(Spawn, ChildIsReaped) {
  FakeProgram fake("qxv-fake-tool");
  platform::SpawnResult r = platform::SpawnDetached({"qxv-fake-tool"});
  ASSERT_EQ(r.status, platform::SpawnStatus::Started);
  ASSERT_GT(r.pid, 0);
  fake.WaitForRuns(1);
  // The spawner waits for the child itself, so once it ends no zombie with that pid remains.
  EXPECT_TRUE(WaitUntilReaped(r.pid));
}

TEST(Spawn, MissingProgramAndEmptyVector) {
  platform::SpawnResult missing = platform::SpawnDetached({"qxv-no-such-program-anywhere"});
  EXPECT_EQ(missing.status, platform::SpawnStatus::NotFound);
  EXPECT_EQ(missing.error, ENOENT);
  // An empty vector and an empty program name both fail with no program being looked up.
  EXPECT_EQ(platform::SpawnDetached({}).status, platform::SpawnStatus::Failed);
  EXPECT_EQ(platform::SpawnDetached({""}).status, platform::SpawnStatus::Failed);
}

TEST(Spawn, OpenWithDesktopRunsXdgOpenWithTheTarget) {
  FakeProgram fake("xdg-open");
  // A target containing a space must arrive as one argument.
  platform::SpawnResult r = platform::OpenWithDesktop("https://example.org/a b");
  ASSERT_EQ(r.status, platform::SpawnStatus::Started);
  auto records = fake.WaitForRuns(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(FakeProgram::Args(records[0]), std::vector<std::string>{"https://example.org/a b"});
  EXPECT_TRUE(WaitUntilReaped(r.pid));
}

// An opener that starts and then fails says so once it has ended, without
// the caller waiting for it.
TEST(Spawn, TheOpenersEndReachesItsWaiter) {
  // The callback receives the raw wait status, which WIFEXITED and WEXITSTATUS decode. It may run
  // on another thread, hence the mutex around ends.
  for (int exitStatus : {0, 3, 4}) {
    SCOPED_TRACE(exitStatus);
    FakeProgram fake("xdg-open", exitStatus);
    std::mutex mutex;
    std::vector<int> ends;
    platform::SpawnResult r = platform::OpenWithDesktop("https://example.org/", [&](int waitStatus) {
      std::lock_guard<std::mutex> lock(mutex);
      ends.push_back(waitStatus);
    });
    ASSERT_EQ(r.status, platform::SpawnStatus::Started);
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return !ends.empty();
    }));
    std::lock_guard<std::mutex> lock(mutex);
    // The callback must run exactly once per opener.
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(WIFEXITED(ends[0]));
    EXPECT_EQ(WEXITSTATUS(ends[0]), exitStatus);
    EXPECT_TRUE(WaitUntilReaped(r.pid));
  }
}

TEST(Spawn, ChildStartsWithDefaultSignalsWhateverTheCallerIgnoresOrBlocks) {
  FakeProgram fake("qxv-fake-tool");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  // SIGPIPE is ignored and SIGUSR1 blocked only around the spawn, then both are restored, so the
  // child must have reset what it inherited.
  sigaction(SIGPIPE, &ignore, &previous);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, &usr1, &mask);
  platform::SpawnResult r = platform::SpawnDetached({"qxv-fake-tool"});
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_EQ(r.status, platform::SpawnStatus::Started);
  auto records = fake.WaitForRuns(1);
  ASSERT_EQ(records.size(), 1u);
  // The C library keeps two signals of its own ignored in every child.
  auto has = [](const std::string& mask, int signal) {
    // The mask is a hex string in which bit signal - 1 stands for that signal.
    return !mask.empty() && ((std::stoull(mask, nullptr, 16) >> (signal - 1)) & 1) != 0;
  };
  const std::string ignored = FakeProgram::Value(records[0], "sigign");
  const std::string blocked = FakeProgram::Value(records[0], "sigblk");
  ASSERT_FALSE(ignored.empty());
  ASSERT_FALSE(blocked.empty());
  EXPECT_FALSE(has(ignored, SIGPIPE)) << ignored;
  EXPECT_FALSE(has(blocked, SIGUSR1)) << blocked;
  // Unlike the ignored set, the whole blocked mask must be empty.
  EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u) << blocked;
  EXPECT_TRUE(WaitUntilReaped(r.pid));
}

}  // namespace
