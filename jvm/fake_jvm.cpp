/*
 * Implements FakeJvm's object store and the memory behind its JNI environment. The constructor
 * lays out one page holding the invoke table, the env object and the VM object, then fills the
 * tables and the built-in classes. Objects live in a mutex-guarded map keyed by handles that only
 * count up. Each creator builds a JniObject, fills it and passes it to AddObject, which also
 * records the handle in the calling thread's innermost local frame. Array creation checks a size
 * cap and turns bad_alloc into a thrown OutOfMemoryError with a 0 result.
 */
#include "jvm/fake_jvm.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "guest/guest_memory.h"
#include "platform/page_blocks.h"

namespace {

// There is one slot per host thread, tagged with the VM it belongs to, so a thread that moves to
// another FakeJvm starts with fresh state.
struct ThreadSlot {
  const FakeJvm* owner = nullptr;
  JniThreadState state;
};

// Per-thread JNI state must follow the host thread, whatever JNIEnv it uses.
thread_local ThreadSlot threadSlot;

}  // namespace

FakeJvm::FakeJvm(GuestCpu* cpu) : cpu_(cpu) {
  void* page = platform::AllocPageBlockOrDie(kPageSize, "[QXV] JNI page allocation failed\n");
  jniPage_ = reinterpret_cast<uint64_t>(page);
  invokeTable_ = jniPage_ + kInvokeTableOffset;
  env_ = jniPage_ + kEnvObjectOffset;
  vm_ = jniPage_ + kVmObjectOffset;
  // The first word of each object is a pointer, as JNI expects of JNIEnv and JavaVM: the env
  // points at the start of the page and the VM at the invoke table.
  guest::Store<uint64_t>(env_, jniPage_);
  guest::Store<uint64_t>(vm_, invokeTable_);
  InitTables();
  InitBuiltinClasses();
}

FakeJvm::~FakeJvm() {
  // Native states that release references as they go find an empty table.
  auto objects = std::move(objects_);
  objects_.clear();
  objects.clear();
  platform::FreePageBlock(reinterpret_cast<void*>(jniPage_));
  jniPage_ = 0;
  // Only the destroying thread's slot can be reached here. It is reset so that a later VM built at
  // the same address is not taken for this one.
  if (threadSlot.owner == this) threadSlot = ThreadSlot{};
}

JniThreadState& FakeJvm::ThreadState() {
  // A thread's state is reset whenever it first asks on behalf of a different VM, which drops that
  // thread's frames for the earlier VM.
  if (threadSlot.owner != this) {
    threadSlot.owner = this;
    threadSlot.state = JniThreadState{};
  }
  return threadSlot.state;
}

uint64_t FakeJvm::AddObjectLocked(std::shared_ptr<JniObject> object) {
  // Handles come from a counter that only increases, so a released handle never names a newer
  // object.
  uint64_t handle = nextObjectHandle_++;
  object->handle = handle;
  objects_[handle] = std::move(object);
  return handle;
}

uint64_t FakeJvm::AddObject(std::shared_ptr<JniObject> object) {
  // Fetched before locking, since ThreadState touches only thread-local data.
  JniThreadState& ts = ThreadState();
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t handle = AddObjectLocked(std::move(object));
  // With no frame pushed, the object is held only by the map.
  if (!ts.localFrames.empty()) ts.localFrames.back().push_back(handle);
  return handle;
}

size_t FakeJvm::ObjectCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return objects_.size();
}

std::shared_ptr<JniObject> FakeJvm::GetObject(uint64_t handle) {
  // Handle 0 is null and returns without taking the lock.
  if (handle == 0) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(handle);
  // The returned shared_ptr keeps the object alive even if another thread later erases it from the
  // map.
  return it == objects_.end() ? nullptr : it->second;
}

// Under the lock: the reference releases of other threads read the flag.
void FakeJvm::PinObject(uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(handle);
  if (it != objects_.end()) it->second->pinned = true;
}

uint64_t FakeJvm::NewObjectOfClass(const std::string& className, std::any state) {
  auto object = std::make_shared<JniObject>();
  object->kind = JniObjectKind::Object;
  object->className = NormalizeClassName(className);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = classes_.find(object->className);
    if (it != classes_.end()) {
      // An unknown class gives an object with no fields and the state exactly as passed.
      object->fields = it->second.fieldDefaults;
      // The factory runs only when the caller passed no state, and it runs while mutex_ is held,
      // so it must not call FakeJvm methods that lock.
      if (!state.has_value() && it->second.stateFactory) state = it->second.stateFactory();
    }
  }
  object->state = std::move(state);
  return AddObject(std::move(object));
}

uint64_t FakeJvm::NewStringUtf8(const std::string& text) {
  auto object = std::make_shared<JniObject>();
  object->kind = JniObjectKind::String;
  object->className = "java/lang/String";
  object->utf8 = text;
  // Both encodings are kept: length reads utf16 and GetStringUtf8 reads utf8.
  object->utf16 = Utf8ToJavaChars(text);
  return AddObject(std::move(object));
}

std::string FakeJvm::GetStringUtf8(uint64_t handle) {
  auto object = GetObject(handle);
  if (!object || object->kind != JniObjectKind::String) return {};
  return object->utf8;
}

void FakeJvm::ThrowOutOfMemory(uint64_t bytes) {
  ThrowNewException(
      "java/lang/OutOfMemoryError",
      bytes == 0 ? std::string("Out of memory") : "Failed to allocate a " + std::to_string(bytes) + " byte allocation");
}

uint64_t FakeJvm::NewByteArray(const void* source, uint64_t length) {
  // The cap is checked before resizing, so the vector never attempts an allocation that large.
  if (length > kMaxAllocationBytes) {
    ThrowOutOfMemory(length);
    return 0;
  }
  auto object = std::make_shared<JniObject>();
  object->kind = JniObjectKind::ByteArray;
  object->className = "[B";
  try {
    object->bytes.resize(length);
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory(length);
    return 0;
  }
  // A null source leaves the array zero-filled.
  if (source != nullptr && length != 0) std::memcpy(object->bytes.data(), source, length);
  return AddObject(std::move(object));
}

uint64_t FakeJvm::NewPrimitiveArray(JniObjectKind kind, uint64_t length) {
  static constexpr const char* kClassNames[] = {"[Z", "[B", "[C", "[S", "[I", "[J", "[F", "[D"};
  uint64_t elementSize = static_cast<uint64_t>(JniArrayElementSize(kind));
  uint64_t bytes = length * elementSize;
  // The elementSize test comes first, so the division never divides by zero. Dividing also avoids
  // overflow: an int array of 2^62 elements wraps length * 4 to 0, but length > cap / 4 still
  // rejects it.
  if (elementSize == 0 || length > kMaxAllocationBytes / elementSize) {
    ThrowOutOfMemory(bytes);
    return 0;
  }
  auto object = std::make_shared<JniObject>();
  object->kind = kind;
  // kClassNames is indexed by distance from BooleanArray, so the array kinds must stay in Z, B, C,
  // S, I, J, F, D order.
  object->className = kClassNames[static_cast<int>(kind) - static_cast<int>(JniObjectKind::BooleanArray)];
  try {
    object->bytes.resize(bytes);
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory(bytes);
    return 0;
  }
  return AddObject(std::move(object));
}

uint64_t FakeJvm::NewObjectArray(uint64_t count, const std::string& elementClass, uint64_t initial) {
  // Each element is a 64-bit handle, so the cap applies to count times eight.
  if (count > kMaxAllocationBytes / sizeof(uint64_t)) {
    ThrowOutOfMemory(count * sizeof(uint64_t));
    return 0;
  }
  auto object = std::make_shared<JniObject>();
  object->kind = JniObjectKind::ObjectArray;
  object->className = "[L" + elementClass + ";";
  object->elementClass = elementClass;
  try {
    // Every element starts as initial, so 0 gives an array of nulls.
    object->elements.assign(count, initial);
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory(count * sizeof(uint64_t));
    return 0;
  }
  return AddObject(std::move(object));
}

uint64_t FakeJvm::NewDirectByteBuffer(uint64_t address, uint64_t length) {
  auto object = std::make_shared<JniObject>();
  object->kind = JniObjectKind::DirectBuffer;
  object->className = "java/nio/DirectByteBuffer";
  // Wraps existing memory at address without copying; bytes stays empty and capacity is the given
  // length.
  object->directAddress = address;
  object->capacity = static_cast<int64_t>(length);
  return AddObject(std::move(object));
}

uint64_t FakeJvm::NewDirectByteBufferFromBytes(std::vector<uint8_t> bytes) {
  auto object = std::make_shared<JniObject>();
  object->kind = JniObjectKind::DirectBuffer;
  object->className = "java/nio/DirectByteBuffer";
  // Capacity is read before the move, because the move leaves bytes empty.
  object->capacity = static_cast<int64_t>(bytes.size());
  object->bytes = std::move(bytes);
  return AddObject(std::move(object));
}
