/*
 * Implements the JNI array and direct-buffer functions over the VM's object table. Object arrays
 * keep element handles in `elements`, and primitive arrays keep raw bytes in `bytes`, so a
 * primitive array's length is its byte count divided by its kind's element size. The primitive
 * families are template instances: the index J picks both the kind from kArrayKinds and the slot
 * offset from that family's Boolean slot. Element and critical pointers point into the array's own
 * storage, so the release bodies do nothing and a given isCopy is set to 0.
 */
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "guest/host_function.h"
#include "jvm/fake_jvm.h"

namespace {

// The primitive array families' kinds in slot order, from Boolean to Double.
constexpr JniObjectKind kArrayKinds[] = {
    JniObjectKind::BooleanArray, JniObjectKind::ByteArray, JniObjectKind::CharArray,  JniObjectKind::ShortArray,
    JniObjectKind::IntArray,     JniObjectKind::LongArray, JniObjectKind::FloatArray, JniObjectKind::DoubleArray,
};

// The pointers handed out are the array's own storage, so a guest that passes a flag is told it
// did not get a copy.
void ClearIsCopy(uint8_t* isCopy) {
  if (isCopy != nullptr) *isCopy = 0;
}

// Whether `count` elements from `start` lie inside a payload of `length` bytes.
bool RegionFits(uint32_t start, uint32_t count, uint64_t elementSize, size_t length) {
  // Widened to 64 bits before adding and multiplying, so a large start and count cannot wrap round
  // to a small product. Example: start 2, count 3 and element size 4 need 20 bytes, which fails
  // against a 16-byte int array of 4 elements.
  return (uint64_t{start} + count) * elementSize <= length;
}

// Every body's first parameter is the guest's JNIEnv, which the VM does not need.
int32_t GetArrayLength(FakeJvm& vm, uint64_t, uint64_t array) {
  auto object = vm.GetObject(array);
  if (!object) return 0;
  // Object arrays hold handles, so their length is simply the element count.
  if (object->kind == JniObjectKind::ObjectArray) return static_cast<int32_t>(object->elements.size());
  // Example: an int array holding 12 bytes with element size 4 gives length 3. A size of 0 answers
  // 0 instead of dividing by zero.
  int size = JniArrayElementSize(object->kind);
  return size == 0 ? 0 : static_cast<int32_t>(object->bytes.size() / static_cast<size_t>(size));
}

uint64_t NewObjectArray(FakeJvm& vm, uint64_t, uint32_t length, uint64_t cls, uint64_t initial) {
  auto classObject = vm.GetObject(cls);
  // A null or unknown class handle falls back to java/lang/Object as the element class, and
  // `initial` is passed on unchanged.
  return vm.NewObjectArray(length, classObject ? classObject->className : "java/lang/Object", initial);
}

uint64_t GetObjectArrayElement(FakeJvm& vm, uint64_t, uint64_t array, uint32_t index) {
  auto object = vm.GetObject(array);
  // An unknown array or an out-of-range index reads as the null handle 0, and nothing is thrown.
  return object && index < object->elements.size() ? object->elements[index] : 0;
}

void SetObjectArrayElement(FakeJvm& vm, uint64_t, uint64_t array, uint32_t index, uint64_t value) {
  auto object = vm.GetObject(array);
  // A write to an unknown array or an out-of-range index is dropped without any error.
  if (object && index < object->elements.size()) object->elements[index] = value;
}

// The primitive families, one instance per element kind (kArrayKinds[J]).
template <size_t J>
uint64_t NewArray(FakeJvm& vm, uint64_t, uint32_t length) {
  // J indexes kArrayKinds, so NewArray<2> makes a char array.
  return vm.NewPrimitiveArray(kArrayKinds[J], length);
}

uint8_t* GetArrayElements(FakeJvm& vm, uint64_t, uint64_t array, uint8_t* isCopy) {
  ClearIsCopy(isCopy);
  return vm.ArrayElements(array);
}

// Serves all eight Release<Type>ArrayElements slots and ReleasePrimitiveArrayCritical. The guest
// wrote straight into the storage, so there is nothing to copy back or free.
void ReleaseElements() {}

template <size_t J>
void GetArrayRegion(FakeJvm& vm, uint64_t, uint64_t array, uint32_t start, uint32_t count, uint8_t* buf) {
  const uint64_t elementSize = static_cast<uint64_t>(JniArrayElementSize(kArrayKinds[J]));
  auto object = vm.GetObject(array);
  if (!object || buf == nullptr) return;
  // A region that does not fit leaves buf untouched and raises nothing. A count of 0 does nothing
  // either.
  if (!RegionFits(start, count, elementSize, object->bytes.size()) || count == 0) return;
  // Example: for an int array with start 1 and count 2, bytes 4 through 11 are copied.
  std::memcpy(buf, object->bytes.data() + start * elementSize, count * elementSize);
}

template <size_t J>
void SetArrayRegion(FakeJvm& vm, uint64_t, uint64_t array, uint32_t start, uint32_t count, const uint8_t* buf) {
  const uint64_t elementSize = static_cast<uint64_t>(JniArrayElementSize(kArrayKinds[J]));
  auto object = vm.GetObject(array);
  if (!object || buf == nullptr) return;
  if (!RegionFits(start, count, elementSize, object->bytes.size()) || count == 0) return;
  // The bytes land in the array's own storage, so a pointer from GetArrayElements sees them at
  // once.
  std::memcpy(object->bytes.data() + start * elementSize, buf, count * elementSize);
}

uint8_t* GetPrimitiveArrayCritical(FakeJvm& vm, uint64_t, uint64_t array, uint8_t* isCopy) {
  ClearIsCopy(isCopy);
  return vm.ArrayCritical(array);
}

uint64_t NewDirectByteBuffer(FakeJvm& vm, uint64_t, uint64_t address, uint64_t capacity) {
  return vm.NewDirectByteBuffer(address, capacity);
}

uint64_t GetDirectBufferAddress(FakeJvm& vm, uint64_t, uint64_t buffer) {
  auto object = vm.GetObject(buffer);
  if (!object || object->kind != JniObjectKind::DirectBuffer) return 0;
  if (object->directAddress != 0) return object->directAddress;
  // A buffer whose directAddress is 0 answers the address of its own byte storage instead.
  return reinterpret_cast<uint64_t>(object->bytes.data());
}

int64_t GetDirectBufferCapacity(FakeJvm& vm, uint64_t, uint64_t buffer) {
  auto object = vm.GetObject(buffer);
  // The value -1 marks a null handle or an object that is not a direct buffer.
  if (!object || object->kind != JniObjectKind::DirectBuffer) return -1;
  return object->capacity;
}

}  // namespace

uint8_t* FakeJvm::ArrayElements(uint64_t handle) {
  auto object = GetObject(handle);
  if (!object) return nullptr;
  // An empty array still answers an address of its own; made under the lock
  // so two threads never both grow the storage.
  std::lock_guard<std::mutex> lock(mutex_);
  // Reserving leaves size() at 0, so the array's length stays 0 while data() gains a real address.
  if (object->bytes.empty() && object->bytes.capacity() < 8) object->bytes.reserve(8);
  return object->bytes.data();
}

uint8_t* FakeJvm::ArrayCritical(uint64_t handle) {
  auto object = GetObject(handle);
  if (!object) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  // Unlike ArrayElements this never reserves. An array whose storage has no capacity therefore
  // answers null instead of an address.
  return object->bytes.capacity() == 0 ? nullptr : object->bytes.data();
}

template <size_t... J>
void FakeJvm::RegisterPrimitiveArrayFamilies(std::index_sequence<J...>) {
  // Kind by kind, the five members of each family in turn.
  ((RegisterJniBody(JniSlot(kJniNewBooleanArray + J), NewArray<J>),
    RegisterJniBody(JniSlot(kJniGetBooleanArrayElements + J), GetArrayElements),
    RegisterJniBody(JniSlot(kJniReleaseBooleanArrayElements + J), ReleaseElements),
    RegisterJniBody(JniSlot(kJniGetBooleanArrayRegion + J), GetArrayRegion<J>),
    RegisterJniBody(JniSlot(kJniSetBooleanArrayRegion + J), SetArrayRegion<J>)),
   ...);
}

void FakeJvm::RegisterArrayFunctions() {
  RegisterJniBody(kJniGetArrayLength, GetArrayLength);
  RegisterJniBody(kJniNewObjectArray, ::NewObjectArray);
  RegisterJniBody(kJniGetObjectArrayElement, GetObjectArrayElement);
  RegisterJniBody(kJniSetObjectArrayElement, SetObjectArrayElement);
  RegisterPrimitiveArrayFamilies(std::make_index_sequence<std::size(kArrayKinds)>());
  RegisterJniBody(kJniGetPrimitiveArrayCritical, GetPrimitiveArrayCritical);
  // Releasing a critical region shares the same empty body as the element releases.
  RegisterJniBody(kJniReleasePrimitiveArrayCritical, ReleaseElements);
}

void FakeJvm::RegisterDirectBufferFunctions() {
  RegisterJniBody(kJniNewDirectByteBuffer, ::NewDirectByteBuffer);
  RegisterJniBody(kJniGetDirectBufferAddress, GetDirectBufferAddress);
  RegisterJniBody(kJniGetDirectBufferCapacity, GetDirectBufferCapacity);
}
