/*
 * Drives a TouchForwarder against a guest library whose touch natives record each call, then reads
 * those records back to check the kind, handles, pointer, flag and render coordinates the
 * forwarder passed. SetUp loads the fixture and resolves the three natives, so each test starts
 * from an empty record list. The tests cover when a call is made at all: nothing held, a held
 * touch ending on focus loss, scheduled taps, and natives that are absent.
 */
#include "app/touch_forwarder.h"

#include <gtest/gtest.h>

#include "guest_rig.h"

namespace {

// Mirrors, field for field, the record the guest keeps per call; Recorded reads it straight from
// guest memory, so the order and types must match that layout. In the expectations, kind is 1 for
// begin, 2 for move and 3 for end.
struct Touch {
  uint32_t kind;
  uint64_t env, activity;
  int32_t pointer, flag;
  float x, y;
};

class TouchForwarderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.Load(GuestFixture("touch_natives"));
    rig_.Link();
    entries_.begin = rig_.Export("Java_com_corvalis_zentoro_MainActivity_onTouchBeginJNI");
    entries_.move = rig_.Export("Java_com_corvalis_zentoro_MainActivity_onTouchMoveJNI");
    entries_.end = rig_.Export("Java_com_corvalis_zentoro_MainActivity_onTouchEndJNI");
  }
  // Asks the guest for its record count, then for the address of each record in turn, and copies
  // each one out through the Touch layout.
  std::vector<Touch> Recorded() {
    std::vector<Touch> out;
    uint64_t n = rig_.Call("touch_count");
    for (uint64_t i = 0; i < n; ++i) out.push_back(*reinterpret_cast<const Touch*>(rig_.Call("touch_at", {i})));
    return out;
  }
  GuestRig rig_;
  TouchEntries entries_;
};

TEST_F(TouchForwarderTest, MouseTouchCallsTheNativesWithRenderPixels) {
  TouchForwarder t(rig_.cpu, 0x1111, 0x2222, entries_);
  t.Move({1, 1});  // nothing held: no call
  t.Begin({10.5f, 20.25f});
  EXPECT_TRUE(t.Held());
  t.Move({11.0f, 21.0f});
  t.End({12.0f, 22.0f});
  EXPECT_FALSE(t.Held());
  std::vector<Touch> r = Recorded();
  ASSERT_EQ(r.size(), 3u);
  // Begin and move carry flag -1 and end carries 1; the pointer stays 0, and the env and activity
  // handles given to the constructor go out on every call.
  const Touch expected[] = {{1, 0x1111, 0x2222, 0, -1, 10.5f, 20.25f},
                            {2, 0x1111, 0x2222, 0, -1, 11.0f, 21.0f},
                            {3, 0x1111, 0x2222, 0, 1, 12.0f, 22.0f}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r[i].kind, expected[i].kind) << i;
    EXPECT_EQ(r[i].env, expected[i].env) << i;
    EXPECT_EQ(r[i].activity, expected[i].activity) << i;
    EXPECT_EQ(r[i].pointer, expected[i].pointer) << i;
    EXPECT_EQ(r[i].flag, expected[i].flag) << i;
    EXPECT_EQ(r[i].x, expected[i].x) << i;
    EXPECT_EQ(r[i].y, expected[i].y) << i;
  }
}

// The end record reuses the last Move position, 140x70, not the Begin position.
TEST_F(TouchForwarderTest, FocusLossEndsAHeldTouchAtItsLastPosition) {
  TouchForwarder t(rig_.cpu, 1, 2, entries_);
  t.Begin({100, 50});
  t.Move({140, 70});
  t.FocusLost();
  EXPECT_FALSE(t.Held());
  t.FocusLost();  // nothing held any more: no second end
  std::vector<Touch> r = Recorded();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].kind, 3u);
  EXPECT_EQ(r[2].flag, 1);
  EXPECT_EQ(r[2].x, 140.0f);
  EXPECT_EQ(r[2].y, 70.0f);
}

// Taps go out even when no touch is held, and a focus loss between them does not end the tap, so
// only the tap's begin and end are recorded.
TEST_F(TouchForwarderTest, FocusLossWithoutATouchSendsNothing) {
  TouchForwarder t(rig_.cpu, 1, 2, entries_);
  t.FocusLost();
  t.TapDown({5, 6});  // scheduled taps do not hold the mouse's touch
  t.FocusLost();
  t.TapUp({5, 6});
  std::vector<Touch> r = Recorded();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].kind, 1u);
  EXPECT_EQ(r[1].kind, 3u);
}

// With only the begin native present, moves and the focus-loss end are dropped, yet Held still
// clears, leaving the single begin record.
TEST_F(TouchForwarderTest, MissingNativesAreSkipped) {
  TouchEntries onlyBegin;
  onlyBegin.begin = entries_.begin;
  TouchForwarder t(rig_.cpu, 1, 2, onlyBegin);
  EXPECT_TRUE(t.CanBegin());
  EXPECT_FALSE(t.CanEnd());
  t.Begin({1, 2});
  t.Move({3, 4});
  t.FocusLost();
  EXPECT_FALSE(t.Held());
  EXPECT_EQ(Recorded().size(), 1u);
}

}  // namespace
