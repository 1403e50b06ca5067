// The null output's pace against a clock the test drives: every period is pulled when a device at
// the open rate would pull it, after a pause of any length and after the thread was held up, so
// that the source's position never runs ahead of the time played.
#include "engine/output/OvNullDeviceOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/FakeConverter.h"
#include "engine/core/OvAudioEngine.h"
#include "support/Waits.h"

namespace {

using NullOutputTime = OvEngineClock::Duration;
using namespace std::chrono_literals;

constexpr double kNullOutputRate = 44100;
constexpr double kNullOutputPeriodUs = OvNullDeviceOutput::kPeriodFrames * 1e6 / kNullOutputRate;

// Time moves only when the test advances it. A wait on it ends once the test has moved the time
// past its end, or when its condition holds; the test can wait until the output waits for a time
// still to come, i.e. until it has done all that the time so far let it do.
class NullOutputClock final : public OvEngineClock {
 public:
  NullOutputTime now() override {
    std::lock_guard guard(mutex_);
    return now_;
  }
  void sleepFor(NullOutputTime duration) override {
    std::unique_lock guard(mutex_);
    const NullOutputTime until = now_ + duration;
    moved_.wait(guard, [&] { return now_ >= until; });
  }
  bool waitFor(NullOutputTime duration, std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
               const std::function<bool()>& done) override {
    if (done()) return true;
    NullOutputTime until;
    {
      std::lock_guard guard(mutex_);
      until = now_ + duration;
      if (until <= now_) return false;
      waiter_ = {&wake, lock.mutex(), until};
      changed_.notify_all();
    }
    // The waiter's lock is held from here into the wait: an advance takes it before it wakes.
    wake.wait(lock, [&] { return done() || now() >= until; });
    {
      std::lock_guard guard(mutex_);
      waiter_ = {};
    }
    return done();
  }

  // Any thread, the output's own included (a render that takes this long).
  void advance(NullOutputTime by) {
    Waiter waiter;
    {
      std::lock_guard guard(mutex_);
      now_ += by;
      waiter = waiter_;
    }
    moved_.notify_all();
    if (!waiter.wake) return;
    { std::lock_guard held(*waiter.mutex); }
    waiter.wake->notify_all();
  }

  // False only when the output thread hung.
  bool waitUntilIdle() {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, testsupport::kHangLimit, [&] { return waiter_.wake && waiter_.until > now_; });
  }

 private:
  struct Waiter {
    std::condition_variable* wake = nullptr;
    std::mutex* mutex = nullptr;
    NullOutputTime until{};
  };
  std::mutex mutex_;
  std::condition_variable changed_, moved_;
  NullOutputTime now_{0};
  Waiter waiter_;
};

// The graph as the output sees it: the time of each pull, and the source's position (frames taken).
struct NullOutputListener {
  NullOutputClock* clock = nullptr;
  // Pull number → how long that pull keeps the output thread (a slow render, a busy machine).
  std::map<size_t, NullOutputTime> holds;
  std::mutex mutex;
  std::vector<NullOutputTime> pulls;
  uint64_t position = 0;

  static int32_t render(void* context, uint32_t frames, OvAudioBufferList*) {
    auto* self = static_cast<NullOutputListener*>(context);
    NullOutputTime hold{0};
    {
      std::lock_guard lock(self->mutex);
      if (auto it = self->holds.find(self->pulls.size()); it != self->holds.end()) hold = it->second;
      self->pulls.push_back(self->clock->now());
      self->position += frames;
    }
    if (hold > NullOutputTime::zero()) self->clock->advance(hold);
    return 0;
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return pulls.size();
  }
  uint64_t frames() {
    std::lock_guard lock(mutex);
    return position;
  }
  std::vector<NullOutputTime> since(size_t first) {
    std::lock_guard lock(mutex);
    return {pulls.begin() + std::ptrdiff_t(first), pulls.end()};
  }
};

// Plays on for `span` in steps shorter than a period, letting the output do what each allows.
void playNullOutputFor(NullOutputClock& clock, NullOutputTime span) {
  for (NullOutputTime played{0}; played < span; played += 10ms) {
    clock.advance(10ms);
    ASSERT_TRUE(clock.waitUntilIdle());
  }
}

// No stretch of pulls takes frames faster than real time: between any two pulls, all but the later
// one's period were due in the time between them.
void expectNullOutputNoFasterThanRealTime(const std::vector<NullOutputTime>& pulls) {
  for (size_t i = 0; i < pulls.size(); ++i) {
    for (size_t j = i + 1; j < pulls.size(); ++j) {
      ASSERT_LE(double(j - i - 1) * kNullOutputPeriodUs, double((pulls[j] - pulls[i]).count()) + 1)
          << "pulls " << i << " to " << j << " ran ahead of the clock";
    }
  }
}

OvStreamDescription nullOutputFormat() {
  OvStreamDescription format;
  OvMakeFloatPlanarDescription(&format, kNullOutputRate, 2);
  return format;
}

}  // namespace

TEST(OvNullDeviceOutput, AfterAPauseOfAnyLengthPlayGoesOnFromWhereItStoppedAtRealTimePace) {
  const NullOutputTime pauses[] = {0ms, 1ms, 23ms, 1s, 30s, 10min};
  for (NullOutputTime pause : pauses) {
    SCOPED_TRACE(testing::Message() << "pause of " << pause.count() << " us");
    auto clock = std::make_shared<NullOutputClock>();
    NullOutputListener listener;
    listener.clock = clock.get();
    OvNullDeviceOutput output(clock);
    output.setRenderFunction(&NullOutputListener::render, &listener);
    ASSERT_TRUE(output.open(nullOutputFormat()));
    NullOutputTime start = clock->now();
    size_t first = 0;
    for (int segment = 0; segment < 3; ++segment) {
      ASSERT_TRUE(output.start());
      ASSERT_TRUE(clock->waitUntilIdle());
      ASSERT_NO_FATAL_FAILURE(playNullOutputFor(*clock, 1s));
      const std::vector<NullOutputTime> pulls = listener.since(first);
      // From the (re)start: each period when it is due, the first at once; never earlier, and
      // none left behind.
      ASSERT_FALSE(pulls.empty());
      EXPECT_EQ(pulls.front(), start);
      for (size_t i = 0; i < pulls.size(); ++i) {
        ASSERT_GE(double((pulls[i] - start).count()), std::floor(double(i) * kNullOutputPeriodUs)) << "pull " << i << " came early";
      }
      EXPECT_EQ(pulls.size(), size_t(std::floor(double((clock->now() - start).count()) / kNullOutputPeriodUs)) + 1);
      output.stop();
      const uint64_t pausedAt = listener.frames();
      clock->advance(pause);
      EXPECT_EQ(listener.frames(), pausedAt) << "pulled while paused";
      first = listener.count();
      start = clock->now();
    }
    EXPECT_EQ(output.renderedPeriods(), listener.count());
  }
}

TEST(OvNullDeviceOutput, TimeTheThreadWasHeldUpIsLostNotCaughtUp) {
  // How long the fifth pull keeps the output thread.
  const NullOutputTime holds[] = {24ms, 100ms, 3s, 30s};
  for (NullOutputTime hold : holds) {
    SCOPED_TRACE(testing::Message() << "held for " << hold.count() << " us");
    auto clock = std::make_shared<NullOutputClock>();
    NullOutputListener listener;
    listener.clock = clock.get();
    listener.holds[4] = hold;
    OvNullDeviceOutput output(clock);
    output.setRenderFunction(&NullOutputListener::render, &listener);
    ASSERT_TRUE(output.open(nullOutputFormat()));
    ASSERT_TRUE(output.start());
    ASSERT_TRUE(clock->waitUntilIdle());
    ASSERT_NO_FATAL_FAILURE(playNullOutputFor(*clock, 1s));
    const std::vector<NullOutputTime> pulls = listener.since(0);
    ASSERT_NO_FATAL_FAILURE(expectNullOutputNoFasterThanRealTime(pulls));
    // The source's position is that of the time played less the hold-up, give or take the period
    // pulled at each start (the output's and the one after the hold-up).
    const double played = double((clock->now() - hold).count()) / 1e6 * kNullOutputRate;
    EXPECT_LE(double(listener.frames()), played + 2 * OvNullDeviceOutput::kPeriodFrames);
    EXPECT_GE(double(listener.frames()), played - OvNullDeviceOutput::kPeriodFrames);
    // A stop during the wait for the next period ends it at once, whatever the clock says.
    output.stop();
    EXPECT_EQ(listener.count(), pulls.size());
  }
}

TEST(OvNullDeviceOutput, ThroughTheEngineThePositionGoesOnFromThePauseAtTheClocksPace) {
  auto clock = std::make_shared<NullOutputClock>();
  OvAudioEngine engine;
  engine.mixer().setDeviceOutputFactory([clock] { return std::make_unique<OvNullDeviceOutput>(clock); });
  const OvRateList rates = {OvRateListEntryMake(uint32_t(kNullOutputRate), 16)};
  engine.setSupportedSamplingRates(rates.data(), 1);
  FakeLibrary library;
  engine.setLocalConverterFactory(library.factory());
  auto song = std::make_shared<FakeSource>();
  song->channels.assign(2, std::vector<float>(size_t(kNullOutputRate) * 60, 0.25f));
  library.add("file:///music/song.flac", song);
  const platform::Url u = platform::Url::parse("file:///music/song.flac");
  engine.setDataSource(&u);
  ASSERT_NE(dynamic_cast<OvNullDeviceOutput*>(engine.mixer().outputUnit()), nullptr);

  // What the engine holds ahead of the device (a period or two) and the period pulled at each
  // start; a pull that meets the engine busy plays silence and leaves the position behind.
  const double ahead = 4 * kNullOutputPeriodUs / 1000, behind = 250;
  const std::chrono::milliseconds plays[] = {2s, 1s, 1500ms};
  const std::chrono::milliseconds pauses[] = {30s, 0ms, 10min};
  double played = 0;
  for (size_t i = 0; i < std::size(plays); ++i) {
    SCOPED_TRACE(testing::Message() << "play " << i);
    engine.play(false);
    ASSERT_TRUE(clock->waitUntilIdle());
    ASSERT_NO_FATAL_FAILURE(playNullOutputFor(*clock, plays[i]));
    engine.pause(true, false);
    played += double(plays[i].count());
    const double position = engine.getSeekPosition();
    EXPECT_LE(position, played + ahead);
    EXPECT_GE(position, played - behind * double(i + 1));
    clock->advance(pauses[i]);
    EXPECT_EQ(engine.getSeekPosition(), position) << "moved while paused";
  }
  engine.closeDataSource();
}
