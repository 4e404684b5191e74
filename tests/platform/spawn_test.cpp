#include "platform/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "fake_program.h"

namespace {

TEST(Spawn, ArgumentsArriveVerbatimWithoutAShell) {
  FakeProgram fake("qxv-fake-tool");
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
    auto records = fake.WaitForRuns(runs);
    bool found = false;
    for (const auto& record : records) {
      if (FakeProgram::Value(record, "pid") != std::to_string(r.pid)) continue;
      found = true;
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
  EXPECT_NE(fds.find(" 0 "), std::string::npos) << fds;
  EXPECT_EQ(fds.find(" " + std::to_string(probe) + " "), std::string::npos) << fds;
  close(probe);
}

TEST(Spawn, ChildIsReaped) {
  FakeProgram fake("qxv-fake-tool");
  platform::SpawnResult r = platform::SpawnDetached({"qxv-fake-tool"});
  ASSERT_EQ(r.status, platform::SpawnStatus::Started);
  ASSERT_GT(r.pid, 0);
  fake.WaitForRuns(1);
  EXPECT_TRUE(WaitUntilReaped(r.pid));
}

TEST(Spawn, MissingProgramAndEmptyVector) {
  platform::SpawnResult missing = platform::SpawnDetached({"qxv-no-such-program-anywhere"});
  EXPECT_EQ(missing.status, platform::SpawnStatus::NotFound);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(platform::SpawnDetached({}).status, platform::SpawnStatus::Failed);
  EXPECT_EQ(platform::SpawnDetached({""}).status, platform::SpawnStatus::Failed);
}

TEST(Spawn, OpenWithDesktopRunsXdgOpenWithTheTarget) {
  FakeProgram fake("xdg-open");
  platform::SpawnResult r = platform::OpenWithDesktop("https://example.org/a b");
  ASSERT_EQ(r.status, platform::SpawnStatus::Started);
  auto records = fake.WaitForRuns(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(FakeProgram::Args(records[0]), std::vector<std::string>{"https://example.org/a b"});
  EXPECT_TRUE(WaitUntilReaped(r.pid));
}

}  // namespace
