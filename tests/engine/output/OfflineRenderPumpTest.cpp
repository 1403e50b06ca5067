// The offline pump at the end of its graph's input: it hands on exactly the frames before a marked
// end when nothing is to follow, and silence after it when a device-like output is wanted.
#include "engine/output/OfflineRenderPump.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace {

// A generic output whose graph renders a ramp (frame n has the value n) and marks the input's end
// from inside its first render call, as the engine's render path does.
struct RampOutput : IOvAudioOutput {
  bool open(const OvStreamDescription&) override { return true; }
  bool start() override { return true; }
  void stop() override {}
  void close() override {}
  bool isGeneric() const override { return true; }

  static int32_t render(void* context, uint32_t frames, OvAudioBufferList* list) {
    auto* self = static_cast<RampOutput*>(context);
    if (self->renders++ == 0) self->pump->markEnd(self->endFrame, self->kind);
    self->renderSizes.push_back(frames);
    for (uint32_t c = 0; c < list->mNumberBuffers; ++c) {
      auto* out = static_cast<float*>(list->mBuffers[c].mData);
      for (uint32_t i = 0; i < frames; ++i) out[i] = float(self->next + i);
    }
    self->next += frames;
    return 0;
  }

  OfflineRenderPump* pump = nullptr;
  uint64_t endFrame = 0;
  OfflineRenderPump::EndKind kind = OfflineRenderPump::EndKind::Queue;
  uint64_t renders = 0, next = 0;
  std::vector<uint32_t> renderSizes;  // pump thread only; read after it ended
};

// What the consumer received, and a gate opened once enough has arrived.
struct Received {
  std::mutex mutex;
  std::vector<float> left;
  std::vector<uint32_t> blockSizes;
  size_t wanted = SIZE_MAX;
  std::promise<void> enough;
  bool told = false;
  int stops = 0;
  std::condition_variable stopped;

  // Waits for the pump's n-th end (it ends by itself: stop() then only joins it).
  void waitForStops(int n) {
    std::unique_lock lock(mutex);
    stopped.wait(lock, [&] { return stops >= n; });
  }

  static void block(void* context, uint32_t frames, OvAudioBufferList* list) {
    auto* self = static_cast<Received*>(context);
    std::lock_guard lock(self->mutex);
    const auto* l = static_cast<const float*>(list->mBuffers[0].mData);
    self->left.insert(self->left.end(), l, l + frames);
    self->blockSizes.push_back(frames);
    if (!self->told && self->left.size() >= self->wanted) {
      self->told = true;
      self->enough.set_value();
    }
  }
  static void pumpStopped(void* context) {
    auto* self = static_cast<Received*>(context);
    std::lock_guard lock(self->mutex);
    ++self->stops;
    self->stopped.notify_all();
  }
};

struct PumpRun {
  RampOutput output;
  Received received;
  OfflineRenderPump pump;

  PumpRun(uint64_t endFrame, OfflineRenderPump::EndKind kind, bool stopAtEnd) {
    output.pump = &pump;
    output.endFrame = endFrame;
    output.kind = kind;
    output.setRenderFunction(&RampOutput::render, &output);
    pump.setCallbacks(nullptr, &Received::pumpStopped, &Received::block, &received);
    pump.setOutputUnit(&output, 48000);
    pump.setEnabled(true);
    pump.setPacing(false);
    pump.setStopAtEnd(stopAtEnd);
  }
};

TEST(OfflineRenderPump, NothingFollowsTheEndWhenTheGraphStopsOrTheQueueEndsTheRender) {
  struct Case {
    const char* name;
    uint64_t endFrame;
    OfflineRenderPump::EndKind kind;
    bool stopAtEnd;
  };
  for (const Case& c : {Case{"queue end, stop at end", 10000, OfflineRenderPump::EndKind::Queue, true},
                        Case{"graph stops", 10000, OfflineRenderPump::EndKind::GraphStops, false},
                        Case{"end on a block boundary", 8192, OfflineRenderPump::EndKind::GraphStops, false},
                        Case{"end before any frame", 0, OfflineRenderPump::EndKind::Queue, true}}) {
    SCOPED_TRACE(c.name);
    PumpRun run(c.endFrame, c.kind, c.stopAtEnd);
    run.pump.start();
    run.received.waitForStops(1);
    run.pump.stop();
    std::lock_guard lock(run.received.mutex);
    ASSERT_EQ(run.received.left.size(), c.endFrame);
    for (size_t i = 0; i < run.received.left.size(); ++i) ASSERT_EQ(run.received.left[i], float(i));
    for (uint32_t size : run.received.blockSizes) EXPECT_LE(size, OfflineRenderPump::kBlockFrames);
    EXPECT_TRUE(run.pump.reachedEnd());
    EXPECT_FALSE(run.pump.isRunning());
    EXPECT_EQ(run.received.stops, 1);
  }
}

TEST(OfflineRenderPump, SilenceGoesOnAfterTheQueueEndUnlessTheRenderStopsThere) {
  PumpRun run(10000, OfflineRenderPump::EndKind::Queue, false);
  run.received.wanted = 10000 + 12 * OfflineRenderPump::kBlockFrames;
  std::future<void> enough = run.received.enough.get_future();
  run.pump.start();
  enough.wait();
  EXPECT_TRUE(run.pump.isRunning());
  run.pump.stop();
  std::lock_guard lock(run.received.mutex);
  // Whole blocks throughout, as a device would take them, each rendered by a call of its own.
  for (uint32_t size : run.received.blockSizes) ASSERT_EQ(size, OfflineRenderPump::kBlockFrames);
  ASSERT_FALSE(run.output.renderSizes.empty());
  for (uint32_t size : run.output.renderSizes) ASSERT_EQ(size, OfflineRenderPump::kBlockFrames);
  for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(run.received.left[i], float(i));
  EXPECT_TRUE(run.pump.reachedEnd());
}

TEST(OfflineRenderPump, ANewGraphCountsFromZeroWithNoEndMarked) {
  PumpRun run(5000, OfflineRenderPump::EndKind::GraphStops, false);
  run.pump.start();
  run.received.waitForStops(1);
  run.pump.stop();
  const uint64_t serial = run.pump.graphSerial();
  RampOutput second;
  second.pump = &run.pump;
  second.endFrame = 3000;
  second.kind = OfflineRenderPump::EndKind::GraphStops;
  second.setRenderFunction(&RampOutput::render, &second);
  run.pump.setOutputUnit(&second, 48000);
  EXPECT_NE(run.pump.graphSerial(), serial);
  run.pump.start();
  run.received.waitForStops(2);
  run.pump.stop();
  std::lock_guard lock(run.received.mutex);
  ASSERT_EQ(run.received.left.size(), 5000u + 3000u);
  for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(run.received.left[5000 + i], float(i));
}

}  // namespace
