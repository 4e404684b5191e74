#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "guest/host_function.h"
#include "jvm/fake_jvm.h"
#include "jvm/invocation.h"

namespace {

// The call families' return letters in slot order, from Object to Void.
constexpr char kCallLetters[] = {'L', 'Z', 'B', 'C', 'S', 'I', 'J', 'F', 'D', 'V'};

// GetMethodID and GetStaticMethodID; the caller's return address names it in log lines.
template <bool kStatic>
uint64_t GetMethodId(FakeJvm& vm, uint64_t, uint64_t cls, const char* name, const char* sig, CpuContext& ctx) {
  return vm.ResolveMethodId(cls, name, sig, kStatic, ctx.GetLr());
}

// Call<Type>Method, CallNonvirtual<Type>Method and CallStatic<Type>Method
// (family J) in one argument form: the receiver or class in X1, the method id
// after it (after the class too for nonvirtual calls), then the arguments.
template <size_t J, bool kNonvirtual, JniArgForm kForm>
void CallMethod(FakeJvm& vm, CpuContext& ctx) {
  constexpr int kIdRegister = kNonvirtual ? 3 : 2;
  // One lookup per call, and neither the parameter letters nor the body copied.
  const JniMethodInfo* method = vm.FindMethodInfo(ctx.GetX(kIdRegister));
  const std::vector<char> noParams;
  const std::vector<JniVal> args =
      ArgsOfForm<kForm>(vm, ctx, method ? method->paramTypes : noParams, kIdRegister + 1);
  JniVal result;
  if (method && method->body) result = method->body(vm, ctx.GetX(1), args);
  SetReturnFromJniVal(vm, ctx, result, kCallLetters[J]);
}

// Family by family, in slot order: the virtual, nonvirtual and static calls,
// each with arguments in registers, in a va_list and in a jvalue array.
template <size_t... J>
void RegisterCallRows(FakeJvm& vm, std::index_sequence<J...>) {
  ((vm.RegisterJniBody(JniSlot(kJniCallObjectMethod + 3 * J), CallMethod<J, false, JniArgForm::kRegisters>),
    vm.RegisterJniBody(JniSlot(kJniCallObjectMethodV + 3 * J), CallMethod<J, false, JniArgForm::kVaList>),
    vm.RegisterJniBody(JniSlot(kJniCallObjectMethodA + 3 * J), CallMethod<J, false, JniArgForm::kJvalues>),
    vm.RegisterJniBody(JniSlot(kJniCallNonvirtualObjectMethod + 3 * J), CallMethod<J, true, JniArgForm::kRegisters>),
    vm.RegisterJniBody(JniSlot(kJniCallNonvirtualObjectMethodV + 3 * J), CallMethod<J, true, JniArgForm::kVaList>),
    vm.RegisterJniBody(JniSlot(kJniCallNonvirtualObjectMethodA + 3 * J), CallMethod<J, true, JniArgForm::kJvalues>),
    vm.RegisterJniBody(JniSlot(kJniCallStaticObjectMethod + 3 * J), CallMethod<J, false, JniArgForm::kRegisters>),
    vm.RegisterJniBody(JniSlot(kJniCallStaticObjectMethodV + 3 * J), CallMethod<J, false, JniArgForm::kVaList>),
    vm.RegisterJniBody(JniSlot(kJniCallStaticObjectMethodA + 3 * J), CallMethod<J, false, JniArgForm::kJvalues>)),
   ...);
}

}  // namespace

void FakeJvm::RegisterMethodCallFunctions() {
  RegisterJniBody(kJniGetMethodID, GetMethodId<false>);
  RegisterCallRows(*this, std::make_index_sequence<std::size(kCallLetters)>());
}

void FakeJvm::RegisterStaticMethodIdFunction() { RegisterJniBody(kJniGetStaticMethodID, GetMethodId<true>); }
