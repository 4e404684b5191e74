/*
 * Checks that a guest library's JNI calls reach a fake JVM and that results come back in the
 * guest's registers as expected. SetUp loads and links the "jni_functions" guest fixture. It then
 * registers class t/Calls, whose instance and static method "m" record each call into `calls` and
 * return `wide`, plus a subclass t/SubCalls and one t/Calls object. Each test resolves method or
 * field ids on the host, passes them to guest helpers through rig.Call with the env pointer, and
 * reads back an out[] array: word 0 is X0, word 1 is the low 64 bits of V0, and word 2 is a third
 * result word.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include "guest_rig.h"
#include "jvm/fake_jvm.h"
#include "jvm/jni_slots.h"
#include "platform/verbose.h"

namespace {

// Returns the IEEE-754 bit pattern, so a double held in a register can be compared as an integer.
uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// The 32-bit pattern is widened from uint32_t, so the upper 32 bits are zero; Bits(1.25f) equals
// the low half of a D-register written with that float.
uint64_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The fixture is built in member order: rig first, then jvm over rig.cpu. SetUp runs afterwards,
// so the guest library is loaded and linked before any test calls into it.
struct JniCalls : ::testing::Test {
  void SetUp() override {
    rig.Load(GuestFixture("jni_functions"));
    rig.Link();
    // Every narrowing gives a different answer for this value. The low byte is 0xFF, bit 31 is set
    // and the upper half is all ones, so boolean, byte, char, short, int and long each show their
    // own truncation or sign extension in byTeType.
    wide.i = static_cast<int64_t>(0xFFFFFFFF800000FFull);
    wide.d = -2.5;
    wide.f = 1.25f;
    JavaClassInfo info;
    info.name = "t/Calls";
    // One recorder serves both method kinds and returns `wide` whatever the declared return type.
    // Any narrowing seen by the guest therefore comes from the call slot, not from the method.
    auto record = [this](FakeJvm&, uint64_t receiver, const std::vector<JniVal>& args) {
      calls.push_back({receiver, args});
      return wide;
    };
    info.instanceMethods["m"] = record;
    info.staticMethods["m"] = record;
    // Only t/Calls holds this static field (value 3); StaticFieldsFollowTheIdsClass uses it.
    info.staticFields["inherited"] = JniVal::FromInt(3);
    cls = jvm.AddClass(std::move(info));
    JavaClassInfo sub;
    sub.name = "t/SubCalls";
    sub.superName = "t/Calls";
    // The subclass declares no fields or methods of its own; it only names t/Calls as its super.
    subCls = jvm.AddClass(std::move(sub));
    object = jvm.NewObjectOfClass("t/Calls", std::any{});
  }
  // Runs the guest helper raw_slot on JNI function `slot`. a1..a3 are the integer arguments after
  // env and d0 is the bits of the first floating-point argument; out receives the three result
  // words.
  void Raw(int slot, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t d0, uint64_t* out) {
    rig.Call("raw_slot", jvm.Env(), uint64_t(slot), a1, a2, a3, d0, out);
  }

  // One recorded invocation: the receiver handle (object or class) and the converted argument
  // list.
  struct Seen {
    uint64_t receiver;
    std::vector<JniVal> args;
  };
  GuestRig rig;
  FakeJvm jvm{rig.cpu};
  // The value that every recorded method returns.
  JniVal wide;
  uint64_t cls = 0;
  uint64_t subCls = 0;
  uint64_t object = 0;
  std::vector<Seen> calls;
};

// A method id resolved through cls is valid for the object, because the object is of class
// t/Calls.
TEST_F(JniCalls, EveryCallFamilyInEveryArgumentForm) {
  uint64_t instanceId = jvm.ResolveMethodId(cls, "m", "(ID)V", false, 0);
  uint64_t staticId = jvm.ResolveMethodId(cls, "m", "(ID)V", true, 0);
  // kKept: the register still holds what the caller put there (X0 the env
  // pointer, V0 the double argument of the register form or 0).
  const uint64_t kKept = ~uint64_t{0};
  struct Result {
    uint64_t x0;
    uint64_t v0lo;
  };
  // These are the expected results of returning `wide` through each of the ten return types. Byte
  // takes 0xFF as -1 and sign-extends it only to 32 bits (0xFFFFFFFF). Char and Short keep the low
  // 16 bits, 0x00FF, so both give 0xFF. Int keeps the low 32 bits, 0x800000FF, with the upper half
  // cleared. Boolean becomes 1 because the value is nonzero.
  const Result byType[] = {
      {0xFFFFFFFF800000FF, kKept},  // Object
      {1, kKept},                   // Boolean
      {0xFFFFFFFF, kKept},          // Byte
      {0xFF, kKept},                // Char
      {0xFF, kKept},                // Short
      {0x800000FF, kKept},          // Int
      {0xFFFFFFFF800000FF, kKept},  // Long
      {kKept, Bits(1.25f)},         // Float
      {kKept, Bits(-2.5)},          // Double
      {kKept, kKept},               // Void
  };
  struct Family {
    const char* name;
    int base;
    bool nonvirtual;
    bool isStatic;
  };
  // Within a family, slots run in return-type order, each with three argument forms. The slot is
  // base + 3*j + form; for example CallStatic, Int (j=5), form 2 is kJniCallStaticObjectMethod +
  // 17.
  for (Family f : {Family{"Call", kJniCallObjectMethod, false, false},
                   Family{"CallNonvirtual", kJniCallNonvirtualObjectMethod, true, false},
                   Family{"CallStatic", kJniCallStaticObjectMethod, false, true}}) {
    uint64_t target = f.isStatic ? cls : object;
    uint64_t mid = f.isStatic ? staticId : instanceId;
    for (int j = 0; j < 10; ++j) {
      for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(std::string(f.name) + " type " + std::to_string(j) + " form " + std::to_string(form));
        calls.clear();
        uint64_t out[3] = {};
        // cls is passed as the class argument in every family, and f.nonvirtual tells the guest
        // helper whether to pass it. The guest supplies the arguments 7 and 2.5 in the shape given
        // by `form`.
        rig.Call("call_family", jvm.Env(), uint64_t(f.base + 3 * j + form), uint64_t(form), target, cls, mid, f.nonvirtual, out);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].receiver, target);
        ASSERT_EQ(calls[0].args.size(), 2u);
        EXPECT_EQ(calls[0].args[0].i, 7);
        // The double argument arrives with its d and f members both set to 2.5 and its i member
        // left 0.
        EXPECT_EQ(calls[0].args[1].d, 2.5);
        EXPECT_EQ(calls[0].args[1].f, 2.5f);
        EXPECT_EQ(calls[0].args[1].i, 0);
        const Result& r = byType[j];
        EXPECT_EQ(out[0], r.x0 == kKept ? jvm.Env() : r.x0);
        // Only form 0 passes 2.5 in D0, so a result type that leaves V0 alone shows Bits(2.5)
        // there; forms 1 and 2 leave 0.
        EXPECT_EQ(out[1], r.v0lo == kKept ? (form == 0 ? Bits(2.5) : 0) : r.v0lo);
        // The third result word stays zero for every family, type and form.
        EXPECT_EQ(out[2], 0u);
      }
    }
  }
}

TEST_F(JniCalls, NullVaListAndUnknownIds) {
  uint64_t mid = jvm.ResolveMethodId(cls, "m", "(ID)V", false, 0);
  uint64_t out[3] = {};
  Raw(kJniCallVoidMethodV, object, mid, 0, 0, out);  // a null va_list
  ASSERT_EQ(calls.size(), 1u);
  // A null va_list still dispatches the method, with no arguments rather than a failure.
  EXPECT_TRUE(calls[0].args.empty());
  Raw(kJniCallIntMethod, object, 0, 0, 0, out);  // method id 0
  EXPECT_EQ(out[0], 0u);
  Raw(kJniCallStaticFloatMethod, cls, 0x2FFFFFFF, 0, 0, out);  // an unknown id
  EXPECT_EQ(out[1], 0u);
  // Neither bad id reached the recorder; the only recorded call is the one from the null va_list.
  EXPECT_EQ(calls.size(), 1u);
}

// The guest's Get*ID calls, given the class and C strings, must yield exactly the ids the host
// resolved first, so the ids are stable per name and signature.
TEST_F(JniCalls, IdFunctionsResolveThroughTheTable) {
  const char* name = "m";
  const char* sig = "(ID)V";
  struct Case {
    int slot;
    uint64_t id;
  };
  // Field lookup here accepts the method name and a method signature as well; the ids only need to
  // match what the host resolved.
  const Case cases[] = {
      {kJniGetMethodID, jvm.ResolveMethodId(cls, "m", "(ID)V", false, 0)},
      {kJniGetStaticMethodID, jvm.ResolveMethodId(cls, "m", "(ID)V", true, 0)},
      {kJniGetFieldID, jvm.ResolveFieldId(cls, "m", "(ID)V", false, 0)},
      {kJniGetStaticFieldID, jvm.ResolveFieldId(cls, "m", "(ID)V", true, 0)},
  };
  for (const Case& c : cases) {
    uint64_t out[3] = {};
    Raw(c.slot, cls, GuestWord(name), GuestWord(sig), 0, out);
    EXPECT_EQ(out[0], c.id) << c.slot;
    // 0x1FFFFFFF names no class, so every lookup answers 0.
    Raw(c.slot, 0x1FFFFFFF, GuestWord(name), GuestWord(sig), 0, out);
    EXPECT_EQ(out[0], 0u) << c.slot;
  }
  // The log line of a missing name carries the guest's return address.
  const LoadedLibrary& lib = rig.loader.Libraries().front();
  const char* missing = "absent";
  SetVerboseLogging(true);
  for (const Case& c : cases) {
    uint64_t out[3] = {};
    testing::internal::CaptureStderr();
    Raw(c.slot, cls, GuestWord(missing), GuestWord(sig), 0, out);
    std::string line = testing::internal::GetCapturedStderr();
    // The address is parsed after the 9 characters of "caller=0x"; stoull stops at the first
    // character that is not hex.
    size_t at = line.find("caller=0x");
    ASSERT_NE(at, std::string::npos) << line;
    uint64_t caller = std::stoull(line.substr(at + 9), nullptr, 16);
    EXPECT_GE(caller, lib.imageBlock) << line;
    EXPECT_LT(caller, lib.imageBlock + lib.imageSize) << line;
  }
  SetVerboseLogging(false);
}

// Each of the nine types writes its own field, "f" + word, through Set<Type>Field and reads it
// back through Get<Type>Field. The slot is the Object slot plus j, so the two slot blocks must
// keep the same type order.
TEST_F(JniCalls, EveryFieldPairStoresAndReadsByItsLetter) {
  struct Case {
    const char* word;
    uint64_t x3;
    uint64_t d0;
    uint64_t x0;    // Get<Type>Field's X0 (the env pointer when untouched)
    uint64_t v0lo;  // and D0 (0 when untouched)
  };
  const uint64_t kEnv = jvm.Env();
  // Set values go in X3 for integer types and in D0 for floating types, and read values are cut to
  // each type's width. Byte 0x1FF keeps 0xFF and gives -1, shown as 0xFFFFFFFF. Short 0x18000
  // keeps 0x8000 and sign-extends it to 0xFFFF8000. Char keeps 0x41. Int drops the upper half and
  // gives 5.
  const Case cases[] = {
      {"Object", 0x10000042, 0, 0x10000042, 0},
      {"Boolean", 0xAB00, 0, 0, 0},  // stale bits above the byte
      {"Byte", 0x1FF, 0, 0xFFFFFFFF, 0},
      {"Char", 0xFFFFFFFF0041, 0, 0x41, 0},
      {"Short", 0x18000, 0, 0xFFFF8000, 0},
      {"Int", 0xFFFFFFFF00000005, 0, 5, 0},
      {"Long", 0xFFFFFFFF00000005, 0, 0xFFFFFFFF00000005, 0},
      {"Float", 0, Bits(1.5f), kEnv, Bits(1.5f)},
      {"Double", 0, Bits(-0.75), kEnv, Bits(-0.75)},
  };
  for (int j = 0; j < 9; ++j) {
    const Case& c = cases[j];
    SCOPED_TRACE(c.word);
    std::string name = std::string("f") + c.word;
    uint64_t fid = jvm.ResolveFieldId(cls, name.c_str(), "X", false, 0);
    uint64_t sfid = jvm.ResolveFieldId(cls, name.c_str(), "X", true, 0);
    uint64_t out[3] = {};
    Raw(kJniSetObjectField + j, object, fid, c.x3, c.d0, out);
    Raw(kJniGetObjectField + j, object, fid, 0, 0, out);
    EXPECT_EQ(out[0], c.x0);
    EXPECT_EQ(out[1], c.v0lo);
    // The static set passes class 0 and the static get passes a handle that names no class, yet
    // the value round-trips. Static access is located by the field id alone.
    Raw(kJniSetStaticObjectField + j, 0, sfid, c.x3, c.d0, out);
    Raw(kJniGetStaticObjectField + j, 0x1FFFFFFF, sfid, 0, 0, out);
    EXPECT_EQ(out[0], c.x0);
    EXPECT_EQ(out[1], c.v0lo);
  }
}

// One field id is used through getters and setters of different types, so the stored value is
// converted on read instead of being kept per type.
TEST_F(JniCalls, FieldValuesCrossTypes) {
  uint64_t fid = jvm.ResolveFieldId(cls, "shared", "I", false, 0);
  uint64_t out[3] = {};
  // A float written and then read as a double gives 1.5 widened exactly, Bits(1.5).
  Raw(kJniSetFloatField, object, fid, 0, Bits(1.5f), out);
  Raw(kJniGetDoubleField, object, fid, 0, 0, out);
  EXPECT_EQ(out[1], Bits(1.5));
  Raw(kJniSetIntField, object, fid, 0xFFFFFFFF80000000, 0, out);
  Raw(kJniGetLongField, object, fid, 0, 0, out);
  EXPECT_EQ(out[0], 0xFFFFFFFF80000000u) << "the int, sign-extended";
  // Both raw slots are given handle 0x1FFFFFFF, which names no object; the read answers 0.
  Raw(104 + 5, 0x1FFFFFFF, fid, 1, 0, out);
  Raw(95 + 5, 0x1FFFFFFF, fid, 0, 0, out);
  EXPECT_EQ(out[0], 0u);
}

// Two host threads run the guest's set_int_fields at the same time on one object, each over 1000
// distinct int fields. The test checks that no write is lost.
TEST_F(JniCalls, TwoGuestThreadsSetFieldsOfOneObject) {
  constexpr int kPerThread = 1000;
  // All ids are resolved before the threads start, so only field writes run concurrently.
  std::vector<uint64_t> ids[2];
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < kPerThread; ++k) {
      std::string name = "t" + std::to_string(t) + "_" + std::to_string(k);
      ids[t].push_back(jvm.ResolveFieldId(cls, name.c_str(), "I", false, 0));
    }
  }
  auto writer = [&](int t) {
    rig.Call("set_int_fields", jvm.Env(), object, ids[t].data(), kPerThread, uint64_t(t * kPerThread));
  };
  std::thread a(writer, 0);
  std::thread b(writer, 1);
  a.join();
  b.join();
  // Field t<t>_<k> must hold t*1000 + k; for example t1_5 holds 1005.
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < kPerThread; ++k) {
      std::string name = "t" + std::to_string(t) + "_" + std::to_string(k);
      EXPECT_EQ(jvm.GetFieldValue(object, name).i, t * kPerThread + k) << name;
    }
  }
}

// The id is resolved through t/SubCalls, and static reads and writes follow that id's class rather
// than the class handle passed in.
TEST_F(JniCalls, StaticFieldsFollowTheIdsClass) {
  uint64_t inherited = jvm.ResolveFieldId(subCls, "inherited", "I", true, 0);
  uint64_t out[3] = {};
  // The read finds 3 even though cls is passed and t/SubCalls has no value yet.
  Raw(145 + 5, cls, inherited, 0, 0, out);
  EXPECT_EQ(out[0], 3u);
  // The write creates a separate value on t/SubCalls; the t/Calls value stays 3, as the next two
  // checks show.
  Raw(154 + 5, cls, inherited, 9, 0, out);
  EXPECT_EQ(jvm.GetStaticFieldValue("t/SubCalls", "inherited").i, 9);
  EXPECT_EQ(jvm.GetStaticFieldValue("t/Calls", "inherited").i, 3);
  // Class 0 still reads 9, because the id alone chooses t/SubCalls.
  Raw(145 + 5, 0, inherited, 0, 0, out);
  EXPECT_EQ(out[0], 9u);
}

// The method echoes its long argument, passed in a3, so each call slot's narrowing of a method
// result can be checked directly.
TEST_F(JniCalls, NarrowResultsOfBodyAnswers) {
  JavaClassInfo info;
  info.name = "t/Answers";
  info.staticMethods["get"] = [](FakeJvm&, uint64_t, const std::vector<JniVal>& args) {
    JniVal v;
    v.i = args.empty() ? 0 : args[0].i;
    return v;
  };
  uint64_t answers = jvm.AddClass(std::move(info));
  uint64_t mid = jvm.ResolveMethodId(answers, "get", "(J)J", true, 0);
  struct Case {
    int slot;
    uint64_t answer;
    uint64_t x0;
  };
  // Boolean tests the whole value. 0x100 has a zero low byte yet gives 1, unlike the Boolean field
  // setter, which keeps only the low byte. Byte 255 sign-extends to 32 bits; Char keeps 16 bits.
  const Case cases[] = {
      {114 + 3, 0x100, 1},  // CallStaticBooleanMethod: any nonzero value is true
      {114 + 3, 2, 1},
      {114 + 3, 0, 0},
      {114 + 6, 255, 0xFFFFFFFF},       // CallStaticByteMethod
      {114 + 9, ~uint64_t{0}, 0xFFFF},  // CallStaticCharMethod
  };
  for (const Case& c : cases) {
    uint64_t out[3] = {};
    Raw(c.slot, answers, mid, c.answer, 0, out);
    EXPECT_EQ(out[0], c.x0) << c.slot << " " << c.answer;
  }
}

// A host exception thrown inside a method body must not escape to the guest. The call answers 0
// and a Java exception of the mapped class, carrying the message, is left pending.
TEST_F(JniCalls, HostExceptionsBecomePendingJavaExceptions) {
  struct Case {
    std::function<void()> fail;
    const char* exceptionClass;
    const char* message;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("host failure"); }, "java/lang/RuntimeException", "host failure"},
      {[] { throw std::bad_alloc(); }, "java/lang/OutOfMemoryError", "Out of memory"},
      {[] { throw 42; }, "java/lang/RuntimeException", ""},
  };
  int serial = 0;
  for (const Case& c : cases) {
    JavaClassInfo info;
    info.name = "t/Thrower" + std::to_string(serial++);  // ids are cached per class
    // The lambda holds c by reference; this is valid because the cases array outlives each call.
    info.staticMethods["boom"] = [&c](FakeJvm&, uint64_t, const std::vector<JniVal>&) -> JniVal {
      c.fail();
      return JniVal{};
    };
    uint64_t thrower = jvm.AddClass(std::move(info));
    uint64_t mid = jvm.ResolveMethodId(thrower, "boom", "()I", true, 0);
    jvm.ThreadState().pendingException = 0;
    // Presetting the words to 1 makes the zeroing of the result visible.
    uint64_t out[3] = {1, 1, 1};
    Raw(114 + 15, thrower, mid, 0, 0, out);  // CallStaticIntMethod
    EXPECT_EQ(out[0], 0u) << c.exceptionClass;
    Raw(114 + 24, thrower, mid, 0, Bits(2.5), out);  // CallStaticDoubleMethod
    EXPECT_EQ(out[1], 0u) << c.exceptionClass;
    // Only the exception left after the second call is inspected; both calls raise the same class
    // and message.
    auto e = jvm.GetObject(jvm.ThreadState().pendingException);
    ASSERT_NE(e, nullptr) << c.exceptionClass;
    EXPECT_EQ(e->className, c.exceptionClass);
    // The message field stores the string handle in its i member.
    EXPECT_EQ(jvm.GetStringUtf8(static_cast<uint64_t>(jvm.GetFieldValue(e->handle, "message").i)), c.message);
  }
}

// The OutOfMemoryError class itself cannot be instantiated here, so mapping bad_alloc fails a
// second time. The call must still return 0 to the guest, and nothing is left pending.
TEST_F(JniCalls, AFailureWhileRaisingStillReturnsToTheGuest) {
  JavaClassInfo oom;
  oom.name = "java/lang/OutOfMemoryError";
  // This state factory throws, so creating the exception object fails.
  oom.stateFactory = []() -> std::any { throw std::bad_alloc(); };
  jvm.AddClass(std::move(oom));
  JavaClassInfo info;
  info.name = "t/Thrower";
  info.staticMethods["boom"] = [](FakeJvm&, uint64_t, const std::vector<JniVal>&) -> JniVal {
    throw std::bad_alloc();
  };
  uint64_t thrower = jvm.AddClass(std::move(info));
  uint64_t mid = jvm.ResolveMethodId(thrower, "boom", "()J", true, 0);
  uint64_t out[3] = {1, 1, 1};
  Raw(114 + 18, thrower, mid, 0, 0, out);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(jvm.ThreadState().pendingException, 0u);
}

}  // namespace
