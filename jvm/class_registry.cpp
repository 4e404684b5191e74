/*
 * Keeps FakeJvm's class table. Names are normalised, each class gets a pinned class object whose
 * handle is recorded by name, and the superclass chain answers assignability. Public methods take
 * the VM mutex and then call the Locked helpers, which expect the mutex to be held already.
 */
#include "jvm/class_registry.h"

#include <algorithm>

#include "jvm/fake_jvm.h"
#include "platform/fatal.h"

std::string NormalizeClassName(const char* name) {
  if (name == nullptr) return {};
  std::string out(name);
  std::replace(out.begin(), out.end(), '.', '/');
  // "Ljava.lang.String;" becomes "java/lang/String", and a null name gives an empty one. Array
  // names such as "[I" pass through unchanged.
  if (out.size() >= 2 && out.front() == 'L' && out.back() == ';') out = out.substr(1, out.size() - 2);
  return out;
}

uint64_t FakeJvm::AddClass(JavaClassInfo info) {
  // The name is normalised before the duplicate check, so "java.lang.Object" and
  // "java/lang/Object" count as one class.
  info.name = NormalizeClassName(info.name);
  std::lock_guard<std::mutex> lock(mutex_);
  if (classes_.count(info.name) != 0) {
    platform::FatalF("[QXV FATAL] Java class %s is defined twice\n", info.name.c_str());
  }
  return AddClassLocked(std::move(info));
}

uint64_t FakeJvm::FindOrAddEmptyClass(const std::string& name, bool* added) {
  std::string key = NormalizeClassName(name);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = classObjects_.find(key);
  // added reports whether this call created the class; a null pointer skips the report.
  if (added != nullptr) *added = it == classObjects_.end();
  if (it != classObjects_.end()) return it->second;
  JavaClassInfo info;
  info.name = std::move(key);
  return AddClassLocked(std::move(info));
}

uint64_t FakeJvm::AddClassLocked(JavaClassInfo info) {
  // Any class added without a parent gets Object as its superclass, so such a chain ends at
  // Object.
  if (info.superName.empty() && info.name != "java/lang/Object") info.superName = "java/lang/Object";
  std::string name = info.name;
  classes_.emplace(name, std::move(info));
  auto object = std::make_shared<JniObject>();
  object->kind = JniObjectKind::Class;
  object->className = name;
  object->pinned = true;
  // Pinned and holding one global reference, so reference releases do not free it.
  object->globalRefs = 1;
  // AddObjectLocked is used instead of AddObject, so the class object joins no local frame.
  uint64_t handle = AddObjectLocked(std::move(object));
  classObjects_[name] = handle;
  return handle;
}

uint64_t FakeJvm::FindClassObject(const std::string& name) {
  std::string key = NormalizeClassName(name);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = classObjects_.find(key);
  return it == classObjects_.end() ? 0 : it->second;
}

const JavaClassInfo* FakeJvm::FindClassInfo(const std::string& name) {
  std::string key = NormalizeClassName(name);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = classes_.find(key);
  return it == classes_.end() ? nullptr : &it->second;
}

bool FakeJvm::WalkClassChainLocked(std::string className,
                                   const std::function<bool(const std::string&, const JavaClassInfo*)>& visit) const {
  // A chain longer than the number of classes has a loop: it ends there.
  for (size_t steps = 0; !className.empty() && steps <= classes_.size(); ++steps) {
    auto it = classes_.find(className);
    // An unregistered name is still visited, with null info, and then ends the walk.
    const JavaClassInfo* info = it == classes_.end() ? nullptr : &it->second;
    if (visit(className, info)) return true;
    if (info == nullptr) return false;
    className = info->superName;
  }
  return false;
}

bool FakeJvm::IsAssignable(const std::string& from, const std::string& to) {
  // Checked before locking: every class is assignable to Object, even an unregistered one.
  if (to == "java/lang/Object") return true;
  std::lock_guard<std::mutex> lock(mutex_);
  // True when to is from itself or one of its superclasses; only superName links are followed.
  return WalkClassChainLocked(from, [&to](const std::string& name, const JavaClassInfo*) { return name == to; });
}
