// The printf engine over arbitrary formats and argument areas. The input is a
// format, a NUL, then bytes for the floating save area. Every integer slot
// points at a scratch block, so %s, %ls and %n stay inside memory the test
// owns; widths and precisions read from arguments are huge.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bionic/printf.h"
#include "guest/guest_args.h"

namespace {

constexpr size_t kKeep = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t formatLength = end == nullptr ? size : static_cast<size_t>(end - data);
  std::string format(reinterpret_cast<const char*>(data), formatLength);
  const uint8_t* rest = end == nullptr ? data + size : end + 1;
  size_t restSize = static_cast<size_t>(data + size - rest);

  // Text for %s and %ls, ending in enough zero bytes for either.
  alignas(16) uint8_t scratch[96] = {};
  std::memcpy(scratch, rest, std::min<size_t>(restSize, 64));
  uint64_t scratchAddress = reinterpret_cast<uint64_t>(scratch);

  alignas(16) uint8_t vector[8 * 16] = {};
  if (restSize > 64) std::memcpy(vector, rest + 64, std::min<size_t>(restSize - 64, sizeof vector));
  uint64_t general[8];
  for (uint64_t& slot : general) slot = scratchAddress;
  // Every conversion takes at most three slots (width, precision, a quad's two plus alignment).
  std::vector<uint64_t> stack(4 * (format.size() + 2), scratchAddress);

  GuestVaList record{reinterpret_cast<uint64_t>(stack.data()), reinterpret_cast<uint64_t>(general + 8),
                     reinterpret_cast<uint64_t>(vector + sizeof vector), -64, -128};
  GuestArgReader reader(reinterpret_cast<uint64_t>(&record));
  GuestPrintfText text = GuestPrintfFormat(format.c_str(), reader, kKeep);
  if (text.text.size() > kKeep || (text.text.size() < kKeep && text.text.size() != text.length)) __builtin_trap();
  return 0;
}
