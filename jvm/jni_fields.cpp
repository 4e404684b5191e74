#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

#include "guest/host_function.h"
#include "jvm/fake_jvm.h"
#include "jvm/invocation.h"

namespace {

// The field families' type letters in slot order, from Object to Double.
constexpr char kFieldLetters[] = {'L', 'Z', 'B', 'C', 'S', 'I', 'J', 'F', 'D'};

// What a setter of family J receives its value as: S0, D0, or the word in X3.
template <size_t J>
using SetterArg = std::conditional_t<kFieldLetters[J] == 'F', float,
                                     std::conditional_t<kFieldLetters[J] == 'D', double, uint64_t>>;

template <size_t J>
JniVal FieldValue(SetterArg<J> value) {
  if constexpr (kFieldLetters[J] == 'F') {
    return JniVal::FromFloat(value);
  } else if constexpr (kFieldLetters[J] == 'D') {
    return JniVal::FromDouble(value);
  } else {
    // Narrowed by the letter, so stale upper register bits never reach a
    // stored boolean, byte, char, short or int.
    JniVal v;
    v.i = NarrowByLetter(kFieldLetters[J], value);
    return v;
  }
}

// The record behind a field id; empty names for an unknown id.
JniFieldInfo FieldOf(FakeJvm& vm, uint64_t fieldId) {
  JniFieldInfo field;
  vm.LookupField(fieldId, &field);
  return field;
}

// GetFieldID and GetStaticFieldID; the caller's return address names it in log lines.
template <bool kStatic>
uint64_t GetFieldId(FakeJvm& vm, uint64_t, uint64_t cls, const char* name, const char* sig, CpuContext& ctx) {
  return vm.ResolveFieldId(cls, name, sig, kStatic, ctx.GetLr());
}

// Get<Type>Field and Set<Type>Field for family J.
template <size_t J>
void GetField(FakeJvm& vm, uint64_t, uint64_t object, uint64_t fieldId, CpuContext& ctx) {
  SetReturnFromJniVal(vm, ctx, vm.GetFieldValue(object, FieldOf(vm, fieldId).name), kFieldLetters[J]);
}

template <size_t J>
void SetField(FakeJvm& vm, uint64_t, uint64_t object, uint64_t fieldId, SetterArg<J> value) {
  vm.SetFieldValue(object, FieldOf(vm, fieldId).name, FieldValue<J>(value));
}

// GetStatic<Type>Field and SetStatic<Type>Field: the class argument is not
// read, the field id names its class.
template <size_t J>
void GetStaticField(FakeJvm& vm, uint64_t, uint64_t, uint64_t fieldId, CpuContext& ctx) {
  const JniFieldInfo field = FieldOf(vm, fieldId);
  SetReturnFromJniVal(vm, ctx, vm.GetStaticFieldValue(field.className, field.name), kFieldLetters[J]);
}

template <size_t J>
void SetStaticField(FakeJvm& vm, uint64_t, uint64_t, uint64_t fieldId, SetterArg<J> value) {
  const JniFieldInfo field = FieldOf(vm, fieldId);
  vm.SetStaticFieldValue(field.className, field.name, FieldValue<J>(value));
}

// Family by family, the getter and then the setter.
template <size_t... J>
void RegisterInstanceFieldRows(FakeJvm& vm, std::index_sequence<J...>) {
  ((vm.RegisterJniBody(JniSlot(kJniGetObjectField + J), GetField<J>),
    vm.RegisterJniBody(JniSlot(kJniSetObjectField + J), SetField<J>)),
   ...);
}

template <size_t... J>
void RegisterStaticFieldRows(FakeJvm& vm, std::index_sequence<J...>) {
  ((vm.RegisterJniBody(JniSlot(kJniGetStaticObjectField + J), GetStaticField<J>),
    vm.RegisterJniBody(JniSlot(kJniSetStaticObjectField + J), SetStaticField<J>)),
   ...);
}

}  // namespace

void FakeJvm::RegisterInstanceFieldFunctions() {
  RegisterJniBody(kJniGetFieldID, GetFieldId<false>);
  RegisterInstanceFieldRows(*this, std::make_index_sequence<std::size(kFieldLetters)>());
}

void FakeJvm::RegisterStaticFieldFunctions() {
  RegisterJniBody(kJniGetStaticFieldID, GetFieldId<true>);
  RegisterStaticFieldRows(*this, std::make_index_sequence<std::size(kFieldLetters)>());
}
