/*
 * Calls guest scanf-family functions through the scanf_calls fixture and inspects the memory they
 * write, checking that each conversion stores exactly the guest width of its target and nothing
 * around it. Cases cover integer size prefixes, float and binary128 long double, strings, scan
 * sets, wide strings, %n counts and suppression. They also cover the variadic and va_list entries,
 * null or empty arguments, the 16-pointer limit and reading from a host FILE. ScanfTest registers
 * the runtime and links the fixture before every test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bionic/bionic_runtime.h"
#include "guest_rig.h"

namespace {

// Raw object bytes of value in host order, used as the exact bytes a guest store must produce.
template <typename T>
std::vector<uint8_t> Bytes(T value) {
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// size counts the bytes taken, so a caller includes the terminating NUL when the store must write
// one, as with "hel" and 4.
std::vector<uint8_t> Bytes(const char* text, size_t size) { return std::vector<uint8_t>(text, text + size); }

class ScanfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RegisterAll must come before Link so the fixture's imports find the runtime's host symbols.
    runtime.RegisterAll();
    rig.Load(GuestFixture("scanf_calls"));
    rig.Link();
  }

  // Runs one conversion: the fixture forwards input, format and a single target pointer, and the
  // scanf count comes back as a 32-bit int.
  int32_t ScanOne(const char* input, const char* format, void* target) {
    return ReturnedInt(rig.Call("scan_one", input, format, target));
  }

  GuestRig rig;
  // Declared after rig because it keeps pointers to rig's members, and members are built in
  // declaration order.
  BionicRuntime runtime{&rig.cpu, &rig.loader, nullptr};
};

TEST_F(ScanfTest, StoresAtTheGuestWidthAndNoFurther) {
  struct Case {
    const char* format;
    const char* input;
    std::vector<uint8_t> expected;
  };
  // Expected %ls result: 'h', 'i' and the terminator, each in 4 bytes with the character in the
  // first byte, 12 bytes in all.
  const std::vector<uint8_t> wide = {'h', 0, 0, 0, 'i', 0, 0, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {"%hhd", "-1", Bytes(int8_t{-1})},
      {"%hd", "-2", Bytes(int16_t{-2})},
      {"%d", "-3", Bytes(int32_t{-3})},
      {"%ld", "4294967297", Bytes(int64_t{4294967297})},
      {"%lx", "ffffffffff", Bytes(uint64_t{0xffffffffff})},
      {"%zu", "4294967298", Bytes(uint64_t{4294967298})},
      {"%jd", "-4294967299", Bytes(int64_t{-4294967299})},
      {"%td", "4294967300", Bytes(int64_t{4294967300})},
      {"%lld", "-5", Bytes(int64_t{-5})},
      {"%f", "1.5", Bytes(1.5f)},
      {"%lf", "1.5", Bytes(1.5)},
      {"%Lf", "1.5", Bytes(__float128{1.5})},
      {"%Lg", "-0.25", Bytes(__float128{-0.25})},
      {"%3s", "hello", Bytes("hel", 4)},
      {"%c", "xyz", Bytes('x')},
      {"%[^,]", "ab,c", Bytes("ab", 3)},
      {"%ls", "hi", wide},
      {"abc%hhn", "abc", Bytes(uint8_t{3})},
      {"abc%n", "abc", Bytes(int32_t{3})},
      {"abc%ln", "abc", Bytes(int64_t{3})},
  };
  for (const Case& c : cases) {
    uint8_t area[48];
    std::memset(area, 0xAA, sizeof area);
    // The target sits 8 bytes into an area filled with 0xAA, so bytes 0..7 catch a store before it
    // and everything past the expected length catches an overrun; for %hhd only byte 8 may change,
    // to 0xFF.
    int32_t n = ScanOne(c.input, c.format, area + 8);
    // %n stores but is not counted in the result.
    EXPECT_EQ(n, std::strchr(c.format, 'n') == nullptr ? 1 : 0) << c.format;
    for (size_t i = 0; i < sizeof area; ++i) {
      uint8_t want = 0xAA;
      if (i >= 8 && i - 8 < c.expected.size()) want = c.expected[i - 8];
      EXPECT_EQ(area[i], want) << c.format << " byte " << i;
    }
  }
}

TEST_F(ScanfTest, SuppressionScanSetsAndPercent) {
  int32_t a = -1, b = -1;
  // With %*d the first number is read and discarded, so a receives 2 and the second pointer, b, is
  // never used.
  EXPECT_EQ(ReturnedInt(rig.Call("scan_two", "1 2", "%*d %d", &a, &b)), 1);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, -1);

  char text[8];
  std::memset(text, 0x55, sizeof text);
  EXPECT_EQ(ReturnedInt(rig.Call("scan_two", "ab,7", "%[^,],%d", text, &b)), 2);
  EXPECT_STREQ(text, "ab");
  EXPECT_EQ(b, 7);

  // A ] right after [ belongs to the set, so the set reads "]x]" and %c takes 'y' into the first
  // byte of b.
  EXPECT_EQ(ReturnedInt(rig.Call("scan_two", "]x]y", "%[]x]%c", text, &b)), 2);
  EXPECT_STREQ(text, "]x]");

  a = b = -1;
  EXPECT_EQ(ReturnedInt(rig.Call("scan_two", "5%6", "%d%%%d", &a, &b)), 2);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
}

TEST_F(ScanfTest, NullInputOrFormatAnswersMinusOne) {
  int32_t a = 0x5A5A;
  // A null input or format fails without touching the target; empty input also answers -1, because
  // it ends before the first conversion.
  EXPECT_EQ(ScanOne(nullptr, "%d", &a), -1);
  EXPECT_EQ(ScanOne("1", nullptr, &a), -1);
  EXPECT_EQ(a, 0x5A5A);
  EXPECT_EQ(ScanOne("", "%d", &a), -1);
}

TEST_F(ScanfTest, PointersFromRegistersThenStack) {
  const char* input = "1 2 3 4 5 6 7 8 9";
  // The variadic entry and the va_list entry must both deliver nine pointers in order; out[9]
  // keeps its fill, showing there was no tenth store.
  for (const char* member : {"scan_nine", "via_vsscanf_nine"}) {
    int32_t out[10];
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(ReturnedInt(rig.Call(member, input, out)), 9) << member;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], i + 1) << member << " " << i;
    EXPECT_EQ(out[9], static_cast<int32_t>(0xAAAAAAAA)) << member;
  }
}

TEST_F(ScanfTest, NeverStoresPastWhatItCanServe) {
  int32_t out[17];
  std::memset(out, 0xAA, sizeof out);
  std::string input;
  for (int i = 1; i <= 17; ++i) input += std::to_string(i) + " ";
  // Only 16 pointers can be served, matching the parser's limit: the 17th number stays unread and
  // out[16] keeps its fill.
  EXPECT_EQ(ReturnedInt(rig.Call("scan_seventeen", input.c_str(), out)), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], i + 1);
  EXPECT_EQ(out[16], static_cast<int32_t>(0xAAAAAAAA));

  int32_t a = 0x5A5A;
  // A positional conversion leaves an empty host format, so nothing is read and a keeps its value.
  EXPECT_EQ(ScanOne("5", "%1$d", &a), 0);
  EXPECT_EQ(a, 0x5A5A);
}

TEST_F(ScanfTest, LongDoubleTargetsOnlyWhenAssigned) {
  uint8_t area[32];
  std::memset(area, 0xAA, sizeof area);
  int32_t n = 0;
  // The x fails %Lf, so only the %d counts and no binary128 bytes are written into area.
  EXPECT_EQ(ReturnedInt(rig.Call("scan_two", "7 x", "%d %Lf", &n, area)), 1);
  EXPECT_EQ(n, 7);
  for (uint8_t byte : area) EXPECT_EQ(byte, 0xAA);

  // Both assigned: each 16-byte target holds the binary128 value.
  __float128 pair[2] = {};
  EXPECT_EQ(ReturnedInt(rig.Call("scan_two", "2.5 -0.125", "%Lf %Lg", &pair[0], &pair[1])), 2);
  EXPECT_TRUE(pair[0] == 2.5Q);
  EXPECT_TRUE(pair[1] == -0.125Q);
}

TEST_F(ScanfTest, FscanfReadsTheHostStream) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("12 4294967297", f);
  std::rewind(f);
  int32_t a = 0;
  int64_t b = 0;
  // A host FILE pointer is passed straight through, and b receives a value above 32 bits, so the
  // second target is stored as 64 bits.
  EXPECT_EQ(ReturnedInt(rig.Call("scan_file", f, &a, &b)), 2);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 4294967297);
  std::fclose(f);
  // After the stream is closed, a null stream answers -1.
  EXPECT_EQ(ReturnedInt(rig.Call("scan_file", 0, &a, &b)), -1);
}

}  // namespace
