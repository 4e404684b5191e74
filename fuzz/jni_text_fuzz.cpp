// The JNI method-signature reader and the UTF-8 / UTF-16 converters over
// arbitrary bytes. Converting valid UTF-16 to UTF-8 and back is the identity.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "jvm/invocation.h"
#include "jvm/jni_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<char> types = JniParamTypes(text);
  if (types.size() > size) __builtin_trap();

  std::vector<uint16_t> units = Utf8ToJavaChars(text);
  std::string utf8 = JavaCharsToUtf8(units.data(), units.size());
  if (Utf8ToJavaChars(utf8) != units) __builtin_trap();

  std::vector<uint16_t> raw(size / 2);
  if (!raw.empty()) std::memcpy(raw.data(), data, raw.size() * 2);
  std::string fromRaw = JavaCharsToUtf8(raw.data(), raw.size());
  Utf8ToJavaChars(fromRaw);
  return 0;
}
