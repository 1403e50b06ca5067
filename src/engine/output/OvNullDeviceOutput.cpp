#include "engine/output/OvNullDeviceOutput.h"

#include <chrono>
#include <cmath>

#include "platform/Thread.h"

OvNullDeviceOutput::OvNullDeviceOutput(std::shared_ptr<OvEngineClock> clock) : clock_(std::move(clock)) {}

OvNullDeviceOutput::~OvNullDeviceOutput() { close(); }

bool OvNullDeviceOutput::open(const OvStreamDescription& format) {
  close();
  if (format.mSampleRate <= 0 || format.mChannelsPerFrame == 0 || format.mBytesPerFrame == 0) return false;
  format_ = format;
  const bool planar = (format.mFormatFlags & kOvAudioFormatFlagIsNonInterleaved) != 0;
  const uint32_t bufferCount = planar ? format.mChannelsPerFrame : 1;
  buffers_ = OvAllocateAudioBufferList(bufferCount);
  if (!buffers_) return false;
  storage_.assign(bufferCount, std::vector<uint8_t>(size_t(kPeriodFrames) * format.mBytesPerFrame));
  for (uint32_t i = 0; i < bufferCount; ++i) {
    buffers_->mBuffers[i].mNumberChannels = planar ? 1 : format.mChannelsPerFrame;
    buffers_->mBuffers[i].mData = storage_[i].data();
  }
  renderedPeriods_ = 0;
  opened_ = true;
  return true;
}

bool OvNullDeviceOutput::start() {
  if (!opened_) return false;
  if (thread_.joinable()) return true;
  stopRequested_.store(false, std::memory_order_release);
  thread_ = std::thread([this] { run(); });
  return true;
}

void OvNullDeviceOutput::stop() {
  {
    std::lock_guard lock(wakeMutex_);
    stopRequested_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void OvNullDeviceOutput::close() {
  stop();
  opened_ = false;
  buffers_.reset();
  storage_.clear();
}

void OvNullDeviceOutput::run() {
  platform::setCurrentThreadName("null device");
  platform::setCurrentThreadRealtimePriority(20);
  using Duration = OvEngineClock::Duration;
  const double rate = format_.mSampleRate;
  // Deadlines count from an origin in frames, so that rounding never adds up to drift.
  Duration origin = clock_->now();
  uint64_t frames = 0;
  auto stopped = [this] { return stopRequested_.load(std::memory_order_acquire); };
  std::unique_lock lock(wakeMutex_);
  while (!stopped()) {
    lock.unlock();
    for (uint32_t i = 0; i < buffers_->mNumberBuffers; ++i) {
      buffers_->mBuffers[i].mDataByteSize = kPeriodFrames * format_.mBytesPerFrame;
    }
    render(kPeriodFrames, buffers_.get());
    renderedPeriods_.fetch_add(1, std::memory_order_relaxed);
    frames += kPeriodFrames;
    lock.lock();
    Duration deadline = origin + Duration(int64_t(std::ceil(double(frames) * 1e6 / rate)));
    const Duration now = clock_->now();
    if (deadline < now) {
      // The thread was held up (a slow render, a busy machine). That time is lost, as it is to a
      // device that underran: rendering the missed periods back to back would play the source
      // faster than real time and jump its position ahead.
      origin = deadline = now;
      frames = 0;
    }
    for (Duration left = deadline - now; left > Duration::zero() && !stopped(); left = deadline - clock_->now()) {
      clock_->waitFor(left, wake_, lock, stopped);
    }
  }
}
