/*
 * Checks the calls that show dialogs, request permissions, play movies or end the game. Each logs
 * a line at once. Any reply the game expects is posted as a task that calls a guest entry only at
 * the next RunPendingTasks. ExpectRecord checks which entry a reply reached and its first two
 * arguments.
 */
#include <gtest/gtest.h>

#include "game_class_rig.h"

namespace {

constexpr const char* kMoviePlayer = "com/corvalis/zentoro/MoviePlayer";
// The trailing J is the callback value handed back to the game. kShowSigFive lacks it.
constexpr const char* kShowSig =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;J)V";
constexpr const char* kShowSigFive =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V";

struct Dialogs : ::testing::Test {
  GameClassRig g;
  std::string Captured(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
  }
  void ExpectRecord(const EntryRecord& r, int entry, uint64_t a1, uint64_t a2) {
    EXPECT_EQ(r.entry, entry);
    EXPECT_EQ(r.env, g.jvm.Env());
    EXPECT_EQ(r.a1, a1);
    EXPECT_EQ(r.a2, a2);
  }
};

// 4660 is logged as 0x1234. At the first drain the alert entry is called once with the activity
// and 4660, and the second drain finds nothing.
TEST_F(Dialogs, MessageLineNowAndCallbackAtTheNextDrain) {
  std::string out = Captured([&] {
    g.Activity("showMessage", kShowSig, 'V', {g.Str("T"), g.Str("M"), g.Str("OK"), g.Str("No"), 0, 4660});
  });
  EXPECT_EQ(out, "[QXV Dialog] 'T': M [btn0='OK', cb0=0x1234]\n");
  EXPECT_TRUE(g.Records().empty());
  EXPECT_EQ(g.runtime.PendingTaskCount(), 1u);
  g.runtime.RunPendingTasks();
  auto records = g.Records();
  ASSERT_EQ(records.size(), 1u);
  ExpectRecord(records[0], kAlert, g.runtime.GetActivityObject(), 4660);
  g.runtime.RunPendingTasks();
  EXPECT_EQ(g.Records().size(), 1u);
}

TEST_F(Dialogs, FiveArgumentsMeanNoCallback) {
  std::string out = Captured([&] {
    g.Activity("showMessage", kShowSigFive, 'V', {g.Str("T"), g.Str("M"), g.Str("OK"), 0, 0});
  });
  EXPECT_EQ(out, "[QXV Dialog] 'T': M [btn0='OK', cb0=0x0]\n");
  EXPECT_EQ(g.runtime.PendingTaskCount(), 0u);
}

// With no arguments, every text reads as empty and the callback value as 0.
TEST_F(Dialogs, MissingTextsReadAsEmpty) {
  std::string out = Captured([&] { g.Activity("showMessage", "()V", 'V'); });
  EXPECT_EQ(out, "[QXV Dialog] '':  [btn0='', cb0=0x0]\n");
}

// Only the title and body are logged, but the alert reply is still posted with the last argument.
TEST_F(Dialogs, PlatformMessageLogsTitleAndMessageOnly) {
  std::string out = Captured([&] {
    g.Static(kPlatform, "showMessage", kShowSig, 'V', {g.Str("Title"), g.Str("Body"), g.Str("OK"), 0, 0, 0x77});
  });
  EXPECT_EQ(out, "[QXV Platform Dialog] 'Title': Body\n");
  g.runtime.RunPendingTasks();
  auto records = g.Records();
  ASSERT_EQ(records.size(), 1u);
  ExpectRecord(records[0], kAlert, g.runtime.GetActivityObject(), 0x77);
}

// Replies posted in one burst reach the guest in posting order. The permission reply carries 1.
TEST_F(Dialogs, CallbacksOfOneDrainRunInPostingOrder) {
  Captured([&] {
    g.Activity("showMessage", kShowSig, 'V', {g.Str("a"), g.Str("b"), g.Str("c"), 0, 0, 1});
    g.Activity("RequestPermission", "([Ljava/lang/String;I)V", 'V', {0, 5});
    g.Static(kPlatform, "showMessage", kShowSig, 'V', {g.Str("a"), g.Str("b"), 0, 0, 0, 2});
  });
  g.runtime.RunPendingTasks();
  auto records = g.Records();
  ASSERT_EQ(records.size(), 3u);
  uint64_t activity = g.runtime.GetActivityObject();
  ExpectRecord(records[0], kAlert, activity, 1);
  ExpectRecord(records[1], kPermission, activity, 1);
  ExpectRecord(records[2], kAlert, activity, 2);
}

TEST_F(Dialogs, PermissionIsAlwaysGrantedThroughTheCompletionCall) {
  g.Activity("RequestPermission", "(Ljava/lang/String;)V", 'V', {g.Str("android.permission.POST_NOTIFICATIONS")});
  EXPECT_TRUE(g.Records().empty());
  g.runtime.RunPendingTasks();
  auto records = g.Records();
  ASSERT_EQ(records.size(), 1u);
  ExpectRecord(records[0], kPermission, g.runtime.GetActivityObject(), 1);
}

// The game drops its reference before the drain, yet the completion must still reach the same
// player object, which must still be alive.
TEST_F(Dialogs, MovieIsSkippedAndReportedFinishedWithItsObject) {
  uint64_t player = g.jvm.NewObjectOfClass(kMoviePlayer, {});
  std::string out = Captured([&] {
    g.Instance(kMoviePlayer, player, "play", "(Ljava/lang/String;J)V", 'V', {g.Str("intro.mp4"), 77});
  });
  EXPECT_EQ(out, "[QXV] MoviePlayer.play('intro.mp4') -> skipping to OnCompletionNative\n");
  // The game lets go of its reference before the completion arrives.
  g.rig.Call("delete_local", {g.jvm.Env(), player});
  g.runtime.RunPendingTasks();
  auto records = g.Records();
  ASSERT_EQ(records.size(), 1u);
  ExpectRecord(records[0], kMovie, player, 77);
  EXPECT_TRUE(g.Alive(player));
}

// A callback value of 0, or none at all, only logs: nothing is queued and the player stays
// unpinned. pause, resume and stop queue nothing either.
TEST_F(Dialogs, MovieValueZeroOnlyLogs) {
  uint64_t player = g.jvm.NewObjectOfClass(kMoviePlayer, {});
  std::string out = Captured([&] {
    g.Instance(kMoviePlayer, player, "play", "(Ljava/lang/String;J)V", 'V', {g.Str("b.mp4"), 0});
    g.Instance(kMoviePlayer, player, "play", "(Ljava/lang/String;)V", 'V', {g.Str("c.mp4")});
  });
  EXPECT_EQ(out,
            "[QXV] MoviePlayer.play('b.mp4') -> skipping to OnCompletionNative\n"
            "[QXV] MoviePlayer.play('c.mp4') -> skipping to OnCompletionNative\n");
  EXPECT_EQ(g.runtime.PendingTaskCount(), 0u);
  EXPECT_FALSE(g.jvm.GetObject(player)->pinned);
  for (const char* name : {"pause", "resume"}) g.Static(kMoviePlayer, name, "()V", 'V');
  g.Instance(kMoviePlayer, player, "stop", "()V", 'V');
  EXPECT_EQ(g.runtime.PendingTaskCount(), 0u);
}

// A fresh rig per case shows that each call sets the exit flag at once rather than through a task.
// The flag stays set after a drain, and no guest entry runs.
TEST_F(Dialogs, FinishActivityAndExitAppRequestTheEnd) {
  struct Case {
    const char* cls;
    const char* name;
    bool isStatic;
  };
  const Case cases[] = {{kMain, "finishActivity", false}, {kPlatform, "exitApp", true}};
  for (const Case& c : cases) {
    GameClassRig rig;
    EXPECT_FALSE(rig.runtime.IsExitRequested());
    rig.Call(c.cls, c.name, "()V", 'V', c.isStatic, {}, c.isStatic ? 0 : rig.runtime.GetActivityObject());
    EXPECT_TRUE(rig.runtime.IsExitRequested()) << c.name;
    rig.runtime.RunPendingTasks();
    EXPECT_TRUE(rig.runtime.IsExitRequested()) << c.name;
    EXPECT_TRUE(rig.Records().empty());
  }
}

}  // namespace
