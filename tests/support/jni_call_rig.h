#pragma once
// A guest CPU with the Java VM on it, and calls of Java methods made the way
// the game's code makes them, through a fixture that includes
// guest/jni_method_call.h.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "guest_rig.h"
#include "jvm/fake_jvm.h"

// Mirrors struct JniCallRequest of guest/jni_method_call.h.
struct JniCallRequest {
  const char* cls;
  const char* name;
  const char* sig;
  uint64_t receiver;
  const void* args;
  int32_t isStatic;
  int32_t kind;
  uint64_t result;
  double dresult;
  float fresult;
  int32_t pad;
  uint64_t methodId;
};

// One jvalue slot.
inline uint64_t JInt(int32_t v) { return static_cast<uint32_t>(v); }

class JniCallRig {
 public:
  // Calls a Java method through the JNI table; `args` are jvalue words.
  JniCallRequest Call(const char* cls, const char* name, const char* sig, char kind, bool isStatic,
                      std::vector<uint64_t> args = {}, uint64_t receiver = 0) {
    // The VM reads one jvalue per parameter of `sig`: rows that leave
    // trailing arguments out get zeros rather than reading past the array.
    constexpr size_t kMinimumSlots = 16;
    if (args.size() < kMinimumSlots) args.resize(kMinimumSlots, 0);
    JniCallRequest q{};
    q.cls = cls;
    q.name = name;
    q.sig = sig;
    q.receiver = receiver;
    q.args = args.data();
    q.isStatic = isStatic ? 1 : 0;
    q.kind = kind;
    rig.Call("call_method", {jvm.Env(), reinterpret_cast<uint64_t>(&q)});
    return q;
  }
  uint64_t Static(const char* cls, const char* name, const char* sig, char kind, std::vector<uint64_t> args = {}) {
    return Call(cls, name, sig, kind, true, std::move(args)).result;
  }
  uint64_t Instance(const char* cls, uint64_t receiver, const char* name, const char* sig, char kind,
                    std::vector<uint64_t> args = {}) {
    return Call(cls, name, sig, kind, false, std::move(args), receiver).result;
  }

  uint64_t Str(const std::string& text) { return jvm.NewStringUtf8(text); }
  std::string Text(uint64_t handle) { return jvm.GetStringUtf8(handle); }
  bool Alive(uint64_t handle) { return jvm.GetObject(handle) != nullptr; }

  GuestRig rig;
  FakeJvm jvm{rig.cpu};
};
