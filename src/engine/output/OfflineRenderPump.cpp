/*
 * Runs a thread that renders fixed-size blocks from an output unit, trims the one in which a final
 * end falls and passes blocks on to a callback. start() launches run(), whose loop ends on a stop
 * request, a render error or a final block; stop() sets the request and joins. The frame counter
 * and end mark are plain fields without a lock, so the output unit has to be set while no pump
 * thread runs.
 */
#include "engine/output/OfflineRenderPump.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/Thread.h"

void OfflineRenderPump::setCallbacks(StartCallback start, StopCallback stop, OutputCallback output,
                                     void* context) {
  startCallback_ = start;
  stopCallback_ = stop;
  outputCallback_ = output;
  context_ = context;
}

void OfflineRenderPump::setOutputUnit(IOvAudioOutput* unit, double sampleRateHz) {
  outputUnit_ = unit;
  sampleRateHz_ = sampleRateHz;
  ++graphSerial_;
  graphFrames_ = 0;
  endMarked_ = false;
}

void OfflineRenderPump::start() {
  if (!enabled_.load()) return;
  // Also joins a thread that ended by itself: assigning to a std::thread that is still joinable
  // would terminate the program.
  stop();
  stopRequested_.store(false, std::memory_order_release);
  // Set before the thread exists, so a run that ends at once cannot have its false overwritten.
  running_.store(true);
  reachedEnd_.store(false);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    running_.store(false);
    throw std::runtime_error("thread constructor failed");
  }
}

void OfflineRenderPump::stop() {
  {
    // Under the lock the request cannot land between the pacing wait's check of the flag and its
    // sleep, where the notification would be missed.
    std::lock_guard lock(stopMutex_);
    stopRequested_.store(true, std::memory_order_release);
  }
  stopWake_.notify_all();
  if (thread_.joinable()) thread_.join();
  running_.store(false);
}

void OfflineRenderPump::markEnd(uint64_t outputFrame, EndKind kind) {
  endMarked_ = true;
  endFrame_ = outputFrame;
  endKind_ = kind;
}

uint32_t OfflineRenderPump::framesToDeliver(uint32_t blockFrames, bool& last) const {
  last = false;
  // With the end at 2500, the blocks starting at 0 and 1024 pass whole; the one starting at 2048
  // reaches 3072 and, if last, delivers 452 frames.
  if (!endMarked_ || graphFrames_ + blockFrames < endFrame_) return blockFrames;
  // This block reaches the end: after it, only silence (or nothing) would follow.
  last = endKind_ == EndKind::GraphStops || stopAtEnd_.load() || stopRequested_.load(std::memory_order_acquire);
  if (!last) return blockFrames;
  return endFrame_ > graphFrames_ ? uint32_t(endFrame_ - graphFrames_) : 0;
}

void OfflineRenderPump::run() {
  platform::setCurrentThreadName("offline render");
  const bool paced = paced_.load();
  // Real-time priority only when something paces the loop.
  if (paced) platform::setCurrentThreadRealtimePriority(kRealtimePriority);
  const uint32_t blockFrames = kBlockFrames;
  const uint64_t maxDrainFrames = uint64_t(sampleRateHz_ * kMaxDrainSeconds) + kBlockFrames;

  std::vector<float> left(blockFrames), right(blockFrames);
  OvAudioBufferListPtr list = OvAllocateAudioBufferList(2);
  OvAudioBufferListPtr out = OvAllocateAudioBufferList(2);
  // If either allocation fails the loop is skipped, but the start and stop callbacks still run as
  // a pair.
  if (!out) list.reset();
  if (list) {
    list->mBuffers[0].mNumberChannels = 1;
    list->mBuffers[0].mData = left.data();
    list->mBuffers[1].mNumberChannels = 1;
    list->mBuffers[1].mData = right.data();
  }
  if (startCallback_) startCallback_(context_);

  using clock = std::chrono::steady_clock;
  const auto begin = clock::now();
  uint64_t sampleTime = 0;
  while (list && outputUnit_) {
    // A stop waits for a marked end ahead, the frames before it being the source's; only as far as a
    // resampler's tail can reach (an end further away is not one a stop should wait for).
    if (stopRequested_.load(std::memory_order_acquire) &&
        !(endMarked_ && graphFrames_ < endFrame_ && endFrame_ - graphFrames_ <= maxDrainFrames)) {
      break;
    }
    list->mBuffers[0].mDataByteSize = blockFrames * sizeof(float);
    list->mBuffers[1].mDataByteSize = blockFrames * sizeof(float);
    if (outputUnit_->render(blockFrames, list.get()) != 0) break;
    bool last = false;
    const uint32_t deliver = framesToDeliver(blockFrames, last);
    graphFrames_ += blockFrames;
    sampleTime += blockFrames;
    // The last block before an end may be shorter.
    if (deliver > 0 && outputCallback_) {
      out->mBuffers[0] = {1, deliver * uint32_t(sizeof(float)), left.data()};
      out->mBuffers[1] = {1, deliver * uint32_t(sizeof(float)), right.data()};
      outputCallback_(context_, deliver, out.get());
    }
    if (last) break;
    if (paced && sampleRateHz_ > 0) {
      // At 44100 Hz, ten blocks are 10240 frames or 0.232 s, so the next render is due 0.132 s
      // after begin. The first four blocks have a due time already past and do not wait.
      const auto due = begin + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                                   double(sampleTime) / sampleRateHz_ - kPacingLeadSeconds));
      std::unique_lock lock(stopMutex_);
      stopWake_.wait_until(lock, due, [&] { return stopRequested_.load(std::memory_order_acquire); });
    }
  }
  // Stored before running_ turns false, so whoever sees the pump ended reads this run's result.
  reachedEnd_.store(endMarked_ && graphFrames_ >= endFrame_);
  running_.store(false);
  if (stopCallback_) stopCallback_(context_);
}
