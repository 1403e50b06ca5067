#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/FakeConverter.h"
#include "engine/core/OvAudioEngine.h"
#include "engine/core/OvAudioEngineInterface.h"
#include "engine/net/OvNetworkAudioConverter.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "support/Waits.h"

namespace {

using namespace std::chrono_literals;

// A source of one value: the output tells which source reached it.
std::shared_ptr<FakeSource> constantSource(float value, size_t frames) {
  auto source = std::make_shared<FakeSource>();
  source->channels.assign(2, std::vector<float>(frames, value));
  return source;
}

// The first channel of what an engine renders offline, as it arrives.
struct CapturedOutput {
  std::mutex mutex;
  std::vector<float> frames;

  void attach(OvAudioEngine& engine) {
    engine.setOfflineRenderCallbacks(
        nullptr, nullptr,
        [](void* context, uint32_t count, OvAudioBufferList* list) {
          auto* self = static_cast<CapturedOutput*>(context);
          std::lock_guard lock(self->mutex);
          auto* first = static_cast<float*>(list->mBuffers[0].mData);
          self->frames.insert(self->frames.end(), first, first + count);
        },
        this);
  }
  size_t size() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
};

// A deterministic signal; each test cuts it into sources.
std::vector<std::vector<float>> makeSignal(size_t frames, uint32_t channels, uint32_t seed = 1) {
  std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
  uint32_t state = seed;
  for (size_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      state = state * 1664525u + 1013904223u;
      out[c][i] = float(int32_t(state >> 16) - 32768) / 65536.0f + 0.25f * float(std::sin(double(i) * 0.01 + c));
    }
  }
  return out;
}

std::shared_ptr<FakeSource> slice(const std::vector<std::vector<float>>& signal, size_t begin, size_t end,
                                  uint32_t rateHz = 44100) {
  auto s = std::make_shared<FakeSource>();
  s->rateHz = rateHz;
  for (const auto& ch : signal) s->channels.emplace_back(ch.begin() + begin, ch.begin() + end);
  return s;
}

// A name, or a whole URL.
platform::Url url(const std::string& name) {
  return platform::Url::parse(name.find("://") != std::string::npos ? name : "file:///music/" + name);
}

// A source that holds back its end (reading nothing, which plays as silence) until `release` is
// set.
struct EndHeldBack : FakeConverter {
  EndHeldBack(std::shared_ptr<const FakeSource> s, const std::atomic<bool>* release)
      : FakeConverter(std::move(s)), release(release) {}
  uint32_t read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) override {
    const uint32_t n = FakeConverter::read(buffers, frames, endOfFile);
    if (endOfFile && *endOfFile && !release->load()) *endOfFile = 0;
    return n;
  }
  const std::atomic<bool>* release;
};

// Holds the opens of one source in the converter factory until released; says when one began.
struct HeldOpen {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, open = false;
  void hold() {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  bool waitEntered() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, testsupport::kHangLimit, [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Plays a queue through the engine as the player does: on each end, the next URL is opened (and
// adopted when pre-opened), played, and the following one is set as next.
class QueueRender {
 public:
  explicit QueueRender(std::vector<std::string> names, OvRateList rates = {OvRateListEntryMake(44100, 16)})
      : names_(std::move(names)), engine_(std::make_shared<OvVirtualEngineClock>()) {
    engine_.setLocalConverterFactory(library.factory());
    engine_.setOfflineRenderEnabled(true);
    engine_.setOfflineRenderPacing(false);
    // This owner names the next source (or none) after every switch, however late a loaded
    // machine lets it: the render waits for it rather than ending the queue early.
    engine_.setOfflineNextGrace(60000ms);
    engine_.setSupportedSamplingRates(rates.data(), uint32_t(rates.size()));
    engine_.setOfflineRenderCallbacks(&QueueRender::started, &QueueRender::stopped, &QueueRender::block, this);
    engine_.setFinishPlayingCallback(&QueueRender::finished, this);
  }
  ~QueueRender() { engine_.closeDataSource(); }

  // Renders until the queue ended and `tailFrames` more frames came out; returns the left channel.
  std::vector<float> run(size_t expectedFrames, size_t tailFrames = 8192) {
    const platform::Url first = url(names_[0]);
    engine_.setDataSource(&first);
    setNext(1);
    engine_.play(true);
    const bool ok = platform::RunLoop::main().runUntil(
        [&] {
          std::lock_guard lock(mutex_);
          return left_.size() >= expectedFrames + tailFrames;
        },
        60000ms);
    EXPECT_TRUE(ok) << "rendered " << left_.size();
    engine_.stop(true);
    std::lock_guard lock(mutex_);
    return left_;
  }
  FakeLibrary library;
  OvAudioEngine& engine() { return engine_; }
  std::vector<float> right() {
    std::lock_guard lock(mutex_);
    return right_;
  }
  int handledEnds = 0;
  // Called at each end, before the owner opens the following source.
  std::function<void()> atEnd;
  // The offline consumer's session: how often it was opened and closed, and how much had been
  // rendered when it last closed.
  std::atomic<int> sessionStarts{0}, sessionStops{0};
  std::atomic<size_t> framesAtStop{0};

 private:
  static void started(void* self) { ++static_cast<QueueRender*>(self)->sessionStarts; }
  static void stopped(void* self) {
    auto* q = static_cast<QueueRender*>(self);
    std::lock_guard lock(q->mutex_);
    q->framesAtStop = q->left_.size();
    ++q->sessionStops;
  }
  void setNext(size_t index) {
    if (index < names_.size()) {
      const platform::Url u = url(names_[index]);
      engine_.setNextDataSource(&u);
    } else {
      engine_.setNextDataSource(nullptr);
    }
  }
  static void finished(void* self) { static_cast<QueueRender*>(self)->onFinish(); }
  void onFinish() {
    if (atEnd) atEnd();
    ++handledEnds;
    ++index_;
    if (index_ >= names_.size()) return;
    const platform::Url u = url(names_[index_]);
    engine_.setDataSource(&u);
    engine_.play(false);
    setNext(index_ + 1);
  }
  static void block(void* self, uint32_t frames, OvAudioBufferList* list) {
    auto* q = static_cast<QueueRender*>(self);
    std::lock_guard lock(q->mutex_);
    auto* l = static_cast<float*>(list->mBuffers[0].mData);
    auto* r = static_cast<float*>(list->mBuffers[1].mData);
    q->left_.insert(q->left_.end(), l, l + frames);
    q->right_.insert(q->right_.end(), r, r + frames);
  }

  std::vector<std::string> names_;
  size_t index_ = 0;
  OvAudioEngine engine_;
  std::mutex mutex_;
  std::vector<float> left_, right_;
};

TEST(EngineGapless, SplitSourcesRenderExactlyTheUnsplitSignal) {
  const size_t total = 44100 * 3 + 777;
  const auto signal = makeSignal(total, 2);
  const size_t cuts[] = {0, 50001, 50002, 50999, total};  // sources of one frame and of less than a block
  QueueRender queue({"a.flac", "b.flac", "c.flac", "d.flac"});
  for (int i = 0; i < 4; ++i) queue.library.add(url(std::string(1, char('a' + i)) + ".flac").string(), slice(signal, cuts[i], cuts[i + 1]));
  const std::vector<float> left = queue.run(total);
  const std::vector<float> right = queue.right();
  ASSERT_GE(left.size(), total + 8192);
  size_t differing = 0;
  size_t firstDiff = total;
  for (size_t i = 0; i < total; ++i) {
    const bool diff = (left[i] != signal[0][i]) || (right[i] != signal[1][i]);
    differing += diff;
    if (diff && firstDiff == total) firstDiff = i;
  }
  EXPECT_EQ(differing, 0u) << "first at " << firstDiff << ": " << left[firstDiff] << " vs " << signal[0][firstDiff];
  // Nothing inserted, nothing missing: silence starts right after the last sample.
  for (size_t i = total; i < total + 8192; ++i) ASSERT_EQ(left[i], 0.0f) << i;
  // Every join after the first adopted a pre-opened converter: one open per source.
  for (const char* name : {"b.flac", "c.flac", "d.flac"}) EXPECT_EQ(queue.library.opens(url(name).string()), 1) << name;
}

TEST(EngineGapless, RateChangeJoinsRunThroughOneConverterState) {
  const size_t total = 44100 * 2 + 321;
  const auto signal = makeSignal(total, 2, 7);
  const OvRateList device = {OvRateListEntryMake(96000, 16)};
  QueueRender whole({"whole.flac"}, device);
  whole.engine().setUpSamplingMode(OvUpSamplingModeHighest, false);
  whole.library.add(url("whole.flac").string(), slice(signal, 0, total));
  QueueRender split({"p1.flac", "p2.flac", "p3.flac"}, device);
  split.engine().setUpSamplingMode(OvUpSamplingModeHighest, false);
  split.library.add(url("p1.flac").string(), slice(signal, 0, 30011));
  split.library.add(url("p2.flac").string(), slice(signal, 30011, 61234));
  split.library.add(url("p3.flac").string(), slice(signal, 61234, total));
  const size_t outFrames = total * 96000 / 44100;
  const std::vector<float> a = whole.run(outFrames);
  const std::vector<float> b = split.run(outFrames);
  EXPECT_EQ(whole.engine().outputSampleRate(), 96000u);
  float worst = 0;
  for (size_t i = 0; i < outFrames; ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  EXPECT_LT(worst, 1e-6f);
}

TEST(EngineGapless, NextSourceOfAnotherRateIsNotPreOpened) {
  const auto signal = makeSignal(44100, 2);
  QueueRender queue({"a.flac", "b.flac"});
  queue.library.add(url("a.flac").string(), slice(signal, 0, 22050));
  queue.library.add(url("b.flac").string(), slice(signal, 22050, 44100, 48000));
  const std::vector<float> left = queue.run(44100, 4096);
  // Tried once by the background thread and discarded, then opened again by the ordinary switch:
  // never joined into a's graph, b comes out resampled to 44.1 kHz.
  EXPECT_EQ(queue.library.opens(url("b.flac").string()), 2);
  size_t last = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    if (std::fabs(left[i]) > 0.01f) last = i;
  }
  EXPECT_NEAR(double(last), 22050.0 + 22050.0 * 44100 / 48000, 64.0);
  EXPECT_EQ(queue.engine().outputSampleRate(), 44100u);  // 48000 is not listed: fallback rule
}

// An http(s) next source is left to the ordinary switch at the end, however it would be read:
// it is never fetched while the current source still plays.
TEST(EngineGapless, AnHttpNextSourceIsNeverPreOpened) {
  for (const std::string next : {"http://127.0.0.1:1/b.flac", "https://127.0.0.1:1/b.dsf"}) {
    SCOPED_TRACE(next);
    const auto signal = makeSignal(44100, 2);
    QueueRender queue({"a.flac", next});
    // Opened as a local source, so that the open is counted wherever it comes from.
    queue.engine().setNetworkConverterFactory(nullptr);
    queue.library.add(url("a.flac").string(), slice(signal, 0, 22050));
    queue.library.add(next, slice(signal, 22050, 44100));
    int opensBeforeSwitch = -1;
    queue.atEnd = [&] {
      if (opensBeforeSwitch < 0) opensBeforeSwitch = queue.library.opens(next);
    };
    queue.run(44100);
    EXPECT_EQ(opensBeforeSwitch, 0);
    EXPECT_EQ(queue.library.opens(next), 1) << "opened once, by the switch";
  }
}

// A switch to a source of another rate rebuilds the graph while playing: the consumer (the wireless
// transmitter) keeps one session across it, and the stop at the end closes it.
TEST(EngineGapless, ASwitchToAnotherFormatKeepsTheOfflineSessionOpen) {
  const auto signal = makeSignal(44100, 2);
  QueueRender queue({"a.flac", "b.flac", "c.flac"});
  queue.library.add(url("a.flac").string(), slice(signal, 0, 11025));
  queue.library.add(url("b.flac").string(), slice(signal, 11025, 22050, 48000));
  queue.library.add(url("c.flac").string(), slice(signal, 22050, 33075));
  const size_t total = 11025 + 11025 * 44100 / 48000 + 11025;
  const std::vector<float> left = queue.run(total, 4096);
  EXPECT_EQ(queue.sessionStarts.load(), 1);
  EXPECT_EQ(queue.sessionStops.load(), 1);
  EXPECT_GE(queue.framesAtStop.load(), total + 4096) << "closed by the stop, not at a switch";

  // A pause is the consumer's: the session closes, and opens again with the play.
  queue.engine().play(true);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return queue.sessionStarts.load() == 2; }, 20000ms));
  queue.engine().pause(true, true);
  EXPECT_EQ(queue.sessionStops.load(), 2);
}

// Next-source changes inside the pre-open window never splice a source that is no longer next.
TEST(EngineGapless, NextSourceChangesNearTheEndNeverSpliceTheWrongSource) {
  // A holds back its end until the test has had its last word, so the changes land inside the
  // pre-open window however slowly this thread runs.
  for (int round = 0; round < 8; ++round) {
    OvAudioEngine engine(std::make_shared<OvVirtualEngineClock>());
    FakeLibrary library;
    const platform::Url a = url("a.flac");
    const auto sourceA = constantSource(0.125f, 13230);
    std::atomic<bool> releaseEnd{false};
    engine.setLocalConverterFactory([&](const platform::Url& u) -> std::unique_ptr<IOvAudioConverter> {
      if (u == a) return std::make_unique<EndHeldBack>(sourceA, &releaseEnd);
      return library.open(u);
    });
    engine.setOfflineRenderEnabled(true);
    engine.setOfflineRenderPacing(true);  // real time: no need to render the held-back silence fast
    const OvRateList rates = {OvRateListEntryMake(44100, 16)};
    engine.setSupportedSamplingRates(rates.data(), 1);
    const char* nexts[] = {"b.flac", "c.flac", "d.flac"};
    const float values[] = {0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 3; ++i)
      library.add(url(nexts[i]).string(), constantSource(values[i], 44100));
    CapturedOutput out;
    out.attach(engine);
    engine.setDataSource(&a);
    engine.play(false);
    // Change the next source over and over while A plays and while its end waits; the last word
    // is `final`.
    const int finalIndex = round % 3;
    for (int k = 0; k < 30; ++k) {
      const platform::Url u = url(nexts[(k + round) % 3]);
      engine.setNextDataSource(k % 7 == 3 ? nullptr : &u);
      if (k == 15) {
        // Half of the changes after A's last frame was heard (the background thread pre-opens then).
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return out.size() > 13230; }, 30000ms));
      }
      // Not a wait: spreads the changes over the background thread's passes; the outcome must
      // be the same at any speed.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const platform::Url last = url(nexts[finalIndex]);
    engine.setNextDataSource(&last);
    releaseEnd.store(true);
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
          std::lock_guard lock(out.mutex);
          return std::find(out.frames.begin(), out.frames.end(), values[finalIndex]) != out.frames.end();
        },
        30000ms));
    engine.stop(false);
    std::lock_guard lock(out.mutex);
    for (size_t i = 0; i < out.frames.size(); ++i) {
      const float v = out.frames[i];
      ASSERT_TRUE(v == 0.0f || v == 0.125f || v == values[finalIndex])
          << "round " << round << " frame " << i << " value " << v << " final " << values[finalIndex];
    }
  }
}

// The render reads the end of A and, with no pre-opened converter yet, waits for the background
// thread's open of B. Meanwhile the owner switches to B itself and names C; the background thread
// then pre-opens C as B's successor. The render must not splice C after A: C follows B.
TEST(EngineGapless, SwitchWhileTheEndWaitsForThePreOpenNeverSplicesTheSourceAfterNext) {
  // Says when the render has read the end of the source.
  struct EndSignalling : FakeConverter {
    EndSignalling(std::shared_ptr<const FakeSource> s, std::atomic<bool>* ended)
        : FakeConverter(std::move(s)), ended(ended) {}
    uint32_t read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) override {
      const uint32_t n = FakeConverter::read(buffers, frames, endOfFile);
      if (endOfFile && *endOfFile) ended->store(true);
      return n;
    }
    std::atomic<bool>* ended;
  };
  const platform::Url a = url("a.flac"), b = url("b.flac"), c = url("c.flac");
  const auto sourceA = constantSource(0.125f, 1000);  // ends inside the first render cycle
  FakeLibrary library;
  library.add(b.string(), constantSource(0.25f, 22050));
  library.add(c.string(), constantSource(0.5f, 44100));
  std::atomic<bool> endRead{false};
  // Opens of B (the background thread's, or the owner's if it comes first) are held until the
  // owner's switch is under way.
  HeldOpen held;

  OvAudioEngine engine(std::make_shared<OvVirtualEngineClock>());
  // However the test ends, the open goes on before the engine joins its background thread.
  struct ReleaseOnExit {
    HeldOpen& held;
    ~ReleaseOnExit() { held.release(); }
  } releaseOnExit{held};
  engine.setLocalConverterFactory([&](const platform::Url& u) -> std::unique_ptr<IOvAudioConverter> {
    if (u == a) return std::make_unique<EndSignalling>(sourceA, &endRead);
    if (u == b) held.hold();
    return library.open(u);
  });
  engine.setOfflineRenderEnabled(true);
  engine.setOfflineRenderPacing(false);
  const OvRateList rates = {OvRateListEntryMake(44100, 16)};
  engine.setSupportedSamplingRates(rates.data(), 1);
  CapturedOutput out;
  out.attach(engine);

  engine.setDataSource(&a);
  engine.setNextDataSource(&b);
  engine.play(false);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return endRead.load(); }, testsupport::kHangLimit));
  {
    // The switch waits for the held open (its own, or the pre-open it adopts) before B goes on.
    testsupport::WatchedThread owner([&] {
      engine.setDataSource(&b);
      engine.setNextDataSource(&c);
    });
    const bool blocked = owner.waitUntilBlocked();
    held.release();
    ASSERT_TRUE(blocked);
  }
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] { return out.size() > 1000 + 22050 + 4096; }, testsupport::kHangLimit));  // into C
  engine.stop(false);
  EXPECT_EQ(library.opens(b.string()), 1);

  // The sources in the order they were heard; silence may fall between them, nothing else.
  std::vector<float> order;
  std::lock_guard lock(out.mutex);
  for (float v : out.frames) {
    if (v != 0.0f && (order.empty() || order.back() != v)) order.push_back(v);
  }
  EXPECT_EQ(order, (std::vector<float>{0.125f, 0.25f, 0.5f}));
}

// The owner switches to the source named next while the background thread is still opening it:
// the switch adopts that open instead of opening the source (for a network source, requesting it)
// a second time.
TEST(EngineSources, ASwitchToTheNextSourceWhileItIsBeingPreOpenedAdoptsThatOpen) {
  OvAudioEngine engine(std::make_shared<OvVirtualEngineClock>());
  FakeLibrary library;
  const platform::Url a = url("a.flac"), b = url("b.flac");
  const auto signal = makeSignal(44100, 2);
  const auto sourceA = slice(signal, 0, 44100);
  const std::atomic<bool> endOfA{false};  // A never ends: the switch is the owner's alone
  HeldOpen held;
  struct ReleaseOnExit {
    HeldOpen& held;
    ~ReleaseOnExit() { held.release(); }
  } releaseOnExit{held};
  engine.setLocalConverterFactory([&](const platform::Url& u) -> std::unique_ptr<IOvAudioConverter> {
    if (u == a) return std::make_unique<EndHeldBack>(sourceA, &endOfA);
    if (u == b) held.hold();
    return library.open(u);
  });
  engine.setOfflineRenderEnabled(true);
  library.add(b.string(), slice(signal, 0, 44100));
  engine.setDataSource(&a);
  engine.setNextDataSource(&b);
  engine.play(false);  // one-second source: the background thread pre-opens B at once
  ASSERT_TRUE(held.waitEntered());
  {
    // Waits either for the held pre-open or, opening B a second time, in the factory.
    testsupport::WatchedThread owner([&] { engine.setDataSource(&b); });
    const bool blocked = owner.waitUntilBlocked();
    held.release();
    ASSERT_TRUE(blocked);
  }
  EXPECT_EQ(library.opens(b.string()), 1);
  EXPECT_EQ(engine.dataSource().string(), b.string());
  EXPECT_FALSE(engine.isNextSourcePreOpened());
  engine.closeDataSource();
}

TEST(EngineSources, OpeningAnotherUrlDropsThePreOpenedConverter) {
  OvAudioEngine engine(std::make_shared<OvVirtualEngineClock>());
  FakeLibrary library;
  const platform::Url a = url("a.flac"), b = url("b.flac"), c = url("c.flac");
  const auto signal = makeSignal(44100, 2);
  // A's end never comes, so B stays pre-opened however long the test takes to look.
  const auto sourceA = slice(signal, 0, 44100);
  const std::atomic<bool> endOfA{false};
  engine.setLocalConverterFactory([&](const platform::Url& u) -> std::unique_ptr<IOvAudioConverter> {
    if (u == a) return std::make_unique<EndHeldBack>(sourceA, &endOfA);
    return library.open(u);
  });
  engine.setOfflineRenderEnabled(true);
  library.add(url("b.flac").string(), slice(signal, 0, 44100));
  library.add(url("c.flac").string(), slice(signal, 0, 44100));
  engine.setDataSource(&a);
  engine.setNextDataSource(&b);
  engine.play(false);  // one-second source: the background thread pre-opens B at once
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return engine.isNextSourcePreOpened(); }, testsupport::kHangLimit));
  EXPECT_EQ(library.opens(b.string()), 1);
  const int deletedBefore = FakeConverter::deletions();
  engine.setDataSource(&c);
  EXPECT_GE(FakeConverter::deletions() - deletedBefore, 1);  // A and the pre-opened B are gone
  EXPECT_FALSE(engine.isNextSourcePreOpened());
  EXPECT_EQ(library.opens(c.string()), 1);
  EXPECT_FALSE(engine.nextDataSource().isValid());
  engine.closeDataSource();
}

TEST(EngineSources, FailedOpenKeepsThePreviousSourceAndReleasesTheUrls) {
  OvAudioEngine engine(std::make_shared<OvVirtualEngineClock>());
  FakeLibrary library;
  engine.setLocalConverterFactory(library.factory());
  engine.setOfflineRenderEnabled(true);
  library.add(url("a.flac").string(), slice(makeSignal(1000, 2), 0, 1000));
  const platform::Url a = url("a.flac"), missing = url("missing.flac");
  engine.setDataSource(&a);
  engine.setNextDataSource(&a);
  try {
    engine.setDataSource(&missing);
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed: createAudioConverter.");
  }
  EXPECT_FALSE(engine.dataSource().isValid());
  EXPECT_FALSE(engine.nextDataSource().isValid());
  EXPECT_EQ(engine.getDuration(), 22u);  // the old converter is still in place
  int error = 0;
  OvAudioEngine_SetDataSource(&engine, nullptr, &error);
  EXPECT_EQ(error, -1);
}

// Without a network converter for the URL (no factory, or one that makes none for it) the
// asynchronous open fails at once and its function is never called.
TEST(EngineSources, NetworkSourcesWithoutANetworkConverterAreRefused) {
  for (const bool withFactory : {false, true}) {
    SCOPED_TRACE(withFactory);
    OvAudioEngine engine;
    if (withFactory)
      engine.setNetworkConverterFactory([](const platform::Url&) { return nullptr; });
    else
      engine.setNetworkConverterFactory(nullptr);
    const platform::Url http =
        platform::Url::parse(withFactory ? "http://127.0.0.1:1/x.mp3" : "http://127.0.0.1:1/x.flac");
    int calls = 0;
    try {
      engine.setDataSourceAsync(&http, &calls, [](void* c, int) { ++*static_cast<int*>(c); });
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "failed: createAudioConverter.");
    }
    EXPECT_FALSE(engine.isAsyncLoading());
    // The function would come through the main queue.
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(calls, 0);
  }
}

TEST(EngineSources, RebuildsWhilePausedKeepsTheGraphWhilePlayingWithEqualFormats) {
  OvAudioEngine engine(std::make_shared<OvVirtualEngineClock>());
  FakeLibrary library;
  engine.setLocalConverterFactory(library.factory());
  std::atomic<int> opens{0};
  struct Device final : IOvAudioOutput {
    explicit Device(std::atomic<int>& o) : opens(o) {}
    bool open(const OvStreamDescription&) override { return ++opens, true; }
    bool start() override { return true; }
    void stop() override {}
    void close() override {}
    bool isGeneric() const override { return false; }
    std::atomic<int>& opens;
  };
  engine.mixer().setDeviceOutputFactory([&] { return std::make_unique<Device>(opens); });
  const auto signal = makeSignal(4410, 2);
  library.add(url("a.flac").string(), slice(signal, 0, 4410));
  library.add(url("b.flac").string(), slice(signal, 0, 4410));
  library.add(url("c.flac").string(), slice(signal, 0, 4410, 48000));
  const platform::Url a = url("a.flac"), b = url("b.flac"), c = url("c.flac");
  engine.setDataSource(&a);
  EXPECT_EQ(opens, 1);
  engine.setDataSource(&b);  // not playing: always rebuilt
  EXPECT_EQ(opens, 2);
  engine.play(false);
  engine.setDataSource(&a);  // playing, same formats: swapped under the running graph
  EXPECT_EQ(opens, 2);
  EXPECT_TRUE(engine.isPlaying());
  engine.setDataSource(&c);  // other rate: paused, rebuilt, resumed
  EXPECT_EQ(opens, 3);
  EXPECT_TRUE(engine.isPlaying());
  engine.closeDataSource();
}

TEST(EngineSources, ForcedRatesOverrideTheDeviceListUntilReset) {
  OvAudioEngine engine;
  FakeLibrary library;
  engine.setLocalConverterFactory(library.factory());
  engine.setOfflineRenderEnabled(true);
  library.add(url("a.flac").string(), slice(makeSignal(100, 2), 0, 100));
  const OvRateList device = {OvRateListEntryMake(44100, 16)};
  engine.setSupportedSamplingRates(device.data(), 1);
  engine.setOverrideSamplingRate(48000);
  engine.setOverrideSamplingRate(96000);
  const platform::Url a = url("a.flac");
  engine.setDataSource(&a);
  EXPECT_EQ(engine.outputSampleRate(), 96000u);
  engine.resetOverrideSamplingRate();
  engine.setDataSource(&a);
  EXPECT_EQ(engine.outputSampleRate(), 44100u);
}

// --- Render callback, driven directly ----------------------------------------------------------

class RenderCycle : public ::testing::Test {
 protected:
  void open(std::shared_ptr<FakeSource> source) {
    engine.setLocalConverterFactory(library.factory());
    engine.setOfflineRenderEnabled(true);
    library.add(url("s.flac").string(), source);
    const platform::Url u = url("s.flac");
    engine.setDataSource(&u);
  }
  // One render cycle of `frames` frames over two planar channels.
  void cycle(uint32_t frames) {
    left.assign(frames, -9.0f);
    right.assign(frames, -9.0f);
    list = OvAllocateAudioBufferList(2);
    list->mBuffers[0] = {1, frames * 4, left.data()};
    list->mBuffers[1] = {1, frames * 4, right.data()};
    status = OvAudioEngine::renderCallback(&engine, frames, list.get());
  }
  OvAudioEngine engine{std::make_shared<OvVirtualEngineClock>()};
  FakeLibrary library;
  std::vector<float> left, right;
  OvAudioBufferListPtr list;
  int32_t status = 0;
};

TEST_F(RenderCycle, FadeFollowsPositionAndDurationAndStaysWithinUnity) {
  struct Case {
    uint32_t durationMs, positionMs;
    float gain;
  };
  const Case cases[] = {
      {10000, 2500, 0.5f},   // rising
      {10000, 7500, 0.5f},   // falling
      {10000, 5000, 1.0f},   // between the fades
      {3000, 2000, 0.4f},    // short source: rising rule only
      {10000, 0, 0.0f},      // start
  };
  for (const Case& c : cases) {
    OvAudioEngine e(std::make_shared<OvVirtualEngineClock>());
    FakeLibrary lib;
    e.setLocalConverterFactory(lib.factory());
    e.setOfflineRenderEnabled(true);
    auto s = std::make_shared<FakeSource>();
    s->rateHz = 1000;  // 1 frame per ms keeps positions exact
    s->channels.assign(2, std::vector<float>(c.durationMs, 0.5f));
    lib.add(url("f.flac").string(), s);
    const platform::Url u = url("f.flac");
    e.setDataSource(&u);
    e.setFade(true);
    e.setMasterVolume(0.8f);
    e.seek(c.positionMs, true);
    std::vector<float> l(1), r(1);
    auto lst = OvAllocateAudioBufferList(2);
    lst->mBuffers[0] = {1, 0, l.data()};
    lst->mBuffers[1] = {1, 0, r.data()};
    OvAudioEngine::renderCallback(&e, 0, lst.get());
    EXPECT_NEAR(e.fadeGain(), c.gain, 1e-6f) << c.durationMs << "/" << c.positionMs;
    EXPECT_NEAR(e.mixer().volume(), c.gain * 0.8f, 1e-6f);
  }
}

TEST_F(RenderCycle, FadeGainNeverLeavesUnityWhenThePositionRunsPastAnEstimatedLength) {
  // A source whose reported length is shorter than what it delivers (an estimate).
  struct Overlong : FakeConverter {
    using FakeConverter::FakeConverter;
    uint32_t getDuration() override { return 1000; }
  };
  auto s = std::make_shared<FakeSource>();
  s->rateHz = 1000;
  s->channels.assign(2, std::vector<float>(9000, 0.5f));
  engine.setLocalConverterFactory([s](const platform::Url&) { return std::make_unique<Overlong>(s); });
  engine.setOfflineRenderEnabled(true);
  const platform::Url u = url("o.flac");
  engine.setDataSource(&u);
  engine.setFade(true);
  engine.seek(6000, true);
  cycle(10);
  EXPECT_EQ(engine.fadeGain(), 1.0f);
}

TEST_F(RenderCycle, SurroundLayoutFeedsTheAverageOfTheChannels) {
  auto s = std::make_shared<FakeSource>();
  s->channels = {{1.0f, 0.5f, -1.0f}, {0.0f, 0.5f, 1.0f}};
  open(s);
  engine.setMixerMode(OvAudioMixerMode3D, false);
  ASSERT_EQ(engine.mixer().mode(), OvAudioMixerMode3D);
  cycle(3);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(left, (std::vector<float>{0.5f, 0.5f, 0.0f}));
}

TEST_F(RenderCycle, EndOfSourceZeroFillsReportsTheEndAndRestoresTheSizes) {
  auto s = std::make_shared<FakeSource>();
  s->channels = {{0.1f, 0.2f}, {0.3f, 0.4f}};
  open(s);
  bool finished = false;
  engine.setFinishPlayingCallback([](void* f) { *static_cast<bool*>(f) = true; }, &finished);
  cycle(4);
  EXPECT_EQ(left, (std::vector<float>{0.1f, 0.2f, 0.0f, 0.0f}));
  EXPECT_EQ(list->mBuffers[0].mDataByteSize, 16u);
  EXPECT_EQ(list->mBuffers[1].mDataByteSize, 16u);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return finished; }, testsupport::kHangLimit));
}

TEST_F(RenderCycle, NoSourceReportsFailure) {
  cycle(16);
  EXPECT_EQ(status, -1);
}

TEST_F(RenderCycle, SilentModeZeroesTheCycle) {
  auto s = std::make_shared<FakeSource>();
  s->channels = {{0.1f, 0.2f}, {0.3f, 0.4f}};
  open(s);
  engine.setSilentMode(true);
  cycle(2);
  EXPECT_EQ(left, (std::vector<float>{0.0f, 0.0f}));
}

// --- Transport --------------------------------------------------------------------------------

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.setLocalConverterFactory([this](const platform::Url& u) {
      auto c = std::make_unique<FakeConverter>(source);
      last = c.get();
      return c;
    });
    engine.setOfflineRenderEnabled(true);
    source->channels.assign(2, std::vector<float>(44100 * 20, 0.1f));
    engine.setChangePlayStateCallback([](void* t, int p) { static_cast<Transport*>(t)->states.push_back(p); }, this);
  }
  void TearDown() override { engine.closeDataSource(); }
  void open() {
    const platform::Url u = url("t.flac");
    engine.setDataSource(&u);
  }
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  OvAudioEngine engine{std::make_shared<OvVirtualEngineClock>()};
  FakeConverter* last = nullptr;
  std::vector<int> states;
};

TEST_F(Transport, OperationsWithoutASourceFailWithTheirExactMessages) {
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { engine.play(true); }, "play: audioFile is not opened\n"},
      {[&] { engine.stop(true); }, "stop: audioFile is not opened\n"},
      {[&] { engine.pause(true, true); }, "pause: audioFile is not opened\n"},
      {[&] { engine.seek(10, true); }, "seekTo: audioFile is not opened\n"},
      {[&] { engine.seekToAsync(10, nullptr, nullptr); }, "seekToAsync: audioFile is not opened\n"},
      {[&] { engine.getSeekPosition(); }, "getSeekPosition: audioFile is NULL\n"},
      {[&] { engine.getDuration(); }, "getDuration: audioFile is NULL\n"},
      {[&] { engine.getLooping(); }, "getLooping: audioFile is NULL\n"},
      {[&] { engine.getInputFormat(); }, "getInputFormat: audioFile is NULL\n"},
      {[&] { engine.getAudioFileFormatType(); }, "getAudioFileFormatType: audioFile is NULL\n"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  int error = 0;
  OvAudioEngine_Play(&engine, &error);
  EXPECT_EQ(error, -3);
  EXPECT_TRUE(states.empty());
}

TEST_F(Transport, StopRewindsPauseKeepsAndBothReportOnlyWhenPlaying) {
  open();
  engine.play(true);
  engine.play(true);  // already playing: nothing, no report
  engine.seek(3000, true);
  engine.pause(true, true);
  // Playing goes on between the seek and the pause for as long as the machine takes; paused,
  // the place stays.
  const auto paused = engine.getSeekPosition();
  EXPECT_GE(paused, 3000u);
  engine.pause(true, true);  // not playing: no report
  EXPECT_EQ(engine.getSeekPosition(), paused);
  engine.play(true);
  engine.stop(true);
  EXPECT_EQ(engine.getSeekPosition(), 0u);
  engine.stop(true);
  EXPECT_EQ(states, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_FALSE(engine.backgroundThreadRunning());
}

// A stop pauses its source and moves it back to the start there and then, after a pause: the
// source itself stands at 0 (not only the position shown), so whatever reads it next, a play
// or an export, starts from the beginning, and the play that follows seeks nothing more.
TEST_F(Transport, AStopRewindsTheSourceItselfAtOnce) {
  open();
  FakeConverter* current = last;
  engine.play(true);
  engine.seek(5000, true);
  ASSERT_GE(current->positionFrames(), 5u * source->rateHz);
  const int seeksBefore = current->seeks;
  const int pausesBefore = current->pauses;
  engine.stop(true);
  EXPECT_EQ(current->pauses, pausesBefore + 1);
  EXPECT_EQ(current->seeks, seeksBefore + 1);
  EXPECT_EQ(current->positionFrames(), 0u);
  EXPECT_EQ(engine.getSeekPosition(), 0u);
  engine.play(true);
  EXPECT_EQ(current->seeks, seeksBefore + 1) << "the play sought again";
  engine.stop(true);
}

TEST_F(Transport, CloseClearsThePlayingState) {
  open();
  engine.play(true);
  engine.closeDataSource();
  EXPECT_FALSE(engine.isPlaying());
  EXPECT_EQ(states, (std::vector<int>{1, 0}));
  // A new source is not believed to be playing: play starts it and reports.
  open();
  engine.play(true);
  EXPECT_EQ(states, (std::vector<int>{1, 0, 1}));
  // Closed while paused or stopped, it still tells its owner that nothing plays.
  engine.pause(true, true);
  engine.closeDataSource();
  EXPECT_EQ(states, (std::vector<int>{1, 0, 1, 0, 0}));
  open();
  engine.closeDataSource();
  EXPECT_EQ(states, (std::vector<int>{1, 0, 1, 0, 0, 0}));
}

TEST_F(Transport, AsyncSeekNeedsANetworkSourceAndOneAtATime) {
  open();
  try {
    engine.seekToAsync(100, nullptr, nullptr);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "not supoorted seekToAsync.");
  }
  FakeNetworkConverter* network = nullptr;
  engine.setLocalConverterFactory([&](const platform::Url&) {
    auto c = std::make_unique<FakeNetworkConverter>(source);
    network = c.get();
    return c;
  });
  open();
  int completions = 0;
  engine.seekToAsync(1000, &completions, [](void* c) { ++*static_cast<int*>(c); });
  EXPECT_TRUE(engine.isSeeking());
  int error = 0;
  OvAudioEngine_SeekToAsync(&engine, 2000, nullptr, nullptr, &error);
  EXPECT_EQ(error, -1);
  network->pending(network, 1000);
  // The converter's completion reaches the engine's reports through the main queue.
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return completions == 1; }, testsupport::kHangLimit));
  EXPECT_FALSE(engine.isSeeking());
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(engine.getConverterKind(), 6);  // network FLAC
}

TEST_F(Transport, RewindAndForwardStepOnePercentAndStopAtTheEnds) {
  source->rateHz = 1000;
  source->channels.assign(2, std::vector<float>(100000, 0.1f));  // 100 s
  open();
  std::vector<uint32_t> positions;
  std::mutex mutex;
  struct Ctx {
    std::vector<uint32_t>* p;
    std::mutex* m;
  } ctx{&positions, &mutex};
  engine.setSeekPositionCallback(
      [](void* c, uint32_t ms) {
        auto* x = static_cast<Ctx*>(c);
        std::lock_guard lock(*x->m);
        x->p->push_back(ms);
      },
      &ctx);
  engine.seek(500, true);  // 0.5 % of the length
  engine.setStepState(1);
  engine.play(false);
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] {
        std::lock_guard lock(mutex);
        return std::count(positions.begin(), positions.end(), 0u) > 0;
      },
      testsupport::kHangLimit));
  engine.setStepState(2);
  engine.seek(99800, true);
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] {
        std::lock_guard lock(mutex);
        return std::count(positions.begin(), positions.end(), 100000u) > 0;
      },
      testsupport::kHangLimit));
  engine.setStepState(0);
}

TEST(EngineErrors, ExceptionKindsMapToTheirCodes) {
  struct Case {
    std::exception_ptr exception;
    int code;
  };
  const Case cases[] = {
      {std::make_exception_ptr(std::runtime_error("x")), -1},
      {std::exception_ptr(), -1},
      {std::make_exception_ptr(std::bad_alloc()), -2},
      {std::make_exception_ptr(std::ios_base::failure("io")), -1},  // also a runtime error
      {std::make_exception_ptr(std::invalid_argument("x")), -3},
      {std::make_exception_ptr(std::out_of_range("x")), -5},
      {std::make_exception_ptr(std::bad_cast()), -6},
      {std::make_exception_ptr(std::logic_error("x")), -1},
      {std::make_exception_ptr(42), -1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(OvAudioEngineErrorCode(cases[i].exception), cases[i].code) << i;
}

TEST(EngineErrors, FlatInterfaceLeavesTheCodeUntouchedOnSuccessAndSurvivesANullHandle) {
  OvAudioEngineRef engine = OvAudioEngine_Create();
  ASSERT_NE(engine, nullptr);
  int error = 0;
  OvAudioEngine_SetFade(engine, true, &error);
  EXPECT_TRUE(OvAudioEngine_GetFade(engine, &error));
  EXPECT_EQ(OvAudioEngine_GetMaxSamplingRate(engine, &error), 768000u);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(OvAudioEngine_IsSilentMode(engine, nullptr) == false);
  OvAudioEngine_SetupStreaming(engine, "id", "token", &error);
  EXPECT_EQ(error, -1);
  OvAudioEngine_Destroy(engine);
  error = 0;
  EXPECT_FALSE(OvAudioEngine_IsPlaying(nullptr, &error));
  EXPECT_EQ(error, -1);
}

}  // namespace

namespace {

TEST(EngineSpectrum, BackgroundThreadReportsBothSpectraWhilePlaying) {
  OvAudioEngine engine(std::make_shared<OvVirtualEngineClock>());
  FakeLibrary library;
  engine.setLocalConverterFactory(library.factory());
  engine.setOfflineRenderEnabled(true);
  library.add(url("s.flac").string(), slice(makeSignal(44100 * 5, 2), 0, 44100 * 5));
  std::atomic<uint32_t> bins{0};
  engine.setAnalyzeDataCallback(
      [](void* c, const float*, uint32_t inputLength, const float*, uint32_t outputLength) {
        if (inputLength == outputLength) static_cast<std::atomic<uint32_t>*>(c)->store(inputLength);
      },
      &bins);
  const platform::Url u = url("s.flac");
  engine.setDataSource(&u);
  engine.play(false);
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return bins.load() != 0; }, testsupport::kHangLimit));
  EXPECT_EQ(bins.load(), 16385u);
  engine.closeDataSource();
}

}  // namespace

namespace {

// --- The render thread beside getters and the background thread --------------------------------

// Held shut until the test opens it; records who reached it.
struct ConverterGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;   // a converter call waits inside
  bool answered = false;  // the getter returned
  bool open = false;
  int ticks = 0;          // background ticks begun

  void enter() {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  void note(bool& flag) {
    std::lock_guard lock(mutex);
    flag = true;
    changed.notify_all();
  }
  void tick() {
    std::lock_guard lock(mutex);
    ++ticks;
    changed.notify_all();
  }
  void release() { note(open); }
  template <typename Predicate>
  void waitUntil(Predicate predicate) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return predicate(); });
  }
};

// Once armed, every question from a thread other than the render thread waits at the gate: a
// getter or a tick that asked it under the engine's lock would hold that lock as long.
class GatedConverter : public FakeConverter {
 public:
  GatedConverter(std::shared_ptr<const FakeSource> source, ConverterGate& gate)
      : FakeConverter(std::move(source)), gate_(gate) {}
  void arm(std::thread::id renderThread) {
    renderThread_ = renderThread;
    armed_ = true;
  }
  uint32_t getPosition() override { return hold(), FakeConverter::getPosition(); }
  uint32_t getDuration() override { return hold(), FakeConverter::getDuration(); }
  bool getLooping() override { return hold(), FakeConverter::getLooping(); }
  OvAudioFormatType getAudioFileFormatType() override { return hold(), FakeConverter::getAudioFileFormatType(); }

 private:
  void hold() {
    if (armed_ && std::this_thread::get_id() != renderThread_) gate_.enter();
  }
  ConverterGate& gate_;
  std::atomic<bool> armed_{false};
  std::thread::id renderThread_;
};

// A device that never pulls on its own: the test runs each render cycle itself.
struct ManualDevice final : IOvAudioOutput {
  bool open(const OvStreamDescription&) override { return true; }
  bool start() override { return true; }
  void stop() override {}
  void close() override {}
  bool isGeneric() const override { return false; }
};

TEST(EngineRenderBesideGetters, DeviceCycleRendersTheSourceWhileAGetterOrATickWaitsInTheConverter) {
  struct Case {
    const char* name;
    std::function<void(OvAudioEngine&)> ask;  // null: the background tick asks
  };
  const std::vector<Case> cases = {
      {"getSeekPosition", [](OvAudioEngine& e) { e.getSeekPosition(); }},
      {"getDuration", [](OvAudioEngine& e) { e.getDuration(); }},
      {"getLooping", [](OvAudioEngine& e) { e.getLooping(); }},
      {"getAudioFileFormatType", [](OvAudioEngine& e) { e.getAudioFileFormatType(); }},
      {"getConverterKind", [](OvAudioEngine& e) { e.getConverterKind(); }},
      {"background tick", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConverterGate gate;
    GatedConverter* converter = nullptr;
    const auto source = constantSource(0.5f, 44100 * 20);
    OvAudioEngine engine(std::make_shared<OvVirtualEngineClock>());
    engine.setLocalConverterFactory([&](const platform::Url&) {
      auto made = std::make_unique<GatedConverter>(source, gate);
      converter = made.get();
      return made;
    });
    engine.mixer().setDeviceOutputFactory([] { return std::make_unique<ManualDevice>(); });
    engine.setAnalyze(false);  // each tick then reports an empty DSD spectrum: a tick counter
    engine.setAnalyzeDSDDataCallback(
        [](void* g, const char*, uint32_t, uint32_t) { static_cast<ConverterGate*>(g)->tick(); }, &gate);
    const platform::Url u = url("g.flac");
    engine.setDataSource(&u);
    engine.play(false);
    converter->arm(std::this_thread::get_id());

    // Let the question be asked: it either returns or waits in the converter.
    std::thread asker;
    if (c.ask) {
      asker = std::thread([&] {
        c.ask(engine);
        gate.note(gate.answered);
      });
      gate.waitUntil([&] { return gate.entered || gate.answered; });
    } else {
      int armedAt = 0;
      gate.waitUntil([&] { return armedAt = gate.ticks, true; });
      // A tick begun after the next one has read the position of the one before.
      gate.waitUntil([&] { return gate.entered || gate.ticks >= armedAt + 2; });
    }

    std::vector<float> left(512, -9.0f), right(512, -9.0f);
    OvAudioBufferListPtr list = OvAllocateAudioBufferList(2);
    list->mBuffers[0] = {1, 512 * 4, left.data()};
    list->mBuffers[1] = {1, 512 * 4, right.data()};
    EXPECT_EQ(OvAudioEngine::renderCallback(&engine, 512, list.get()), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), 0.5f), 512) << "the cycle lost to the lock";
    EXPECT_EQ(std::count(right.begin(), right.end(), 0.5f), 512);

    gate.release();
    if (asker.joinable()) asker.join();
    engine.closeDataSource();
  }
}

// Owners come and go while the background thread reports: each call must see the context that
// was set with its function (run under ThreadSanitizer, this also shows the pair is published as one).
TEST(EngineCallbacks, PairsSetWhileTheBackgroundThreadCallsThemNeverMix) {
  struct Owner {
    std::atomic<int> calls{0};
    std::atomic<int> foreign{0};
    static void report(void* context, const char*, uint32_t, uint32_t, Owner* self) {
      ++self->calls;
      if (context != self) ++self->foreign;
    }
  };
  static Owner first, second;
  OvAnalyzeDSDDataCallback toFirst = [](void* c, const char* d, uint32_t l, uint32_t b) {
    Owner::report(c, d, l, b, &first);
  };
  OvAnalyzeDSDDataCallback toSecond = [](void* c, const char* d, uint32_t l, uint32_t b) {
    Owner::report(c, d, l, b, &second);
  };
  OvAudioEngine engine(std::make_shared<OvVirtualEngineClock>());
  FakeLibrary library;
  engine.setLocalConverterFactory(library.factory());
  engine.mixer().setDeviceOutputFactory([] { return std::make_unique<ManualDevice>(); });
  engine.setAnalyze(false);  // every tick reports an empty DSD spectrum
  library.add(url("s.flac").string(), constantSource(0.5f, 44100 * 20));
  const platform::Url u = url("s.flac");
  engine.setDataSource(&u);
  engine.play(false);
  // Switch owners until each has been called many times.
  for (int round = 0; first.calls < 50 || second.calls < 50; ++round) {
    if (round % 2 == 0) {
      engine.setAnalyzeDSDDataCallback(toFirst, &first);
    } else {
      engine.setAnalyzeDSDDataCallback(toSecond, &second);
    }
    engine.setAnalyzeDSDDataCallback(nullptr, nullptr);
  }
  engine.closeDataSource();
  EXPECT_EQ(first.foreign, 0);
  EXPECT_EQ(second.foreign, 0);
}

// --- Decode errors ------------------------------------------------------------------------------

TEST(EngineDecodeErrors, ASourceEndingInAnErrorIsReportedOnceBeforeItsEndAndTheQueueGoesOn) {
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "ends in an error" : "ends at its end");
    const auto signal = makeSignal(20000, 2);
    QueueRender queue({"a.flac", "b.flac"});
    auto a = slice(signal, 0, 8000);
    a->failsAtEnd = fails;
    queue.library.add(url("a.flac").string(), a);
    queue.library.add(url("b.flac").string(), slice(signal, 8000, 20000));
    struct Errors {
      QueueRender* queue = nullptr;
      std::vector<int> codes;
      std::vector<int> endsHandledBefore;
      bool offMain = false;
    } errors;
    errors.queue = &queue;
    int status = 0;
    OvAudioEngine_SetCallbackErrorOccer(
        &queue.engine(),
        [](void* c, int code) {
          auto* e = static_cast<Errors*>(c);
          e->codes.push_back(code);
          e->endsHandledBefore.push_back(e->queue->handledEnds);
          e->offMain |= !platform::MainQueue::isMainThread();
        },
        &errors, &status);
    ASSERT_EQ(status, 0);
    const std::vector<float> left = queue.run(20000);
    if (fails) {
      EXPECT_EQ(errors.codes, std::vector<int>{OvAudioEngine::kDecodeErrorCode});
      EXPECT_EQ(errors.endsHandledBefore, std::vector<int>{0});
    } else {
      EXPECT_TRUE(errors.codes.empty());
    }
    EXPECT_FALSE(errors.offMain);
    // What was decoded before the error plays, and the next source follows it.
    ASSERT_GE(left.size(), 20000u);
    size_t differing = 0;
    for (size_t i = 0; i < 20000; ++i) differing += left[i] != signal[0][i];
    EXPECT_EQ(differing, 0u);
  }
}

// A source decoded only as far as a reader has waited for (decoding is the slower side, as with
// 192 kHz FLAC): a read gets no frame that was not waited for, and every wait that has to decode
// is recorded.
class SlowDecodingConverter : public FakeConverter {
 public:
  SlowDecodingConverter(std::shared_ptr<const FakeSource> source, std::shared_ptr<std::vector<uint32_t>> waits)
      : FakeConverter(std::move(source)), waits_(std::move(waits)) {}
  bool waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout) override {
    if (decoded_ >= getTotalFrames() || decoded_ - positionFrames() >= frames) return true;
    if (timeout.count() == 0) return false;
    waits_->push_back(frames);
    decoded_ = std::min<uint64_t>(positionFrames() + frames, getTotalFrames());
    return true;
  }
  uint32_t read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) override {
    if (decoded_ < getTotalFrames()) frames = uint32_t(std::min<uint64_t>(frames, decoded_ - positionFrames()));
    return FakeConverter::read(buffers, frames, endOfFile);
  }

 private:
  std::shared_ptr<std::vector<uint32_t>> waits_;
  uint64_t decoded_ = 0;
};

// An offline render that reaches the end of a source of unknown length (which never enters the
// pre-open window) leaves the next source to the owner's switch, as a device render does; both
// sources still render whole and in order.
TEST(EngineOfflineWaits, TheEndOfASourceOfUnknownLengthLeavesTheNextToTheSwitch) {
  struct NoLength final : FakeConverter {
    using FakeConverter::FakeConverter;
    uint32_t getDuration() override { return 0; }
  };
  const auto signal = makeSignal(30000, 2);
  const auto first = slice(signal, 0, 10000);
  QueueRender queue({"first.flac", "second.flac"});
  queue.library.add(url("first.flac").string(), first);
  queue.library.add(url("second.flac").string(), slice(signal, 10000, 30000));
  queue.engine().setLocalConverterFactory([&](const platform::Url& u) -> std::unique_ptr<IOvAudioConverter> {
    std::unique_ptr<IOvAudioConverter> made = queue.library.open(u);  // counts the open
    if (made && u == url("first.flac")) return std::make_unique<NoLength>(first);
    return made;
  });
  int opensAtTheEnd = -1;
  queue.atEnd = [&] {
    if (opensAtTheEnd < 0) opensAtTheEnd = queue.library.opens(url("second.flac").string());
  };
  const std::vector<float> left = queue.run(30000);
  EXPECT_EQ(opensAtTheEnd, 0) << "the next source was opened ahead of the switch";
  EXPECT_EQ(queue.library.opens(url("second.flac").string()), 1);
  ASSERT_GE(left.size(), 30000u);
  size_t differing = 0;
  for (size_t i = 0; i < 10000; ++i) differing += left[i] != signal[0][i];
  EXPECT_EQ(differing, 0u);
  // The second source starts where its first frame first shows, and runs on without a loss.
  size_t start = 10000;
  while (start < left.size() && left[start] != signal[0][10000]) ++start;
  ASSERT_LE(start + 20000, left.size()) << "the second source never rendered whole";
  for (size_t i = 0; i < 20000; ++i) differing += left[start + i] != signal[0][10000 + i];
  EXPECT_EQ(differing, 0u);
}

TEST(EngineOfflineWaits, APullShortOfItsCycleWaitsForABatchAndTheRenderStaysExact) {
  const size_t total = 200000;
  const auto signal = makeSignal(total, 2);
  QueueRender queue({"slow.flac"});
  auto waits = std::make_shared<std::vector<uint32_t>>();
  const auto source = slice(signal, 0, total);
  queue.engine().setLocalConverterFactory(
      [&](const platform::Url&) -> std::unique_ptr<IOvAudioConverter> { return std::make_unique<SlowDecodingConverter>(source, waits); });
  const std::vector<float> left = queue.run(total);
  ASSERT_GE(left.size(), total);
  size_t differing = 0;
  for (size_t i = 0; i < total; ++i) differing += left[i] != signal[0][i];
  EXPECT_EQ(differing, 0u);
  // One wake-up of the render thread per batch, not one per cycle.
  ASSERT_FALSE(waits->empty());
  EXPECT_LE(waits->size(), total / OvAudioEngine::kOfflineReadBatchFrames + 2);
  for (uint32_t asked : *waits) EXPECT_GE(asked, OvAudioEngine::kOfflineReadBatchFrames);
}

}  // namespace
