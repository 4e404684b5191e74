#pragma once
// Shared by the Java VM tests: a VM on its own guest CPU, and calls of a
// method id's body as the JNI call families would make them.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "guest/guest_cpu.h"
#include "jvm/fake_jvm.h"

struct VmRig {
  GuestCpu cpu;
  FakeJvm jvm{cpu};

  // The guest address in JNINativeInterface word `slot`.
  uint64_t Slot(int slot) const {
    uint64_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(jvm.JniPage() + 8 * static_cast<uint64_t>(slot)), 8);
    return word;
  }
  // Calls a JNI function from guest code with the JNIEnv pointer in X0.
  uint64_t Jni(int slot, std::initializer_list<uint64_t> args = {}) {
    std::vector<uint64_t> all{jvm.Env()};
    all.insert(all.end(), args.begin(), args.end());
    uint64_t x[8] = {};
    for (size_t k = 0; k < all.size() && k < 8; ++k) x[k] = all[k];
    return cpu.CallGuest(Slot(slot), {x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]});
  }
  // Runs the body behind a method id directly.
  JniVal Body(uint64_t methodId, uint64_t receiver, std::vector<JniVal> args = {}) {
    JniMethodInfo info;
    if (!jvm.LookupMethod(methodId, &info) || !info.body) return JniVal{};
    return info.body(jvm, receiver, args);
  }
  uint64_t MethodId(const char* cls, const char* name, const char* sig, bool isStatic) {
    return jvm.ResolveMethodId(jvm.FindClassObject(cls), name, sig, isStatic, 0);
  }
};

// A Java method that always answers v.
inline JavaMethod Answer(int v) {
  return [v](FakeJvm&, uint64_t, const std::vector<JniVal>&) { return JniVal::FromInt(v); };
}

inline JniVal HandleVal(uint64_t h) {
  JniVal v;
  v.i = static_cast<int64_t>(h);
  return v;
}

inline JniVal DoubleVal(double d) {
  JniVal v;
  v.d = d;
  v.f = static_cast<float>(d);
  return v;
}
