#include <string>

#include "jvm/fake_jvm.h"
#include "jvm/invocation.h"

namespace {

struct CallType {
  const char* word;
  char letter;
};

constexpr CallType kCallTypes[] = {{"Object", 'L'}, {"Boolean", 'Z'}, {"Byte", 'B'},  {"Char", 'C'},   {"Short", 'S'},
                                   {"Int", 'I'},    {"Long", 'J'},    {"Float", 'F'}, {"Double", 'D'}, {"Void", 'V'}};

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

void FakeJvm::RegisterCallMethodFamily(unsigned slot, const std::string& name, char returnLetter, bool nonvirtual) {
  static constexpr const char* kSuffixes[] = {"", "V", "A"};
  for (int form = kRegisters; form <= kJvalues; ++form) {
    std::string fullName = name + kSuffixes[form];
    RegisterJniFunction(
        static_cast<int>(slot) + form, fullName.c_str(),
        [this, returnLetter, nonvirtual, form](CpuContext& ctx) { CallMethod(ctx, returnLetter, nonvirtual, form); });
  }
}

void FakeJvm::RegisterMethodCallFunctions() {
  RegisterJniFunction(33, "GetMethodID", IdFunction(false, false));
  for (unsigned j = 0; j < 10; ++j) {
    const CallType& t = kCallTypes[j];
    RegisterCallMethodFamily(34 + 3 * j, std::string("Call") + t.word + "Method", t.letter, false);
    RegisterCallMethodFamily(64 + 3 * j, std::string("CallNonvirtual") + t.word + "Method", t.letter, true);
    RegisterCallMethodFamily(114 + 3 * j, std::string("CallStatic") + t.word + "Method", t.letter, false);
  }
}

void FakeJvm::RegisterStaticMethodIdFunction() {
  RegisterJniFunction(113, "GetStaticMethodID", IdFunction(false, true));
}
