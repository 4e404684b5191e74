/*
 * Supplies the guest's process-level libc calls: errno lookup, exit, abort and assert reporting,
 * fixed identity and system answers, random bytes and a small syscall dispatcher. Failures are
 * reported through the guest's errno with a -1 result, never through the host's errno. Many
 * registration and signal calls are answered with 0 and have no effect, so guest start-up code
 * proceeds as if they succeeded.
 */
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bionic/families.h"
#include "bionic/guest_errno.h"
#include "platform/fatal.h"
#include "platform/random.h"

namespace {

constexpr int kEio = 5;
constexpr int kEchild = 10;
constexpr int kEfault = 14;
constexpr int kEnosys = 38;
constexpr int kEnoent = 2;

// Getentropy refuses any request above this many bytes with EIO.
constexpr uint64_t kMaxEntropyBytes = 256;
constexpr int64_t kSysGetrandom = 278;
constexpr int64_t kSysGettid = 178;

// Getauxval answers only these two keys; every other type reads as 0.
constexpr uint64_t kAtHwcap = 16;
constexpr uint64_t kAtPagesz = 6;
// fp, asimd, evtstrm, aes, pmull, sha1, sha2, crc32: what the synthesized cpuinfo lists.
constexpr uint64_t kHwcapBits = 0xFF;

// Widened to unsigned long long so it matches the %llx in the messages below.
unsigned long long Lr(CpuContext& ctx) { return static_cast<unsigned long long>(ctx.GetLr()); }

int32_t AnswerZero() { return 0; }

// For example, fork sets the guest's errno to ENOSYS and returns -1.
int32_t Refuse(int error) {
  SetGuestErrno(error);
  return -1;
}

// No name is ever refused: name 2 gives 100, the three names here give 8, and every other name,
// known or not, gives 4096.
int64_t Sysconf(int32_t name) {
  if (name == 2) return 100;
  if (name == 84 || name == 96 || name == 97) return 8;
  return 4096;
}

uint64_t Getauxval(uint64_t type) {
  if (type == kAtHwcap) return kHwcapBits;
  if (type == kAtPagesz) return 4096;
  return 0;
}

// A null buffer, a length over 256 or a failed platform read all give -1 with EIO; a non-null
// buffer with length 0 still goes to RandomBytes.
int32_t Getentropy(void* buffer, uint64_t length) {
  if (buffer == nullptr || length > kMaxEntropyBytes || !platform::RandomBytes(buffer, length)) {
    return Refuse(kEio);
  }
  return 0;
}

// Only gettid and getrandom are handled; any other number gives -1 with ENOSYS. For getrandom, a1
// is the buffer and a2 the length, and a zero length returns 0 before the buffer is checked, so a
// null buffer with length 0 succeeds. A filled request returns its whole length, e.g. a2 = 32
// gives 32.
int64_t Syscall(int64_t number, uint64_t a1, uint64_t a2) {
  if (number == kSysGettid) return gettid();
  if (number != kSysGetrandom) return Refuse(kEnosys);
  if (a2 == 0) return 0;
  if (a1 == 0) return Refuse(kEfault);
  if (!platform::RandomBytes(reinterpret_cast<void*>(a1), a2)) return Refuse(kEio);
  return static_cast<int64_t>(a2);
}

// Reads the host's environment; a null name gives null instead of reaching std::getenv.
const char* Getenv(const char* name) { return name == nullptr ? nullptr : std::getenv(name); }

// Only logs: no signal is delivered and the guest carries on with 0.
int32_t Raise(int32_t sig, CpuContext& ctx) {
  std::fprintf(stderr, "[GUEST RAISE] sig=%d LR=0x%016llx\n", sig, Lr(ctx));
  return 0;
}

// These end the process; the guest's link register locates the call site.
void Abort(CpuContext& ctx) { platform::FatalF("[GUEST ABORT] LR=0x%016llx\n", Lr(ctx)); }

void StackChkFail(CpuContext& ctx) { platform::FatalF("[STACK_CHK_FAIL] LR=0x%016llx\n", Lr(ctx)); }

void Assert2(const char* file, int32_t line, const char* function, const char* message) {
  platform::FatalF("[ANDROID ASSERT] %s:%d %s: %s\n", file, line, function, message);
}

// A null message is ignored; the process continues either way.
void SetAbortMessage(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "[ANDROID ABORT MSG] %s\n", message);
}

// Other threads may still be inside guest code: flush and leave without
// running static destructors, as the program's own end does.
void Exit(int32_t status) {
  // _Exit skips atexit handlers and the flushing they would do, so every host stream is flushed
  // first or buffered guest output would be lost.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

void AddProcessFunctions(BionicRuntime&, FamilyTable& t) {
  // Each host thread gets the address of its own guest errno. getpwuid_r returns ENOENT as its
  // result, pthread style, without touching errno.
  t.Add("__errno", [] { return &ThreadLocals().guestErrno; });
  t.Add("__cxa_atexit", AnswerZero);
  t.Add("__cxa_finalize", AnswerZero);
  t.Add("__cxa_thread_atexit_impl", AnswerZero);
  t.Add("__register_atfork", AnswerZero);
  t.Add("android_set_abort_message", SetAbortMessage);
  t.Add("__assert2", Assert2);
  t.Add("__stack_chk_fail", StackChkFail);
  t.Add("abort", Abort);
  t.Add("exit", Exit);
  t.Add("raise", Raise);
  t.Add("signal", AnswerZero);
  t.Add("sigaction", AnswerZero);
  t.Add("ptrace", AnswerZero);
  t.Add("getpid", [] { return static_cast<int32_t>(getpid()); });
  t.Add("geteuid", [] { return uint32_t{10000}; });
  t.Add("getenv", Getenv);
  t.Add("sysconf", Sysconf);
  t.Add("getauxval", Getauxval);
  t.Add("getentropy", Getentropy);
  t.Add("syscall", Syscall);
  t.Add("getpwuid_r", [] { return int32_t{kEnoent}; });
  t.Add("getuid", [] { return uint32_t{1000}; });
  t.Add("getgid", [] { return uint32_t{1000}; });
  t.Add("getegid", [] { return uint32_t{1000}; });
  t.Add("fork", [] { return Refuse(kEnosys); });
  t.Add("execl", [] { return Refuse(kEnosys); });
  t.Add("waitpid", [] { return Refuse(kEchild); });
  t.Add("kill", AnswerZero);
}
