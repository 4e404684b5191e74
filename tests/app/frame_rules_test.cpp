/*
 * Table tests for the boot view choice and the frame pacing rules. They cover the sleep plan for a
 * frame cap, which frames count as benchmark samples, and how samples are summed up and printed.
 */
#include <gtest/gtest.h>

#include "app/boot_view.h"
#include "app/frame_pacing.h"

namespace {

TEST(BootViewTest, RuleTable) {
  struct Case {
    int rw, rh;
    GuiAssetCounts assets;
    BootView expected;
  };
  // An empty expected BootView means none is active. For the portrait 300x400 case, the height is
  // 2048*400/300 = 2730 after truncation, and the width is 2730+16 = 2746.
  const Case cases[] = {
      {1280, 720, {0, 0, 0, 0}, {}},                   // no assets at all
      {1280, 720, {0, 10, 0, 2}, {}},                  // the needed 960 set exists
      {1280, 720, {0, 0, 10, 3}, {true, 2048, 1152}},  // only 2048
      {2048, 1152, {0, 0, 10, 3}, {}},                 // render already at 2048
      {2560, 1440, {0, 10, 0, 2}, {true, 1920, 1080}}, // only 960: the 2048 set is missing
      {800, 600, {0, 10, 0, 2}, {true, 960, 720}},     // needs 480, missing
      {1280, 720, {10, 0, 0, 1}, {true, 958, 538}},    // only 480: scaled into 958 x 638
      {800, 400, {10, 0, 0, 1}, {}},                   // the needed 480 set exists
      {300, 400, {0, 0, 10, 3}, {true, 2746, 2730}},   // portrait: width becomes height + 16
      {400, 300, {0, 0, 10, 3}, {true, 2048, 1536}},   // 4:3 into 2048
  };
  for (const Case& c : cases) {
    BootView v = ChooseBootView(c.rw, c.rh, c.assets);
    EXPECT_EQ(v.active, c.expected.active) << c.rw << "x" << c.rh;
    EXPECT_EQ(v.width, c.expected.width) << c.rw << "x" << c.rh;
    EXPECT_EQ(v.height, c.expected.height) << c.rw << "x" << c.rh;
  }
}

TEST(FramePacingTest, PlanTable) {
  struct Case {
    double frameMs;
    int cap;
    bool wait;
    int sleepMs;
  };
  // The target is 1000/cap ms, so 60 gives 16.667. The sleep stays below the shortfall, and the
  // rest is left to the yield. A cap of 0 or below means no waiting at all.
  const Case cases[] = {
      {10.0, 60, true, 5},   // 6.67 short: sleep 5, then yield
      {15.5, 60, true, 0},   // 1.17 short: only yield
      {14.0, 60, true, 1},   // 2.67 short
      {17.0, 60, false, 0},  // already past the target
      {1.0, 0, false, 0},    // no cap
      {1.0, -5, false, 0},
      {0.0, 1000, true, 0},  // 1 ms target
  };
  for (const Case& c : cases) {
    PacingPlan p = PlanFramePacing(c.frameMs, c.cap);
    EXPECT_EQ(p.wait, c.wait) << c.frameMs << " @" << c.cap;
    EXPECT_EQ(p.sleep_ms, c.sleepMs) << c.frameMs << " @" << c.cap;
  }
  EXPECT_NEAR(PlanFramePacing(10.0, 60).target_ms, 16.667, 0.001);
}

TEST(FramePacingTest, BenchmarkSampleRule) {
  // Frames up to 60 are not samples. From frame 61, a frame time counts only below 250 ms.
  EXPECT_FALSE(IsBenchmarkSample(60, 5));
  EXPECT_TRUE(IsBenchmarkSample(61, 5));
  EXPECT_TRUE(IsBenchmarkSample(61, 249.9));
  EXPECT_FALSE(IsBenchmarkSample(61, 250));
}

TEST(FramePacingTest, BenchmarkPercentileTable) {
  struct Case {
    std::vector<double> samples;
    double average, low, best;
  };
  std::vector<double> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  std::vector<double> fifty;
  for (int i = 0; i < 50; ++i) fifty.push_back(i == 7 ? 40.0 : 10.0);
  // Low is the ascending-sorted sample at index trunc(count*0.99), and best is the smallest
  // sample. For fifty, the average is (49*10+40)/50 = 10.6, and index 49 holds the 40.
  const Case cases[] = {
      {{8.0}, 8.0, 8.0, 8.0},
      {{4.0, 2.0}, 3.0, 4.0, 2.0},  // trunc(1.98) = 1
      {hundred, 50.5, 100.0, 1.0},  // index 99
      {fifty, 10.6, 40.0, 10.0},    // index 49, the slow one
  };
  for (const Case& c : cases) {
    BenchmarkSummary s = SummarizeBenchmark(c.samples);
    EXPECT_EQ(s.count, c.samples.size());
    EXPECT_DOUBLE_EQ(s.average_ms, c.average);
    EXPECT_DOUBLE_EQ(s.low_ms, c.low);
    EXPECT_DOUBLE_EQ(s.best_ms, c.best);
  }
  // No samples gives a count of 0 and an empty line, so nothing is printed.
  EXPECT_EQ(SummarizeBenchmark({}).count, 0u);
  EXPECT_EQ(FormatBenchmarkLine(SummarizeBenchmark({})), "");
  // FPS is 1000 divided by the milliseconds: 1000/3 = 333.3 for the average and 1000/4 = 250.0 for
  // the 1% low.
  EXPECT_EQ(FormatBenchmarkLine(SummarizeBenchmark({4.0, 2.0})),
            "[QXV] Benchmark (2 steady frames): avg=333.3 FPS (3.00 ms), 1% low=250.0 FPS (4.00 ms), best=2.00 ms\n");
}

}  // namespace
