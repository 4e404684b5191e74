/*
 * Drives the guest fixture library through the FakeJvm's JNI function page. It checks the page
 * layout, the trampoline names behind each slot, the fallback for unimplemented slots, how the
 * JavaVM hands out its env, FindClass and method-id resolution, argument passing for the register,
 * va_list and jvalue call forms, and where each call family leaves its result. The JniTable
 * fixture loads and links the fixture before every test. Call runs one of the fixture's exported
 * functions with host integers as arguments, and Word reads guest addresses directly as host
 * pointers. ManyArgs adds a static method that records every argument list it receives.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "guest_rig.h"
#include "jvm/fake_jvm.h"
#include "jvm/jni_slots.h"
#include "jvm_test_util.h"

namespace {

struct JniTable : ::testing::Test {
  // Load must come before Link; every test then calls into the already linked image.
  void SetUp() override {
    rig.Load(GuestFixture("jni_core"));
    rig.Link();
  }
  template <typename... A>
  uint64_t Call(const char* name, A... args) {
    return rig.Call(name, args...);
  }
  uint64_t Env() const { return jvm.Env(); }
  // Copies eight bytes from the address with memcpy, so the location needs no particular alignment
  // or type.
  uint64_t Word(uint64_t address) {
    uint64_t w;
    std::memcpy(&w, reinterpret_cast<const void*>(address), 8);
    return w;
  }
  // Resolves the id by calling the fixture's method_id entry rather than the host resolver; the
  // static flag goes over as 1 or 0.
  uint64_t Method(uint64_t cls, const char* name, const char* sig, bool isStatic) {
    return Call("method_id", Env(), cls, name, sig, isStatic ? 1u : 0u);
  }

  // rig must stay declared before jvm, because members are initialised in declaration order and
  // jvm is built on rig.cpu.
  GuestRig rig;
  FakeJvm jvm{rig.cpu};
};

TEST_F(JniTable, PageLayout) {
  uint64_t page = jvm.JniPage();
  // Worked layout: the env sits at page+0x8C0, which is word 280 (280*8 = 0x8C0), and that word
  // points back at the page start, so the page itself is the function table. The JavaVM sits at
  // word 282 and points at page+0x800, the invoke table, which begins right after 256 native words
  // (256*8 = 0x800).
  EXPECT_EQ(jvm.Env(), page + 0x8C0);
  EXPECT_EQ(jvm.Vm(), page + 0x8D0);
  EXPECT_EQ(Word(page + 8 * 280), page);
  EXPECT_EQ(Word(page + 8 * 282), page + 0x800);
  // The first three invoke words stay zero, as the standard JNIInvokeInterface reserves them;
  // words 3 to 7 hold entries.
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(Word(page + 0x800 + 8 * slot), 0u) << slot;
  for (int slot = 3; slot < 8; ++slot) EXPECT_NE(Word(page + 0x800 + 8 * slot), 0u) << slot;
  // Native slots 0 to 235 all hold an entry, whether implemented or an unimpl_ trampoline, while
  // words 236 to 255 of the 256-word area stay empty.
  for (int slot = 0; slot < 236; ++slot) EXPECT_NE(Call("slot_word", Env(), uint64_t(slot)), 0u) << slot;
  for (int slot = 236; slot < 256; ++slot) EXPECT_EQ(Call("slot_word", Env(), uint64_t(slot)), 0u) << slot;
}

TEST_F(JniTable, RowsCarryTheJniNames) {
  auto rowName = [&](uint64_t address) {
    // Trampolines lie eight bytes apart from TrampolineBase, so an entry address maps back to its
    // row; for example, base+0x30 is row 6.
    return rig.cpu.Row(static_cast<uint32_t>((address - rig.cpu.TrampolineBase()) / 8)).name;
  };
  // Slots follow the standard JNINativeInterface order, and a slot without a handler is named
  // unimpl_ followed by its slot number.
  const std::pair<int, const char*> native[] = {
      {0, "JNI::unimpl_0"},
      {4, "JNI::GetVersion"},
      {6, "JNI::FindClass"},
      {7, "JNI::unimpl_7"},
      {33, "JNI::GetMethodID"},
      {34, "JNI::CallObjectMethod"},
      {62, "JNI::CallVoidMethodV"},
      {93, "JNI::CallNonvirtualVoidMethodA"},
      {114, "JNI::CallStaticObjectMethod"},
      {127, "JNI::CallStaticShortMethodV"},
      {143, "JNI::CallStaticVoidMethodA"},
      {153, "JNI::GetStaticDoubleField"},
      {182, "JNI::NewDoubleArray"},
      {219, "JNI::GetJavaVM"},
      {232, "JNI::GetObjectRefType"},
      {235, "JNI::unimpl_235"},
  };
  for (auto [slot, name] : native) EXPECT_EQ(rowName(Word(jvm.JniPage() + 8 * slot)), name) << slot;
  const std::pair<int, const char*> invoke[] = {{3, "JavaVM::DestroyJavaVM"},
                                                {4, "JavaVM::AttachCurrentThread"},
                                                {5, "JavaVM::DetachCurrentThread"},
                                                {6, "JavaVM::GetEnv"},
                                                {7, "JavaVM::AttachCurrentThreadAsDaemon"}};
  for (auto [slot, name] : invoke) EXPECT_EQ(rowName(Word(jvm.InvokeTable() + 8 * slot)), name) << slot;
}

// 0x10006 is the standard JNI_VERSION_1_6 value, returned through the table's GetVersion slot.
TEST_F(JniTable, GetVersion) { EXPECT_EQ(Call("get_version", Env()), 0x10006u); }

// Calling any of these unimplemented slots must print one line naming the slot and the link
// register, then answer 0 and let the guest go on.
TEST_F(JniTable, UnimplementedSlotsPrintSlotAndLrAndAnswerZero) {
  const LoadedLibrary& lib = rig.loader.Libraries().front();
  for (int slot : {0, 1, 2, 3, 7, 8, 9, 12, 233, 234, 235}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Call("call_slot", Env(), uint64_t(slot)), 0u) << slot;
    std::string line = testing::internal::GetCapturedStderr();
    std::string prefix = "[JNI FATAL] Unimplemented JNINativeInterface slot " + std::to_string(slot) + " (LR=0x";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    // The LR is parsed as hex from just after the prefix. It must lie inside the fixture's image,
    // which shows that the reported value is the guest caller's return address.
    uint64_t lr = std::stoull(line.substr(prefix.size()), nullptr, 16);
    EXPECT_GE(lr, lib.imageBlock) << line;
    EXPECT_LT(lr, lib.imageBlock + lib.imageSize) << line;
  }
}

// Round 0 calls on the test thread and round 1 on a new std::thread. out starts zeroed, so any
// entry the guest leaves unfilled fails the check; every entry must equal the one Env.
TEST_F(JniTable, JavaVmHandsOutTheOneEnvOnEveryThread) {
  for (int round = 0; round < 2; ++round) {
    uint64_t out[4] = {};
    auto run = [&] { EXPECT_EQ(Call("vm_envs", jvm.Vm(), reinterpret_cast<uint64_t>(out)), 0u); };
    if (round == 0) {
      run();
    } else {
      std::thread(run).join();
    }
    for (uint64_t e : out) EXPECT_EQ(e, Env());
  }
}

TEST_F(JniTable, FindClassNormalisesAndBuiltinsHoldTheirHandles) {
  // Slashed, dotted and L...; descriptor spellings of one class all give the same builtin handle,
  // and a nested class keeps its $ part.
  const std::pair<const char*, uint64_t> cases[] = {
      {"java/lang/Object", 0x10000001},   {"java/lang/String", 0x10000003},  {"java.lang.String", 0x10000003},
      {"Ljava/lang/String;", 0x10000003}, {"java/lang/Integer", 0x10000008}, {"java/util/ArrayList", 0x1000000F},
      {"java/util/TimeZone", 0x10000014}, {"android/os/Build", 0x1000001D},  {"android.os.Build$VERSION", 0x1000001F},
  };
  for (auto [name, handle] : cases) EXPECT_EQ(Call("find_class", Env(), name), handle) << name;
  // The lookups above must leave nothing pending, so the exception read below belongs to the
  // failing call.
  EXPECT_EQ(jvm.ThreadState().pendingException, 0u);
  // A descriptor missing its closing semicolon is not normalised: FindClass answers null and
  // leaves a NoClassDefFoundError pending.
  EXPECT_EQ(Call("find_class", Env(), "Ljava/lang/String"), 0u);
  auto error = jvm.GetObject(jvm.ThreadState().pendingException);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->className, "java/lang/NoClassDefFoundError");
}

// t/Sub's bare "run" must win over t/Base's exact "run:()I". The exact "get:(I)I" wins over the
// bare "get" only for its own signature. "only" is found in the superclass, and "none" still gets
// a non-zero id whose stub answers 0. A second resolution must return the same id.
TEST_F(JniTable, MethodIdsResolveBareNamesAndSignaturesUpTheChain) {
  JavaClassInfo base;
  base.name = "t/Base";
  base.instanceMethods["run:()I"] = Answer(1);
  base.instanceMethods["only"] = Answer(2);
  jvm.AddClass(std::move(base));
  JavaClassInfo sub;
  sub.name = "t/Sub";
  sub.superName = "t/Base";
  sub.instanceMethods["run"] = Answer(3);
  sub.instanceMethods["get"] = Answer(4);
  sub.instanceMethods["get:(I)I"] = Answer(5);
  uint64_t cls = jvm.AddClass(std::move(sub));
  uint64_t object = jvm.NewObjectOfClass("t/Sub", std::any{});
  struct Case {
    const char* name;
    const char* sig;
    int answer;
  };
  for (Case c : {Case{"run", "()I", 3}, Case{"only", "()I", 2}, Case{"get", "(I)I", 5}, Case{"get", "()I", 4},
                 Case{"none", "()I", 0}}) {
    uint64_t id = Method(cls, c.name, c.sig, false);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(Method(cls, c.name, c.sig, false), id);
    EXPECT_EQ(Call("call_int", Env(), object, id), uint64_t(c.answer)) << c.name << c.sig;
  }
  // An unknown class handle yields id 0 rather than a stub.
  EXPECT_EQ(Method(0x1FFFFFFF, "run", "()I", false), 0u);
}

// Registers t/Many with a static "sum" that records its receiver and arguments and answers 99,
// under a 21-parameter signature. Eleven of the parameters are integer or handle values and ten
// are floating point. Env, class and method id already fill X0 to X2, so only five integer
// arguments fit in registers, and two floating-point ones overflow v0 to v7. Each call form must
// therefore also read values from the stack.
struct ManyArgs : JniTable {
  void SetUp() override {
    JniTable::SetUp();
    JavaClassInfo info;
    info.name = "t/Many";
    info.staticMethods["sum"] = [this](FakeJvm&, uint64_t receiver, const std::vector<JniVal>& args) {
      seenReceiver = receiver;
      seen.push_back(args);
      return JniVal::FromInt(99);
    };
    cls = jvm.AddClass(std::move(info));
    mid = Method(cls, "sum", "(IJZBCSFDLjava/lang/Object;IIIIDDDDDDDD)I", true);
    object = jvm.NewStringUtf8("argument");
  }
  // The expected values show that B arrives as -2 (sign-extended), C as 0xFFFF (zero-extended) and
  // Z as 1. A float or double argument carries both d and f, so either width reads it. The last
  // loop requires an integer or handle argument to leave f at zero as well as d.
  void ExpectManyArgs(const std::vector<JniVal>& a) {
    ASSERT_EQ(a.size(), 21u);
    const int64_t ints[] = {-7, 0x123456789A, 1, -2, 0xFFFF, -3};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a[k].i, ints[k]) << k;
    EXPECT_EQ(a[6].f, 1.5f);
    EXPECT_EQ(a[6].d, 1.5);
    EXPECT_EQ(a[7].d, 2.25);
    EXPECT_EQ(a[7].f, 2.25f);
    EXPECT_EQ(a[8].i, static_cast<int64_t>(object));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a[9 + k].i, 11 + k) << k;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(a[13 + k].d, 3.5 + k) << k;
    for (const JniVal& v : a) {
      if (v.d == 0) {
        EXPECT_EQ(v.f, 0);
      }
    }
  }
  uint64_t cls = 0;
  uint64_t mid = 0;
  uint64_t object = 0;
  // Set by the sum body on every call; a static call passes the class handle as the receiver.
  uint64_t seenReceiver = 0;
  // Holds one argument list per body call, so the tests can count how many calls reached the host.
  std::vector<std::vector<JniVal>> seen;
};

// Each entry reaches sum through a different form: register varargs, a va_list, or a jvalue array.
// All three must deliver the same 21 values with the class as receiver. seen is cleared so that
// each size check counts only its own call.
TEST_F(ManyArgs, AllThreeFormsReadSpilledArgumentsAlike) {
  for (const char* entry : {"call_many_registers", "call_many_valist", "call_many_jvalues"}) {
    seen.clear();
    EXPECT_EQ(Call(entry, Env(), cls, mid, object), 99u) << entry;
    ASSERT_EQ(seen.size(), 1u) << entry;
    EXPECT_EQ(seenReceiver, cls);
    SCOPED_TRACE(entry);
    ExpectManyArgs(seen[0]);
  }
}

// The guest passes one va_list to the call twice. The result 198 is 99 from each call, and both
// recorded lists must be complete, so the VM must read from a copy instead of using up the
// caller's list.
TEST_F(ManyArgs, VaListIsReadFromACopy) {
  EXPECT_EQ(Call("call_many_valist_twice", Env(), cls, mid, object), 198u);
  ASSERT_EQ(seen.size(), 2u);
  ExpectManyArgs(seen[0]);
  ExpectManyArgs(seen[1]);
}

// Re-resolves sum under "(Z)I". The boolean must arrive as 0, which shows that bytes above the
// jvalue's boolean byte are ignored.
TEST_F(ManyArgs, JvalueBooleanIgnoresStaleUpperBytes) {
  uint64_t flag = Method(cls, "sum", "(Z)I", true);
  EXPECT_EQ(Call("call_stale_boolean", Env(), cls, flag), 99u);
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].size(), 1u);
  EXPECT_EQ(seen[0][0].i, 0);
}

// The method returns one JniVal with i, d and f all set, and each CallStatic slot must copy only
// the part its return type uses. raw_call reports x0 and both halves of v0 afterwards. For
// example, Byte takes the low byte 0xFF and sign-extends it only to 32 bits (0xFFFFFFFF), Int
// keeps 0x800000FF without extending it, and Boolean gives 1. Float and Double write v0 only and
// leave x0 holding the env, and Void changes nothing.
TEST_F(JniTable, ResultsArePlacedByTheFamilyLetter) {
  JavaClassInfo info;
  info.name = "t/Results";
  JniVal wide;
  wide.i = static_cast<int64_t>(0xFFFFFFFF800000FFull);
  wide.d = -2.5;
  wide.f = 1.25f;
  info.staticMethods["v"] = [wide](FakeJvm&, uint64_t, const std::vector<JniVal>&) { return wide; };
  uint64_t cls = jvm.AddClass(std::move(info));
  uint64_t mid = Method(cls, "v", "()V", true);
  double d = -2.5;
  uint64_t dBits;
  std::memcpy(&dBits, &d, 8);
  float f = 1.25f;
  uint32_t fBits;
  std::memcpy(&fBits, &f, 4);
  // Marks a register the call must leave as it was before the call.
  const uint64_t kUntouched = ~uint64_t{0};
  struct Case {
    int slot;
    uint64_t x0;
    uint64_t v0lo;
    uint64_t v0hi;
  };
  // x0 starts as the env pointer, v0 as all ones.
  const Case cases[] = {
      {kJniCallStaticObjectMethod, 0xFFFFFFFF800000FF, kUntouched, kUntouched},
      {kJniCallStaticBooleanMethod, 1, kUntouched, kUntouched},
      {kJniCallStaticByteMethod, 0xFFFFFFFF, kUntouched, kUntouched},  // 0xFF sign-extended to 32 bits
      {kJniCallStaticCharMethod, 0xFF, kUntouched, kUntouched},
      {kJniCallStaticShortMethod, 0xFF, kUntouched, kUntouched},
      {kJniCallStaticIntMethod, 0x800000FF, kUntouched, kUntouched},
      {kJniCallStaticLongMethod, 0xFFFFFFFF800000FF, kUntouched, kUntouched},
      {kJniCallStaticFloatMethod, jvm.Env(), fBits, 0},
      {kJniCallStaticDoubleMethod, jvm.Env(), dBits, 0},
      {kJniCallStaticVoidMethod, jvm.Env(), kUntouched, kUntouched},
  };
  for (const Case& c : cases) {
    uint64_t out[3] = {};
    uint64_t fn = Word(jvm.JniPage() + 8 * static_cast<uint64_t>(c.slot));
    Call("raw_call", fn, Env(), cls, mid, out);
    EXPECT_EQ(out[0], c.x0) << c.slot;
    EXPECT_EQ(out[1], c.v0lo) << c.slot;
    EXPECT_EQ(out[2], c.v0hi) << c.slot;
  }
  uint64_t out[3] = {};
  // Method id 0 matches nothing, and the int call answers 0.
  Call("raw_call", Word(jvm.JniPage() + 8 * kJniCallStaticIntMethod), Env(), cls, 0, out);
  EXPECT_EQ(out[0], 0u) << "unknown method id answers a zero int";
}

TEST_F(JniTable, BuiltinClassesThroughTheTable) {
  // The guest routine works through the builtin classes via the table. It must return 0x3FF and
  // leave no exception pending.
  EXPECT_EQ(Call("builtin_tour", Env()), 0x3FFu);
  EXPECT_EQ(jvm.ThreadState().pendingException, 0u);
}

}  // namespace
