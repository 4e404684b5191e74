#include <cstring>
#include <string>

#include "guest/host_function.h"
#include "jvm/fake_jvm.h"

namespace {

// The primitive array families' kinds in slot order, from Boolean to Double.
constexpr JniObjectKind kArrayKinds[] = {
    JniObjectKind::BooleanArray, JniObjectKind::ByteArray, JniObjectKind::CharArray,  JniObjectKind::ShortArray,
    JniObjectKind::IntArray,     JniObjectKind::LongArray, JniObjectKind::FloatArray, JniObjectKind::DoubleArray,
};

void ClearIsCopy(uint8_t* isCopy) {
  if (isCopy != nullptr) *isCopy = 0;
}

// Whether `count` elements from `start` lie inside a payload of `length` bytes.
bool RegionFits(uint32_t start, uint32_t count, uint64_t elementSize, size_t length) {
  return (uint64_t{start} + count) * elementSize <= length;
}

}  // namespace

void FakeJvm::RegisterArrayFunctions() {
  RegisterJniFunction(kJniGetArrayLength, MakeHostFunction([this](uint64_t, uint64_t array) -> int32_t {
                        auto object = GetObject(array);
                        if (!object) return 0;
                        if (object->kind == JniObjectKind::ObjectArray)
                          return static_cast<int32_t>(object->elements.size());
                        int size = JniArrayElementSize(object->kind);
                        return size == 0 ? 0 : static_cast<int32_t>(object->bytes.size() / static_cast<size_t>(size));
                      }));
  RegisterJniFunction(kJniNewObjectArray,
                      MakeHostFunction([this](uint64_t, uint32_t length, uint64_t cls, uint64_t initial) -> uint64_t {
                        auto classObject = GetObject(cls);
                        return NewObjectArray(length, classObject ? classObject->className : "java/lang/Object",
                                              initial);
                      }));
  RegisterJniFunction(kJniGetObjectArrayElement,
                      MakeHostFunction([this](uint64_t, uint64_t array, uint32_t index) -> uint64_t {
                        auto object = GetObject(array);
                        return object && index < object->elements.size() ? object->elements[index] : 0;
                      }));
  RegisterJniFunction(kJniSetObjectArrayElement,
                      MakeHostFunction([this](uint64_t, uint64_t array, uint32_t index, uint64_t value) {
                        auto object = GetObject(array);
                        if (object && index < object->elements.size()) object->elements[index] = value;
                      }));
  for (int j = 0; j < 8; ++j) {
    const JniObjectKind kind = kArrayKinds[j];
    const uint64_t elementSize = static_cast<uint64_t>(JniArrayElementSize(kind));
    RegisterJniFunction(JniSlot(kJniNewBooleanArray + j),
                        MakeHostFunction([this, kind](uint64_t, uint32_t length) -> uint64_t {
                          return NewPrimitiveArray(kind, length);
                        }));
    RegisterJniFunction(JniSlot(kJniGetBooleanArrayElements + j),
                        MakeHostFunction([this](uint64_t, uint64_t array, uint8_t* isCopy) -> uint8_t* {
                          ClearIsCopy(isCopy);
                          auto object = GetObject(array);
                          if (!object) return nullptr;
                          // An empty array still answers an address of its own; made under the
                          // lock so two threads never both grow the storage.
                          std::lock_guard<std::mutex> lock(mutex_);
                          if (object->bytes.empty() && object->bytes.capacity() < 8) object->bytes.reserve(8);
                          return object->bytes.data();
                        }));
    RegisterJniFunction(JniSlot(kJniReleaseBooleanArrayElements + j), [](CpuContext&) {});
    RegisterJniFunction(
        JniSlot(kJniGetBooleanArrayRegion + j),
        MakeHostFunction([this, elementSize](uint64_t, uint64_t array, uint32_t start, uint32_t count, uint8_t* buf) {
          auto object = GetObject(array);
          if (!object || buf == nullptr) return;
          if (!RegionFits(start, count, elementSize, object->bytes.size()) || count == 0) return;
          std::memcpy(buf, object->bytes.data() + start * elementSize, count * elementSize);
        }));
    RegisterJniFunction(JniSlot(kJniSetBooleanArrayRegion + j),
                        MakeHostFunction([this, elementSize](uint64_t, uint64_t array, uint32_t start, uint32_t count,
                                                             const uint8_t* buf) {
                          auto object = GetObject(array);
                          if (!object || buf == nullptr) return;
                          if (!RegionFits(start, count, elementSize, object->bytes.size()) || count == 0)
                            return;
                          std::memcpy(object->bytes.data() + start * elementSize, buf, count * elementSize);
                        }));
  }
  RegisterJniFunction(kJniGetPrimitiveArrayCritical,
                      MakeHostFunction([this](uint64_t, uint64_t array, uint8_t* isCopy) -> uint8_t* {
                        ClearIsCopy(isCopy);
                        auto object = GetObject(array);
                        if (!object) return nullptr;
                        std::lock_guard<std::mutex> lock(mutex_);
                        return object->bytes.capacity() == 0 ? nullptr : object->bytes.data();
                      }));
  RegisterJniFunction(kJniReleasePrimitiveArrayCritical, [](CpuContext&) {});
}

void FakeJvm::RegisterDirectBufferFunctions() {
  RegisterJniFunction(kJniNewDirectByteBuffer,
                      MakeHostFunction([this](uint64_t, uint64_t address, uint64_t capacity) -> uint64_t {
                        return NewDirectByteBuffer(address, capacity);
                      }));
  RegisterJniFunction(kJniGetDirectBufferAddress, MakeHostFunction([this](uint64_t, uint64_t buffer) -> uint64_t {
                        auto object = GetObject(buffer);
                        if (!object || object->kind != JniObjectKind::DirectBuffer) return 0;
                        if (object->directAddress != 0) return object->directAddress;
                        return reinterpret_cast<uint64_t>(object->bytes.data());
                      }));
  RegisterJniFunction(kJniGetDirectBufferCapacity, MakeHostFunction([this](uint64_t, uint64_t buffer) -> int64_t {
                        auto object = GetObject(buffer);
                        if (!object || object->kind != JniObjectKind::DirectBuffer) return -1;
                        return object->capacity;
                      }));
}
