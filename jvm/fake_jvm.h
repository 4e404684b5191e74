#pragma once
// The Java VM the game's native code sees through JNI: the guest-visible JNI
// page with the JNIEnv and JavaVM objects, and the object, class, method-id
// and field-id tables behind the handles the guest holds.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "guest/guest_cpu.h"
#include "guest/host_function.h"
#include "jvm/class_registry.h"
#include "jvm/jni_slots.h"
#include "jvm/jni_values.h"
#include "jvm/method_ids.h"

class FakeJvm {
 public:
  static constexpr uint64_t kFirstObjectHandle = 0x10000001;
  static constexpr uint64_t kFirstMethodId = 0x20000001;
  static constexpr uint64_t kFirstFieldId = 0x30000001;
  static constexpr uint64_t kPageSize = 4096;
  static constexpr uint64_t kInvokeTableOffset = 0x800;
  static constexpr uint64_t kEnvObjectOffset = 0x8C0;
  static constexpr uint64_t kVmObjectOffset = 0x8D0;
  // Largest single Java payload we serve; larger requests get OutOfMemoryError.
  static constexpr uint64_t kMaxAllocationBytes = uint64_t{1} << 30;

  explicit FakeJvm(GuestCpu* cpu);
  explicit FakeJvm(GuestCpu& cpu) : FakeJvm(&cpu) {}
  ~FakeJvm();
  FakeJvm(const FakeJvm&) = delete;
  FakeJvm& operator=(const FakeJvm&) = delete;

  // Guest-visible values.
  uint64_t JniPage() const { return jniPage_; }
  uint64_t InvokeTable() const { return invokeTable_; }
  // The JNIEnv every thread gets (the address of the word that points at the
  // function table) and the JavaVM likewise.
  uint64_t Env() const { return env_; }
  uint64_t Vm() const { return vm_; }
  GuestCpu* Cpu() const { return cpu_; }

  // Objects.
  uint64_t AddObject(std::shared_ptr<JniObject> object);
  std::shared_ptr<JniObject> GetObject(uint64_t handle);
  // How many objects are alive; for leak checks and benchmarks.
  size_t ObjectCount();
  void PinObject(uint64_t handle);
  uint64_t NewObjectOfClass(const std::string& className, std::any state);
  uint64_t NewStringUtf8(const std::string& text);
  std::string GetStringUtf8(uint64_t handle);
  // A String's UTF-16 units with a terminating 0 after them (an empty String
  // included); null for an unknown handle.
  const uint16_t* StringChars(uint64_t handle);
  // The allocating constructors answer 0 with a pending OutOfMemoryError when
  // the payload cannot be served.
  uint64_t NewByteArray(const void* source, uint64_t length);
  uint64_t NewPrimitiveArray(JniObjectKind kind, uint64_t length);
  uint64_t NewObjectArray(uint64_t count, const std::string& elementClass, uint64_t initial);
  uint64_t NewDirectByteBuffer(uint64_t address, uint64_t length);
  uint64_t NewDirectByteBufferFromBytes(std::vector<uint8_t> bytes);
  // A primitive array's payload address; an empty array gets storage of its
  // own. Null for an unknown handle.
  uint8_t* ArrayElements(uint64_t handle);
  // The payload address, or null when the array has no storage.
  uint8_t* ArrayCritical(uint64_t handle);

  // Classes. A class is defined once: a second definition of a name stops
  // the program at start-up.
  uint64_t AddClass(JavaClassInfo info);
  // The class object of `name`; a name without a class gets an empty one
  // first (super class java/lang/Object), in one step, so callers racing for
  // the same unknown name get the same class. `added` tells whether this call
  // made it.
  uint64_t FindOrAddEmptyClass(const std::string& name, bool* added = nullptr);
  uint64_t FindClassObject(const std::string& name);
  const JavaClassInfo* FindClassInfo(const std::string& name);
  // Whether an object of class `from` may be assigned to class `to`.
  bool IsAssignable(const std::string& from, const std::string& to);

  // Method and field ids; `caller` is the guest return address for log lines.
  uint64_t ResolveMethodId(uint64_t classHandle, const char* name, const char* signature, bool isStatic,
                           uint64_t caller);
  uint64_t ResolveFieldId(uint64_t classHandle, const char* name, const char* signature, bool isStatic,
                          uint64_t caller);
  bool HasFieldId(const std::string& className, const std::string& name, const std::string& signature, bool isStatic);
  // Copies of the records behind ids; false for unknown ids.
  bool LookupMethod(uint64_t methodId, JniMethodInfo* out);
  bool LookupField(uint64_t fieldId, JniFieldInfo* out);
  std::vector<char> MethodParamTypes(uint64_t methodId);
  // The record behind a method id, or null. Records are never changed or
  // removed once made, so it stays valid, unlocked, as long as the VM.
  const JniMethodInfo* FindMethodInfo(uint64_t methodId);
  JniVal GetFieldValue(uint64_t handle, const std::string& name);
  void SetFieldValue(uint64_t handle, const std::string& name, const JniVal& value);
  JniVal GetStaticFieldValue(const std::string& className, const std::string& name);
  void SetStaticFieldValue(const std::string& className, const std::string& name, const JniVal& value);

  // Invocation and exceptions.
  void InvokeMethodId(CpuContext& ctx, uint64_t receiver, uint64_t methodId, const std::vector<JniVal>& args,
                      char returnLetter);
  void ThrowNewException(const std::string& className, const std::string& message);
  // A pending OutOfMemoryError for a request of `bytes` (0 when unknown).
  void ThrowOutOfMemory(uint64_t bytes);
  // The calling host thread's pending exception and local frames.
  JniThreadState& ThreadState();

  // Reference counts, as the JNI reference functions change them.
  void NewLocalRef(uint64_t handle);
  void NewGlobalRef(uint64_t handle);
  void DeleteLocalRef(uint64_t handle);
  void DeleteGlobalRef(uint64_t handle);
  void DeleteWeakGlobalRef(uint64_t handle);
  // Releases the calling thread's top local frame except `result`.
  uint64_t PopLocalFrame(uint64_t result);
  // 0 unknown, 1 local, 2 global.
  int32_t ObjectRefType(uint64_t handle);

  // JNI function table.
  void InitTables();
  // Fills one slot of the JNIEnv or JavaVM table; its row is named after the slot.
  void RegisterJniFunction(JniSlot slot, HostFunction function);
  // A typed body (guest/host_function.h) whose FakeJvm& parameter receives this VM.
  template <typename F>
  void RegisterJniBody(JniSlot slot, F body) {
    RegisterJniFunction(slot, MakeHostFunction(std::move(body), *this));
  }
  void RegisterInvokeFunction(JniInvokeSlot slot, HostFunction function);
  void InitBuiltinClasses();

 private:
  uint64_t AddObjectLocked(std::shared_ptr<JniObject> object);
  // Enters a new class (normalised name) and makes its class object.
  uint64_t AddClassLocked(JavaClassInfo info);
  // Lowers one reference count when above 0; frees an unpinned object left
  // without references when `mayRemove`.
  void DropReference(uint64_t handle, int32_t JniObject::*count, bool mayRemove);
  // Visits `className` and then its super classes, nearest first, until
  // `visit` answers true (then true) or the chain ends: after a class that is
  // not registered, visited with a null record. Callers hold mutex_.
  bool WalkClassChainLocked(std::string className,
                            const std::function<bool(const std::string&, const JavaClassInfo*)>& visit) const;
  // Groups of JNI functions, registered by InitTables in table order.
  void RegisterInvokeFunctions();
  void RegisterClassFunctions();
  void RegisterExceptionFunctions();
  void RegisterReferenceFunctions();
  void RegisterObjectFunctions();
  void RegisterMethodCallFunctions();
  void RegisterInstanceFieldFunctions();
  void RegisterStaticMethodIdFunction();
  void RegisterStaticFieldFunctions();
  void RegisterStringFunctions();
  void RegisterArrayFunctions();
  template <size_t... J>
  void RegisterPrimitiveArrayFamilies(std::index_sequence<J...>);
  void RegisterVmServiceFunctions();
  void RegisterDirectBufferFunctions();

  GuestCpu* cpu_;
  uint64_t jniPage_ = 0;
  uint64_t invokeTable_ = 0;
  uint64_t env_ = 0;
  uint64_t vm_ = 0;
  std::mutex mutex_;
  uint64_t nextObjectHandle_ = kFirstObjectHandle;
  uint64_t nextMethodId_ = kFirstMethodId;
  uint64_t nextFieldId_ = kFirstFieldId;
  std::unordered_map<uint64_t, std::shared_ptr<JniObject>> objects_;
  std::unordered_map<std::string, JavaClassInfo> classes_;
  std::unordered_map<std::string, uint64_t> classObjects_;
  std::unordered_map<uint64_t, JniMethodInfo> methodInfos_;
  std::unordered_map<std::string, uint64_t> methodKeys_;
  std::unordered_map<uint64_t, JniFieldInfo> fieldInfos_;
  std::unordered_map<std::string, uint64_t> fieldKeys_;
};
