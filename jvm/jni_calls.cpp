#include <string>

#include "jvm/fake_jvm.h"
#include "jvm/invocation.h"

namespace {

// The call families' return letters in slot order, from Object to Void.
constexpr char kCallLetters[] = {'L', 'Z', 'B', 'C', 'S', 'I', 'J', 'F', 'D', 'V'};

enum ArgForm { kRegisters = 0, kVaList = 1, kJvalues = 2 };

}  // namespace

void FakeJvm::CallMethod(CpuContext& ctx, char returnLetter, bool nonvirtual, int form) {
  uint64_t receiver = ctx.GetX(1);
  int idRegister = nonvirtual ? 3 : 2;
  // One lookup per call, and neither the parameter letters nor the body copied.
  const JniMethodInfo* method = FindMethodInfo(ctx.GetX(idRegister));
  const std::vector<char> noParams;
  const std::vector<char>& types = method ? method->paramTypes : noParams;
  int first = idRegister + 1;
  std::vector<JniVal> args;
  if (form == kRegisters) {
    args = ArgsFromRegisters(*this, ctx, types, first);
  } else if (form == kVaList) {
    args = ArgsFromVaList(*this, ctx, types, ctx.GetX(first));
  } else {
    args = ArgsFromJvalues(*this, types, ctx.GetX(first));
  }
  JniVal result;
  if (method && method->body) result = method->body(*this, receiver, args);
  SetReturnFromJniVal(*this, ctx, result, returnLetter);
}

void FakeJvm::RegisterCallMethodFamily(JniSlot first, char returnLetter, bool nonvirtual) {
  // Each family is three slots: arguments in registers, in a va_list, in a jvalue array.
  for (int form = kRegisters; form <= kJvalues; ++form) {
    RegisterJniFunction(JniSlot(first + form), [this, returnLetter, nonvirtual, form](CpuContext& ctx) {
      CallMethod(ctx, returnLetter, nonvirtual, form);
    });
  }
}

void FakeJvm::RegisterMethodCallFunctions() {
  RegisterJniFunction(kJniGetMethodID, IdFunction(false, false));
  for (int j = 0; j < 10; ++j) {
    RegisterCallMethodFamily(JniSlot(kJniCallObjectMethod + 3 * j), kCallLetters[j], false);
    RegisterCallMethodFamily(JniSlot(kJniCallNonvirtualObjectMethod + 3 * j), kCallLetters[j], true);
    RegisterCallMethodFamily(JniSlot(kJniCallStaticObjectMethod + 3 * j), kCallLetters[j], false);
  }
}

void FakeJvm::RegisterStaticMethodIdFunction() {
  RegisterJniFunction(kJniGetStaticMethodID, IdFunction(false, true));
}
