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
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(handle);
  if (it == objects_.end() || it->second.get()->*count <= 0) return;
  JniObject& object = *it->second;
  --(object.*count);
  if (mayRemove && !object.pinned && object.localRefs == 0 && object.globalRefs == 0) objects_.erase(it);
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
  std::lock_guard<std::mutex> lock(mutex_);
  for (uint64_t handle : frame) {
    if (handle == result) continue;
    auto it = objects_.find(handle);
    if (it == objects_.end()) continue;
    JniObject& object = *it->second;
    if (object.pinned || object.globalRefs != 0) continue;
    if (object.localRefs > 0) --object.localRefs;
    if (object.localRefs == 0) objects_.erase(it);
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

void FakeJvm::RegisterReferenceFunctions() {
  RegisterJniFunction(kJniPushLocalFrame, MakeHostFunction([this](uint64_t) -> int32_t {
                        ThreadState().localFrames.emplace_back();
                        return 0;
                      }));
  RegisterJniFunction(kJniPopLocalFrame, MakeHostFunction([this](uint64_t, uint64_t result) -> uint64_t {
                        return PopLocalFrame(result);
                      }));
  RegisterJniFunction(kJniNewGlobalRef, MakeHostFunction([this](uint64_t, uint64_t obj) -> uint64_t {
                        NewGlobalRef(obj);
                        return obj;
                      }));
  RegisterJniFunction(kJniDeleteGlobalRef,
                      MakeHostFunction([this](uint64_t, uint64_t obj) { DeleteGlobalRef(obj); }));
  RegisterJniFunction(kJniDeleteLocalRef, MakeHostFunction([this](uint64_t, uint64_t obj) { DeleteLocalRef(obj); }));
  RegisterJniFunction(kJniIsSameObject,
                      MakeHostFunction([](uint64_t, uint64_t a, uint64_t b) -> bool { return a == b; }));
  RegisterJniFunction(kJniNewLocalRef, MakeHostFunction([this](uint64_t, uint64_t obj) -> uint64_t {
                        NewLocalRef(obj);
                        return obj;
                      }));
  RegisterJniFunction(kJniEnsureLocalCapacity, MakeHostFunction([](uint64_t) -> int32_t { return 0; }));
  RegisterJniFunction(kJniNewWeakGlobalRef, MakeHostFunction([this](uint64_t, uint64_t obj) -> uint64_t {
                        NewGlobalRef(obj);
                        return obj;
                      }));
  RegisterJniFunction(kJniDeleteWeakGlobalRef,
                      MakeHostFunction([this](uint64_t, uint64_t obj) { DeleteWeakGlobalRef(obj); }));
  RegisterJniFunction(kJniGetObjectRefType,
                      MakeHostFunction([this](uint64_t, uint64_t obj) -> int32_t { return ObjectRefType(obj); }));
}
