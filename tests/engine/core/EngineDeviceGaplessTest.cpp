// Gapless joins on a device output, whose render never waits: the next source must be pre-opened
// before the current one ends. The background thread's clock never ticks here, so whatever is
// pre-opened was pre-opened because someone asked for it, not because a tick came by; the test
// itself runs the device's cycles and the owner's switches, in the order a device and a prompt
// owner would.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/FakeConverter.h"
#include "engine/core/OvAudioEngine.h"
#include "engine/output/IOvAudioOutput.h"
#include "platform/RunLoop.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kPeriodFrames = 4096;
// Four periods, as the ALSA output asks for: longer than several of the sources below.
constexpr uint32_t kDeviceBufferFrames = 4 * kPeriodFrames;
constexpr auto kGenerous = 20000ms;

// A clock on which the background thread's tick never comes: it acts only when woken.
class StoppedClock final : public OvEngineClock {
 public:
  Duration now() override { return Duration(0); }
  void sleepFor(Duration) override {}
  bool waitFor(Duration, std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
               const std::function<bool()>& done) override {
    wake.wait(lock, done);
    return true;
  }
};

// A device that pulls nothing on its own and holds a buffer of the ALSA output's size.
struct HeldDevice final : IOvAudioOutput {
  bool open(const OvStreamDescription&) override { return true; }
  bool start() override { return true; }
  void stop() override {}
  void close() override {}
  bool isGeneric() const override { return false; }
  uint32_t latencyFrames() const override { return kDeviceBufferFrames; }
};

// A source whose length is unknown until it ends (a FLAC stream without a sample count).
struct UnknownLength final : FakeConverter {
  using FakeConverter::FakeConverter;
  uint32_t getDuration() override { return 0; }
};

// Distinct, never-silent samples, so a gap, a repeat or a lost frame shows.
std::vector<std::vector<float>> makeSignal(size_t frames) {
  std::vector<std::vector<float>> out(2, std::vector<float>(frames));
  for (size_t i = 0; i < frames; ++i) {
    out[0][i] = 0.25f + float(i % 9973) / 20000.0f;
    out[1][i] = -0.25f - float(i % 7919) / 20000.0f;
  }
  return out;
}

std::shared_ptr<FakeSource> slice(const std::vector<std::vector<float>>& signal, size_t begin, size_t end) {
  auto s = std::make_shared<FakeSource>();
  for (const auto& ch : signal) s->channels.emplace_back(ch.begin() + long(begin), ch.begin() + long(end));
  return s;
}

platform::Url url(size_t index) { return platform::Url::parse("file:///music/" + std::to_string(index) + ".flac"); }

// The engine on a held device, a queue of sources cut from one signal, and an owner that switches
// as the player does: on each reported end, open the next URL (adopting the pre-opened converter),
// play, and name the one after it.
class DeviceQueue {
 public:
  explicit DeviceQueue(std::vector<size_t> lengths, bool unknownLengths = false)
      : engine_(std::make_shared<StoppedClock>()) {
    for (size_t n : lengths) ends_.push_back((ends_.empty() ? 0 : ends_.back()) + n);
    signal_ = makeSignal(ends_.back());
    for (size_t i = 0; i < lengths.size(); ++i) {
      sources_[url(i).string()] = slice(signal_, i == 0 ? 0 : ends_[i - 1], ends_[i]);
      library_.add(url(i).string(), sources_[url(i).string()]);
    }
    engine_.setLocalConverterFactory([this, unknownLengths](const platform::Url& u) -> std::unique_ptr<IOvAudioConverter> {
      std::unique_ptr<IOvAudioConverter> made = library_.open(u);  // counts the open
      if (made && unknownLengths) made = std::make_unique<UnknownLength>(sources_.at(u.string()));
      return made;
    });
    engine_.mixer().setDeviceOutputFactory([] { return std::make_unique<HeldDevice>(); });
    engine_.setAnalyze(false);
    const OvRateList rates = {OvRateListEntryMake(44100, 16)};
    engine_.setSupportedSamplingRates(rates.data(), 1);
    engine_.setFinishPlayingCallback([](void* self) { static_cast<DeviceQueue*>(self)->onFinish(); }, this);
    list_ = OvAllocateAudioBufferList(2);
  }
  ~DeviceQueue() { engine_.closeDataSource(); }

  const std::vector<std::vector<float>>& signal() const { return signal_; }
  OvAudioEngine& engine() { return engine_; }
  FakeLibrary& library() { return library_; }

  void start() {
    const platform::Url first = url(0);
    engine_.setDataSource(&first);
    name(1);
    engine_.play(false);
  }
  // Names the next source now (the owner's first switch is still to come).
  void nameNext() { name(switches_ + 1); }
  void startWithoutNext() {
    const platform::Url first = url(0);
    engine_.setDataSource(&first);
    engine_.play(false);
  }

  // Waits (bounded) until the named next source is pre-opened; false when it never was.
  bool nextPreOpened() {
    return platform::RunLoop::main().runUntil([&] { return engine_.isNextSourcePreOpened(); }, kGenerous);
  }

  // One device cycle; returns the left and right samples rendered.
  void cycle(std::vector<float>& left, std::vector<float>& right) {
    std::vector<float> l(kPeriodFrames, -9.0f), r(kPeriodFrames, -9.0f);
    list_->mBuffers[0] = {1, kPeriodFrames * 4, l.data()};
    list_->mBuffers[1] = {1, kPeriodFrames * 4, r.data()};
    ASSERT_EQ(OvAudioEngine::renderCallback(&engine_, kPeriodFrames, list_.get()), 0);
    left.insert(left.end(), l.begin(), l.end());
    right.insert(right.end(), r.begin(), r.end());
  }

  // Sources whose end the render has read once `played` frames went to the device: it holds one
  // cycle rendered ahead, and the read that passes an end reports it.
  size_t endsReadBy(size_t played) const {
    const size_t rendered = played + kPeriodFrames;
    size_t n = 0;
    while (n < ends_.size() && ends_[n] < rendered) ++n;
    return n;
  }
  size_t switches() const { return switches_; }
  // How often each switch's source had been opened when its switch began.
  const std::vector<int>& opensBeforeSwitch() const { return opensBeforeSwitch_; }
  size_t count() const { return ends_.size(); }

 private:
  void name(size_t index) {
    if (index < ends_.size()) {
      const platform::Url u = url(index);
      engine_.setNextDataSource(&u);
    } else {
      engine_.setNextDataSource(nullptr);
    }
  }
  void onFinish() {
    if (switches_ + 1 >= ends_.size()) return;
    ++switches_;
    const platform::Url u = url(switches_);
    opensBeforeSwitch_.push_back(library_.opens(u.string()));
    engine_.setDataSource(&u);
    engine_.play(false);
    name(switches_ + 1);
  }

  OvAudioEngine engine_;
  FakeLibrary library_;
  std::map<std::string, std::shared_ptr<const FakeSource>> sources_;
  std::vector<size_t> ends_;
  std::vector<std::vector<float>> signal_;
  size_t switches_ = 0;
  std::vector<int> opensBeforeSwitch_;
  OvAudioBufferListPtr list_;
};

TEST(EngineDeviceGapless, ShortSourcesJoinSampleForSampleWithoutATick) {
  struct Case {
    const char* name;
    std::vector<size_t> lengths;
  };
  // 44.1 kHz: 0.2 s and 0.3 s are shorter than the device buffer, 1000 frames shorter than a period.
  const std::vector<Case> cases = {
      {"short songs", {8820, 44100, 8820, 13230, 57331, 8821}},
      {"first shorter than a period", {1000, 8820, 44100}},
      {"one shorter than a period mid-queue", {44100, 1000, 44100}},
      {"shorter than a period, ending inside the period it began in", {5000, 1000, 8820}},
      {"two shorter than a period in a row", {5000, 1000, 1000, 8820}},
      {"several shorter than a period in a row", {9000, 3000, 700, 1200, 900, 4095, 1, 2000, 9000}},
      {"shorter than a period at the end", {9000, 1000}},
      {"exactly one period", {5000, kPeriodFrames, kPeriodFrames, 7000}},
      {"ends on a cycle boundary", {kPeriodFrames * 3, kPeriodFrames * 2, 9000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceQueue queue(c.lengths);
    queue.start();
    // Named before play: pre-opened as playing starts, before the first cycle.
    ASSERT_TRUE(queue.nextPreOpened()) << "the next source was not pre-opened at the start";
    const size_t total = queue.signal()[0].size();
    std::vector<float> left, right;
    while (left.size() < total + 2 * kPeriodFrames) {
      queue.cycle(left, right);
      // The owner switches at each joined end as it is reported, and the next source after that is
      // pre-opened at once.
      const size_t expected = std::min(queue.endsReadBy(left.size()), queue.count() - 1);
      if (queue.switches() < expected) {
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return queue.switches() >= expected; }, kGenerous))
            << "a joined end was not reported at the join, after " << left.size() << " frames, "
            << queue.switches() << " switches of " << expected;
        if (expected + 1 < queue.count()) {
          ASSERT_TRUE(queue.nextPreOpened()) << "source " << expected + 1 << " was not pre-opened when named";
        }
      }
    }
    for (size_t i = 0; i < total; ++i) {
      ASSERT_EQ(left[i], queue.signal()[0][i]) << "frame " << i;
      ASSERT_EQ(right[i], queue.signal()[1][i]) << "frame " << i;
    }
    for (size_t i = total; i < left.size(); ++i) ASSERT_EQ(left[i], 0.0f) << "after the end, frame " << i;
    // Every source after the first was opened once, by the pre-open, and adopted.
    for (size_t i = 1; i < queue.count(); ++i) EXPECT_EQ(queue.library().opens(url(i).string()), 1) << i;
  }
}

// A source of unknown length never enters the pre-open window, and its end does not pre-open the
// next either: the end is reported, the owner's switch opens the next source (once), and it plays
// from its first frame after the first source's last.
TEST(EngineDeviceGapless, ASourceOfUnknownLengthIsNeverPreOpenedAndTheSwitchOpensTheNext) {
  DeviceQueue queue({10000, 30000}, true);
  queue.startWithoutNext();
  std::vector<float> left, right;
  queue.cycle(left, right);
  queue.nameNext();  // past the start: the length being unknown, never inside the window
  EXPECT_FALSE(queue.engine().isNextSourcePreOpened());
  // The end at frame 10000 is reported once the device has played out what it holds behind it.
  while (left.size() < 10000 + kDeviceBufferFrames + 2 * kPeriodFrames) queue.cycle(left, right);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return queue.switches() >= 1; }, kGenerous))
      << "the end was not reported";
  EXPECT_EQ(queue.opensBeforeSwitch().at(0), 0) << "opened ahead of the switch";
  while (left.size() < 40000 + 4 * kDeviceBufferFrames) queue.cycle(left, right);

  const auto& signal = queue.signal()[0];
  for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(left[i], signal[i]) << i;
  // The second source starts where its first frame first shows, and then runs on without a loss.
  size_t start = 10000;
  while (start < left.size() && left[start] != signal[10000]) {
    ASSERT_EQ(left[start], 0.0f) << "only silence may stand between the sources, frame " << start;
    ++start;
  }
  ASSERT_LE(start + 30000, left.size()) << "the second source never played whole";
  for (size_t i = 0; i < 30000; ++i) ASSERT_EQ(left[start + i], signal[10000 + i]) << i;
  EXPECT_EQ(queue.library().opens(url(1).string()), 1) << "the next source was opened other than once";
}

}  // namespace
