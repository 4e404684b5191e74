/*
 * Tests MakeJavaMethod, which wraps a typed C++ callable as a JavaMethod taking the VM, the
 * receiver handle and a list of JniVal arguments, and the JavaClass builder that gathers such
 * bodies into a JavaClassInfo. Ordinary parameters read the arguments in order by their type;
 * missing ones read as zero, or as empty for std::optional. The VM, JavaSelf, a span of all
 * arguments and a bound object are supplied without using up a position. Return values turn back
 * into a JniVal. The builder tests check the maps, fields, state factory and super class a build
 * yields, and that a name listed twice in one map stops the program.
 */
#include "jvm/java_class.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jvm_test_util.h"

namespace {

// What a typed body saw of its arguments.
struct Seen {
  // Every default is nonzero or non-empty, so a field the body set to zero can be told from one
  // that was never written.
  JniVal value;
  bool flag = true;
  int32_t small = 1;
  uint64_t handle = 1;
  int64_t wide = 1;
  float single = 1;
  double twice = 1;
  std::string text = "unset";
};

// The lambda takes one parameter of each readable kind, in the same order as the argument lists
// the tests pass, and copies them all into `seen` at once.
JavaMethod Recorder(Seen& seen) {
  return MakeJavaMethod([&seen](JniVal value, bool flag, int32_t small, uint64_t handle, int64_t wide, float single,
                                double twice, std::string text) {
    seen = {value, flag, small, handle, wide, single, twice, text};
  });
}

TEST(JavaBody, ParametersReadTheirArgumentsInOrder) {
  VmRig rig;
  const uint64_t text = rig.jvm.NewStringUtf8("h\xC3\xA9llo");
  const std::vector<JniVal> args = {
      JniVal::FromLong(0x123456789), JniVal::FromInt(2),        JniVal::FromLong(0x1FFFFFFFE),
      JniVal::FromHandle(0xABCDEF),  JniVal::FromLong(-7),      JniVal::FromFloat(1.5f),
      JniVal::FromDouble(2.25),      JniVal::FromHandle(text),
  };
  Seen seen;
  // The body is called with receiver 0; none of its parameters asks for the receiver.
  Recorder(seen)(rig.jvm, 0, args);
  EXPECT_EQ(seen.value.i, 0x123456789);
  // The flag comes from FromInt(2): any nonzero argument reads as true.
  EXPECT_TRUE(seen.flag);
  EXPECT_EQ(seen.small, -2) << "the low 32 bits";
  EXPECT_EQ(seen.handle, 0xABCDEFu);
  EXPECT_EQ(seen.wide, -7);
  EXPECT_EQ(seen.single, 1.5f);
  EXPECT_EQ(seen.twice, 2.25);
  EXPECT_EQ(seen.text, "h\xC3\xA9llo");
}

// Whatever the caller left out reads as zero, as the positional readers
// of the bodies always answered.
TEST(JavaBody, MissingArgumentsReadAsZero) {
  VmRig rig;
  const uint64_t text = rig.jvm.NewStringUtf8("kept");
  std::vector<JniVal> args = {JniVal::FromInt(5),      JniVal::FromInt(1),        JniVal::FromInt(3),
                              JniVal::FromHandle(9),   JniVal::FromLong(4),       JniVal::FromFloat(0.5f),
                              JniVal::FromDouble(0.25), JniVal::FromHandle(text)};
  // Each pass hands over only the first `given` arguments, from none up to all eight, so every
  // parameter is tried both present and missing.
  for (size_t given = 0; given <= args.size(); ++given) {
    Seen seen;
    Recorder(seen)(rig.jvm, 0, std::vector<JniVal>(args.begin(), args.begin() + static_cast<long>(given)));
    EXPECT_EQ(seen.value.i, given > 0 ? 5 : 0) << given;
    EXPECT_EQ(seen.flag, given > 1) << given;
    EXPECT_EQ(seen.small, given > 2 ? 3 : 0) << given;
    EXPECT_EQ(seen.handle, given > 3 ? 9u : 0u) << given;
    EXPECT_EQ(seen.wide, given > 4 ? 4 : 0) << given;
    EXPECT_EQ(seen.single, given > 5 ? 0.5f : 0.0f) << given;
    EXPECT_EQ(seen.twice, given > 6 ? 0.25 : 0.0) << given;
    EXPECT_EQ(seen.text, given > 7 ? "kept" : "") << given;
  }
}

TEST(JavaBody, TextOfNullOrOfAnObjectThatIsNoStringIsEmpty) {
  VmRig rig;
  const uint64_t object = rig.jvm.NewObjectOfClass("java/lang/Object", {});
  std::string seen = "unset";
  JavaMethod body = MakeJavaMethod([&seen](std::string text) { seen = text; });
  // Null, a plain Object and a handle that names no object all read as an empty string rather than
  // failing.
  for (uint64_t handle : {uint64_t{0}, object, uint64_t{0x7FFFFFFF}}) {
    seen = "unset";
    body(rig.jvm, 0, {JniVal::FromHandle(handle)});
    EXPECT_EQ(seen, "") << handle;
  }
}

TEST(JavaBody, OptionalParametersTellAMissingArgumentFromAZeroOne) {
  VmRig rig;
  std::optional<int32_t> number;
  std::optional<std::string> text;
  JavaMethod body = MakeJavaMethod([&](std::optional<int32_t> n, std::optional<std::string> t) {
    number = n;
    text = t;
  });
  body(rig.jvm, 0, {});
  EXPECT_FALSE(number.has_value());
  EXPECT_FALSE(text.has_value());
  // A present zero gives an engaged optional holding 0, while the absent second argument leaves
  // the string empty.
  body(rig.jvm, 0, {JniVal::FromInt(0)});
  EXPECT_EQ(number, 0);
  EXPECT_FALSE(text.has_value());
  // A null handle is present, so the optional string is engaged but holds "".
  body(rig.jvm, 0, {JniVal::FromInt(-1), JniVal::FromHandle(0)});
  EXPECT_EQ(number, -1);
  EXPECT_EQ(text, "");
}

TEST(JavaBody, TheVmTheReceiverTheBoundObjectAndAllArgumentsTakeNoPosition) {
  VmRig rig;
  struct Counter {
    int calls = 0;
  } counter;
  struct Got {
    FakeJvm* vm = nullptr;
    uint64_t self = 0;
    int32_t first = 0;
    int32_t second = 0;
    size_t all = 0;
  } got;
  JavaMethod body = MakeJavaMethod(
      [&got](Counter& c, JavaSelf self, int32_t first, FakeJvm& vm, std::span<const JniVal> all, int32_t second) {
        ++c.calls;
        got = {&vm, self.handle, first, second, all.size()};
      },
      counter);
  body(rig.jvm, 0x10000042, {JniVal::FromInt(11), JniVal::FromInt(22), JniVal::FromInt(33)});
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(got.vm, &rig.jvm);
  EXPECT_EQ(got.self, 0x10000042u);
  EXPECT_EQ(got.first, 11);
  EXPECT_EQ(got.second, 22);
  EXPECT_EQ(got.all, 3u);
}

TEST(JavaBody, ResultsBecomeTheirJniValue) {
  VmRig rig;
  auto call = [&rig](JavaMethod body) { return body(rig.jvm, 0, {}); };
  // A void body answers a JniVal whose every view is zero.
  JniVal none = call(MakeJavaMethod([] {}));
  EXPECT_EQ(none.i, 0);
  EXPECT_EQ(none.d, 0);
  EXPECT_EQ(none.f, 0);
  EXPECT_EQ(call(MakeJavaMethod([] { return true; })).i, 1);
  EXPECT_EQ(call(MakeJavaMethod([] { return false; })).i, 0);
  EXPECT_EQ(call(MakeJavaMethod([] { return int32_t{-3}; })).i, -3);
  EXPECT_EQ(call(MakeJavaMethod([] { return uint64_t{0x10000007}; })).i, 0x10000007);
  // A float result fills the double view too, and a double result fills the float view with its
  // rounded value, as 0.1 shows below.
  JniVal single = call(MakeJavaMethod([] { return 1.5f; }));
  EXPECT_EQ(single.f, 1.5f);
  EXPECT_EQ(single.d, 1.5);
  JniVal twice = call(MakeJavaMethod([] { return 0.1; }));
  EXPECT_EQ(twice.d, 0.1);
  EXPECT_EQ(twice.f, static_cast<float>(0.1));
  EXPECT_EQ(call(MakeJavaMethod([] { return JniVal::FromLong(-9); })).i, -9);
  // A body that is already a JavaMethod, such as one made by Answer, is passed through unchanged.
  EXPECT_EQ(call(Answer(JniVal::FromInt(4))).i, 4) << "a JavaMethod stays as it is";
}

TEST(JavaClassBuilder, RowsFieldsStateAndSuperClass) {
  VmRig rig;
  struct Owner {
    int32_t value = 8;
  } owner;
  JavaClass c("t/Built", owner);
  c.Extends("t/Base");
  // The static body takes Owner&, so it reads the owner given to the JavaClass constructor and
  // answers its value, 8.
  c.Static({{"make", [](Owner& o) { return o.value; }}});
  c.Instance({{"run:()I", Answer(JniVal::FromInt(1))}});
  // Both adds the body to the static and the instance map, which is why each map holds two
  // entries; the receiver handle is what the call passes, 5 or 6.
  c.Both({{"both", [](JavaSelf self) { return self.handle; }}});
  c.StaticField("COUNT", JniVal::FromInt(3));
  // Every listed field name gets the same default value.
  c.FieldDefaults({"x", "y"}, JniVal::FromFloat(2));
  c.State([] { return std::any(std::string("state")); });
  JavaClassInfo info = std::move(c).Build();
  EXPECT_EQ(info.name, "t/Built");
  EXPECT_EQ(info.superName, "t/Base");
  ASSERT_EQ(info.staticMethods.size(), 2u);
  ASSERT_EQ(info.instanceMethods.size(), 2u);
  EXPECT_EQ(info.staticMethods.at("make")(rig.jvm, 0, {}).i, 8);
  EXPECT_EQ(info.instanceMethods.at("run:()I")(rig.jvm, 0, {}).i, 1);
  EXPECT_EQ(info.staticMethods.at("both")(rig.jvm, 5, {}).i, 5);
  EXPECT_EQ(info.instanceMethods.at("both")(rig.jvm, 6, {}).i, 6);
  EXPECT_EQ(info.staticFields.at("COUNT").i, 3);
  EXPECT_EQ(info.fieldDefaults.at("x").f, 2);
  EXPECT_EQ(info.fieldDefaults.at("y").f, 2);
  EXPECT_EQ(std::any_cast<std::string>(info.stateFactory()), "state");

  JavaClassInfo empty = EmptyClass("t/Empty", "t/Base");
  EXPECT_EQ(empty.name, "t/Empty");
  EXPECT_EQ(empty.superName, "t/Base");
  EXPECT_TRUE(empty.instanceMethods.empty() && empty.staticMethods.empty() && !empty.stateFactory);
}

TEST(JavaClassBuilder, AMethodListedTwiceStopsTheProgram) {
  // Death tests match the whole fatal line; the regex is anchored at both ends and names the class
  // and the method.
  const char* line = "^\\[QXV FATAL\\] Java method t/Twice.m is listed twice\n$";
  EXPECT_DEATH(JavaClass("t/Twice").Instance({{"m", AnswerNothing()}, {"m", AnswerNothing()}}), line);
  EXPECT_DEATH(JavaClass("t/Twice").Static({{"m", AnswerNothing()}}).Static({{"m", AnswerNothing()}}), line);
  // Both counts as an instance entry, so it clashes with an instance method of the same name.
  EXPECT_DEATH(JavaClass("t/Twice").Instance({{"m", AnswerNothing()}}).Both({{"m", AnswerNothing()}}), line);
  // The same name as a static and as an instance method is two methods.
  JavaClassInfo info = JavaClass("t/Twice").Static({{"m", AnswerNothing()}}).Instance({{"m", AnswerNothing()}}).Build();
  EXPECT_EQ(info.staticMethods.count("m") + info.instanceMethods.count("m"), 2u);
}

TEST(JavaClassBuilder, AnswerStringMakesANewStringAtEveryCall) {
  VmRig rig;
  JavaMethod body = AnswerString("en");
  uint64_t a = static_cast<uint64_t>(body(rig.jvm, 0, {}).i);
  uint64_t b = static_cast<uint64_t>(body(rig.jvm, 0, {}).i);
  // Each call creates a new string object, so the two handles differ while their text is the same.
  EXPECT_NE(a, b);
  EXPECT_EQ(rig.jvm.GetStringUtf8(a), "en");
  EXPECT_EQ(rig.jvm.GetStringUtf8(b), "en");
  // AnswerNothing answers a zero JniVal.
  EXPECT_EQ(AnswerNothing()(rig.jvm, 0, {}).i, 0);
}

}  // namespace
