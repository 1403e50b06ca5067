// Flow control and the automatic bit rate of the transmitter link, from the transmitter's reports.
#include <gtest/gtest.h>

#include "earphones/lhdc/LhdcRateControl.h"

namespace {

TEST(LhdcFlow, FramesInFlightLimitWhatMaySend) {
  struct Case {
    uint16_t frameNo;
    uint32_t reported;
    std::optional<uint16_t> allowed;
  };
  const Case cases[] = {
      {250, 100, 37}, {250, 50, 0}, {250, 63, 0}, {250, 250, 187}, {5, 65530, 176}, {5, 0x10000 + 5, 187},
      // Ahead of the link's count: a report of the stream before it started again, no figure.
      {0, 150, std::nullopt}, {10, 150, std::nullopt}, {65530, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frameNo << " / " << c.reported);
    EXPECT_EQ(lhdc::allowedTxFrames(c.frameNo, c.reported, 187), c.allowed);
  }
}

TEST(LhdcFlow, BitRatesAreClamped) {
  const std::pair<int, int> cases[] = {{2000, 1100}, {100, 400}, {660, 660}, {400, 400}, {1100, 1100}, {-5, 400}};
  for (auto [in, out] : cases) EXPECT_EQ(lhdc::getValidBitRate(in), out) << in;
}

TEST(LhdcAutoBitRate, RunningAverageAndLevels) {
  lhdc::RunningAverage a;
  a.reset(5);
  for (int v : {5000, 5000, 5000, 5000, 5000}) a.update(v);
  EXPECT_EQ(a.average, 5000.0f);
  a.update(0);
  EXPECT_EQ(a.sum, 20000);
  EXPECT_EQ(a.average, 4000.0f);
  EXPECT_EQ(a.minimum, 0);
  EXPECT_EQ(a.maximum, 5000);

  lhdc::LevelClassifier k{88, 88, 8, 3, 0, 0};
  EXPECT_EQ(k.classify(50), 0);
  EXPECT_EQ(k.classify(50), 0);
  EXPECT_EQ(k.classify(50), 2) << "three low polls";
  EXPECT_EQ(k.classify(96), 0) << "a good poll starts the rise count again";
}

struct Stream {
  lhdc::AutoBitRate rate;
  int kbps = 660;
  uint32_t stamp = 0;
  uint16_t frame = 0;
  // One report: `frames` taken over `ms`, with the buffer figure; the new rate if it changed.
  std::optional<int> report(int frames, uint32_t ms, int32_t empty) {
    stamp += ms;
    frame = uint16_t(frame + frames);
    auto r = rate.poll(empty, stamp, frame, kbps, 96000, 3072, 6);
    if (r) kbps = *r;
    return r;
  }
};

TEST(LhdcAutoBitRate, DropsWhenDeliveryFallsWhileTheBufferEmptiesAndClimbsBackInSteps) {
  Stream s;
  s.rate.reset();
  EXPECT_FALSE(s.report(0, 0, 5000));
  EXPECT_TRUE(s.rate.keepAliveReady()) << "the first report only initialises";
  // 5 frames per 100 ms: 25 sample frames per millisecond, far below 88.
  EXPECT_FALSE(s.report(5, 100, 5000));
  EXPECT_FALSE(s.report(5, 100, 5000));
  EXPECT_EQ(s.report(5, 100, 5000), 400) << "third low poll with the buffer emptying";
  EXPECT_FALSE(s.report(0, 100, -1)) << "a report without a buffer figure is skipped";

  // Delivery recovers (19 frames per 100 ms: 97 per ms) and the buffer stays full.
  std::vector<int> steps;
  for (int poll = 0; poll < 200 && s.kbps < 1100; ++poll)
    if (auto r = s.report(19, 100, 1000)) steps.push_back(*r);
  EXPECT_EQ(steps, (std::vector<int>{500, 600, 700, 800, 900, 1000, 1100}));
  for (int poll = 0; poll < 20; ++poll) EXPECT_FALSE(s.report(19, 100, 1000)) << "capped at 1100";
}

}  // namespace
