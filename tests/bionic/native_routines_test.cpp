/*
 * Calls the C library's string and memory routines directly at the addresses their host symbols
 * resolve to, running them on the guest CPU. It checks where they sit in the code stub page,
 * compares their results with host routines over many alignments and lengths, and tests the size
 * limit of the checked variants. Each argument becomes a guest word, so pointers into host buffers
 * pass through as they are, and results come back as 64-bit words.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "bionic_rig.h"

namespace {

class NativeRoutinesTest : public ::testing::Test {
 protected:
  // Calls a C library routine straight through its host symbol.
  template <typename... A>
  uint64_t Call(const char* name, A... args) {
    // b.Symbol gives the routine's address, and CallGuest runs it with the arguments as a word
    // list.
    return b.rig.cpu.CallGuest(b.Symbol(name), {GuestWord(args)...});
  }
  BionicRig b;
};

// Reduces a comparison result to -1, 0 or 1 where only the sign is specified.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST_F(NativeRoutinesTest, RoutinesLandAtTheirPlacesAndCheckedLengthSharesStrlen) {
  uint64_t page = b.rig.cpu.CodeStubBase();
  // Each routine sits at a fixed byte offset from the start of the stub page.
  const std::pair<const char*, uint64_t> places[] = {{"strlen", 0},   {"memcmp", 112}, {"strcmp", 208},
                                                     {"strncmp", 256}, {"memcpy", 304}, {"memset", 368},
                                                     {"memmove", 448}};
  for (const auto& [name, offset] : places) EXPECT_EQ(b.Symbol(name), page + offset) << name;
  // __strlen_chk is the same code as strlen, so its size argument goes unchecked.
  EXPECT_EQ(b.Symbol("__strlen_chk"), b.Symbol("strlen"));
  for (const char* name : {"__memcpy_chk", "__memmove_chk", "__memset_chk"}) {
    // The checked copy and fill routines lie somewhere from offset 576 to the end of the page.
    EXPECT_GE(b.Symbol(name), page + 576) << name;
    EXPECT_LT(b.Symbol(name), page + GuestCpu::kCodeStubPageSize) << name;
  }
}

TEST_F(NativeRoutinesTest, StrlenOverAlignmentsAndLengths) {
  alignas(16) char buf[96];
  for (size_t start = 0; start < 16; ++start) {
    for (size_t len = 0; len < 40; ++len) {
      std::memset(buf, 'a', sizeof buf);
      // The terminator falls at start + len, inside the 96-byte buffer for every start up to 15
      // and len up to 39.
      buf[start + len] = 0;
      EXPECT_EQ(Call("strlen", buf + start), len) << start << " " << len;
      // The size 1000 is larger than any string here.
      EXPECT_EQ(Call("__strlen_chk", buf + start, 1000), len) << start << " " << len;
    }
  }
}

TEST_F(NativeRoutinesTest, StrlenEndingJustBeforeAnUnmappedPage) {
  long pageSize = sysconf(_SC_PAGESIZE);
  auto* base = static_cast<char*>(mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  // The second page is made inaccessible, so a strlen that reads past the terminator on the first
  // page's last byte faults.
  ASSERT_EQ(mprotect(base + pageSize, pageSize, PROT_NONE), 0);
  char* end = base + pageSize - 1;  // the terminator is the page's last byte
  std::memset(base, 'z', pageSize);
  *end = 0;
  for (size_t len = 0; len < 40; ++len) {
    EXPECT_EQ(Call("strlen", end - len), len) << len;
  }
  munmap(base, 2 * pageSize);
}

TEST_F(NativeRoutinesTest, MemcmpAnswersTheFirstByteDifference) {
  alignas(16) uint8_t a[80];
  alignas(16) uint8_t c[80];
  for (size_t offA = 0; offA < 8; ++offA) {
    for (size_t offC : {size_t{0}, size_t{3}}) {
      for (size_t len = 0; len < 40; len += 3) {
        for (size_t diff = 0; diff <= len; diff += 5) {
          std::memset(a, 0x55, sizeof a);
          std::memset(c, 0x55, sizeof c);
          // The changed byte in c is 0x55 plus or minus 7 depending on the parity of diff, so both
          // signs occur and the size of the answer is checked too: 0x55 against 0x5C gives -7.
          if (diff < len) c[offC + diff] = static_cast<uint8_t>(0x55 + (diff % 2 ? 7 : -7));
          auto got = static_cast<int32_t>(Call("memcmp", a + offA, c + offC, len));
          // The expected value is the plain difference of the first unequal bytes, or 0 when diff
          // equals len and nothing was changed.
          int want = diff < len ? int{a[offA + diff]} - int{c[offC + diff]} : 0;
          EXPECT_EQ(got, want) << offA << " " << offC << " " << len << " " << diff;
        }
      }
    }
  }
}

TEST_F(NativeRoutinesTest, ComparisonEdgeCases) {
  const uint8_t ff[] = {0xFF};
  const uint8_t one[] = {0x01};
  struct Case {
    const char* routine;
    const void* a;
    const void* c;
    uint64_t n;
    int32_t want;
  } cases[] = {
      {"memcmp", "abc", "abd", 3, -1},
      {"memcmp", "abc", "xyz", 0, 0},
      {"memcmp", ff, one, 1, 254},
      {"strcmp", "a", "ab", 0, -0x62},
      {"strcmp", "same", "same", 0, 0},
      {"strcmp", "\xF0", "\x10", 0, 0xE0},
      {"strncmp", "abX", "abY", 2, 0},
      {"strncmp", "abX", "abY", 3, 'X' - 'Y'},
      {"strncmp", "ab", "ab", 10, 0},
      {"strncmp", "q", "r", 0, 0},
  };
  // Bytes compare as unsigned, so 0xFF minus 0x01 is 254; strcmp ignores n, and "a" against "ab"
  // meets the terminator against 'b' for -0x62; strncmp stops after n bytes, so the difference at
  // index 2 counts only when n is 3.
  for (const Case& c : cases) {
    auto got = static_cast<int32_t>(Call(c.routine, c.a, c.c, c.n));
    EXPECT_EQ(got, c.want) << c.routine << " " << static_cast<const char*>(c.a);
  }
}

TEST_F(NativeRoutinesTest, StrcmpSignMatchesHostOverAlignments) {
  alignas(16) char a[64];
  alignas(16) char c[64];
  for (size_t off = 0; off < 8; ++off) {
    for (size_t len = 0; len < 20; ++len) {
      std::memset(a, 'm', sizeof a);
      std::memset(c, 'm', sizeof c);
      // a + off holds len 'm's and c holds len + 1, so a is always the shorter string, and only
      // the sign is compared with the host's.
      a[off + len] = 0;
      c[len + 1] = 0;
      int want = Sign(std::strcmp(a + off, c));
      EXPECT_EQ(Sign(static_cast<int32_t>(Call("strcmp", a + off, c))), want);
    }
  }
}

// Copies into a guarded buffer; every byte outside [dst, dst + n) must stay.
TEST_F(NativeRoutinesTest, MemcpyAndMemsetOverAlignmentsAndLengths) {
  alignas(16) uint8_t src[128];
  alignas(16) uint8_t dst[160];
  for (size_t i = 0; i < sizeof src; ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
  for (const char* routine : {"memcpy", "__memcpy_chk", "memmove", "memset", "__memset_chk"}) {
    // memset is told apart by its fourth letter and __memset_chk by its sixth.
    bool fill = routine[3] == 's' || routine[5] == 's';
    for (size_t offD = 0; offD < 8; ++offD) {
      for (size_t offS = 0; offS < 8; offS += 3) {
        for (size_t n = 0; n < 70; ++n) {
          std::memset(dst, 0xEE, sizeof dst);
          // The destination starts 16 to 23 bytes into dst and ends by byte 92 at most, leaving
          // guard bytes on both sides.
          uint8_t* d = dst + 16 + offD;
          // 0x1A5 checks that only its low byte, 0xA5, is stored.
          uint64_t second = fill ? 0x1A5 : GuestWord(src + offS);
          // The last word is the destination size the checked variants take; 1000 always exceeds
          // n, and the plain routines receive it as an unused extra argument.
          uint64_t result = Call(routine, d, second, n, 1000);
          // Every routine must return the destination.
          ASSERT_EQ(result, GuestWord(d)) << routine;
          for (size_t i = 0; i < sizeof dst; ++i) {
            bool inside = dst + i >= d && dst + i < d + n;
            uint8_t want = !inside ? 0xEE : fill ? 0xA5 : src[offS + (dst + i - d)];
            ASSERT_EQ(dst[i], want) << routine << " offD=" << offD << " offS=" << offS << " n=" << n << " i=" << i;
          }
        }
      }
    }
  }
}

TEST_F(NativeRoutinesTest, MemmoveHandlesOverlapBothWays) {
  for (const char* routine : {"memmove", "__memmove_chk"}) {
    for (int shift : {-9, -8, -1, 0, 1, 3, 8, 17}) {
      for (size_t n = 0; n < 48; ++n) {
        uint8_t buf[128];
        for (size_t i = 0; i < sizeof buf; ++i) buf[i] = static_cast<uint8_t>(i);
        std::vector<uint8_t> want(buf, buf + sizeof buf);
        uint8_t* s = buf + 40;
        // A negative shift puts the destination below the source, a positive one above it, and 0
        // makes them the same.
        uint8_t* d = s + shift;
        // The expected bytes come from the host's memmove on a copy of the same buffer.
        std::memmove(want.data() + (d - buf), want.data() + (s - buf), n);
        uint64_t result = Call(routine, d, s, n, 1000);
        EXPECT_EQ(result, GuestWord(d));
        ASSERT_EQ(std::vector<uint8_t>(buf, buf + sizeof buf), want) << routine << " shift=" << shift << " n=" << n;
      }
    }
  }
}

TEST_F(NativeRoutinesTest, MemsetUsesOnlyTheLowByte) {
  uint8_t buf[5] = {};
  // 0x141 keeps only 0x41, written 4 times, and the fifth byte stays 0.
  EXPECT_EQ(Call("memset", buf, 0x141, 4), GuestWord(buf));
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{0x41, 0x41, 0x41, 0x41, 0}));
}

TEST_F(NativeRoutinesTest, CheckedRoutinesAcceptACountEqualToTheDestinationSize) {
  uint8_t dst[8] = {};
  const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A count equal to the size, 8, is allowed and copies all of it.
  Call("__memcpy_chk", dst, src, 8, 8);
  EXPECT_EQ(std::memcmp(dst, src, 8), 0);
}

using NativeRoutinesDeathTest = NativeRoutinesTest;

TEST_F(NativeRoutinesDeathTest, CheckedRoutinesAbortBeforeWritingPastTheDestination) {
  uint8_t dst[8] = {};
  uint8_t src[16] = {};
  struct Case {
    const char* routine;
    uint64_t second;
    const char* line;
  } cases[] = {
      {"__memcpy_chk", GuestWord(src), "FORTIFY: memcpy: prevented 9-byte write into 8-byte buffer"},
      {"__memmove_chk", GuestWord(src), "FORTIFY: memmove: prevented 9-byte write into 8-byte buffer"},
      {"__memset_chk", 0, "FORTIFY: memset: prevented 9-byte write into 8-byte buffer"},
  };
  for (const Case& c : cases) {
    // Each checked routine asked to write 9 bytes into an 8-byte destination must kill the process
    // with its FORTIFY line.
    EXPECT_DEATH(Call(c.routine, dst, c.second, 9, 8), c.line) << c.routine;
  }
}

}  // namespace
