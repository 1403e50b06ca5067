#include "engine/output/OfflineRenderPump.h"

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
}

void OfflineRenderPump::start() {
  if (!enabled_.load()) return;
  stop();
  stopRequested_.store(false, std::memory_order_release);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    throw std::runtime_error("thread constructor failed");
  }
}

void OfflineRenderPump::stop() {
  stopRequested_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

void OfflineRenderPump::run() {
  platform::setCurrentThreadName("offline render");
  const bool paced = paced_.load();
  // Real-time priority only when something paces the loop.
  if (paced) platform::setCurrentThreadRealtimePriority(kRealtimePriority);

  std::vector<float> left(kBlockFrames), right(kBlockFrames);
  OvAudioBufferListPtr list = OvAllocateAudioBufferList(2);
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
  while (list && outputUnit_ && !stopRequested_.load(std::memory_order_acquire)) {
    list->mBuffers[0].mDataByteSize = kBufferBytes;
    list->mBuffers[1].mDataByteSize = kBufferBytes;
    if (outputUnit_->render(kBlockFrames, list.get()) != 0) break;
    sampleTime += kBlockFrames;
    if (outputCallback_) outputCallback_(context_, kBlockFrames, list.get());
    if (paced && sampleRateHz_ > 0) {
      const auto due = begin + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                                   double(sampleTime) / sampleRateHz_ - kPacingLeadSeconds));
      // Sleep in short steps so a stop request is seen promptly.
      while (clock::now() < due && !stopRequested_.load(std::memory_order_acquire)) {
        std::this_thread::sleep_until(std::min(due, clock::now() + std::chrono::milliseconds(10)));
      }
    }
  }
  if (stopCallback_) stopCallback_(context_);
}
