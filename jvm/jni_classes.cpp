/*
 * Implements the JNI class and object functions: class handles are resolved to class names through
 * the VM's object table, and type checks, lookup and construction are handed to FakeJvm. The two
 * Register functions at the end enter each body into its slot.
 */
#include <cstdio>
#include <string>

#include "guest/host_function.h"
#include "jvm/fake_jvm.h"
#include "jvm/invocation.h"
#include "platform/verbose.h"

namespace {

// Compares the class names of the two handles' objects. If either handle is unknown, the answer is
// false.
bool AssignableHandles(FakeJvm& vm, uint64_t from, uint64_t to) {
  auto source = vm.GetObject(from);
  auto target = vm.GetObject(to);
  if (!source || !target) return false;
  return vm.IsAssignable(source->className, target->className);
}

// Every body's first parameter is the guest's JNIEnv, which the VM does not need.
uint64_t DefineClass() { return 0; }

uint64_t FindClass(FakeJvm& vm, uint64_t, const char* name, CpuContext& ctx) {
  std::string normalized = NormalizeClassName(name);
  uint64_t handle = vm.FindClassObject(normalized);
  // When a class is missing, a pending NoClassDefFoundError carrying the normalized name is left
  // behind and null is returned, so the guest's ExceptionCheck sees it.
  if (handle != 0) return handle;
  if (IsVerboseLogging()) {
    std::fprintf(stderr, "[JNI WARN] FindClass('%s') NOT FOUND (caller=0x%llx)\n", normalized.c_str(),
                 static_cast<unsigned long long>(ctx.GetLr()));
  }
  vm.ThrowNewException("java/lang/NoClassDefFoundError", normalized);
  return 0;
}

uint64_t GetSuperclass(FakeJvm& vm, uint64_t, uint64_t cls) {
  auto object = vm.GetObject(cls);
  if (!object) return 0;
  const JavaClassInfo* info = vm.FindClassInfo(object->className);
  // A class without a record, or one with an empty superclass name, answers null.
  if (!info || info->superName.empty()) return 0;
  return vm.FindClassObject(info->superName);
}

bool IsAssignableFrom(FakeJvm& vm, uint64_t, uint64_t from, uint64_t to) { return AssignableHandles(vm, from, to); }

uint64_t AllocObject(FakeJvm& vm, uint64_t, uint64_t cls) {
  auto classObject = vm.GetObject(cls);
  // Makes an instance without running any constructor. An unknown class handle answers null.
  return classObject ? vm.NewObjectOfClass(classObject->className, std::any{}) : 0;
}

// NewObject, NewObjectV and NewObjectA: the constructor's arguments in
// registers, in a va_list, or in a jvalue array.
template <JniArgForm kForm>
void NewObject(FakeJvm& vm, CpuContext& ctx) {
  auto classObject = vm.GetObject(ctx.GetX(1));
  if (!classObject) {
    ctx.SetX(0, 0);
    return;
  }
  // The object is made first so that the constructor named by the id in X2 runs against it. Its
  // arguments start at X3 in the chosen form, and the new handle goes back in X0 after the call.
  uint64_t object = vm.NewObjectOfClass(classObject->className, std::any{});
  uint64_t constructor = ctx.GetX(2);
  std::vector<JniVal> args = ArgsOfForm<kForm>(vm, ctx, vm.MethodParamTypes(constructor), 3);
  vm.InvokeMethodId(ctx, object, constructor, args, 'V');
  ctx.SetX(0, object);
}

uint64_t GetObjectClass(FakeJvm& vm, uint64_t, uint64_t obj) {
  auto object = vm.GetObject(obj);
  // A null or unknown object answers 0.
  return object ? vm.FindOrAddEmptyClass(object->className) : 0;
}

bool IsInstanceOf(FakeJvm& vm, uint64_t, uint64_t obj, uint64_t cls) { return AssignableHandles(vm, obj, cls); }

}  // namespace

void FakeJvm::RegisterClassFunctions() {
  RegisterJniBody(kJniDefineClass, DefineClass);
  RegisterJniBody(kJniFindClass, FindClass);
  RegisterJniBody(kJniGetSuperclass, GetSuperclass);
  RegisterJniBody(kJniIsAssignableFrom, IsAssignableFrom);
}

void FakeJvm::RegisterObjectFunctions() {
  RegisterJniBody(kJniAllocObject, AllocObject);
  RegisterJniBody(kJniNewObject, NewObject<JniArgForm::kRegisters>);
  RegisterJniBody(kJniNewObjectV, NewObject<JniArgForm::kVaList>);
  RegisterJniBody(kJniNewObjectA, NewObject<JniArgForm::kJvalues>);
  RegisterJniBody(kJniGetObjectClass, GetObjectClass);
  RegisterJniBody(kJniIsInstanceOf, IsInstanceOf);
}
