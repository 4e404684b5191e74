/*
 * Drives the guest fixture "process" through BionicRig and checks the process-level answers of the
 * runtime: per-thread errno, entropy and syscall results, fixed sysconf and getauxval values,
 * environment lookups, identity values and refused process-control calls. It also covers the
 * abort, assert and exit paths, the register restore of longjmp and emulated thread-local storage.
 * Each ProcessTest loads and links the fixture in SetUp before any guest name is called. Every
 * check reaches a fixture entry by name through Call and reads the guest errno through further
 * calls. Death tests run the fatal paths in a child process and match the tagged line each one
 * prints to stderr.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bionic/thread_locals.h"
#include "bionic_rig.h"

namespace {

// One BionicRig per test; SetUp must finish loading and linking before Call can reach any guest
// name.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    b.rig.Load(GuestFixture("process"));
    b.rig.Link();
  }
  template <typename... A>
  uint64_t Call(const char* name, A... args) {
    // Passes any argument list through to the rig's call by name and returns the guest's raw
    // 64-bit result word.
    return b.rig.Call(name, args...);
  }
  int64_t Signed(const char* name, std::initializer_list<uint64_t> args = {}) {
    // Reads the raw word as signed, so a guest -1 compares equal to -1; the initializer list goes
    // to Call as a single argument.
    return static_cast<int64_t>(Call(name, args));
  }
  BionicRig b;
};

TEST_F(ProcessTest, ErrnoIsPerThreadAndStartsAtZero) {
  EXPECT_EQ(Call("set_errno", 7), 7u);
  EXPECT_EQ(ThreadLocals().guestErrno, 7);
  uint64_t mainAddress = Call("errno_address");
  // The guest's errno address is the host thread-local field itself, seen as a guest word.
  EXPECT_EQ(mainAddress, GuestWord(&ThreadLocals().guestErrno));

  std::vector<std::thread> threads;
  std::vector<uint64_t> seen(4), addresses(4), after(4);
  for (int i = 0; i < 4; ++i) {
    // Each thread reads its errno before setting it, so a fresh thread must see 0 and an errno
    // address different from the main thread's.
    threads.emplace_back([&, i] {
      seen[i] = Call("get_errno");
      addresses[i] = Call("errno_address");
      Call("set_errno", 100u + i);
      after[i] = Call("get_errno");
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i], 0u) << i;
    EXPECT_EQ(after[i], 100u + i) << i;
    EXPECT_NE(addresses[i], mainAddress) << i;
  }
  // The writes on the other threads must have left the main thread's 7 in place.
  EXPECT_EQ(Call("get_errno"), 7u);
}

// A host thread the guest never touched reads errno 0 and guest thread id 1.
TEST(ThreadLocalsTest, NewThreadStartsWithErrnoZeroAndThreadIdOne) {
  int32_t err = -1;
  uint64_t id = 0;
  std::thread([&] {
    err = ThreadLocals().guestErrno;
    id = ThreadLocals().guestThreadId;
  }).join();
  EXPECT_EQ(err, 0);
  EXPECT_EQ(id, 1u);
}

TEST_F(ProcessTest, GetentropyFillsUpTo256BytesAndFailsWithEioBeyond) {
  std::vector<uint8_t> buf(300, 0);
  // Only the low 32 bits carry the int result, so the upper half of the word is masked off before
  // the compare.
  EXPECT_EQ(Signed("call_getentropy", {GuestWord(buf.data()), 256}) & 0xFFFFFFFF, 0);
  // The first 256 bytes must have changed from all zeros, and the 44 bytes past the request must
  // stay untouched.
  EXPECT_NE(std::vector<uint8_t>(buf.begin(), buf.begin() + 256), std::vector<uint8_t>(256, 0));
  EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 256, buf.end()), std::vector<uint8_t>(44, 0));

  Call("set_errno", 0);
  // One byte over the 256 limit fails with -1 and errno 5 (EIO), and a null buffer fails the same
  // way; errno is cleared first so the 5 can only come from each call.
  EXPECT_EQ(static_cast<int32_t>(Call("call_getentropy", buf.data(), 257)), -1);
  EXPECT_EQ(Call("get_errno"), 5u);
  Call("set_errno", 0);
  EXPECT_EQ(static_cast<int32_t>(Call("call_getentropy", 0, 16)), -1);
  EXPECT_EQ(Call("get_errno"), 5u);
}

TEST_F(ProcessTest, SyscallAnswersGetrandomAndGettidOnly) {
  std::vector<uint8_t> buf(64, 0);
  // Number 278 writes exactly the 48 requested bytes and returns that count, so the trailing 16
  // bytes stay zero.
  EXPECT_EQ(Signed("call_syscall", {278, GuestWord(buf.data()), 48}), 48);
  EXPECT_NE(std::vector<uint8_t>(buf.begin(), buf.begin() + 48), std::vector<uint8_t>(48, 0));
  EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 48, buf.end()), std::vector<uint8_t>(16, 0));
  // Number 178 answers the calling host thread's own tid.
  EXPECT_EQ(Signed("call_syscall", {178, 0, 0}), gettid());

  struct Case {
    uint64_t number, a1, a2;
    uint64_t wantErrno;
  } failing[] = {{222, 0, 0, 38}, {278, 0, 8, 14}};
  for (const Case& c : failing) {
    Call("set_errno", 0);
    EXPECT_EQ(Signed("call_syscall", {c.number, c.a1, c.a2}), -1) << c.number;
    EXPECT_EQ(Call("get_errno"), c.wantErrno) << c.number;
  }
}

TEST_F(ProcessTest, SysconfAndGetauxvalAnswerFixedValues) {
  const std::pair<int, int64_t> sysconfCases[] = {{2, 100}, {84, 8}, {96, 8}, {97, 8}, {30, 4096}, {39, 4096}};
  for (auto [name, want] : sysconfCases) EXPECT_EQ(Signed("call_sysconf", {static_cast<uint64_t>(name)}), want) << name;
  // errno is preset to 3 so the final check proves getauxval leaves errno alone, even for the
  // types that answer 0.
  Call("set_errno", 3);
  const std::pair<uint64_t, uint64_t> auxCases[] = {{16, 0xFF}, {6, 4096}, {26, 0}, {0, 0}};
  for (auto [type, want] : auxCases) EXPECT_EQ(Call("call_getauxval", type), want) << type;
  EXPECT_EQ(Call("get_errno"), 3u);
}

TEST_F(ProcessTest, GetenvReadsTheHostEnvironment) {
  // The guest lookup reads the host process environment, so a value set here is visible and the
  // returned pointer can be read as a host string.
  setenv("QXV_PROCESS_TEST", "present", 1);
  auto* value = reinterpret_cast<const char*>(Call("call_getenv", "QXV_PROCESS_TEST"));
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "present");
  EXPECT_EQ(Call("call_getenv", "QXV_NOT_SET_ANYWHERE"), 0u);
  // A null name answers null rather than failing.
  EXPECT_EQ(Call("call_getenv", 0), 0u);
}

TEST_F(ProcessTest, IdentityAnswers) {
  // Selector 0 must equal the real host pid; the other selectors answer constants.
  const std::pair<int, int64_t> cases[] = {{0, getpid()}, {1, 1000}, {2, 10000}, {3, 1000}, {4, 1000}};
  for (auto [which, want] : cases) EXPECT_EQ(Signed("identity", {static_cast<uint64_t>(which)}), want) << which;
}

TEST_F(ProcessTest, ProcessControlIsRefusedOrIgnored) {
  struct Case {
    int which;
    int32_t answer;
    int32_t errnoValue;
  } cases[] = {
      {0, -1, 38}, {1, -1, 38}, {2, -1, 10}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 2, 0},
  };
  for (const Case& c : cases) {
    // The fixture packs the int result into the low 32 bits and the errno seen after the call into
    // the high 32 bits.
    uint64_t r = Call("refused", static_cast<uint64_t>(c.which));
    EXPECT_EQ(static_cast<int32_t>(r & 0xFFFFFFFF), c.answer) << c.which;
    EXPECT_EQ(static_cast<int32_t>(r >> 32), c.errnoValue) << c.which;
  }
}

TEST_F(ProcessTest, AbortMessageIsPrintedOnlyWhenGiven) {
  testing::internal::CaptureStderr();
  Call("call_set_abort_message", "engine overheated");
  Call("call_set_abort_message", 0);
  // The null message prints nothing, so exactly one tagged line is captured.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ANDROID ABORT MSG] engine overheated\n");
}

TEST_F(ProcessTest, RaisePrintsTheSignalAndReturnAddress) {
  testing::internal::CaptureStderr();
  // Selector 4 returns 0 in the table above, yet it still logs a line that begins with signal 11
  // and the caller's return address.
  Call("refused", 4);
  std::string line = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line.rfind("[GUEST RAISE] sig=11 LR=0x", 0), 0u) << line;
}

using ProcessDeathTest = ProcessTest;

TEST_F(ProcessDeathTest, ExitsPrintTheirTaggedLines) {
  // Each fatal path prints its tag, with a 16-hex-digit return address, before the process ends;
  // the assert line carries file, line, function and expression.
  EXPECT_DEATH(Call("call_abort"), "\\[GUEST ABORT\\] LR=0x[0-9a-f]{16}\n");
  EXPECT_DEATH(Call("call_stack_chk_fail"), "\\[STACK_CHK_FAIL\\] LR=0x[0-9a-f]{16}\n");
  EXPECT_DEATH(Call("call_assert2"), "\\[ANDROID ASSERT\\] game.cpp:42 Update: speed >= 0\n");
}

// Returns the whole file read in binary mode, or an empty string when it cannot be opened, so a
// missing file and an empty one read alike.
std::string ReadFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// This is global because the atexit handler is a captureless lambda, and a global is how it
// reaches the path.
std::string exitMarkerPath;

TEST_F(ProcessDeathTest, ExitFlushesStreamsButRunsNoExitHandlers) {
  // Unique names: other test runs may share the temporary folder.
  std::string dir = testing::TempDir() + "qxv_exit_" + std::to_string(getpid()) + "_";
  std::string streamPath = dir + "stream.txt";
  exitMarkerPath = dir + "marker.txt";
  // Removes any leftovers first, so a file found afterwards can only come from this run.
  std::remove(streamPath.c_str());
  std::remove(exitMarkerPath.c_str());
  // The child buffers "pending" fully, so it reaches the file only if call_exit flushes stdio, and
  // it registers a handler that would create the marker if exit handlers ran.
  EXPECT_EXIT(
      {
        std::atexit([] {
          if (FILE* f = std::fopen(exitMarkerPath.c_str(), "w")) std::fclose(f);
        });
        FILE* stream = std::fopen(streamPath.c_str(), "w");
        std::setvbuf(stream, nullptr, _IOFBF, 4096);
        std::fputs("pending", stream);
        Call("call_exit", 3);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(ReadFile(streamPath), "pending");
  EXPECT_EQ(ReadFile(exitMarkerPath), "");
  // The marker must not exist at all, not merely be empty, because ReadFile returns empty in both
  // cases.
  EXPECT_EQ(std::fopen(exitMarkerPath.c_str(), "r"), nullptr);
  std::remove(streamPath.c_str());
  std::remove(exitMarkerPath.c_str());
}

TEST_F(ProcessTest, LongjmpRestoresCalleeSavedRegistersAndStack) {
  // The value is taken as a 32-bit int and 0 turns into 1: 5 stays 5, 0xFFFFFFFD reads -3, and
  // 0x100000000 truncates to 0 and comes back as 1.
  const std::pair<uint64_t, int64_t> cases[] = {{0, 1}, {5, 5}, {0xFFFFFFFDull, -3}, {0x100000000ull, 1}};
  for (auto [value, answer] : cases) {
    // env is a 32-word jump buffer; out receives the registers and values read after the jump.
    uint64_t env[32] = {};
    uint64_t out[22] = {};
    int64_t got = Signed("jump_and_report", {GuestWord(env), GuestWord(out), value});
    EXPECT_EQ(got, answer) << value;
    EXPECT_EQ(static_cast<int64_t>(out[20]), answer);
    // X19..X29 must hold n*1001 after the jump, e.g. X19 = 19019 and X29 = 29029.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(out[i], (19u + i) * 1001) << "X" << 19 + i;
    // The stack pointer after the jump must equal the one stored in out[21].
    EXPECT_EQ(out[11], out[21]) << "SP";
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[12 + i], (8u + i) * 1001) << "D" << 8 + i;
    // Saved layout: X19..X29 in words 0-10, SP in word 12 and D8..D15 in words 13-20.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(env[i], (19u + i) * 1001) << "saved X" << 19 + i;
    EXPECT_EQ(env[12], out[21]) << "saved SP";
    for (int i = 0; i < 8; ++i) EXPECT_EQ(env[13 + i], (8u + i) * 1001) << "saved D" << 8 + i;
    // Words 21 to 31 must stay zero, so the runtime writes nothing past word 20.
    for (int i = 21; i < 32; ++i) EXPECT_EQ(env[i], 0u) << "word " << i << " is not the runtime's";
  }
}

TEST_F(ProcessTest, EmulatedTlsIsPerThreadWithTheInitialValue) {
  // The emulated TLS counter starts at 42 on each thread, and tls_bump returns the value after it
  // is incremented.
  auto* mine = reinterpret_cast<int64_t*>(Call("tls_counter_address"));
  EXPECT_EQ(*mine, 42);
  EXPECT_EQ(Call("tls_bump"), 43u);
  // The same thread gets the same address on every call.
  EXPECT_EQ(Call("tls_counter_address"), GuestWord(mine));
  auto* zeroed = reinterpret_cast<const char*>(Call("tls_zeroed_address"));
  // A zero-initialised 24-byte TLS object reads as all zeros.
  EXPECT_EQ(std::vector<char>(zeroed, zeroed + 24), std::vector<char>(24, 0));

  uint64_t other = 0;
  int64_t otherValue = 0, otherAfterBump = 0;
  // A new thread gets its own copy holding the initial 42, and its bump leaves the main thread's
  // 43 alone.
  std::thread([&] {
    other = Call("tls_counter_address");
    otherValue = *reinterpret_cast<int64_t*>(other);
    otherAfterBump = static_cast<int64_t>(Call("tls_bump"));
  }).join();
  EXPECT_NE(other, GuestWord(mine));
  EXPECT_EQ(otherValue, 42);
  EXPECT_EQ(otherAfterBump, 43);
  EXPECT_EQ(*mine, 43);
}

}  // namespace
