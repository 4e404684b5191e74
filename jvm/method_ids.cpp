/*
 * Interns JNI method and field ids and stores field values. Each (static or instance, class, name,
 * signature) gets a prefixed key, so resolving it again returns the same id. A method id also
 * carries the body found by walking the class chain, or a stub when none is registered. The lookup
 * functions read these records back by id. Field values live in each object's `fields` map and in
 * each class's `staticFields`. Every map access holds `mutex_`.
 */
#include "jvm/method_ids.h"

#include <cstdio>

#include "jvm/fake_jvm.h"
#include "jvm/invocation.h"
#include "platform/verbose.h"

namespace {

// Lets `<init>` on a class with no registered constructor succeed with a zero result and no
// effect.
JniVal DefaultConstructorStub(FakeJvm&, uint64_t, const std::vector<JniVal>&) { return JniVal{}; }

// The text is captured once; each call logs it when verbose and returns a zero value, which the
// guest sees as 0 or null.
JavaMethod MissingMethodStub(std::string text) {
  return [text = std::move(text)](FakeJvm&, uint64_t, const std::vector<JniVal>&) {
    if (IsVerboseLogging()) std::fprintf(stderr, "[JNI STUB CALL] %s -> returning 0/null\n", text.c_str());
    return JniVal{};
  };
}

// The prefix keeps the four id spaces apart: for example, "I:" + "java/io/File" + "getPath" +
// "()Ljava/lang/String;" gives "I:java/io/File:getPath:()Ljava/lang/String;".
std::string IdKey(const char* prefix, const std::string& className, const std::string& name,
                  const std::string& signature) {
  return std::string(prefix) + className + ":" + name + ":" + signature;
}

}  // namespace

// Returns 0 for an unknown class handle or a null name or signature.
uint64_t FakeJvm::ResolveMethodId(uint64_t classHandle, const char* name, const char* signature, bool isStatic,
                                  uint64_t caller) {
  auto classObject = GetObject(classHandle);
  if (!classObject || name == nullptr || signature == nullptr) return 0;
  const std::string className = classObject->className;
  const std::string methodName = name;
  const std::string sig = signature;
  const std::string key = IdKey(isStatic ? "S:" : "I:", className, methodName, sig);
  const std::string exactKey = methodName + ":" + sig;

  // The cache check and the insert happen under one lock hold, so two threads resolving the same
  // key get the same id.
  std::lock_guard<std::mutex> lock(mutex_);
  auto cached = methodKeys_.find(key);
  if (cached != methodKeys_.end()) return cached->second;

  JavaMethod body;
  WalkClassChainLocked(className, [&](const std::string&, const JavaClassInfo* info) {
    if (info == nullptr) return false;
    const auto& methods = isStatic ? info->staticMethods : info->instanceMethods;
    auto hit = methods.find(exactKey);
    // An exact "name:signature" entry wins; otherwise a body registered under the bare name serves
    // every overload. The walk stops at the first class in the chain that answers true.
    if (hit == methods.end()) hit = methods.find(methodName);
    if (hit == methods.end()) return false;
    body = hit->second;
    return true;
  });
  // An id is issued even with no body, so later calls through it return zero instead of the lookup
  // failing.
  if (!body) {
    if (methodName == "<init>") {
      body = DefaultConstructorStub;
    } else {
      body = MissingMethodStub(className + "." + methodName + sig);
      if (IsVerboseLogging()) {
        std::fprintf(stderr, "[JNI WARN] Missing %s method: %s.%s %s (caller=0x%llx)\n",
                     isStatic ? "static" : "instance", className.c_str(), methodName.c_str(), sig.c_str(),
                     static_cast<unsigned long long>(caller));
      }
    }
  }
  // The signature's parameter types are parsed once here and kept with the id.
  JniMethodInfo info{className, methodName, sig, isStatic, JniParamTypes(sig), std::move(body)};
  uint64_t id = nextMethodId_++;
  methodInfos_.emplace(id, std::move(info));
  methodKeys_.emplace(key, id);
  return id;
}

// The id is issued whether or not the field is declared; `found` only decides the log line.
// Instance fields are checked in `fieldDefaults`, static ones in `staticFields`.
uint64_t FakeJvm::ResolveFieldId(uint64_t classHandle, const char* name, const char* signature, bool isStatic,
                                 uint64_t caller) {
  auto classObject = GetObject(classHandle);
  if (!classObject || name == nullptr || signature == nullptr) return 0;
  const std::string className = classObject->className;
  const std::string fieldName = name;
  const std::string sig = signature;
  const std::string key = IdKey(isStatic ? "SF:" : "IF:", className, fieldName, sig);

  std::lock_guard<std::mutex> lock(mutex_);
  auto cached = fieldKeys_.find(key);
  if (cached != fieldKeys_.end()) return cached->second;

  bool found = WalkClassChainLocked(className, [&](const std::string&, const JavaClassInfo* info) {
    return info != nullptr && (isStatic ? info->staticFields : info->fieldDefaults).count(fieldName) != 0;
  });
  if (!found && IsVerboseLogging()) {
    std::fprintf(stderr, "[JNI INFO] Dynamic %s field lookup: %s.%s (%s) caller=0x%llx\n",
                 isStatic ? "static" : "instance", className.c_str(), fieldName.c_str(), sig.c_str(),
                 static_cast<unsigned long long>(caller));
  }
  uint64_t id = nextFieldId_++;
  fieldInfos_.emplace(id, JniFieldInfo{className, fieldName, sig, isStatic});
  fieldKeys_.emplace(key, id);
  return id;
}

bool FakeJvm::HasFieldId(const std::string& className, const std::string& name, const std::string& signature,
                         bool isStatic) {
  // Reports only ids already resolved, not declared fields. The class name is normalized first, so
  // it must match the form used at resolve time.
  std::string key = IdKey(isStatic ? "SF:" : "IF:", NormalizeClassName(className), name, signature);
  std::lock_guard<std::mutex> lock(mutex_);
  return fieldKeys_.count(key) != 0;
}

// Copies the whole record, body included, while the lock is held.
bool FakeJvm::LookupMethod(uint64_t methodId, JniMethodInfo* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = methodInfos_.find(methodId);
  if (it == methodInfos_.end()) return false;
  *out = it->second;
  return true;
}

bool FakeJvm::LookupField(uint64_t fieldId, JniFieldInfo* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = fieldInfos_.find(fieldId);
  if (it == fieldInfos_.end()) return false;
  *out = it->second;
  return true;
}

// Returns a pointer into `methodInfos_` rather than a copy; the lock is released on return.
const JniMethodInfo* FakeJvm::FindMethodInfo(uint64_t methodId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = methodInfos_.find(methodId);
  return it == methodInfos_.end() ? nullptr : &it->second;
}

std::vector<char> FakeJvm::MethodParamTypes(uint64_t methodId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = methodInfos_.find(methodId);
  // An unknown id yields an empty list.
  return it == methodInfos_.end() ? std::vector<char>{} : it->second.paramTypes;
}

// Field maps are read and written under the VM lock, so two guest threads on
// one object never corrupt its map.
JniVal FakeJvm::GetFieldValue(uint64_t handle, const std::string& name) {
  // A zero handle, an unknown handle or an absent field all read as a zero value.
  if (handle == 0) return JniVal{};
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(handle);
  if (it == objects_.end()) return JniVal{};
  auto field = it->second->fields.find(name);
  return field == it->second->fields.end() ? JniVal{} : field->second;
}

void FakeJvm::SetFieldValue(uint64_t handle, const std::string& name, const JniVal& value) {
  if (handle == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(handle);
  // operator[] creates the field when absent; an unknown handle is ignored.
  if (it != objects_.end()) it->second->fields[name] = value;
}

JniVal FakeJvm::GetStaticFieldValue(const std::string& className, const std::string& name) {
  JniVal value;
  std::lock_guard<std::mutex> lock(mutex_);
  // Walks the class chain, so an inherited static is read from the first class that holds it; a
  // zero value comes back if none does.
  WalkClassChainLocked(NormalizeClassName(className), [&](const std::string&, const JavaClassInfo* info) {
    if (info == nullptr) return false;
    auto field = info->staticFields.find(name);
    if (field == info->staticFields.end()) return false;
    value = field->second;
    return true;
  });
  return value;
}

void FakeJvm::SetStaticFieldValue(const std::string& className, const std::string& name, const JniVal& value) {
  std::string key = NormalizeClassName(className);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = classes_.find(key);
  // Writes only to the named class's own entry, never up the chain, so after this a subclass reads
  // its own value first. An unknown class is ignored.
  if (it != classes_.end()) it->second.staticFields[name] = value;
}
