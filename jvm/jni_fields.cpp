#include <string>

#include "jvm/fake_jvm.h"
#include "jvm/invocation.h"

namespace {

// The field families' type letters in slot order, from Object to Double.
constexpr char kFieldLetters[] = {'L', 'Z', 'B', 'C', 'S', 'I', 'J', 'F', 'D'};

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
  RegisterJniFunction(kJniGetFieldID, IdFunction(true, false));
  for (int j = 0; j < 9; ++j) {
    const char letter = kFieldLetters[j];
    RegisterJniFunction(JniSlot(kJniGetObjectField + j), [this, letter](CpuContext& ctx) {
      const JniFieldInfo field = FieldOf(*this, ctx);
      SetReturnFromJniVal(*this, ctx, GetFieldValue(ctx.GetX(1), field.name), letter);
    });
    RegisterJniFunction(JniSlot(kJniSetObjectField + j), [this, letter](CpuContext& ctx) {
      const JniFieldInfo field = FieldOf(*this, ctx);
      SetFieldValue(ctx.GetX(1), field.name, SetterValue(ctx, letter));
    });
  }
}

void FakeJvm::RegisterStaticFieldFunctions() {
  RegisterJniFunction(kJniGetStaticFieldID, IdFunction(true, true));
  for (int j = 0; j < 9; ++j) {
    const char letter = kFieldLetters[j];
    // The class argument is not read: the field id names its class.
    RegisterJniFunction(JniSlot(kJniGetStaticObjectField + j), [this, letter](CpuContext& ctx) {
      const JniFieldInfo field = FieldOf(*this, ctx);
      SetReturnFromJniVal(*this, ctx, GetStaticFieldValue(field.className, field.name), letter);
    });
    RegisterJniFunction(JniSlot(kJniSetStaticObjectField + j), [this, letter](CpuContext& ctx) {
      const JniFieldInfo field = FieldOf(*this, ctx);
      SetStaticFieldValue(field.className, field.name, SetterValue(ctx, letter));
    });
  }
}
