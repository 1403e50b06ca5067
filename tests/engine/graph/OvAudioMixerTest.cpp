/*
 * Runs OvAudioMixer graphs on a generated signal and checks what arrives at the other end. The
 * render thread pulls TestSource through its callback, the mixer converts and scales the samples,
 * and the offline pump hands stereo blocks to Collector, which stores them under its mutex and
 * wakes the waiting test. The usual order is to choose the output kind, build the graph, start it,
 * wait on a condition, stop it, and then read the collected samples without the lock. Further
 * tests look at gain, balance, rebuild decisions and device opens, and one exercises the bounded
 * block queue by itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/graph/OvAudioMixer.h"
#include "engine/output/OvOfflineBlockQueue.h"
#include "support/Waits.h"

namespace {

// The values are multiples of 1/32768 in [-1, 1), which a float holds exactly, so tests may
// compare with ==. Channel 0 starts at (0 - 32768) / 32768 = -1. Channel 1 starts at 104729 %
// 65536 = 39193, which gives 6425 / 32768, about 0.196, so swapped channels show at once.
float sampleAt(uint32_t channel, uint64_t frame) {
  return float(int32_t((frame * 7919 + channel * 104729) % 65536) - 32768) / 32768.0f;
}

// A graph input that delivers a known signal and counts what it delivered (read by the test while
// the render thread counts).
struct TestSource {
  uint32_t channels = 2;
  // Advanced under the mutex for the sake of the waiter, and atomic because proc and the tests
  // also read it without the lock.
  std::atomic<uint64_t> frame{0};
  std::mutex mutex;
  std::condition_variable delivered;
  // Returned by proc after the buffers are filled and counted, so a non-zero status models an
  // input that fails although it has written samples. It is a plain int: change it only while no
  // render thread runs.
  int32_t status = 0;
  double sineHz = 0;  // 0: pseudo-random samples; else a sine at this frequency
  double rateHz = 44100;

  // Fills one float buffer per channel, going on from the frame count of the earlier calls, so the
  // signal does not depend on how the frames are divided into calls. The count moves on only after
  // the loop, as the samples are computed from its old value.
  static int32_t proc(void* refCon, uint32_t frames, OvAudioBufferList* list) {
    auto* self = static_cast<TestSource*>(refCon);
    for (uint32_t i = 0; i < frames; ++i) {
      for (uint32_t c = 0; c < list->mNumberBuffers; ++c) {
        float v = self->sineHz > 0 ? float(0.5 * std::sin(2 * M_PI * self->sineHz * double(self->frame + i) / self->rateHz))
                                   : sampleAt(c, self->frame + i);
        static_cast<float*>(list->mBuffers[c].mData)[i] = v;
      }
    }
    {
      // Counting under the mutex keeps a waiter from testing the old count and then falling asleep
      // just after the notification, which would lose the wake-up.
      std::lock_guard lock(self->mutex);
      self->frame += frames;
    }
    self->delivered.notify_all();
    return self->status;
  }
  // Waits until `frames` were delivered; false when that took longer than `limit`.
  bool waitForFrames(uint64_t frames, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return delivered.wait_for(lock, limit, [&] { return frame >= frames; });
  }
  // The record carries a bare pointer to this source, so the source must stay alive and in place
  // for as long as a graph may pull from it.
  OvRenderCallbackStruct callback() { return {&TestSource::proc, this}; }
};

OvStreamDescription planar(double rate, uint32_t channels) {
  OvStreamDescription d;
  OvMakeFloatPlanarDescription(&d, rate, channels);
  return d;
}

// Collects what the offline pump hands out.
struct Collector {
  // Guards the two sample vectors, and the changes to stops, blocks and done that waitUntil
  // watches.
  std::mutex mutex;
  std::vector<float> left, right;
  std::atomic<int> starts{0}, stops{0}, blocks{0};
  std::atomic<bool> badBlock{false};
  // A total over the collector's life, not a count per run, as the vectors are not cleared between
  // runs. Set it before the start, since the pump's thread reads it.
  size_t wantFrames = 0;
  // Stays true once set; a second run on the same collector has to clear it first, or its wait
  // returns at once.
  std::atomic<bool> done{false};

  std::condition_variable changed;

  // Neither locks nor notifies, as no test waits for a start; a wait on this count would need
  // both.
  static void start(void* c) { static_cast<Collector*>(c)->starts++; }
  static void stop(void* c) {
    auto* self = static_cast<Collector*>(c);
    {
      std::lock_guard lock(self->mutex);
      self->stops++;
    }
    self->changed.notify_all();
  }
  static void output(void* c, uint32_t frames, OvAudioBufferList* list) {
    auto* self = static_cast<Collector*>(c);
    // A block is 1024 frames in two separate float buffers of 1024 × 4 = 4096 bytes, and comes
    // after the one start and before any stop. The check suits a first run only: after a second
    // start, starts is 2 and good blocks are marked bad too.
    if (frames != 1024 || list->mNumberBuffers != 2 || list->mBuffers[0].mDataByteSize != 4096 ||
        list->mBuffers[1].mDataByteSize != 4096 || self->starts != 1 || self->stops != 0) {
      self->badBlock = true;
    }
    {
      std::lock_guard lock(self->mutex);
      auto* l = static_cast<float*>(list->mBuffers[0].mData);
      auto* r = static_cast<float*>(list->mBuffers[1].mData);
      self->left.insert(self->left.end(), l, l + frames);
      self->right.insert(self->right.end(), r, r + frames);
      self->blocks++;
      // The wish is met in whole blocks: for 20000 frames, 19 blocks give 19456 and the 20th gives
      // 20480. More blocks may follow until the test stops the pump, so the vectors can be longer
      // than asked for.
      if (self->left.size() >= self->wantFrames) self->done = true;
    }
    self->changed.notify_all();
  }
  // Waits until the pump made `condition` true (false only on a hang).
  template <typename Condition>
  bool waitUntil(Condition condition) {
    // The condition is evaluated with the mutex held, so it may read the vectors but must not lock
    // the mutex itself.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, testsupport::kHangLimit, condition);
  }
};

class OfflineGraph : public ::testing::Test {
 protected:
  // The offline switch takes effect at the next build, so it is set here, ahead of the
  // rebuildGraph call in the test body. Without pacing the pump runs as fast as it can, which
  // keeps the tests short.
  void SetUp() override {
    mixer.setOfflineEnabled(true);
    mixer.setOfflinePacing(false);
    mixer.setOfflineCallbacks(&Collector::start, &Collector::stop, &Collector::output, &collector);
  }
  // Needs a built graph. The tests read the vectors unlocked afterwards, which relies on stop()
  // having ended the output calls by the time it returns.
  void renderFrames(size_t frames) {
    collector.wantFrames = frames;
    mixer.start();
    EXPECT_TRUE(collector.waitUntil([&] { return collector.done.load(); }));
    mixer.stop();
  }
  OvAudioMixer mixer;
  TestSource source;
  Collector collector;
};

TEST_F(OfflineGraph, UnityGainAtTheSourceRateIsBitTransparent) {
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(44100, 2),
                               planar(44100, 2)),
            0);
  renderFrames(20000);
  ASSERT_GE(collector.left.size(), 20000u);
  // Goes over the surplus blocks too, so a sample lost or repeated at any block boundary shifts
  // the rest and fails.
  for (size_t i = 0; i < collector.left.size(); ++i) {
    ASSERT_EQ(collector.left[i], sampleAt(0, i)) << i;
    ASSERT_EQ(collector.right[i], sampleAt(1, i)) << i;
  }
  EXPECT_FALSE(collector.badBlock);
  EXPECT_EQ(collector.starts, 1);
  EXPECT_EQ(collector.stops, 1);
}

TEST_F(OfflineGraph, MonoSourceLeavesOnBothChannels) {
  source.channels = 1;
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(48000, 1),
                               planar(48000, 2)),
            0);
  renderFrames(4096);
  // Exact equality also rules out a pan law that would lower the mono signal on its way to two
  // channels.
  for (size_t i = 0; i < 4096; ++i) {
    ASSERT_EQ(collector.left[i], sampleAt(0, i));
    ASSERT_EQ(collector.right[i], sampleAt(0, i));
  }
}

TEST_F(OfflineGraph, MoreThanTwoChannelsKeepTheFirstTwo) {
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(48000, 6),
                               planar(48000, 2)),
            0);
  renderFrames(2048);
  // Any share of channels 3 to 6 folded into the front pair would break the exact match.
  for (size_t i = 0; i < 2048; ++i) {
    ASSERT_EQ(collector.left[i], sampleAt(0, i));
    ASSERT_EQ(collector.right[i], sampleAt(1, i));
  }
}

TEST_F(OfflineGraph, RateConversionKeepsPitchAndLevel) {
  struct Case {
    double in, out;
  };
  // One conversion upwards and one downwards by four. Each case has its own mixer, source and
  // collector, because frame counts and samples add up over runs.
  for (Case c : {Case{44100, 96000}, Case{192000, 48000}}) {
    OvAudioMixer m;
    Collector col;
    TestSource src;
    src.sineHz = 1000;
    src.rateHz = c.in;
    m.setOfflineEnabled(true);
    m.setOfflinePacing(false);
    m.setOfflineCallbacks(&Collector::start, &Collector::stop, &Collector::output, &col);
    ASSERT_EQ(m.rebuildGraph(src.callback(), {}, OvAudioMixerModeMultichannel, planar(c.in, 2), planar(c.out, 2)), 0);
    col.wantFrames = size_t(c.out);  // one second
    m.start();
    EXPECT_TRUE(col.waitUntil([&] { return col.done.load(); }));
    m.stop();
    // Skip the filter's start-up, then count rising zero crossings over half a second and measure the peak.
    const size_t begin = size_t(c.out / 4), end = begin + size_t(c.out / 2);
    int crossings = 0;
    float peak = 0;
    for (size_t i = begin + 1; i < end; ++i) {
      // Counts one crossing per cycle; taking >= on the right side keeps a sample of exactly 0
      // from being missed.
      if (col.left[i - 1] < 0 && col.left[i] >= 0) ++crossings;
      peak = std::max(peak, std::fabs(col.left[i]));
    }
    // 1000 Hz over half a second is 500 cycles; one more or less depends on where the window cuts
    // the wave.
    EXPECT_NEAR(crossings, 500, 1) << c.in << " -> " << c.out;
    // The samples need not hit the crest. At 48000 Hz a cycle has 48 samples, so the nearest is at
    // most half a step off: 0.5 × cos(3.75°) = 0.4989, well within the tolerance.
    EXPECT_NEAR(peak, 0.5f, 0.005f) << c.in << " -> " << c.out;
  }
}

TEST_F(OfflineGraph, FailingInputGivesSilenceNotStaleSamplesAndEndsThePump) {
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(44100, 2),
                               planar(44100, 2)),
            0);
  source.status = -1;
  mixer.start();
  // The pump ends by itself on the render error, with its one stop call.
  EXPECT_TRUE(collector.waitUntil([&] { return collector.stops > 0; }));
  // The pump has already ended here, and this stop must not add a second stop call, as the count
  // below checks.
  mixer.stop();
  // The source did fill its buffers before it failed, so zero blocks shows that those samples were
  // not handed on.
  EXPECT_EQ(collector.blocks, 0);
  EXPECT_EQ(collector.starts, 1);
  EXPECT_EQ(collector.stops, 1);
  // It starts again at the next start of the graph.
  source.status = 0;
  // The failed run delivered no block, so done is still false and needs no reset here.
  renderFrames(1024);
  EXPECT_EQ(collector.starts, 2);
  EXPECT_EQ(collector.stops, 2);
}

// The multichannel layout takes the volume as a linear gain. The 3D layout takes it as decibels,
// 40 × volume - 40, and its silence is a very small gain instead of zero.
TEST(OvAudioMixer, VolumeLawsPerLayout) {
  struct Case {
    OvAudioMixerMode mode;
    bool silent;
    float volume;
    float gain;
  };
  const Case cases[] = {
      {OvAudioMixerModeMultichannel, false, 0.5f, 0.5f},
      {OvAudioMixerModeMultichannel, false, 1.0f, 1.0f},
      {OvAudioMixerModeMultichannel, true, 1.0f, 0.0f},
      {OvAudioMixerMode3D, false, 0.5f, 0.1f},    // -20 dB
      {OvAudioMixerMode3D, false, 1.0f, 1.0f},    // 0 dB
      {OvAudioMixerMode3D, true, 1.0f, 1e-6f},    // -120 dB
  };
  for (const Case& c : cases) {
    OvAudioMixer mixer;
    TestSource source;
    mixer.setOfflineEnabled(true);
    ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, c.mode, planar(44100, 2), planar(44100, 2)), 0);
    // Silence is set before the volume on purpose: the later setVolume must not lift it.
    mixer.setSilent(c.silent);
    mixer.setVolume(c.volume);
    // The tolerance is relative, with 1e-9 added so that the case with gain 0 does not have to
    // match with no tolerance at all.
    EXPECT_NEAR(mixer.mixerGain(), c.gain, c.gain * 1e-4f + 1e-9f) << c.mode << " " << c.silent << " " << c.volume;
  }
}

TEST(OvAudioMixer, StoredSettingsSurviveRebuildAndApplyToTheNewGraph) {
  OvAudioMixer mixer;
  TestSource source;
  mixer.setOfflineEnabled(true);
  mixer.setVolume(0.25f);  // no graph yet: only stored
  EXPECT_EQ(mixer.mixerGain(), 1.0f);
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(44100, 2), planar(96000, 2)), 0);
  EXPECT_EQ(mixer.mixerGain(), 0.25f);
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerMode3D, planar(44100, 2), planar(96000, 2)), 0);
  // The same stored 0.25 now goes through the 3D law: 40 × 0.25 - 40 = -30 dB, about 0.0316.
  EXPECT_NEAR(mixer.mixerGain(), std::pow(10.0f, -30.0f / 20.0f), 1e-6f);
}

TEST(OvAudioMixer, NeedsRebuildComparesFormatsByteForByte) {
  OvAudioMixer mixer;
  TestSource source;
  mixer.setOfflineEnabled(true);
  const auto in = planar(44100, 2), out = planar(96000, 2);
  EXPECT_TRUE(mixer.needsRebuild(OvAudioMixerModeMultichannel, in, out));  // no graph
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, in, out), 0);
  EXPECT_FALSE(mixer.needsRebuild(OvAudioMixerModeMultichannel, in, out));
  EXPECT_TRUE(mixer.needsRebuild(OvAudioMixerMode3D, in, out));
  auto other = out;
  // Rate and channel count stay equal, so a comparison of chosen fields could miss this. In turn,
  // descriptions meant to match must have all their bytes set alike.
  other.mReserved = 1;
  EXPECT_TRUE(mixer.needsRebuild(OvAudioMixerModeMultichannel, in, other));
  EXPECT_TRUE(mixer.needsRebuild(OvAudioMixerModeMultichannel, planar(48000, 2), out));
}

TEST(OvAudioMixer, RefusedFormatLeavesTheGraphUninitialised) {
  OvAudioMixer mixer;
  TestSource source;
  mixer.setOfflineEnabled(true);
  OvStreamDescription dop;
  // DoP carries 16 DSD bits per channel in a frame, so DSD at 2822400 Hz needs 2822400 / 16 =
  // 176400 frames a second.
  OvMakeIntegerPCMDescription(&dop, 176400, 24, 2);
  EXPECT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(44100, 2), dop),
            OvAudioMixer::kBuildFormatRefused);
  EXPECT_FALSE(mixer.isInitialized());
  // A refused build must not be remembered as the current one, or a caller asking with the same
  // formats would be told that nothing needs doing.
  EXPECT_TRUE(mixer.needsRebuild(OvAudioMixerModeMultichannel, planar(44100, 2), dop));
  // The direct layout takes DoP frames as they are.
  EXPECT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeDirect, dop, dop), 0);
  EXPECT_TRUE(mixer.isDirect());
}

TEST(OvAudioMixer, EqualiserSwitchCarriesTheBalance) {
  OvAudioMixer mixer;
  TestSource source;
  mixer.setOfflineEnabled(true);
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(44100, 2), planar(44100, 2)), 0);
  OvEqualizer eq;
  eq.setBalance(0.5f);
  OvEqualizerBand band{0, 1000.0f, 6.0f, 1.0f};
  eq.setBands(&band, 1);
  mixer.setEqualizer(eq);
  EXPECT_EQ(mixer.balance(), 0.0f);  // equaliser off: stored only
  mixer.setEqualizerEnabled(true, source.callback());
  EXPECT_EQ(mixer.balance(), 0.5f);
  // A record without bands changes neither the bands nor the balance in effect.
  OvEqualizer empty;
  // The opposite side is chosen so that a balance wrongly taken from this record would show as -1.
  empty.setBalance(-1.0f);
  mixer.setEqualizer(empty);
  EXPECT_EQ(mixer.balance(), 0.5f);
  // Stores a record with a balance of 0.5 again, so that the 0 read after switching off comes from
  // the switch and not from the record.
  mixer.setEqualizer(eq);
  mixer.setEqualizerEnabled(false, source.callback());
  EXPECT_EQ(mixer.balance(), 0.0f);
  // Switching the equaliser on and off leaves mode and formats as built, so the graph still counts
  // as current.
  EXPECT_FALSE(mixer.needsRebuild(OvAudioMixerModeMultichannel, planar(44100, 2), planar(44100, 2)));
}

TEST_F(OfflineGraph, BalanceAttenuatesTheOtherSideOnly) {
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(44100, 2), planar(44100, 2)), 0);
  // Positive values favour the right: the left is scaled by 1 - 0.5 = 0.5, while the right must
  // stay bit-exact.
  mixer.setBalance(0.5f);
  renderFrames(1024);
  for (size_t i = 0; i < 1024; ++i) {
    ASSERT_FLOAT_EQ(collector.left[i], sampleAt(0, i) * 0.5f);
    ASSERT_EQ(collector.right[i], sampleAt(1, i));
  }
}

// Counts in a variable outside itself, so the total spans several devices and can be read after
// one is destroyed. Its isGeneric() of false tells it apart from the offline output.
struct CountingDevice final : IOvAudioOutput {
  explicit CountingDevice(std::atomic<int>& opens) : opens_(opens) {}
  bool open(const OvStreamDescription&) override { ++opens_; return true; }
  bool start() override { return true; }
  void stop() override {}
  void close() override {}
  bool isGeneric() const override { return false; }
  std::atomic<int>& opens_;
};

TEST(OvAudioMixer, OfflineSwitchTakesEffectAtTheNextBuildOnly) {
  OvAudioMixer mixer;
  TestSource source;
  std::atomic<int> deviceOpens{0};
  mixer.setDeviceOutputFactory([&] { return std::make_unique<CountingDevice>(deviceOpens); });
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(44100, 2), planar(44100, 2)), 0);
  EXPECT_EQ(deviceOpens, 1);
  EXPECT_FALSE(mixer.outputUnit()->isGeneric());
  mixer.setOfflineEnabled(true);
  EXPECT_FALSE(mixer.outputUnit()->isGeneric());
  // changeMode is the next build after the switch, so here the device gives way to the offline
  // output without the factory's device being opened again.
  ASSERT_EQ(mixer.changeMode(source.callback(), {}, OvAudioMixerMode3D), 0);
  EXPECT_TRUE(mixer.outputUnit()->isGeneric());
  EXPECT_EQ(deviceOpens, 1);
}

// The sound server shows each open of the device as a stream of its own: a switch of surround
// at one format keeps the device open and running.
TEST(OvAudioMixer, ASurroundSwitchKeepsTheDeviceRunning) {
  struct Device final : IOvAudioOutput {
    int opens = 0, stops = 0, closes = 0;
    bool open(const OvStreamDescription&) override { ++opens; return true; }
    bool start() override { return true; }
    void stop() override { ++stops; }
    void close() override { ++closes; }
    bool isGeneric() const override { return false; }
  };
  OvAudioMixer mixer;
  TestSource source;
  Device* device = nullptr;
  mixer.setDeviceOutputFactory([&] {
    auto made = std::make_unique<Device>();
    // The bare pointer is taken before ownership passes to the mixer. It also reveals a second
    // factory call, which would replace it.
    device = made.get();
    return made;
  });
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(44100, 2), planar(44100, 2)), 0);
  mixer.start();
  Device* first = device;
  // Starts with the mode that is not in use and alternates, so each step is a real change of
  // layout.
  for (OvAudioMixerMode mode : {OvAudioMixerMode3D, OvAudioMixerModeMultichannel, OvAudioMixerMode3D}) {
    ASSERT_EQ(mixer.changeMode(source.callback(), {}, mode), 0);
    EXPECT_EQ(mixer.mode(), mode);
  }
  EXPECT_EQ(device, first) << "a new device output was made";
  EXPECT_EQ(first->opens, 1);
  EXPECT_EQ(first->stops, 0);
  EXPECT_EQ(first->closes, 0);
  EXPECT_TRUE(mixer.isRunning());
  mixer.stop();
}

TEST(OvAudioMixer, ChangeModeKeepsFormatsAndRunningState) {
  OvAudioMixer mixer;
  TestSource source;
  mixer.setOfflineEnabled(true);
  mixer.setOfflinePacing(true);
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(44100, 2), planar(88200, 2)), 0);
  mixer.start();
  // No formats are passed, so the 88200 Hz checked below has to come from what the mixer kept from
  // the build.
  ASSERT_EQ(mixer.changeMode(source.callback(), {}, OvAudioMixerMode3D), 0);
  EXPECT_TRUE(mixer.isRunning());
  EXPECT_TRUE(mixer.isOfflineRunning());
  EXPECT_EQ(mixer.mode(), OvAudioMixerMode3D);
  EXPECT_EQ(mixer.getOutputFormat().mSampleRate, 88200);
  mixer.stop();
  EXPECT_FALSE(mixer.isOfflineRunning());
}

TEST(OvAudioMixer, NullDeviceKeepsPullingWhileRunning) {
  OvAudioMixer mixer;
  TestSource source;
  // Neither a device factory nor the offline output is set, yet the source must still be pulled.
  // The 4096 frames awaited below are about 85 ms of sound at 48000 Hz.
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(48000, 2), planar(48000, 2)), 0);
  mixer.start();
  EXPECT_TRUE(source.waitForFrames(4096, testsupport::kHangLimit));
  mixer.stop();
  EXPECT_GE(source.frame, 4096u);
}

TEST(OvOfflineBlockQueue, BoundedHandOffBlocksTheProducerUntilTheConsumerTakes) {
  OvOfflineBlockQueue queue(2);
  std::vector<float> l(1024, 1.0f), r(1024, 2.0f);
  auto list = OvAllocateAudioBufferList(2);
  list->mBuffers[0] = {1, 4096, l.data()};
  list->mBuffers[1] = {1, 4096, r.data()};
  std::atomic<int> pushed{0};
  testsupport::WatchedThread producer([&] {
    for (int i = 0; i < 5; ++i) {
      // A push that is refused because the queue was closed ends the thread. The count goes up
      // after the push returns, so a push still waiting is not counted.
      if (!queue.push(1024, list.get())) break;
      pushed++;
    }
  });
  // However the test ends, the producer is let go before it is joined.
  struct CloseOnExit {
    OvOfflineBlockQueue& queue;
    ~CloseOnExit() { queue.close(); }
  } closeOnExit{queue};
  // The producer cannot get further than the capacity while nobody pops: once it is waiting
  // (or, wrongly, done), two blocks went in.
  while (pushed < 2) std::this_thread::yield();
  EXPECT_TRUE(producer.waitUntilBlocked());
  EXPECT_EQ(pushed, 2);
  EXPECT_EQ(queue.size(), 2u);
  OvOfflineBlockQueue::Block block;
  // Two blocks are already queued; the other three arrive as the pops make room.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(queue.pop(block));
    ASSERT_EQ(block.channels.size(), 2u);
    // The last sample of the right channel shows that the block was carried over in full and in
    // channel order.
    EXPECT_EQ(block.channels[1][1023], 2.0f);
  }
  // Joined before the close, so that all five pushes go through instead of being refused.
  producer.join();
  queue.close();
  // With the queue closed and empty, pop must return false instead of waiting for a block that
  // cannot come.
  EXPECT_FALSE(queue.pop(block));
  EXPECT_FALSE(queue.push(1024, list.get()));
}

TEST(OfflineRenderPump, PacingFallbackHoldsANonBlockingConsumerNearRealTime) {
  OvAudioMixer mixer;
  TestSource source;
  Collector collector;
  mixer.setOfflineEnabled(true);  // paced by default
  mixer.setOfflineCallbacks(&Collector::start, &Collector::stop, &Collector::output, &collector);
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(48000, 2), planar(48000, 2)), 0);
  // Read before the start and again after the stop, so the measured time covers the pump's whole
  // run and the bound cannot come out too tight.
  const auto begin = std::chrono::steady_clock::now();
  mixer.start();
  // Past the lead, so that the fallback has had to hold the pump back; however slow the machine,
  // the bound below only gets easier.
  constexpr int kBlocksPastTheLead = 12;
  EXPECT_TRUE(collector.waitUntil([&] { return collector.blocks >= kBlocksPastTheLead; }));
  mixer.stop();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  ASSERT_GE(collector.blocks, kBlocksPastTheLead);
  // Never more than real time plus the lead and one block.
  EXPECT_LE(double(collector.left.size()), (seconds + OfflineRenderPump::kPacingLeadSeconds) * 48000 + 1024);
}

}  // namespace

namespace {

TEST(OvAudioMixer, DirectLayoutOnTheOfflinePumpEndsInsteadOfOverrunningItsBlocks) {
  OvAudioMixer mixer;
  TestSource source;
  Collector collector;
  mixer.setOfflineEnabled(true);
  mixer.setOfflinePacing(false);
  mixer.setOfflineCallbacks(&Collector::start, &Collector::stop, &Collector::output, &collector);
  OvStreamDescription dop;
  OvMakeIntegerPCMDescription(&dop, 176400, 24, 2);
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeDirect, dop, dop), 0);
  mixer.start();
  EXPECT_TRUE(collector.waitUntil([&] { return collector.stops > 0; }));
  mixer.stop();
  EXPECT_EQ(collector.blocks, 0);
  // The pump gives up before it pulls the source. At three bytes a sample, 1024 stereo frames of
  // interleaved DoP need 6144 bytes, while one of the pump's channel buffers holds 4096.
  EXPECT_EQ(source.frame, 0u);
}

}  // namespace

namespace {

TEST_F(OfflineGraph, EnabledEqualiserShapesTheOutputAndOffLeavesItUntouched) {
  source.sineHz = 1000;
  source.rateHz = 48000;
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, planar(48000, 2), planar(48000, 2)), 0);
  OvEqualizer eq;
  eq.setGain(0.0f);
  OvEqualizerBand band{0, 1000.0f, 6.0206f, 1.0f};  // +6 dB: twice the amplitude at the centre
  eq.setBands(&band, 1);
  mixer.setEqualizer(eq);
  mixer.setEqualizerEnabled(true, source.callback());
  renderFrames(48000);
  float peak = 0;
  // Leaves out the first half second, in which the filter is still settling. The tone lies on the
  // band's centre, where the full boost applies.
  for (size_t i = 24000; i < 48000; ++i) peak = std::max(peak, std::fabs(collector.left[i]));
  EXPECT_NEAR(peak, 1.0f, 0.01f);  // 0.5 × 2
}

}  // namespace

namespace {

TEST_F(OfflineGraph, SurroundLayoutPlacesTheMonoSumAndFollowsTheVolumeLaw) {
  source.sineHz = 1000;
  source.rateHz = 48000;
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerMode3D, planar(48000, 2), planar(48000, 2)), 0);
  mixer.setVolume(1.0f);
  renderFrames(48000);
  auto peak = [&](const std::vector<float>& ch, size_t from, size_t to) {
    float p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, std::fabs(ch[i]));
    return p;
  };
  const float left = peak(collector.left, 24000, 48000), right = peak(collector.right, 24000, 48000);
  // Keeps the checks below from passing on silence, where left and right would agree and any
  // scaled peak would match.
  EXPECT_GT(left, 0.2f);
  EXPECT_NEAR(left, right, 0.01f);  // centred
  // Half volume: 40 × 0.5 − 40 = −20 dB.
  const size_t before = collector.left.size();
  // Left true by the first render; uncleared, the next wait would end before the quieter samples
  // were collected.
  collector.done = false;
  mixer.setVolume(0.5f);
  // The collector still holds the first run, so the target is the old length plus one second. The
  // peak is then taken from the second half of the new part, clear of the change in volume.
  renderFrames(before + 48000);
  EXPECT_NEAR(peak(collector.left, before + 24000, before + 48000), left * 0.1f, left * 0.01f);
}

}  // namespace
