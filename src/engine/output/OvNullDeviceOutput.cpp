#include "engine/output/OvNullDeviceOutput.h"

#include <chrono>

#include "platform/Thread.h"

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
  stopRequested_.store(true, std::memory_order_release);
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
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<clock::duration>(
      std::chrono::duration<double>(double(kPeriodFrames) / format_.mSampleRate));
  auto deadline = clock::now();
  while (!stopRequested_.load(std::memory_order_acquire)) {
    for (uint32_t i = 0; i < buffers_->mNumberBuffers; ++i) {
      buffers_->mBuffers[i].mDataByteSize = kPeriodFrames * format_.mBytesPerFrame;
    }
    render(kPeriodFrames, buffers_.get());
    renderedPeriods_.fetch_add(1, std::memory_order_relaxed);
    deadline += period;
    std::this_thread::sleep_until(deadline);
  }
}
