/*
 * The in-memory digest must match fixed hex strings. The file digest must equal the in-memory one
 * over a file made of three 65536-byte stretches plus 17 bytes, so a final partial stretch is
 * covered too. A missing file yields an empty string.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::Sha256Hex(c.text.data(), c.text.size()), c.hex) << c.text;
}

TEST(Sha256Test, FileDigestCoversEveryChunk) {
  std::string path = testing::TempDir() + "sha256_" + std::to_string(getpid()) + ".bin";
  std::vector<char> bytes(3 * 65536 + 17);
  // The i / 65536 term makes each 65536-byte stretch differ from the others, so a stretch read
  // twice or skipped would change the digest.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 65536);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(platform::Sha256FileHex(path), platform::Sha256Hex(bytes.data(), bytes.size()));
  // Rewriting the file truncates it, so the file digest must now equal the in-memory digest of
  // "abc".
  std::ofstream(path, std::ios::binary) << "abc";
  EXPECT_EQ(platform::Sha256FileHex(path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::remove(path.c_str());
  EXPECT_EQ(platform::Sha256FileHex(path), "");
}

}  // namespace
