#pragma once
// Reading Java arguments out of a guest JNI call by the method's signature,
// and placing a Java result where the guest expects it.
#include <cstdint>
#include <string>
#include <vector>

#include "guest/cpu_context.h"
#include "jvm/jni_values.h"

class FakeJvm;

// Parameter type letters of a JNI signature; arrays count as L.
std::vector<char> JniParamTypes(const std::string& signature);

// The raw 64-bit word narrowed and extended as the type letter says.
int64_t NarrowByLetter(char letter, uint64_t word);

// Integer arguments from X[firstX] (3, or 4 for nonvirtual calls), floating
// ones from D0, both continuing on the stack.
std::vector<JniVal> ArgsFromRegisters(FakeJvm& jvm, CpuContext& ctx, const std::vector<char>& types, int firstX);
std::vector<JniVal> ArgsFromVaList(FakeJvm& jvm, CpuContext& ctx, const std::vector<char>& types, uint64_t vaList);
std::vector<JniVal> ArgsFromJvalues(FakeJvm& jvm, const std::vector<char>& types, uint64_t jvalues);

// Where the Call<Type>Method and NewObject forms find their arguments.
enum class JniArgForm { kRegisters, kVaList, kJvalues };

// The arguments of a call in form kForm, the first of them (or the va_list or
// jvalue array) in X[firstX].
template <JniArgForm kForm>
std::vector<JniVal> ArgsOfForm(FakeJvm& jvm, CpuContext& ctx, const std::vector<char>& types, int firstX) {
  if constexpr (kForm == JniArgForm::kRegisters) {
    return ArgsFromRegisters(jvm, ctx, types, firstX);
  } else if constexpr (kForm == JniArgForm::kVaList) {
    return ArgsFromVaList(jvm, ctx, types, ctx.GetX(firstX));
  } else {
    return ArgsFromJvalues(jvm, types, ctx.GetX(firstX));
  }
}

void SetReturnFromJniVal(FakeJvm& jvm, CpuContext& ctx, const JniVal& value, char letter);
