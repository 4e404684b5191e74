#include <cstdio>
#include <string>

#include "guest/host_function.h"
#include "jvm/fake_jvm.h"
#include "jvm/invocation.h"
#include "platform/verbose.h"

namespace {

bool AssignableHandles(FakeJvm& vm, uint64_t from, uint64_t to) {
  auto source = vm.GetObject(from);
  auto target = vm.GetObject(to);
  if (!source || !target) return false;
  return vm.IsAssignable(source->className, target->className);
}

}  // namespace

void FakeJvm::RegisterClassFunctions() {
  RegisterJniFunction(kJniDefineClass, [](CpuContext& ctx) { ctx.SetX(0, 0); });
  RegisterJniFunction(kJniFindClass, MakeHostFunction([this](uint64_t, const char* name, CpuContext& ctx) -> uint64_t {
                        std::string normalized = NormalizeClassName(name);
                        uint64_t handle = FindClassObject(normalized);
                        if (handle != 0) return handle;
                        if (IsVerboseLogging()) {
                          std::fprintf(stderr, "[JNI WARN] FindClass('%s') NOT FOUND (caller=0x%llx)\n",
                                       normalized.c_str(), static_cast<unsigned long long>(ctx.GetLr()));
                        }
                        ThrowNewException("java/lang/NoClassDefFoundError", normalized);
                        return 0;
                      }));
  RegisterJniFunction(kJniGetSuperclass, MakeHostFunction([this](uint64_t, uint64_t cls) -> uint64_t {
                        auto object = GetObject(cls);
                        if (!object) return 0;
                        const JavaClassInfo* info = FindClassInfo(object->className);
                        if (!info || info->superName.empty()) return 0;
                        return FindClassObject(info->superName);
                      }));
  RegisterJniFunction(kJniIsAssignableFrom, MakeHostFunction([this](uint64_t, uint64_t from, uint64_t to) -> bool {
                        return AssignableHandles(*this, from, to);
                      }));
}

void FakeJvm::RegisterObjectFunctions() {
  RegisterJniFunction(kJniAllocObject, MakeHostFunction([this](uint64_t, uint64_t cls) -> uint64_t {
                        auto classObject = GetObject(cls);
                        return classObject ? NewObjectOfClass(classObject->className, std::any{}) : 0;
                      }));
  for (int form = 0; form < 3; ++form) {
    RegisterJniFunction(JniSlot(kJniNewObject + form), [this, form](CpuContext& ctx) {
      auto classObject = GetObject(ctx.GetX(1));
      if (!classObject) {
        ctx.SetX(0, 0);
        return;
      }
      uint64_t object = NewObjectOfClass(classObject->className, std::any{});
      uint64_t constructor = ctx.GetX(2);
      std::vector<char> types = MethodParamTypes(constructor);
      std::vector<JniVal> args;
      if (form == 0) {
        args = ArgsFromRegisters(*this, ctx, types, 3);
      } else if (form == 1) {
        args = ArgsFromVaList(*this, ctx, types, ctx.GetX(3));
      } else {
        args = ArgsFromJvalues(*this, types, ctx.GetX(3));
      }
      InvokeMethodId(ctx, object, constructor, args, 'V');
      ctx.SetX(0, object);
    });
  }
  RegisterJniFunction(kJniGetObjectClass, MakeHostFunction([this](uint64_t, uint64_t obj) -> uint64_t {
                        auto object = GetObject(obj);
                        if (!object) return 0;
                        uint64_t handle = FindClassObject(object->className);
                        if (handle != 0) return handle;
                        JavaClassInfo info;
                        info.name = object->className;
                        return AddClass(std::move(info));
                      }));
  RegisterJniFunction(kJniIsInstanceOf, MakeHostFunction([this](uint64_t, uint64_t obj, uint64_t cls) -> bool {
                        return AssignableHandles(*this, obj, cls);
                      }));
}
