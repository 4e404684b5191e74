/*
 * Implements the JNI string functions over the two copies each string object keeps: `utf8`
 * (standard UTF-8 bytes) and `utf16` (Java char units). Pointers handed to the guest point
 * straight into that storage, so isCopy is always reported as 0 and every release slot is a no-op.
 * An unknown handle yields 0 or null rather than an error. Out-of-range regions raise
 * StringIndexOutOfBoundsException as the pending exception. RegisterStringFunctions binds each
 * body to its JNI table slot.
 */
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "guest/host_function.h"
#include "jvm/fake_jvm.h"

namespace {

// The guest is told it got the VM's own storage, which is why the release functions need do
// nothing.
void ClearIsCopy(uint8_t* isCopy) {
  if (isCopy != nullptr) *isCopy = 0;
}

// Every body's first parameter is the guest's JNIEnv, which the VM does not need.
uint64_t NewString(FakeJvm& vm, uint64_t, const uint16_t* units, uint32_t count) {
  // Lone surrogates in `units` become U+FFFD before the object is built, so a string made here
  // round-trips only if its UTF-16 is well formed.
  return vm.NewStringUtf8(JavaCharsToUtf8(units, count));
}

// Counts UTF-16 units, not bytes: "é" has length 1 here but UTF length 2.
int32_t GetStringLength(FakeJvm& vm, uint64_t, uint64_t str) {
  auto object = vm.GetObject(str);
  return object ? static_cast<int32_t>(object->utf16.size()) : 0;
}

const uint16_t* GetStringChars(FakeJvm& vm, uint64_t, uint64_t str, uint8_t* isCopy) {
  ClearIsCopy(isCopy);
  return vm.StringChars(str);
}

void ReleaseChars() {}

uint64_t NewStringUtf(FakeJvm& vm, uint64_t, const char* text) { return text ? vm.NewStringUtf8(text) : 0; }

// Byte count of standard UTF-8, so a supplementary character such as U+1F600 counts 4 here but 2
// in GetStringLength.
int32_t GetStringUtfLength(FakeJvm& vm, uint64_t, uint64_t str) {
  auto object = vm.GetObject(str);
  return object ? static_cast<int32_t>(object->utf8.size()) : 0;
}

const char* GetStringUtfChars(FakeJvm& vm, uint64_t, uint64_t str, uint8_t* isCopy) {
  ClearIsCopy(isCopy);
  auto object = vm.GetObject(str);
  return object ? object->utf8.c_str() : nullptr;
}

// The sum is widened to 64 bits so start+count cannot wrap: start=4, count=3 on a 5-unit string
// gives 7 > 5 and throws instead of copying.
void GetStringRegion(FakeJvm& vm, uint64_t, uint64_t str, uint32_t start, uint32_t count, uint16_t* buf) {
  auto object = vm.GetObject(str);
  if (!object || buf == nullptr) return;
  if (uint64_t{start} + count > object->utf16.size()) {
    vm.ThrowNewException("java/lang/StringIndexOutOfBoundsException",
                         "length=" + std::to_string(object->utf16.size()) + "; regionStart=" + std::to_string(start) +
                             "; regionLength=" + std::to_string(count));
    return;
  }
  // An empty string's storage may be null, which memcpy must never see.
  if (count != 0) std::memcpy(buf, object->utf16.data() + start, size_t{count} * 2);
}

// Here start and count are byte offsets into `utf8`, and count is clipped to what remains: on
// "hello", start 3 and count 10 copy "lo" and write the terminator at buf[2], so the buffer needs
// room for n+1 bytes. A start equal to the length copies nothing and writes only the terminator.
void GetStringUtfRegion(FakeJvm& vm, uint64_t, uint64_t str, uint32_t start, uint32_t count, char* buf) {
  auto object = vm.GetObject(str);
  if (!object || buf == nullptr) return;
  const std::string& text = object->utf8;
  if (start > text.size()) {
    vm.ThrowNewException("java/lang/StringIndexOutOfBoundsException",
                         "length=" + std::to_string(text.size()) + "; regionStart=" + std::to_string(start));
    return;
  }
  size_t n = std::min<size_t>(count, text.size() - start);
  std::memcpy(buf, text.data() + start, n);
  buf[n] = 0;
}

const uint16_t* GetStringCritical(FakeJvm& vm, uint64_t, uint64_t str, uint8_t* isCopy) {
  ClearIsCopy(isCopy);
  auto object = vm.GetObject(str);
  // Unlike GetStringChars, an empty string gives null here because no storage is forced.
  if (!object || object->utf16.empty()) return nullptr;
  return object->utf16.data();
}

}  // namespace

const uint16_t* FakeJvm::StringChars(uint64_t handle) {
  auto object = GetObject(handle);
  if (!object) return nullptr;
  // Made under the lock so two threads never both grow the storage.
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty vector with no capacity may report a null data(); pushing and popping one unit
  // allocates storage without changing the size, so the guest gets a non-null pointer even for "".
  if (object->utf16.capacity() == 0) {
    object->utf16.push_back(0);
    object->utf16.pop_back();
  }
  return object->utf16.data();
}

// The three release slots share the one no-op body.
void FakeJvm::RegisterStringFunctions() {
  RegisterJniBody(kJniNewString, NewString);
  RegisterJniBody(kJniGetStringLength, GetStringLength);
  RegisterJniBody(kJniGetStringChars, GetStringChars);
  RegisterJniBody(kJniReleaseStringChars, ReleaseChars);
  RegisterJniBody(kJniNewStringUTF, NewStringUtf);
  RegisterJniBody(kJniGetStringUTFLength, GetStringUtfLength);
  RegisterJniBody(kJniGetStringUTFChars, GetStringUtfChars);
  RegisterJniBody(kJniReleaseStringUTFChars, ReleaseChars);
  RegisterJniBody(kJniGetStringRegion, GetStringRegion);
  RegisterJniBody(kJniGetStringUTFRegion, GetStringUtfRegion);
  RegisterJniBody(kJniGetStringCritical, GetStringCritical);
  RegisterJniBody(kJniReleaseStringCritical, ReleaseChars);
}
