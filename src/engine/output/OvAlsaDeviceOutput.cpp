/*
 * Opens a playback device for either float planes or DoP words and feeds it from a thread that
 * renders a period and writes it, over and over. open() picks the path, sizes the period buffers
 * and leaves them fixed until close(); start() launches run(), which calls playPeriod() until a
 * stop or a write failure. A lost device is replaced from within that thread where reopenShared()
 * allows it. stop() joins the thread before the device or buffers are touched, and both open() and
 * close() go through it.
 */
#include "engine/output/OvAlsaDeviceOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/AudioSession.h"
#include "platform/Thread.h"

namespace {

constexpr const char* kErrorDomain = OvAlsaDeviceOutput::kErrorDomain;
constexpr long kErrorFormat = OvAlsaDeviceOutput::kErrorFormat;
constexpr long kErrorNoDevice = OvAlsaDeviceOutput::kErrorNoDevice;

// The frame size is compared with a single float whatever the channel count, because in a
// non-interleaved format it describes one channel's plane.
bool isFloatPlanar(const OvStreamDescription& format) {
  return format.mFormatID == kOvAudioFormatLinearPCM && format.mBitsPerChannel == 32 &&
         format.mBytesPerFrame == sizeof(float) &&
         (format.mFormatFlags & kOvAudioFormatFlagIsFloat) != 0 &&
         (format.mFormatFlags & kOvAudioFormatFlagIsNonInterleaved) != 0 &&
         (format.mFormatFlags & kOvAudioFormatFlagIsBigEndian) == 0;
}

bool isDoPMarker(uint8_t byte) { return byte == kOvDoPMarkerEven || byte == kOvDoPMarkerOdd; }

// How many leading frames of `frames` read as one DoP stream: every sample of a frame carries the
// same marker and markers alternate. A render that failed part-way leaves its real frames first.
size_t doPPrefixFrames(std::span<const uint8_t> frames, uint32_t bytesPerSample, uint32_t channels) {
  const size_t frameBytes = size_t{bytesPerSample} * channels;
  // A partial frame at the end is dropped by the division and never counted.
  const size_t count = frames.size() / frameBytes;
  // Zero is no DoP marker, so the first frame may carry either marker.
  uint8_t previous = 0;
  for (size_t f = 0; f < count; ++f) {
    const uint8_t* frame = frames.data() + f * frameBytes;
    // The samples are little-endian, so the marker is the last byte: in a 6-byte stereo frame of
    // 3-byte samples, bytes 2 and 5 must agree.
    const uint8_t marker = frame[bytesPerSample - 1];
    if (!isDoPMarker(marker) || marker == previous) return f;
    for (uint32_t c = 1; c < channels; ++c) {
      if (frame[size_t{c} * bytesPerSample + bytesPerSample - 1] != marker) return f;
    }
    previous = marker;
  }
  return count;
}

}  // namespace

OvAlsaDeviceOutput::OvAlsaDeviceOutput() : OvAlsaDeviceOutput(Options{}) {}

OvAlsaDeviceOutput::OvAlsaDeviceOutput(Options options) : options_(std::move(options)) {}

OvAlsaDeviceOutput::~OvAlsaDeviceOutput() { close(); }

bool OvAlsaDeviceOutput::open(const OvStreamDescription& format) {
  // Joins a running thread first, since everything it reads is replaced below.
  close();
  openError_ = {};
  // openDevice() may have chosen the direct path before the device refused, so a failure takes
  // that choice back as well.
  if (!openDevice(format)) {
    device_.close();
    filler_.reset();
    direct_ = false;
    return false;
  }
  format_ = format;
  // The buffers follow the period the device settled on, which is known only once it is open.
  periodFrames_ = device_.periodFrames();
  const uint32_t channels = format.mChannelsPerFrame;
  if (direct_) {
    buffers_ = OvAllocateAudioBufferList(1);
    if (!buffers_) return failAllocation();
    // One period of interleaved frames: 1024 stereo frames take 6144 bytes with 3-byte samples and
    // 8192 with 4-byte ones.
    dop_.assign(size_t{periodFrames_} * format.mBytesPerFrame, 0);
    // A graph that hands over 4-byte words to a 3-byte device needs them repacked.
    if (filler_->container() == OvDoPIdleFiller::Container::Int32 &&
        device_.format() == SampleFormat::S24_3LE)
      packed_.assign(size_t{periodFrames_} * 3 * channels, 0);
    buffers_->mBuffers[0].mNumberChannels = channels;
    buffers_->mBuffers[0].mData = dop_.data();
  } else {
    buffers_ = OvAllocateAudioBufferList(channels);
    if (!buffers_) return failAllocation();
    // The buffer list and planePointers_ both point into these vectors, so they must not be
    // resized while the device is open.
    planes_.assign(channels, std::vector<float>(periodFrames_, 0.0f));
    planePointers_.clear();
    for (uint32_t c = 0; c < channels; ++c) {
      buffers_->mBuffers[c].mNumberChannels = 1;
      buffers_->mBuffers[c].mData = planes_[c].data();
      planePointers_.push_back(planes_[c].data());
    }
  }
  renderedPeriods_.store(0, std::memory_order_relaxed);
  deviceLost_.store(false, std::memory_order_release);
  latencyFrames_.store(device_.bufferFrames(), std::memory_order_relaxed);
  return true;
}

bool OvAlsaDeviceOutput::failAllocation() {
  close();
  return platform::setError(&openError_, kErrorDomain, kErrorFormat, "out of memory");
}

bool OvAlsaDeviceOutput::openDevice(const OvStreamDescription& format) {
  const double rate = format.mSampleRate;
  // The negated comparison also refuses NaN. A fractional rate such as 44100.5 is refused instead
  // of being cut by the cast, and infinity fails the upper bound.
  if (format.mFormatID != kOvAudioFormatLinearPCM || !(rate > 0) || rate != std::floor(rate) ||
      rate > double(UINT32_MAX) || format.mChannelsPerFrame == 0)
    return platform::setError(&openError_, kErrorDomain, kErrorFormat, "not a device format");

  platform::AudioDevice::Config config;
  config.sampleRate = static_cast<uint32_t>(rate);
  config.channels = format.mChannelsPerFrame;
  config.formats = options_.formats;
  if (isFloatPlanar(format)) {
    direct_ = false;
  } else if ((filler_ = OvDoPIdleFiller::forOutputFormat(format))) {
    // DoP words must reach the DAC untouched: only containers that hold all 24 bits.
    direct_ = true;
    // The default list keeps S32LE and then S24_3LE; a list holding only S16LE becomes empty and
    // is refused below.
    std::erase(config.formats, SampleFormat::S16LE);
  } else {
    return platform::setError(&openError_, kErrorDomain, kErrorFormat,
                              "neither the float working format nor the DoP format");
  }
  if (config.formats.empty())
    return platform::setError(&openError_, kErrorDomain, kErrorFormat,
                              "no device sample format allowed");

  platform::AudioSession* session = options_.session;
  // With no PCM named, session is non-null from here on, which the route lookup below relies on.
  if (!session && options_.pcmName.empty()) session = &platform::AudioSession::shared();
  if (session) config.preferredIOBufferSeconds = session->preferredIOBufferDuration();

  // A named PCM is opened as asked on both paths: no fallback to the shared device and no
  // onRouteOpened call.
  if (!options_.pcmName.empty()) return device_.open(options_.pcmName, config, &openError_);
  const auto route = session->currentRouteOutputs();
  const std::string routePcm = route.empty() ? std::string() : route.front().pcmName;
  if (direct_) {
    // The shared device mixes and resamples, which destroys DoP.
    if (routePcm.empty())
      return platform::setError(&openError_, kErrorDomain, kErrorNoDevice,
                                "no output device for direct output");
    return device_.open(routePcm, config, &openError_);
  }
  // Kept for reopenShared(), which has to ask for the same rate and channels in the middle of
  // playback.
  config_ = config;
  if (!device_.openWithFallback(routePcm, config, &openError_)) return false;
  // "default" reopened with resampling is still the route's own device.
  if (device_.isFallback() && routePcm != platform::AudioDevice::kDefaultPcmName) {
    const platform::Error& reason = device_.fallbackReason();
    const platform::Error fallback{
        kErrorDomain, kErrorFellBack,
        (routePcm.empty() ? std::string("no output device") : reason.description) + "; playing through " +
            platform::AudioDevice::kDefaultPcmName,
        {{kFallbackPcmKey, routePcm}, {kFallbackBusyKey, reason.code == platform::AudioDevice::kErrorBusy}}};
    tellRoute(&fallback);
  } else {
    tellRoute(nullptr);
  }
  return true;
}

void OvAlsaDeviceOutput::tellRoute(const platform::Error* fallback) const {
  if (options_.onRouteOpened) options_.onRouteOpened(fallback);
}

// Runs on the output thread. Once playback has moved to the shared device, the name check makes a
// second loss return false, so the thread ends instead of reopening forever.
bool OvAlsaDeviceOutput::reopenShared() {
  if (direct_ || !options_.pcmName.empty() || device_.pcmName() == platform::AudioDevice::kDefaultPcmName)
    return false;
  // Copied before the close because the message and user info below still need it.
  const std::string lost = device_.pcmName();
  device_.close();
  platform::Error error;
  // The empty name stands for no route device. The period buffers are not resized, so playPeriod()
  // goes on writing periods of the length fixed in open().
  if (!device_.openWithFallback({}, config_, &error)) {
    latencyFrames_.store(0, std::memory_order_relaxed);
    return false;
  }
  latencyFrames_.store(device_.bufferFrames(), std::memory_order_relaxed);
  const platform::Error fallback{kErrorDomain, kErrorDeviceLost,
                                 lost + " was lost; playing through " + platform::AudioDevice::kDefaultPcmName,
                                 {{kFallbackPcmKey, lost}, {kFallbackBusyKey, false}}};
  tellRoute(&fallback);
  return true;
}

bool OvAlsaDeviceOutput::start() {
  // After a loss only a new open() clears the flag, so a start without one is refused.
  if (!device_.isOpen() || deviceLost_.load(std::memory_order_acquire)) return false;
  if (thread_.joinable()) return true;
  // The stop state and threadDone_ are reset before the thread exists, as they may still hold the
  // end of the previous run.
  stopping_.store(false, std::memory_order_release);
  device_.clearStop();
  {
    std::lock_guard lock(doneMutex_);
    threadDone_ = false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void OvAlsaDeviceOutput::stop() {
  if (!thread_.joinable()) return;
  stopping_.store(true, std::memory_order_release);
  if (direct_) {
    // Let the thread play out the device's buffer and an idle tail; cut it off if the device
    // stopped taking frames.
    const double seconds =
        double(device_.bufferFrames() + (kStopIdlePeriods + 1) * periodFrames_) / device_.sampleRate();
    // With a 4096-frame buffer and 1024-frame periods at 48000 Hz, 6144 frames make 128 ms, and
    // the slack brings the wait to 378 ms. The extra period covers the one being rendered when the
    // stop arrives.
    const auto timeout = std::chrono::milliseconds(std::lround(seconds * 1000.0) + kStopSlackMs);
    std::unique_lock lock(doneMutex_);
    doneCondition_.wait_for(lock, timeout, [this] { return threadDone_; });
  }
  // Makes a write that is still blocked fail, so the join can return. Requested before the wait
  // above, it would cut off the direct path's play-out.
  device_.requestStop();
  joinThread();
  // Only after the join, when no other thread is writing: discards what is still queued.
  device_.drop();
  device_.clearStop();
  stopping_.store(false, std::memory_order_release);
}

void OvAlsaDeviceOutput::joinThread() {
  if (thread_.joinable()) thread_.join();
}

// May be called repeatedly or without an open device. The stop comes first because the thread uses
// the device and buffers released after it.
void OvAlsaDeviceOutput::close() {
  stop();
  device_.close();
  latencyFrames_.store(0, std::memory_order_relaxed);
  buffers_.reset();
  planes_.clear();
  planePointers_.clear();
  dop_.clear();
  packed_.clear();
  filler_.reset();
  direct_ = false;
  periodFrames_ = 0;
}

void OvAlsaDeviceOutput::run() {
  platform::setCurrentThreadName(kThreadName);
  platform::setCurrentThreadRealtimePriority(kRealtimePriority);
  // Starts true so that a stop arriving before the first period still gets its idle tail on the
  // direct path.
  bool written = true;
  while (!stopping_.load(std::memory_order_acquire)) {
    if (!(written = playPeriod())) {
      // A write fails on a stop request too: only a device that went away is replaced.
      if (stopping_.load(std::memory_order_acquire) || !reopenShared()) break;
      written = true;
      continue;
    }
    renderedPeriods_.fetch_add(1, std::memory_order_relaxed);
  }
  // A failed write counts as a loss only if no stop is under way.
  if (!written && !stopping_.load(std::memory_order_acquire))
    deviceLost_.store(true, std::memory_order_release);
  if (written && direct_) playIdleTail();
  {
    // Set on every way out of the loop, so a stop() waiting on it does not sit out its timeout
    // after a failed write.
    std::lock_guard lock(doneMutex_);
    threadDone_ = true;
  }
  doneCondition_.notify_all();
}

bool OvAlsaDeviceOutput::playPeriod() {
  const uint32_t frames = periodFrames_;
  if (!direct_) {
    // A render that leaves the planes untouched plays silence, not the previous period again.
    for (uint32_t c = 0; c < buffers_->mNumberBuffers; ++c) {
      std::fill(planes_[c].begin(), planes_[c].end(), 0.0f);
      buffers_->mBuffers[c].mDataByteSize = frames * sizeof(float);
    }
    // The result is not needed here: whatever the render did not write is already silence.
    render(frames, buffers_.get());
    return device_.write(planePointers_, frames);
  }

  // Untouched frames read as idle frames in phase; the real phase is only learnt afterwards.
  OvDoPIdleFiller prefill = *filler_;
  // Works on a copy, so filler_ keeps its own state until the period's real content is known.
  prefill.fill(dop_);
  buffers_->mBuffers[0].mDataByteSize = static_cast<uint32_t>(dop_.size());
  if (render(frames, buffers_.get()) == 0) {
    filler_->noteFrames(dop_);
  } else {
    // Keep the DoP frames the render got to write and fill the rest in phase.
    const size_t kept = doPPrefixFrames(dop_, filler_->bytesPerSample(), filler_->channelCount());
    filler_->completePeriod(dop_, kept);
  }
  return writeDirect();
}

// 3-byte words go to writePacked24() whatever the device's format; 4-byte words go out as they are
// to S32LE and are repacked for S24_3LE.
bool OvAlsaDeviceOutput::writeDirect() {
  if (filler_->container() == OvDoPIdleFiller::Container::Packed24) return device_.writePacked24(dop_);
  if (device_.format() == SampleFormat::S32LE) return device_.writeInterleaved(dop_);
  // 4-byte words (0x00, lo, mid, marker) into the device's 3-byte container.
  const size_t samples = dop_.size() / 4;
  // Sample 1 moves from bytes 5, 6 and 7 to bytes 3, 4 and 5; the low padding byte is dropped.
  // open() sized packed_ under the condition that leads here.
  for (size_t s = 0; s < samples; ++s) {
    packed_[s * 3] = dop_[s * 4 + 1];
    packed_[s * 3 + 1] = dop_[s * 4 + 2];
    packed_[s * 3 + 2] = dop_[s * 4 + 3];
  }
  return device_.writeInterleaved(packed_);
}

void OvAlsaDeviceOutput::playIdleTail() {
  // Writing a whole buffer plays out the real frames still queued; the idle periods after them
  // are what the DAC hears last.
  const uint32_t periods = (device_.bufferFrames() + periodFrames_ - 1) / periodFrames_ + kStopIdlePeriods;
  // The division rounds up: a 3000-frame buffer with 1024-frame periods takes 3 periods plus the
  // idle one, 4 in all.
  for (uint32_t i = 0; i < periods; ++i) {
    filler_->fill(dop_);
    // A stop() that ran out of patience makes this write fail, which ends the tail early.
    if (!writeDirect()) return;
    renderedPeriods_.fetch_add(1, std::memory_order_relaxed);
  }
}
