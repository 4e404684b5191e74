/*
 * Little-endian reads at unaligned offsets and appends that add bytes after the existing contents.
 */
#include "platform/little_endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(LittleEndian, ReadsAtAnyAlignment) {
  const uint8_t bytes[] = {0xFF, 0x34, 0x12, 0x78, 0x56, 0xAB, 0xCD, 0xEF, 0x90, 0x01};
  EXPECT_EQ(ReadLe16(bytes + 1), 0x1234);
  EXPECT_EQ(ReadLe16(bytes + 5), 0xCDAB);
  EXPECT_EQ(ReadLe32(bytes + 1), 0x56781234u);
  EXPECT_EQ(ReadLe32(bytes + 2), 0xAB567812u);
  // From bytes + 1, the eight bytes read low byte first give 0x90EFCDAB56781234.
  EXPECT_EQ(ReadLe64(bytes + 1), 0x90EFCDAB56781234ull);
  EXPECT_EQ(ReadLe64(bytes + 2), 0x0190EFCDAB567812ull);
}

TEST(LittleEndian, AppendsLowByteFirst) {
  std::vector<uint8_t> out = {0xEE};
  AppendLe16(out, 0x1234);
  AppendLe32(out, 0xA1B2C3D4);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xEE, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1}));
}

}  // namespace
