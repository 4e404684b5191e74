/*
 * Computes SHA-256 through OpenSSL's EVP interface, either for a file read in 64 KiB chunks or for
 * a buffer in memory, and returns the digest as lower-case hex. Every failure gives an empty
 * string.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <vector>

namespace platform {
namespace {

using DigestCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Each byte gives two digits, high nibble first: 0x3a becomes "3a".
std::string ToHex(const unsigned char* digest, unsigned int length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kDigits[digest[i] >> 4]);
    out.push_back(kDigits[digest[i] & 15]);
  }
  return out;
}

DigestCtx NewSha256() {
  DigestCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
  return ctx;
}

std::string Finish(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &length) != 1) return {};
  return ToHex(digest, length);
}

}  // namespace

std::string Sha256FileHex(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  DigestCtx ctx = NewSha256();
  if (!ctx) return {};
  std::vector<char> chunk(65536);
  // The last read usually comes up short and sets failbit; gcount still reports its bytes, so they
  // are hashed before the loop ends.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    std::streamsize got = in.gcount();
    if (got > 0 && EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<size_t>(got)) != 1) return {};
  }
  // bad() tells a read error apart from the normal end of file, which only sets eof and fail.
  if (in.bad()) return {};
  return Finish(ctx.get());
}

std::string Sha256Hex(const void* data, size_t size) {
  DigestCtx ctx = NewSha256();
  if (!ctx || EVP_DigestUpdate(ctx.get(), data, size) != 1) return {};
  return Finish(ctx.get());
}

}  // namespace platform
