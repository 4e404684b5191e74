/*
 * Checks how the FakeJvm resolves method and field ids in a small hierarchy where t/Sub extends
 * t/Base. Methods are stored either under a bare name or under the name and signature joined by a
 * colon. SetUp registers both classes and keeps their class handles, and Resolve turns a lookup
 * into the int its body answers. The tests cover lookup order, reuse of ids, null inputs, stub
 * creation and its verbose logging, and where instance and static field values are kept.
 */
#include <gtest/gtest.h>

#include "jvm_test_util.h"
#include "platform/verbose.h"

namespace {

struct MethodIds : ::testing::Test {
  void SetUp() override {
    JavaClassInfo base;
    base.name = "t/Base";
    base.instanceMethods["run:()V"] = Answer(1);
    base.instanceMethods["inherited"] = Answer(2);
    base.staticMethods["make"] = Answer(3);
    base.staticFields["COUNT"] = JniVal::FromInt(10);
    base.fieldDefaults["size"] = JniVal::FromInt(4);
    rig.jvm.AddClass(std::move(base));
    JavaClassInfo sub;
    sub.name = "t/Sub";
    sub.superName = "t/Base";
    sub.instanceMethods["run"] = Answer(4);
    sub.instanceMethods["getValue"] = Answer(5);
    sub.instanceMethods["getValue:(I)I"] = Answer(6);
    rig.jvm.AddClass(std::move(sub));
    base_ = rig.jvm.FindClassObject("t/Base");
    sub_ = rig.jvm.FindClassObject("t/Sub");
  }
  int Resolve(uint64_t cls, const char* name, const char* sig, bool isStatic) {
    // Runs the body with receiver 0; a stub or a failed lookup answers JniVal{}, whose i is 0.
    return static_cast<int>(rig.Body(rig.jvm.ResolveMethodId(cls, name, sig, isStatic, 0), 0).i);
  }
  VmRig rig;
  uint64_t base_ = 0;
  uint64_t sub_ = 0;
};

TEST_F(MethodIds, ResolutionOrder) {
  struct Case {
    const char* name;
    const char* sig;
    bool isStatic;
    int answer;
  };
  const Case cases[] = {
      {"getValue", "(I)I", false, 6},    // exact key beats bare name in one class
      {"getValue", "()I", false, 5},     // bare name for every other signature
      {"run", "()V", false, 4},          // subclass bare name beats super class exact key
      {"inherited", "(J)V", false, 2},   // found up the super chain
      {"make", "()Lt/Base;", true, 3},   // static map through a subclass
      {"make", "()Lt/Base;", false, 0},  // instance requests never see static maps
      {"getValue", "()I", true, 0},      // and static requests never see instance maps
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(sub_, c.name, c.sig, c.isStatic), c.answer) << c.name << c.sig;
}

// The same class, name, signature and static flag give the same id. Changing any one of them gives
// a new id, including the class through which an inherited method is requested.
TEST_F(MethodIds, SameKeySameIdAndAnyDifferenceANewOne) {
  uint64_t a = rig.jvm.ResolveMethodId(sub_, "getValue", "()I", false, 0);
  EXPECT_EQ(rig.jvm.ResolveMethodId(sub_, "getValue", "()I", false, 0), a);
  EXPECT_NE(rig.jvm.ResolveMethodId(sub_, "getValue", "(I)I", false, 0), a);
  EXPECT_NE(rig.jvm.ResolveMethodId(sub_, "getValue", "()I", true, 0), a);
  uint64_t viaSub = rig.jvm.ResolveMethodId(sub_, "inherited", "()V", false, 0);
  EXPECT_NE(rig.jvm.ResolveMethodId(base_, "inherited", "()V", false, 0), viaSub);
}

// Class handle 0, a handle never issued, or a null name or signature yields id 0 rather than a
// stub.
TEST_F(MethodIds, NullInputsGiveIdZero) {
  EXPECT_EQ(rig.jvm.ResolveMethodId(0, "a", "()V", false, 0), 0u);
  EXPECT_EQ(rig.jvm.ResolveMethodId(0x1FFFFFFF, "a", "()V", false, 0), 0u);
  EXPECT_EQ(rig.jvm.ResolveMethodId(sub_, nullptr, "()V", false, 0), 0u);
  EXPECT_EQ(rig.jvm.ResolveMethodId(sub_, "a", nullptr, false, 0), 0u);
  EXPECT_EQ(rig.jvm.ResolveFieldId(0, "a", "I", false, 0), 0u);
  EXPECT_EQ(rig.jvm.ResolveFieldId(sub_, nullptr, "I", false, 0), 0u);
}

// With verbose logging on, a missing <init> resolves and runs silently. Any other missing method
// warns once per key with the caller address, so resolving it again prints nothing, and its stub
// prints a line when run. An undeclared static field logs its dynamic lookup. With logging off,
// stubs stay silent; logging is switched off again because the setting outlives this test.
TEST_F(MethodIds, MissingMethodsGetStubsAndVerboseLines) {
  SetVerboseLogging(true);
  JavaClassInfo y;
  y.name = "com/x/Y";
  uint64_t cls = rig.jvm.AddClass(std::move(y));
  testing::internal::CaptureStderr();
  uint64_t ctor = rig.jvm.ResolveMethodId(cls, "<init>", "(IJ)V", false, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(rig.Body(ctor, 0).i, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStderr();
  uint64_t foo = rig.jvm.ResolveMethodId(cls, "foo", "(I)V", false, 0x1234);
  rig.jvm.ResolveMethodId(cls, "foo", "(I)V", false, 0x1234);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[JNI WARN] Missing instance method: com/x/Y.foo (I)V (caller=0x1234)\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(rig.Body(foo, 0).i, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[JNI STUB CALL] com/x/Y.foo(I)V -> returning 0/null\n");
  testing::internal::CaptureStderr();
  rig.jvm.ResolveFieldId(cls, "undeclared", "I", true, 0x99);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[JNI INFO] Dynamic static field lookup: com/x/Y.undeclared (I) caller=0x99\n");
  SetVerboseLogging(false);

  testing::internal::CaptureStderr();
  rig.Body(rig.jvm.ResolveMethodId(cls, "quiet", "()V", true, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(MethodIds, FieldIdsAndValues) {
  // Field ids are keyed by signature as well, so "J" on the same name gets a new id.
  uint64_t declared = rig.jvm.ResolveFieldId(sub_, "size", "I", false, 0);
  EXPECT_EQ(rig.jvm.ResolveFieldId(sub_, "size", "I", false, 0), declared);
  EXPECT_NE(rig.jvm.ResolveFieldId(sub_, "size", "J", false, 0), declared);
  // HasFieldId accepts the class name dotted or slashed and must match the static flag and
  // signature exactly.
  EXPECT_TRUE(rig.jvm.HasFieldId("t.Sub", "size", "I", false));
  EXPECT_FALSE(rig.jvm.HasFieldId("t/Sub", "size", "I", true));
  EXPECT_FALSE(rig.jvm.HasFieldId("t/Sub", "size", "S", false));

  uint64_t object = rig.jvm.NewObjectOfClass("t/Sub", std::any{});
  // A field resolved without being declared reads 0 until written. Writes to an unknown object are
  // dropped, and reads from it give 0.
  rig.jvm.ResolveFieldId(sub_, "undeclared", "I", false, 0);
  EXPECT_EQ(rig.jvm.GetFieldValue(object, "undeclared").i, 0);
  rig.jvm.SetFieldValue(object, "undeclared", JniVal::FromInt(12));
  EXPECT_EQ(rig.jvm.GetFieldValue(object, "undeclared").i, 12);
  rig.jvm.SetFieldValue(0x1FFFFFFF, "undeclared", JniVal::FromInt(1));
  EXPECT_EQ(rig.jvm.GetFieldValue(0x1FFFFFFF, "undeclared").i, 0);
}

// Reads of a static field search up the superclass chain, but a write stores the value on the
// named class, so t/Sub's value then shadows t/Base's. Writes to an unregistered class are
// dropped.
TEST_F(MethodIds, StaticFieldsReadUpTheChainAndWriteTheNamedClass) {
  EXPECT_EQ(rig.jvm.GetStaticFieldValue("t/Sub", "COUNT").i, 10);
  rig.jvm.SetStaticFieldValue("t/Sub", "COUNT", JniVal::FromInt(20));
  EXPECT_EQ(rig.jvm.GetStaticFieldValue("t/Sub", "COUNT").i, 20);
  EXPECT_EQ(rig.jvm.GetStaticFieldValue("t/Base", "COUNT").i, 10);
  rig.jvm.SetStaticFieldValue("t/Unregistered", "X", JniVal::FromInt(1));
  EXPECT_EQ(rig.jvm.GetStaticFieldValue("t/Unregistered", "X").i, 0);
}

}  // namespace
