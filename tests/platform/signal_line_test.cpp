/*
 * SignalLine builds a line in a fixed buffer through chained Text and Hex calls, then writes it to
 * a descriptor. These tests cover hex padding, null text, the cut at the buffer's size and the
 * write through a pipe.
 */
#include "platform/signal_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

std::string TextOf(const platform::SignalLine& line) { return std::string(line.Data(), line.Size()); }

TEST(SignalLine, HexDigitsAndPadding) {
  struct Case {
    uint64_t value;
    int minDigits;
    const char* expected;
  };
  const Case cases[] = {
      {0, 1, "0"},
      {0, 8, "00000000"},
      {0xC0000005, 8, "c0000005"},
      {0xABC, 8, "00000abc"},
      {0x123456789, 8, "123456789"},
      {~uint64_t{0}, 1, "ffffffffffffffff"},
      {0x7f, 20, "000000000000000007f"},
  };
  for (const Case& c : cases) {
    platform::SignalLine line;
    // Hex writes lowercase digits with no prefix and never cuts a value: 0x123456789 keeps all
    // nine digits under a minimum of 8.
    line.Hex(c.value, c.minDigits);
    // Padding stops at 16 digits, the width of the largest value.
    std::string expected = c.expected;
    // For 0x7f with a minimum of 20, the 19-character expectation is cut to its last 16
    // characters, "000000000000007f".
    if (c.minDigits > 16) expected = expected.substr(expected.size() - 16);
    EXPECT_EQ(TextOf(line), expected) << c.value;
  }
}

TEST(SignalLine, TextIsCutAtTheBufferAndWrittenWhole) {
  platform::SignalLine line;
  // Hex(10) with the default minimum gives "a", and Text(nullptr) adds nothing.
  line.Text("a=").Hex(10).Text(nullptr).Text(" end\n");
  EXPECT_EQ(TextOf(line), "a=a end\n");

  platform::SignalLine longLine;
  std::string chunk(100, 'x');
  for (int i = 0; i < 10; ++i) longLine.Text(chunk.c_str());
  longLine.Hex(0xFFFF);
  // Ten 100-character chunks make 1000 characters, but the size stops at 512 and the later Hex
  // adds nothing.
  EXPECT_EQ(longLine.Size(), 512u);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  line.WriteTo(fds[1]);
  close(fds[1]);
  char buffer[64] = {};
  ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "a=a end\n");
}

}  // namespace
