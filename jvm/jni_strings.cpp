#include <cstring>
#include <string>

#include "guest/host_function.h"
#include "jvm/fake_jvm.h"

namespace {

void ClearIsCopy(uint8_t* isCopy) {
  if (isCopy != nullptr) *isCopy = 0;
}

}  // namespace

void FakeJvm::RegisterStringFunctions() {
  RegisterJniFunction(kJniNewString,
                      MakeHostFunction([this](uint64_t, const uint16_t* units, uint32_t count) -> uint64_t {
                        return NewStringUtf8(JavaCharsToUtf8(units, count));
                      }));
  RegisterJniFunction(kJniGetStringLength, MakeHostFunction([this](uint64_t, uint64_t str) -> int32_t {
                        auto object = GetObject(str);
                        return object ? static_cast<int32_t>(object->utf16.size()) : 0;
                      }));
  RegisterJniFunction(kJniGetStringChars,
                      MakeHostFunction([this](uint64_t, uint64_t str, uint8_t* isCopy) -> const uint16_t* {
                        ClearIsCopy(isCopy);
                        auto object = GetObject(str);
                        if (!object) return nullptr;
                        // An empty String still answers a terminating 0 unit of its own; made
                        // under the lock so two threads never both grow the storage.
                        std::lock_guard<std::mutex> lock(mutex_);
                        if (object->utf16.capacity() == 0) {
                          object->utf16.push_back(0);
                          object->utf16.pop_back();
                        }
                        return object->utf16.data();
                      }));
  RegisterJniFunction(kJniReleaseStringChars, [](CpuContext&) {});
  RegisterJniFunction(kJniNewStringUTF, MakeHostFunction([this](uint64_t, const char* text) -> uint64_t {
                        return text ? NewStringUtf8(text) : 0;
                      }));
  RegisterJniFunction(kJniGetStringUTFLength, MakeHostFunction([this](uint64_t, uint64_t str) -> int32_t {
                        auto object = GetObject(str);
                        return object ? static_cast<int32_t>(object->utf8.size()) : 0;
                      }));
  RegisterJniFunction(kJniGetStringUTFChars,
                      MakeHostFunction([this](uint64_t, uint64_t str, uint8_t* isCopy) -> const char* {
                        ClearIsCopy(isCopy);
                        auto object = GetObject(str);
                        return object ? object->utf8.c_str() : nullptr;
                      }));
  RegisterJniFunction(kJniReleaseStringUTFChars, [](CpuContext&) {});
  RegisterJniFunction(kJniGetStringRegion,
                      MakeHostFunction([this](uint64_t, uint64_t str, uint32_t start, uint32_t count, uint16_t* buf) {
                        auto object = GetObject(str);
                        if (!object || buf == nullptr) return;
                        if (uint64_t{start} + count > object->utf16.size()) {
                          ThrowNewException("java/lang/StringIndexOutOfBoundsException",
                                            "length=" + std::to_string(object->utf16.size()) + "; regionStart=" +
                                                std::to_string(start) + "; regionLength=" + std::to_string(count));
                          return;
                        }
                        // An empty string's storage may be null, which memcpy must never see.
                        if (count != 0) std::memcpy(buf, object->utf16.data() + start, size_t{count} * 2);
                      }));
  RegisterJniFunction(kJniGetStringUTFRegion,
                      MakeHostFunction([this](uint64_t, uint64_t str, uint32_t start, uint32_t count, char* buf) {
                        auto object = GetObject(str);
                        if (!object || buf == nullptr) return;
                        const std::string& text = object->utf8;
                        if (start > text.size()) {
                          ThrowNewException(
                              "java/lang/StringIndexOutOfBoundsException",
                              "length=" + std::to_string(text.size()) + "; regionStart=" + std::to_string(start));
                          return;
                        }
                        size_t n = std::min<size_t>(count, text.size() - start);
                        std::memcpy(buf, text.data() + start, n);
                        buf[n] = 0;
                      }));
  RegisterJniFunction(kJniGetStringCritical,
                      MakeHostFunction([this](uint64_t, uint64_t str, uint8_t* isCopy) -> const uint16_t* {
                        ClearIsCopy(isCopy);
                        auto object = GetObject(str);
                        if (!object || object->utf16.empty()) return nullptr;
                        return object->utf16.data();
                      }));
  RegisterJniFunction(kJniReleaseStringCritical, [](CpuContext&) {});
}
