/*
 * Exercises the runtime that answers the game's Java calls: its task queue, the single activity
 * and asset-manager objects, the classes it registers with the VM, and GameCall, which runs a
 * guest entry with temporary objects. Each test builds a GameClassRig. Its helpers Activity,
 * Static and Instance make Java calls into registered bodies, and rig.Call runs guest exports.
 * Callbacks owed to the game are not run inside the Java call. They are posted and run only when
 * RunPendingTasks drains the queue.
 */
#include "gameclasses/corvalis_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "game_class_rig.h"
#include "gameclasses/game_call.h"

namespace {

// A drain runs only the tasks queued when it starts. Task 1 posts task 2 while it runs, so the
// first drain gives 1 then 3 and leaves task 2 for the second drain. The empty std::function never
// runs and is not left pending either, since only one task remains after the first drain.
TEST(TaskQueue, ATaskPostedByATaskRunsAtTheNextDrain) {
  GameClassRig g;
  std::vector<int> ran;
  g.runtime.PostTask([&] {
    ran.push_back(1);
    g.runtime.PostTask([&] { ran.push_back(2); });
  });
  g.runtime.PostTask(std::function<void()>());
  g.runtime.PostTask([&] { ran.push_back(3); });
  g.runtime.RunPendingTasks();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_EQ(g.runtime.PendingTaskCount(), 1u);
  g.runtime.RunPendingTasks();
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(g.runtime.PendingTaskCount(), 0u);
  // Draining an empty queue runs nothing.
  g.runtime.RunPendingTasks();
  EXPECT_EQ(ran.size(), 3u);
}

// Only posting is concurrent; the drain runs afterwards on this thread. The ranges 0..499 and
// 10000..10499 let the results be split back by source, to check that each thread's tasks ran once
// and in that thread's order.
TEST(TaskQueue, TasksFromTwoThreadsEachRunOnceInTheirOwnOrder) {
  GameClassRig g;
  constexpr int kPerThread = 500;
  std::vector<int> ran;
  auto poster = [&](int base) {
    for (int k = 0; k < kPerThread; ++k) g.runtime.PostTask([&ran, v = base + k] { ran.push_back(v); });
  };
  std::thread a(poster, 0);
  std::thread b(poster, 10000);
  a.join();
  b.join();
  g.runtime.RunPendingTasks();
  ASSERT_EQ(ran.size(), 2u * kPerThread);
  std::vector<int> fromA, fromB;
  for (int v : ran) (v < 10000 ? fromA : fromB).push_back(v);
  ASSERT_EQ(fromA.size(), size_t(kPerThread));
  ASSERT_EQ(fromB.size(), size_t(kPerThread));
  for (int k = 0; k < kPerThread; ++k) {
    EXPECT_EQ(fromA[k], k);
    EXPECT_EQ(fromB[k], 10000 + k);
  }
}

// The lambda holds a copy of token, so a use_count of 2 shows the task sits in the second
// runtime's queue. The drop to 1 when that runtime leaves scope, with ran still false, shows that
// its destructor releases queued tasks without calling them.
TEST(TaskQueue, DestroyingTheRuntimeDestroysQueuedTasksUnrun) {
  GameClassRig g;
  auto token = std::make_shared<int>(0);
  bool ran = false;
  {
    CorvalisRuntime other(&g.rig.cpu, &g.rig.loader, &g.jvm, &g.fs, &g.settings);
    other.PostTask([token, &ran] { ran = true; });
    EXPECT_EQ(token.use_count(), 2);
  }
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(ran);
}

TEST(TaskQueue, CallbacksWhoseExportIsMissingLeaveTheQueueEmpty) {
  // The rig is built with false, and with it none of the four calls below may queue a task, though
  // the dialog tests show each of them posting a reply on a normal rig.
  GameClassRig g(false);
  testing::internal::CaptureStdout();
  g.Activity("showMessage",
             "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;J)V", 'V',
             {g.Str("T"), g.Str("M"), g.Str("OK"), 0, 0, 99});
  g.Static("com/corvalis/zentoro/Platform", "showMessage",
           "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;J)V", 'V',
           {g.Str("T"), g.Str("M"), 0, 0, 0, 99});
  g.Activity("RequestPermission", "(Ljava/lang/String;)V", 'V', {g.Str("android.permission.CAMERA")});
  uint64_t player = g.jvm.NewObjectOfClass("com/corvalis/zentoro/MoviePlayer", {});
  g.Instance("com/corvalis/zentoro/MoviePlayer", player, "play", "(Ljava/lang/String;J)V", 'V', {g.Str("a.mp4"), 5});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(g.runtime.PendingTaskCount(), 0u);
  // The log lines are still written.
  EXPECT_NE(out.find("[QXV Dialog] 'T': M [btn0='OK', cb0=0x63]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[QXV Platform Dialog] 'T': M\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[QXV] MoviePlayer.play('a.mp4') -> skipping to OnCompletionNative\n"), std::string::npos);
}

// The four handles that the activity_ways export writes, the static field instance of kMain and
// GetActivityObject must all be one object, still alive after the guest has run.
TEST(Activity, OneObjectEveryWayThatSurvivesTheGamesReferenceDeletes) {
  GameClassRig g;
  uint64_t activity = g.runtime.GetActivityObject();
  ASSERT_NE(activity, 0u);
  uint64_t ways[4] = {};
  g.rig.Call("activity_ways", {g.jvm.Env(), reinterpret_cast<uint64_t>(ways)});
  for (uint64_t w : ways) EXPECT_EQ(w, activity);
  EXPECT_TRUE(g.Alive(activity));
  EXPECT_EQ(static_cast<uint64_t>(g.jvm.GetStaticFieldValue(kMain, "instance").i), activity);
  EXPECT_EQ(g.runtime.GetActivityObject(), activity);
  auto object = g.jvm.GetObject(activity);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->className, kMain);
}

// The handle answered by Platform.getAssetManager is deleted twice, yet the distinct AssetManager
// object must remain.
TEST(Activity, AssetManagerObjectIsPinnedAndAnsweredByPlatform) {
  GameClassRig g;
  uint64_t assets = g.runtime.GetAssetManagerObject();
  ASSERT_NE(assets, 0u);
  EXPECT_NE(assets, g.runtime.GetActivityObject());
  uint64_t answered =
      g.Static("com/corvalis/zentoro/Platform", "getAssetManager", "()Landroid/content/res/AssetManager;", 'L');
  EXPECT_EQ(answered, assets);
  g.rig.Call("delete_local", {g.jvm.Env(), answered});
  g.rig.Call("delete_local", {g.jvm.Env(), answered});
  auto object = g.jvm.GetObject(assets);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->className, "android/content/res/AssetManager");
}

// Fixes each registered class's super class and its counts of static methods, instance methods and
// field defaults. Only kMain may carry static fields.
TEST(Registration, ClassesWithTheirMethodCountsAndSuperClasses) {
  GameClassRig g;
  struct Case {
    const char* name;
    const char* super;
    size_t statics;
    size_t instances;
    size_t fields;
  };
  const Case cases[] = {
      {kMain, "com/ambervane/skyloomapi/SK_Activity", 10, 32, 0},
      {"com/corvalis/zentoro/AppProxy", "java/lang/Object", 2, 0, 0},
      {"com/corvalis/zentoro/TextureInfo", "java/lang/Object", 0, 0, 5},
      {"com/corvalis/zentoro/Platform", "java/lang/Object", 86, 0, 0},
      {"com/corvalis/zentoro/Font", "java/lang/Object", 0, 6, 17},
      {"com/corvalis/zentoro/GlyphVector", "java/lang/Object", 0, 4, 11},
      {"com/corvalis/zentoro/CarLiveryBaker", "java/lang/Object", 1, 0, 0},
      {"com/corvalis/zentoro/ControllerManager", "java/lang/Object", 1, 0, 0},
      {"com/corvalis/zentoro/AudioStreamManager", "java/lang/Object", 2, 3, 0},
      {"com/corvalis/zentoro/Input", "java/lang/Object", 4, 4, 0},
      {"com/corvalis/zentoro/MoviePlayer", "java/lang/Object", 2, 2, 0},
      {"com/corvalis/zentoro/TextField", "java/lang/Object", 0, 9, 0},
  };
  for (const Case& c : cases) {
    const JavaClassInfo* info = g.jvm.FindClassInfo(c.name);
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_EQ(info->superName, c.super) << c.name;
    EXPECT_EQ(info->staticMethods.size(), c.statics) << c.name;
    EXPECT_EQ(info->instanceMethods.size(), c.instances) << c.name;
    EXPECT_EQ(info->fieldDefaults.size(), c.fields) << c.name;
    EXPECT_TRUE(info->staticFields.empty() || std::string(c.name) == kMain) << c.name;
  }
}

// Methods are matched by bare name, so every signature and argument list gets the same fixed
// answer. Even a long-returning getApiLevel gives 31.
TEST(Registration, BareNamesAnswerEverySignature) {
  GameClassRig g;
  const char* signatures[] = {"()I", "(I)I", "(Ljava/lang/String;)I", "(JZ)I"};
  for (const char* sig : signatures) {
    EXPECT_EQ(g.Activity("getApiLevel", sig, 'I', {1, 2}), 31u) << sig;
    EXPECT_EQ(g.Static("com/corvalis/zentoro/Platform", "getCpuCount", sig, 'I', {1, 2}), 8u) << sig;
  }
  EXPECT_EQ(g.Static("com/corvalis/zentoro/Platform", "getApiLevel", "()J", 'J'), 31u);
}

// Both names are registered as static and as instance methods, so each way of calling resolves to
// a real method id and returns 0.
TEST(Registration, InputAnswersAsStaticAndInstanceCalls) {
  GameClassRig g;
  const char* cls = "com/corvalis/zentoro/Input";
  uint64_t input = g.jvm.NewObjectOfClass(cls, {});
  for (const char* name : {"isAccelerometerAvailable", "isGyroscopeAvailable"}) {
    JniCallRequest s = g.Call(cls, name, "()Z", 'Z', true);
    JniCallRequest i = g.Call(cls, name, "()Z", 'Z', false, {}, input);
    EXPECT_EQ(s.result, 0u);
    EXPECT_EQ(i.result, 0u);
    JniMethodInfo si, ii;
    ASSERT_TRUE(g.jvm.LookupMethod(s.methodId, &si));
    ASSERT_TRUE(g.jvm.LookupMethod(i.methodId, &ii));
    // Registered bodies, not the VM's missing-method stub.
    EXPECT_EQ(g.jvm.FindClassInfo(cls)->staticMethods.count(name), 1u);
    EXPECT_EQ(g.jvm.FindClassInfo(cls)->instanceMethods.count(name), 1u);
  }
}

// Both names give the same path text, but each call makes its own string object.
TEST(Registration, LegacyStorageFolderAnswersAsTheExternalFolder) {
  GameClassRig g;
  const char* cls = "com/corvalis/zentoro/Platform";
  uint64_t a = g.Static(cls, "getExternalStorageDir", "()Ljava/lang/String;", 'L');
  uint64_t b = g.Static(cls, "getLegacyExternalStorageDirPath", "()Ljava/lang/String;", 'L');
  EXPECT_EQ(g.Text(a), "/storage/qxv");
  EXPECT_EQ(g.Text(b), "/storage/qxv");
  EXPECT_NE(a, b);
}

// New record objects must already hold each listed field at its default: texId -1, other numbers 0
// and bmpData null. get_field writes floats through &real, which starts at 99 so that an unwritten
// float would show. Ints come back as the return value.
TEST(Registration, NewRecordObjectsCarryTheirFieldDefaults) {
  GameClassRig g;
  struct Case {
    const char* cls;
    const char* field;
    const char* sig;
    int64_t integer;
    double real;
  };
  const Case cases[] = {
      {"com/corvalis/zentoro/GlyphVector", "texId", "I", -1, 0},
      {"com/corvalis/zentoro/GlyphVector", "numLines", "I", 0, 0},
      {"com/corvalis/zentoro/GlyphVector", "boundsW", "F", 0, 0},
      {"com/corvalis/zentoro/Font", "ascent", "F", 0, 0},
      {"com/corvalis/zentoro/Font", "bmpPitch", "I", 0, 0},
      {"com/corvalis/zentoro/Font", "bmpData", "[B", 0, 0},
      {"com/corvalis/zentoro/TextureInfo", "texHeight", "I", 0, 0},
  };
  for (const Case& c : cases) {
    uint64_t object = g.jvm.NewObjectOfClass(c.cls, {});
    double real = 99;
    uint64_t v = g.rig.Call(
        "get_field", {g.jvm.Env(), reinterpret_cast<uint64_t>(c.cls), object, reinterpret_cast<uint64_t>(c.field),
                      reinterpret_cast<uint64_t>(c.sig), reinterpret_cast<uint64_t>(&real)});
    if (c.sig[0] == 'F') {
      EXPECT_EQ(real, c.real) << c.cls << "." << c.field;
    } else if (c.sig[0] == 'I') {
      EXPECT_EQ(static_cast<int32_t>(v), c.integer) << c.cls << "." << c.field;
    } else {
      EXPECT_EQ(v, 0u) << c.cls << "." << c.field;
    }
    // The field must really exist on the object, not merely read as zero.
    EXPECT_TRUE(g.jvm.GetObject(object)->fields.count(c.field)) << c.field;
  }
}

// The string stays alive while the GameCall is in scope and is released when it ends. The record
// shows that env and all three arguments, the full 64-bit value included, reached the guest, and
// that the guest read the UTF-8 text byte for byte.
TEST(GameCallTest, ObjectsMadeForTheCallAreReleasedWhenItEnds) {
  GameClassRig g;
  uint64_t entry = g.rig.Export("Java_com_corvalis_zentoro_MainActivity_onKeyboardInputUpdate");
  uint64_t made = 0;
  {
    GameCall call(g.rig.cpu, g.jvm);
    made = call.NewString("h\xC3\xA9llo");
    call.Run(entry, {g.runtime.GetActivityObject(), made, 0xABCDEF0123456789ull});
    EXPECT_TRUE(g.Alive(made));
  }
  EXPECT_FALSE(g.Alive(made));
  auto records = g.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].env, g.jvm.Env());
  EXPECT_EQ(records[0].a1, g.runtime.GetActivityObject());
  EXPECT_EQ(records[0].a2, made);
  EXPECT_EQ(records[0].a3, 0xABCDEF0123456789ull);
  EXPECT_STREQ(records[0].text, "h\xC3\xA9llo");
}

TEST(GameCallTest, AnAnsweredStringIsReadThenReleasedAndAZeroEntryIsSkipped) {
  GameClassRig g;
  uint64_t entry = g.rig.Export("Java_com_corvalis_zentoro_TextField_onTextInputChanged");
  g.SetAnswer(1, "answer");
  uint64_t answer = 0;
  {
    GameCall call(g.rig.cpu, g.jvm);
    // The rig makes the guest answer a string. That handle lives until the call ends, and
    // AnswerText reads it meanwhile.
    answer = call.Run(entry, {1, call.NewString("x"), 2});
    EXPECT_TRUE(g.Alive(answer));
    EXPECT_EQ(call.AnswerText(answer), "answer");
    // An entry of 0 is not run and answers 0, so only one record exists afterwards.
    EXPECT_EQ(call.Run(0, {1, 2, 3}), 0u);
  }
  EXPECT_FALSE(g.Alive(answer));
  EXPECT_EQ(g.Records().size(), 1u);
}

}  // namespace
