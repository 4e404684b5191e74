/*
 * Checks the fake JVM's class registry: how names are normalised before lookup, how class objects
 * are pinned, that a name can be defined once, that find-or-add creates exactly one class even
 * under races, and how walks up the super-class chain behave on bad or looping chains. Each test
 * builds its own rig, so the classes it adds do not leak into others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "jvm/java_class.h"
#include "jvm_test_util.h"

namespace {

TEST(ClassRegistry, NormalizeClassName) {
  // Dots become slashes and a full L…; descriptor is stripped; an L without the closing semicolon,
  // array names and spaces are left as they are apart from dots.
  const std::pair<const char*, const char*> cases[] = {
      {"java.lang.String", "java/lang/String"},
      {"Ljava/lang/String;", "java/lang/String"},
      {"Lcom.example.Foo;", "com/example/Foo"},
      {"L;", ""},
      {"La/b/Thing", "La/b/Thing"},
      {"[I", "[I"},
      {"[Ljava.lang.String;", "[Ljava/lang/String;"},
      {" a.b ", " a/b "},
  };
  for (auto [in, out] : cases) EXPECT_EQ(NormalizeClassName(in), out) << in;
  // A null name normalises to the empty string instead of crashing.
  EXPECT_EQ(NormalizeClassName(static_cast<const char*>(nullptr)), "");
}

TEST(ClassRegistry, LookupsNormaliseTheirName) {
  VmRig rig;
  JavaClassInfo info;
  info.name = "a.b.Thing";
  uint64_t handle = rig.jvm.AddClass(std::move(info));
  EXPECT_EQ(rig.jvm.FindClassObject("a/b/Thing"), handle);
  EXPECT_EQ(rig.jvm.FindClassObject("La/b/Thing;"), handle);
  // Without the semicolon the L stays part of the name, so no class matches.
  EXPECT_EQ(rig.jvm.FindClassObject("La/b/Thing"), 0u);
  EXPECT_EQ(rig.jvm.FindClassObject("[I"), 0u);
  const JavaClassInfo* found = rig.jvm.FindClassInfo("a.b.Thing");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "a/b/Thing");
  // A class added without a super name gets java/lang/Object, and Object itself has none.
  EXPECT_EQ(found->superName, "java/lang/Object");
  EXPECT_EQ(rig.jvm.FindClassInfo("a/b/Other"), nullptr);
  EXPECT_EQ(rig.jvm.FindClassInfo("java/lang/Object")->superName, "");
}

TEST(ClassRegistry, ClassObjectsArePinnedWithOneGlobalReference) {
  VmRig rig;
  JavaClassInfo info;
  info.name = "t/K";
  uint64_t handle = rig.jvm.AddClass(std::move(info));
  auto object = rig.jvm.GetObject(handle);
  EXPECT_EQ(object->kind, JniObjectKind::Class);
  EXPECT_EQ(object->className, "t/K");
  EXPECT_TRUE(object->pinned);
  EXPECT_EQ(object->globalRefs, 1);
  // A new class object carries one local and one global reference.
  EXPECT_EQ(object->localRefs, 1);
  rig.jvm.DeleteLocalRef(handle);
  rig.jvm.DeleteGlobalRef(handle);
  // Dropping both references leaves the object alive because it is pinned.
  EXPECT_NE(rig.jvm.GetObject(handle), nullptr);
}

TEST(ClassRegistry, ASecondDefinitionOfANameStopsTheProgram) {
  VmRig rig;
  rig.jvm.AddClass(EmptyClass("t/R"));
  // Every spelling normalises to t/R, so each counts as a second definition and the message names
  // the normalised form.
  for (const char* again : {"t/R", "t.R", "Lt/R;"}) {
    EXPECT_DEATH(rig.jvm.AddClass(EmptyClass(again)), "^\\[QXV FATAL\\] Java class t/R is defined twice\n$") << again;
  }
  // Built-in classes count too: redefining one stops the program.
  EXPECT_DEATH(rig.jvm.AddClass(EmptyClass("java/util/List")),
               "^\\[QXV FATAL\\] Java class java/util/List is defined twice\n$");
}

TEST(ClassRegistry, FindOrAddEmptyClassMakesOneClassPerName) {
  VmRig rig;
  JavaClassInfo known;
  known.name = "t/Known";
  known.instanceMethods["m"] = [](FakeJvm&, uint64_t, const std::vector<JniVal>&) { return JniVal::FromInt(7); };
  const uint64_t knownHandle = rig.jvm.AddClass(std::move(known));
  bool added = true;
  // An existing class is returned as is and added reports false.
  EXPECT_EQ(rig.jvm.FindOrAddEmptyClass("t.Known", &added), knownHandle);
  EXPECT_FALSE(added);
  // Finding does not replace the definition; its method still answers 7.
  EXPECT_EQ(rig.Body(rig.MethodId("t/Known", "m", "()I", false), 0).i, 7) << "the definition stays";

  // A missing name makes an empty class under the normalised name, with Object as super and no
  // methods.
  const uint64_t made = rig.jvm.FindOrAddEmptyClass("Lt.Made;", &added);
  EXPECT_TRUE(added);
  EXPECT_EQ(made, rig.jvm.FindClassObject("t/Made"));
  EXPECT_EQ(rig.jvm.FindClassInfo("t/Made")->superName, "java/lang/Object");
  EXPECT_TRUE(rig.jvm.FindClassInfo("t/Made")->instanceMethods.empty());
  EXPECT_EQ(rig.jvm.FindOrAddEmptyClass("t/Made", &added), made);
  EXPECT_FALSE(added);
}

TEST(ClassRegistry, ThreadsAskingForOneUnknownNameGetOneClass) {
  VmRig rig;
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<uint64_t> handles(kThreads);
  std::vector<char> made(kThreads);
  std::atomic<int> waiting{kThreads};
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      // Each thread counts itself in and spins until all have started, so the eight lookups run as
      // close together as possible.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      bool added = false;
      handles[k] = rig.jvm.FindOrAddEmptyClass("t/Raced", &added);
      made[k] = added ? 1 : 0;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < kThreads; ++k) EXPECT_EQ(handles[k], handles[0]) << k;
  EXPECT_NE(handles[0], 0u);
  // Exactly one thread may report that it made the class; the others must see its handle.
  EXPECT_EQ(std::count(made.begin(), made.end(), 1), 1);
}

TEST(ClassRegistry, DottedSuperNameStopsTheWalks) {
  VmRig rig;
  JavaClassInfo base;
  base.name = "t/Base";
  base.staticFields["S"] = JniVal::FromInt(9);
  base.instanceMethods["m"] = [](FakeJvm&, uint64_t, const std::vector<JniVal>&) { return JniVal::FromInt(5); };
  rig.jvm.AddClass(std::move(base));
  JavaClassInfo sub;
  sub.name = "t/Sub";
  // Super names are stored as given, not normalised, so the dotted name matches no class.
  sub.superName = "t.Base";
  rig.jvm.AddClass(std::move(sub));
  EXPECT_EQ(rig.jvm.FindClassInfo("t/Sub")->superName, "t.Base");
  // The walk stops at the unknown super, so the inherited field reads as 0 and the inherited
  // method answers 0.
  EXPECT_EQ(rig.jvm.GetStaticFieldValue("t/Sub", "S").i, 0);
  EXPECT_EQ(rig.Body(rig.MethodId("t/Sub", "m", "()I", false), 0).i, 0);
}

// Every walk up the super classes: assignment, method and field lookup all
// climb the same chain, and a chain that loops back ends instead of spinning.
TEST(ClassRegistry, SuperClassWalksClimbTheChainAndEndAtALoop) {
  VmRig rig;
  JavaClassInfo top;
  top.name = "t/Top";
  top.staticFields["S"] = JniVal::FromInt(4);
  top.instanceMethods["m"] = [](FakeJvm&, uint64_t, const std::vector<JniVal>&) { return JniVal::FromInt(6); };
  rig.jvm.AddClass(std::move(top));
  JavaClassInfo middle;
  middle.name = "t/Middle";
  middle.superName = "t/Top";
  rig.jvm.AddClass(std::move(middle));
  JavaClassInfo low;
  low.name = "t/Low";
  low.superName = "t/Middle";
  rig.jvm.AddClass(std::move(low));
  EXPECT_TRUE(rig.jvm.IsAssignable("t/Low", "t/Top"));
  EXPECT_TRUE(rig.jvm.IsAssignable("t/Low", "java/lang/Object"));
  EXPECT_FALSE(rig.jvm.IsAssignable("t/Top", "t/Low"));
  // An unregistered name is assignable to itself even though no walk is possible.
  EXPECT_TRUE(rig.jvm.IsAssignable("t/Unregistered", "t/Unregistered"));
  EXPECT_EQ(rig.jvm.GetStaticFieldValue("t/Low", "S").i, 4);
  EXPECT_EQ(rig.Body(rig.MethodId("t/Low", "m", "()I", false), 0).i, 6);

  JavaClassInfo a;
  a.name = "t/LoopA";
  a.superName = "t/LoopB";
  rig.jvm.AddClass(std::move(a));
  JavaClassInfo b;
  b.name = "t/LoopB";
  b.superName = "t/LoopA";
  rig.jvm.AddClass(std::move(b));
  // LoopA and LoopB name each other as super; the walks stop at the repeat and answer false or 0
  // instead of spinning.
  EXPECT_FALSE(rig.jvm.IsAssignable("t/LoopA", "t/Top"));
  EXPECT_EQ(rig.jvm.GetStaticFieldValue("t/LoopA", "S").i, 0);
  EXPECT_EQ(rig.Body(rig.MethodId("t/LoopA", "m", "()I", false), 0).i, 0);
}

}  // namespace
