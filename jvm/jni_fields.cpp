#include <string>

#include "jvm/fake_jvm.h"
#include "jvm/invocation.h"

namespace {

struct FieldType {
  const char* word;
  char letter;
};

constexpr FieldType kFieldTypes[] = {{"Object", 'L'}, {"Boolean", 'Z'}, {"Byte", 'B'},  {"Char", 'C'},  {"Short", 'S'},
                                     {"Int", 'I'},    {"Long", 'J'},    {"Float", 'F'}, {"Double", 'D'}};

// The value a setter received: S0, D0, or X3 narrowed by the field's letter so
// stale upper register bits never reach a stored boolean, byte, char, short or int.
JniVal SetterValue(CpuContext& ctx, char letter) {
  JniVal v;
  if (letter == 'F') {
    v.f = ctx.GetS(0);
    v.d = v.f;
  } else if (letter == 'D') {
    v.d = ctx.GetD(0);
    v.f = static_cast<float>(v.d);
  } else {
    v.i = NarrowByLetter(letter, ctx.GetX(3));
  }
  return v;
}

// The record behind the field id in X2; empty names for an unknown id.
JniFieldInfo FieldOf(FakeJvm& vm, CpuContext& ctx) {
  JniFieldInfo field;
  vm.LookupField(ctx.GetX(2), &field);
  return field;
}

}  // namespace

void FakeJvm::RegisterInstanceFieldFunctions() {
  RegisterJniFunction(94, "GetFieldID", IdFunction(true, false));
  for (int j = 0; j < 9; ++j) {
    const char letter = kFieldTypes[j].letter;
    std::string word = kFieldTypes[j].word;
    RegisterJniFunction(95 + j, ("Get" + word + "Field").c_str(), [this, letter](CpuContext& ctx) {
      const JniFieldInfo field = FieldOf(*this, ctx);
      SetReturnFromJniVal(*this, ctx, GetFieldValue(ctx.GetX(1), field.name), letter);
    });
    RegisterJniFunction(104 + j, ("Set" + word + "Field").c_str(), [this, letter](CpuContext& ctx) {
      const JniFieldInfo field = FieldOf(*this, ctx);
      SetFieldValue(ctx.GetX(1), field.name, SetterValue(ctx, letter));
    });
  }
}

void FakeJvm::RegisterStaticFieldFunctions() {
  RegisterJniFunction(144, "GetStaticFieldID", IdFunction(true, true));
  for (int j = 0; j < 9; ++j) {
    const char letter = kFieldTypes[j].letter;
    std::string word = kFieldTypes[j].word;
    // The class argument is not read: the field id names its class.
    RegisterJniFunction(145 + j, ("GetStatic" + word + "Field").c_str(), [this, letter](CpuContext& ctx) {
      const JniFieldInfo field = FieldOf(*this, ctx);
      SetReturnFromJniVal(*this, ctx, GetStaticFieldValue(field.className, field.name), letter);
    });
    RegisterJniFunction(154 + j, ("SetStatic" + word + "Field").c_str(), [this, letter](CpuContext& ctx) {
      const JniFieldInfo field = FieldOf(*this, ctx);
      SetStaticFieldValue(field.className, field.name, SetterValue(ctx, letter));
    });
  }
}
