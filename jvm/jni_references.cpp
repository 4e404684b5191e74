#include "guest/host_function.h"
#include "jvm/fake_jvm.h"

void FakeJvm::NewLocalRef(uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(handle);
  if (it != objects_.end()) ++it->second->localRefs;
}

void FakeJvm::NewGlobalRef(uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(handle);
  if (it != objects_.end()) ++it->second->globalRefs;
}

void FakeJvm::DropReference(uint64_t handle, int32_t JniObject::*count, bool mayRemove) {
  // Destroyed after the lock is released: a native state may release
  // references of its own as it goes.
  std::shared_ptr<JniObject> freed;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(handle);
  if (it == objects_.end() || it->second.get()->*count <= 0) return;
  JniObject& object = *it->second;
  --(object.*count);
  if (mayRemove && !object.pinned && object.localRefs == 0 && object.globalRefs == 0) {
    freed = std::move(it->second);
    objects_.erase(it);
  }
}

void FakeJvm::DeleteLocalRef(uint64_t handle) { DropReference(handle, &JniObject::localRefs, true); }

void FakeJvm::DeleteGlobalRef(uint64_t handle) { DropReference(handle, &JniObject::globalRefs, true); }

// A weak reference counts as global but its release never frees the object.
void FakeJvm::DeleteWeakGlobalRef(uint64_t handle) { DropReference(handle, &JniObject::globalRefs, false); }

uint64_t FakeJvm::PopLocalFrame(uint64_t result) {
  JniThreadState& ts = ThreadState();
  if (ts.localFrames.empty()) return result;
  std::vector<uint64_t> frame = std::move(ts.localFrames.back());
  ts.localFrames.pop_back();
  // Destroyed after the lock is released, as in DropReference.
  std::vector<std::shared_ptr<JniObject>> freed;
  std::lock_guard<std::mutex> lock(mutex_);
  for (uint64_t handle : frame) {
    if (handle == result) continue;
    auto it = objects_.find(handle);
    if (it == objects_.end()) continue;
    JniObject& object = *it->second;
    if (object.pinned || object.globalRefs != 0) continue;
    if (object.localRefs > 0) --object.localRefs;
    if (object.localRefs == 0) {
      freed.push_back(std::move(it->second));
      objects_.erase(it);
    }
  }
  if (result != 0 && !ts.localFrames.empty()) ts.localFrames.back().push_back(result);
  return result;
}

// Read under the lock: another thread may be changing the counts.
int32_t FakeJvm::ObjectRefType(uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(handle);
  if (it == objects_.end()) return 0;
  return it->second->globalRefs != 0 ? 2 : 1;
}

namespace {

// Every body's first parameter is the guest's JNIEnv, which the VM does not need.
// Bodies named like a FakeJvm member carry a Jni prefix.
int32_t PushLocalFrame(FakeJvm& vm, uint64_t) {
  vm.ThreadState().localFrames.emplace_back();
  return 0;
}

uint64_t JniPopLocalFrame(FakeJvm& vm, uint64_t, uint64_t result) { return vm.PopLocalFrame(result); }

uint64_t JniNewGlobalRef(FakeJvm& vm, uint64_t, uint64_t obj) {
  vm.NewGlobalRef(obj);
  return obj;
}

void JniDeleteGlobalRef(FakeJvm& vm, uint64_t, uint64_t obj) { vm.DeleteGlobalRef(obj); }

void JniDeleteLocalRef(FakeJvm& vm, uint64_t, uint64_t obj) { vm.DeleteLocalRef(obj); }

bool IsSameObject(uint64_t, uint64_t a, uint64_t b) { return a == b; }

uint64_t JniNewLocalRef(FakeJvm& vm, uint64_t, uint64_t obj) {
  vm.NewLocalRef(obj);
  return obj;
}

int32_t EnsureLocalCapacity(uint64_t) { return 0; }

void JniDeleteWeakGlobalRef(FakeJvm& vm, uint64_t, uint64_t obj) { vm.DeleteWeakGlobalRef(obj); }

int32_t GetObjectRefType(FakeJvm& vm, uint64_t, uint64_t obj) { return vm.ObjectRefType(obj); }

}  // namespace

void FakeJvm::RegisterReferenceFunctions() {
  RegisterJniBody(kJniPushLocalFrame, PushLocalFrame);
  RegisterJniBody(kJniPopLocalFrame, JniPopLocalFrame);
  RegisterJniBody(kJniNewGlobalRef, JniNewGlobalRef);
  RegisterJniBody(kJniDeleteGlobalRef, JniDeleteGlobalRef);
  RegisterJniBody(kJniDeleteLocalRef, JniDeleteLocalRef);
  RegisterJniBody(kJniIsSameObject, IsSameObject);
  RegisterJniBody(kJniNewLocalRef, JniNewLocalRef);
  RegisterJniBody(kJniEnsureLocalCapacity, EnsureLocalCapacity);
  // Weak references are kept strong: the game only drops them.
  RegisterJniBody(kJniNewWeakGlobalRef, JniNewGlobalRef);
  RegisterJniBody(kJniDeleteWeakGlobalRef, JniDeleteWeakGlobalRef);
  RegisterJniBody(kJniGetObjectRefType, GetObjectRefType);
}
