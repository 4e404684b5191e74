/*
 * Calls the guest's printf-family helpers from the printf_calls fixture through the bionic runtime
 * and checks text, return values and side effects on the host. kMixedText is the output expected
 * where more than eight mixed integer and floating arguments are passed. kTinyText is a long
 * double value that needs binary128 precision to show. Output goes to a caller buffer, the host's
 * stdout or stderr (captured by gtest), a host FILE from tmpfile, or a heap block from vasprintf.
 * The fixture registers runtime functions before loading and linking, and the guest's errno is set
 * and read through the runtime's helpers.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bionic/guest_errno.h"
#include "bionic/bionic_runtime.h"
#include "bionic/thread_locals.h"
#include "guest_rig.h"

namespace {

const std::string kMixedText = "1 1.5 2 2.5 3 3.5 4 4.5 5 5.5 6 6.5 7 7.5 8 8.5 9 9.5 10 10.5|4294967297 0.25";
const std::string kTinyText = "1.0000000000000000000008470";

// Flushes and rewinds first, so bytes still buffered from the guest's writes are read too. The
// stream is left at EOF.
std::string ReadBack(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  int c;
  while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
  return text;
}

class PrintfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.RegisterAll();
    rig.Load(GuestFixture("printf_calls"));
    rig.Link();
  }

  GuestRig rig;
  // runtime is declared after rig, so rig's cpu and loader already exist when their addresses are
  // taken here.
  BionicRuntime runtime{&rig.cpu, &rig.loader, nullptr};
  char buffer[512] = {};
};

TEST_F(PrintfTest, MoreThanEightIntegerAndFloatingArgumentsMixed) {
  EXPECT_EQ(ReturnedInt(rig.Call("mixed_snprintf", buffer, sizeof buffer)), static_cast<int32_t>(kMixedText.size()));
  EXPECT_EQ(buffer, kMixedText);

  std::memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(ReturnedInt(rig.Call("mixed_sprintf", buffer)), static_cast<int32_t>(kMixedText.size()));
  EXPECT_EQ(buffer, kMixedText);

  // printf output reaches the host's stdout, where gtest captures it. The returned count must
  // match the text length.
  testing::internal::CaptureStdout();
  int32_t n = ReturnedInt(rig.Call("mixed_printf"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kMixedText);
  EXPECT_EQ(n, static_cast<int32_t>(kMixedText.size()));
}

TEST_F(PrintfTest, VaListMembersReadSaveAreaThenStack) {
  const char* members[] = {"via_vsnprintf", "via_vsnprintf_chk"};
  for (const char* member : members) {
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ReturnedInt(rig.Call(member, buffer, sizeof buffer)), static_cast<int32_t>(kMixedText.size()))
        << member;
    EXPECT_EQ(buffer, kMixedText) << member;
  }
  // The sprintf forms take no size and rely on the 512-byte buffer being large enough.
  const char* unbounded[] = {"via_vsprintf", "via_vsprintf_chk"};
  for (const char* member : unbounded) {
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ReturnedInt(rig.Call(member, buffer)), static_cast<int32_t>(kMixedText.size())) << member;
    EXPECT_EQ(buffer, kMixedText) << member;
  }

  char* block = nullptr;
  EXPECT_EQ(ReturnedInt(rig.Call("via_vasprintf", &block)), static_cast<int32_t>(kMixedText.size()));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block, kMixedText);
  // The block is released with std::free, so the test expects it to come from the host allocator.
  std::free(block);

  testing::internal::CaptureStdout();
  int32_t n = ReturnedInt(rig.Call("via_vprintf"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kMixedText);
  EXPECT_EQ(n, static_cast<int32_t>(kMixedText.size()));
}

TEST_F(PrintfTest, GuestVaListIsNotAdvanced) {
  // 24 is two copies of the 12-character "1,2,3,4,5,6;", so the second pass reread the same
  // arguments from the start.
  EXPECT_EQ(ReturnedInt(rig.Call("via_twice", buffer, sizeof buffer)), 24);
  EXPECT_STREQ(buffer, "1,2,3,4,5,6;1,2,3,4,5,6;");
}

TEST_F(PrintfTest, StreamMembersWriteToTheHostStream) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReturnedInt(rig.Call("mixed_fprintf", f)), static_cast<int32_t>(kMixedText.size()));
  EXPECT_EQ(ReturnedInt(rig.Call("via_vfprintf", f)), static_cast<int32_t>(kMixedText.size()));
  EXPECT_EQ(ReadBack(f), kMixedText + kMixedText);
  std::fclose(f);
  testing::internal::CaptureStderr();
  // "err 7\n" is six characters, which is the expected count.
  int32_t n = ReturnedInt(rig.Call("fprintf_stderr", 7));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "err 7\n");
  EXPECT_EQ(n, 6);
  // A null stream is refused with EINVAL instead of reaching the host library.
  SetGuestErrno(0);
  EXPECT_EQ(ReturnedInt(rig.Call("mixed_fprintf", 0)), -1);
  EXPECT_EQ(GuestErrno(), EINVAL);
  SetGuestErrno(0);
  EXPECT_EQ(ReturnedInt(rig.Call("via_vfprintf", 0)), -1);
  EXPECT_EQ(GuestErrno(), EINVAL);
}

TEST_F(PrintfTest, ConversionTableThroughGuestCalls) {
  struct Case {
    const char* format;
    uint64_t a, b;
    const char* expected;
  };
  const Case cases[] = {
      {"%hhd", 0x1FF, 0, "-1"},
      {"%hu", 0x12345, 0, "9029"},
      {"%d", (uint64_t{1} << 32) + 1, 0, "1"},
      {"%ld", (uint64_t{1} << 32) + 1, 0, "4294967297"},
      {"%*d|", static_cast<uint64_t>(-5), 42, "42   |"},
      {"%.3s", 0, 0, "(nu"},
      {"%s", 0, 0, "(null)"},
      {"abc%", 0, 0, "abc"},
      {"%-5", 1, 0, ""},
      {"%5%|%y|%C", 0, 0, "%5%|%y|%C"},
      {"%'d", 1234567, 0, "1234567"},
      {"%x|%lx", UINT64_MAX, UINT64_MAX, "ffffffff|ffffffffffffffff"},
      {"%c%c", 'o', 'k', "ok"},
  };
  for (const Case& c : cases) {
    // The 0x55 fill makes a missing terminator visible to STREQ.
    std::memset(buffer, 0x55, sizeof buffer);
    // format_ints passes the format followed by four integers; unused ones are 0.
    int32_t n = ReturnedInt(rig.Call("format_ints", buffer, sizeof buffer, c.format, c.a, c.b, 0, 0));
    EXPECT_STREQ(buffer, c.expected) << "format " << c.format;
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.expected))) << "format " << c.format;
  }
}

TEST_F(PrintfTest, PercentNStoresThroughTheGuestPointer) {
  uint32_t slots[3] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
  // &slots[1] goes in as the first integer. The 32-bit store lands there and leaves both
  // neighbours unchanged.
  EXPECT_EQ(ReturnedInt(rig.Call("format_ints", buffer, sizeof buffer, "abc%n!", &slots[1], 0, 0, 0)),
            4);
  EXPECT_STREQ(buffer, "abc!");
  EXPECT_EQ(slots[0], 0xAAAAAAAAu);
  EXPECT_EQ(slots[1], 3u);
  EXPECT_EQ(slots[2], 0xAAAAAAAAu);
  // With a null %n pointer, "abc" is still produced and counted.
  EXPECT_EQ(ReturnedInt(rig.Call("format_ints", buffer, sizeof buffer, "abc%n", 0, 0, 0, 0)), 3);
}

TEST_F(PrintfTest, SnprintfBoundsAndNullBuffer) {
  char small[8];
  std::memset(small, 0x55, sizeof small);
  // Size 4 keeps "hel" and a terminator but still returns the full length 5, and byte 4 is
  // untouched.
  EXPECT_EQ(ReturnedInt(rig.Call("format_ints", small, 4, "hello", 0, 0, 0, 0)), 5);
  EXPECT_STREQ(small, "hel");
  EXPECT_EQ(small[4], 0x55);

  std::memset(small, 0x55, sizeof small);
  // Size 0 writes nothing, not even a terminator.
  EXPECT_EQ(ReturnedInt(rig.Call("format_ints", small, 0, "hello", 0, 0, 0, 0)), 5);
  EXPECT_EQ(small[0], 0x55);
  // A null buffer with size 0 only counts: "hello42" is 7.
  EXPECT_EQ(ReturnedInt(rig.Call("format_ints", 0, 0, "hello%d", 42, 0, 0, 0)), 7);
}

// The returned length counts every padding character the destination drops.
TEST_F(PrintfTest, SnprintfWithABillionWideConversionFillsOnlyTheDestination) {
  char small[16];
  // Of a billion-wide field, only 15 spaces and the terminator fit in the 16-byte buffer.
  EXPECT_EQ(ReturnedInt(rig.Call("format_ints", small, sizeof small, "%1000000000d", 1, 0, 0, 0)),
            1000000000);
  EXPECT_EQ(std::string(small), std::string(15, ' '));
  // * takes the billion width from the first integer. Left-aligned "7" plus '|' counts 1000000001.
  EXPECT_EQ(ReturnedInt(rig.Call("format_ints", small, sizeof small, "%-*d|", 1000000000, 7, 0, 0)),
            1000000001);
  EXPECT_EQ(std::string(small), "7" + std::string(14, ' '));
}

TEST_F(PrintfTest, LongDoubleIsBinary128) {
  int32_t n = ReturnedInt(rig.Call("format_long_doubles", buffer, sizeof buffer));
  EXPECT_EQ(n, static_cast<int32_t>(std::strlen(buffer)));
  EXPECT_EQ(buffer, "1.500000|" + kTinyText + "|7|0.333333333333333333333333333333|-0.25");

  rig.Call("format_long_double_on_stack", buffer, sizeof buffer);
  EXPECT_EQ(buffer, "1 2 3 4 5 6 7 8 1 2 3 4 5 6 " + kTinyText + " 10");

  rig.Call("via_vsnprintf_long_double", buffer, sizeof buffer);
  EXPECT_EQ(buffer, "1 0.5 2.5 " + kTinyText);

  rig.Call("via_vsnprintf_long_double_stack", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "1 2 3 4 5 6 7 8 1 2 3 4 5 6 0.5 7 -3");
}

TEST_F(PrintfTest, SwprintfWidensAsciiAndReportsTruncation) {
  uint32_t wide[16];
  std::memset(wide, 0x55, sizeof wide);
  // Bytes and units up to 0xFF keep their value; a unit above has no byte and becomes "?".
  const uint32_t expected[] = {'4', '2', '-', 'a', 'b', 0xC3, 0xA9, '-', 0xE9, '?', 0};
  // Ten units are written before the terminator. The two bytes 0xC3 and 0xA9 stay as two units
  // rather than being combined.
  EXPECT_EQ(ReturnedInt(rig.Call("call_swprintf", wide, 16)), 10);
  EXPECT_EQ(std::memcmp(wide, expected, sizeof expected), 0);

  std::memset(wide, 0x55, sizeof wide);
  // Size 4 cannot hold the ten units, so the call returns -1. Only the first three units and a
  // terminator are written, and nothing after them.
  EXPECT_EQ(ReturnedInt(rig.Call("call_swprintf", wide, 4)), -1);
  const uint32_t cut[] = {'4', '2', '-', 0, 0x55555555};
  EXPECT_EQ(std::memcmp(wide, cut, sizeof cut), 0);
  // A null destination with size 0 also returns -1, unlike snprintf, which returns the count.
  EXPECT_EQ(ReturnedInt(rig.Call("call_swprintf", 0, 0)), -1);
}

TEST_F(PrintfTest, PutsAndPerror) {
  testing::internal::CaptureStdout();
  int32_t n = ReturnedInt(rig.Call("call_puts", "line"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "line\n");
  EXPECT_GE(n, 0);

  // The message is expected to come from the guest's errno in ThreadLocals. The host errno is
  // cleared so it cannot supply the text.
  ThreadLocals().guestErrno = ENOENT;
  errno = 0;
  testing::internal::CaptureStderr();
  rig.Call("call_perror", "open");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "open: No such file or directory\n");
}

}  // namespace

namespace {

using PrintfDeathTest = PrintfTest;

TEST_F(PrintfDeathTest, CheckedMembersStopAtTheDestinationSize) {
  char buffer[16] = {};
  // Within the destination: formatted as usual.
  EXPECT_EQ(ReturnedInt(rig.Call("vsnprintf_chk_sized", buffer, 6, 6)), 5);
  EXPECT_STREQ(buffer, "12-34");
  EXPECT_EQ(ReturnedInt(rig.Call("vsprintf_chk_sized", buffer, 6)), 5);
  // A size of 8 exceeds the 6-byte destination, so the call aborts with the FORTIFY message before
  // writing.
  EXPECT_DEATH(rig.Call("vsnprintf_chk_sized", buffer, 8, 6),
               "FORTIFY: vsnprintf: prevented 8-byte write into 6-byte buffer\n");
  // vsprintf has no size, so the 6 bytes of "12-34" and its terminator are checked against the
  // destination size, and 5 fails.
  EXPECT_DEATH(rig.Call("vsprintf_chk_sized", buffer, 5),
               "FORTIFY: vsprintf: prevented 6-byte write into 5-byte buffer\n");
}

}  // namespace
