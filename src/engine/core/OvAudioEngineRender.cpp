// OvAudioEngine: the render callback the output graph pulls through, its render notification, and
// the background thread (spectra, rewind/forward steps, gapless pre-open of the next source).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstring>
#include <span>
#include <stdexcept>
#include <system_error>

#include "engine/convert/IOvDSDAudioConverter.h"
#include "engine/core/OvAudioEngine.h"
#include "platform/Thread.h"

namespace {

bool isHttpScheme(const platform::Url& url) {
  std::string scheme = url.scheme();
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return scheme == "http" || scheme == "https";
}

float fadeGainFor(uint32_t positionMs, uint32_t durationMs, uint32_t fadeMs) {
  float gain = 1.0f;
  if (positionMs < fadeMs) {
    gain = float(positionMs) / float(fadeMs);
  } else if (durationMs > 0 && positionMs <= durationMs && durationMs - positionMs < fadeMs) {
    // No fade-out when the length is unknown or the position has run past it.
    gain = float(durationMs - positionMs) / float(fadeMs);
  }
  return std::clamp(gain, 0.0f, 1.0f);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Render path (render thread: no allocation, no logging, no blocking waits)

int32_t OvAudioEngine::renderCallback(void* engine, uint32_t frames, OvAudioBufferList* buffers) noexcept {
  if (!engine) return -1;
  try {
    return static_cast<OvAudioEngine*>(engine)->render(frames, buffers);
  } catch (...) {
    return -1;
  }
}

bool OvAudioEngine::lockForRender() {
  // A device's cycle never waits on the lock: held by a slow open or seek (a file on a network
  // share), the wait would outlast the cycle and the device would run dry, an audible dropout.
  // Under contention the cycle is silent, as it is while busy or seeking.
  if (!renderMayWait_.load(std::memory_order_relaxed)) return mutex_.try_lock();
  // The offline output keeps no device clock: waiting out a switch or a seek on the lock they hold
  // keeps its render sample-exact where a device would get silence.
  mutex_.lock();
  return true;
}

void OvAudioEngine::emitRenderEvent(OvEngineEvent::Type type, uint32_t value, uint64_t generation) noexcept {
  events_->push(OvEngineEvent{type, value, generation});
}

bool OvAudioEngine::joinNext(OvAudioBufferList* target, uint32_t count, const uint32_t* requested, uint32_t frames,
                             uint32_t& readFrames) {
  IOvAudioConverter* next = next_.converter.get();
  if (!next) return true;
  tailList_->mNumberBuffers = count;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t filled = std::min(target->mBuffers[i].mDataByteSize, requested[i]);
    tailList_->mBuffers[i].mNumberChannels = target->mBuffers[i].mNumberChannels;
    tailList_->mBuffers[i].mDataByteSize = requested[i] - filled;
    tailList_->mBuffers[i].mData = static_cast<uint8_t*>(target->mBuffers[i].mData) + filled;
  }
  if (renderMayWait_.load(std::memory_order_relaxed)) {
    uint32_t readable = frames - readFrames;
    next->waitUntilReadable(readable, kOfflineReadWait);
  }
  const uint32_t got = next->read(tailList_.get(), frames - readFrames, nullptr);
  if (got == kOvAudioConverterReadFailed) return false;
  for (uint32_t i = 0; i < count; ++i) target->mBuffers[i].mDataByteSize += tailList_->mBuffers[i].mDataByteSize;
  readFrames += std::min(got, frames - readFrames);
  return true;
}

int32_t OvAudioEngine::readLocked(OvAudioBufferList* target, uint32_t count, const uint32_t* requested,
                                  uint32_t frames, RenderPassResult& out, uint32_t& endOfFile, uint32_t& readFrames,
                                  bool& waitForNext) {
  {
    out.generation = generation_.load();
    IOvAudioConverter* current = current_.get();
    if (!current) return -1;
    out.dop = isDoPConverter(current);
    if (renderMayWait_.load(std::memory_order_relaxed)) {
      // Offline: wait for decoded frames; a device cycle would take underrun silence instead.
      // Only a pull that finds less than its cycle waits, and then for a batch.
      uint32_t readable = frames;
      if (!current->waitUntilReadable(readable, std::chrono::milliseconds(0))) {
        readable = std::max(frames, kOfflineReadBatchFrames);
        current->waitUntilReadable(readable, kOfflineReadWait);
      }
    }
    readFrames = current->read(target, frames, &endOfFile);
    if (readFrames == kOvAudioConverterReadFailed) {
      // A failed read never plays what the buffers held before.
      readFrames = 0;
      endOfFile = 0;
      for (uint32_t i = 0; i < count; ++i) target->mBuffers[i].mDataByteSize = 0;
    }
    readFrames = std::min(readFrames, frames);
    if (mixer_->mode() == OvAudioMixerMode3D && count >= 2) {
      uint32_t bytes = requested[0];
      for (uint32_t i = 0; i < count; ++i) bytes = std::min(bytes, target->mBuffers[i].mDataByteSize);
      auto* first = static_cast<float*>(target->mBuffers[0].mData);
      for (uint32_t s = 0; s < bytes / 4; ++s) {
        float sum = 0;
        for (uint32_t i = 0; i < count; ++i) sum += static_cast<float*>(target->mBuffers[i].mData)[s];
        first[s] = sum / float(count);
      }
    }
    if (fade_.load()) {
      const float gain = fadeGainFor(current->getPosition(), current->getDuration(), kFadeMs);
      fadeGain_.store(gain);
      mixer_->setVolume(gain * masterVolume_.load());
    } else if (fadeGain_.load() != 1.0f) {
      fadeGain_.store(1.0f);
      mixer_->setVolume(masterVolume_.load());
    }
    out.positionMs = current->getPosition();
    positionMs_.store(out.positionMs, std::memory_order_relaxed);
    durationMs_.store(current->getDuration(), std::memory_order_relaxed);
    if (endOfFile && current->hasFailed() && failedGeneration_ != out.generation + 1) {
      // The source ended in a decode error: reported once, before its end.
      failedGeneration_ = out.generation + 1;
      emitRenderEvent(OvEngineEvent::Type::Error, 0, out.generation);
    }
    const bool ended = endOfFile && readFrames < frames && !out.dop;
    // A source of known length that ended is inside the pre-open window, whose tick may not have
    // come yet (a short song, a busy machine): an offline render, which can wait, has it
    // pre-opened now. A device cannot wait, and a source of unknown length never enters the
    // window: their next source is opened by the switch at the end.
    const bool nextUntried = ended && !next_.converter && nextUrl_.isValid() && !nextTried_.load() &&
                             durationMs_.load(std::memory_order_relaxed) > 0;
    waitForNext = nextUntried && renderMayWait_.load(std::memory_order_relaxed);
    // Gapless join, under the lock of the read: once it is let go, the owner may adopt the
    // pre-opened converter and switch to it, so that it is no longer the next source of this one.
    out.joined = ended && !waitForNext && next_.converter != nullptr;
    out.framesBeforeJoin = readFrames;
    if (ended && !waitForNext && !joinNext(target, count, requested, frames, readFrames)) return -1;
  }
  return 0;
}

int32_t OvAudioEngine::renderPass(OvAudioBufferList* target, uint32_t count, uint32_t frames, RenderPassResult& out) {
  std::array<uint32_t, kMaxRenderBuffers> requested{};
  for (uint32_t i = 0; i < count; ++i) requested[i] = target->mBuffers[i].mDataByteSize;
  uint32_t endOfFile = 0;
  uint32_t readFrames = 0;
  bool haveLock = false;
  bool waitForNext = false;
  out = RenderPassResult{};
  // Reports of this pass belong to the state it read: taken under the lock that swaps sources.
  out.generation = generation_.load();

  if (!renderMayWait_.load(std::memory_order_relaxed) && (busy_.load() || seeking_.load())) {
    for (uint32_t i = 0; i < count; ++i) target->mBuffers[i].mDataByteSize = 0;
  } else if (!(haveLock = lockForRender())) {
    // Contention: this cycle is silent and reports nothing.
    for (uint32_t i = 0; i < count; ++i) target->mBuffers[i].mDataByteSize = 0;
    out.reportPosition = false;
  }

  if (haveLock) {
    std::unique_lock lock(mutex_, std::adopt_lock);
    if (readLocked(target, count, requested.data(), frames, out, endOfFile, readFrames, waitForNext) != 0) return -1;
  }
  if (waitForNext) {
    // Offline only: the next source is named but not tried yet. Have the background thread pre-open
    // it now rather than at its next tick, and join it, instead of opening it a second time at the
    // owner's switch.
    {
      std::lock_guard lock(backgroundMutex_);
      preOpenRequested_.store(true);
    }
    backgroundWake_.notify_all();
    {
      std::unique_lock lock(offlineMutex_);
      offlineWake_.wait_for(lock, kOfflineNextWait, [&] {
        return nextTried_.load() || generation_.load() != out.generation || graphStopping_.load() || !playing_.load();
      });
    }
    std::lock_guard lock(mutex_);
    // The owner may have switched sources meanwhile: then the pre-opened converter follows the new
    // source, not the one whose end was read, and the render goes on from the new source.
    if (generation_.load() == out.generation) {
      out.joined = next_.converter != nullptr;
      if (!joinNext(target, count, requested.data(), frames, readFrames)) return -1;
    }
  }
  out.frames = readFrames;
  out.endOfFile = endOfFile != 0;
  return 0;
}

void OvAudioEngine::wakeOfflineRender() {
  // Taken so that a waiter between its test and its wait cannot miss the change.
  { std::lock_guard lock(offlineMutex_); }
  offlineWake_.notify_all();
}

bool OvAudioEngine::nextExpected(uint64_t generation) {
  // After each switch the owner names the following source, or none; until it has spoken, a next
  // source may still come. An owner that never names one costs one short wait per source.
  auto spoken = [&] {
    return opening_.load() || generation_.load() != generation || nextNamedGeneration_.load() == generation ||
           graphStopping_.load() || !playing_.load();
  };
  if (!spoken() && graceGeneration_ != generation) {
    graceGeneration_ = generation;
    std::unique_lock lock(offlineMutex_);
    offlineWake_.wait_for(lock, offlineNextGrace_.load(), spoken);
  }
  if (opening_.load() || generation_.load() != generation) return true;
  std::lock_guard lock(mutex_);
  return nextUrl_.isValid() || next_.converter != nullptr;
}

bool OvAudioEngine::waitForSwitch(uint64_t generation) {
  std::unique_lock lock(offlineMutex_);
  offlineWake_.wait_for(lock, kOfflineNextWait, [&] {
    return generation_.load() != generation || graphStopping_.load() || !playing_.load();
  });
  return generation_.load() != generation && !graphStopping_.load();
}

void OvAudioEngine::noteOfflineCycle(uint32_t frames, uint32_t filledFrames, bool inputEnded) {
  OfflineRenderPump& pump = mixer_->offlinePump();
  if (pump.graphSerial() != offlineSerial_) {
    // A new graph: its resampler starts empty, input and output count from 0 together.
    offlineSerial_ = pump.graphSerial();
    offlineInputFrames_ = 0;
    offlineEnded_ = false;
  }
  if (offlineEnded_ && filledFrames > 0) {
    pump.clearEnd();
    offlineEnded_ = false;
  }
  if (inputEnded && !offlineEnded_) {
    // The output frame of the input's end: the resampler keeps time, output k at input k·in/out.
    const double inRate = mixer_->getInputFormat().mSampleRate, outRate = mixer_->getOutputFormat().mSampleRate;
    const uint64_t endInput = offlineInputFrames_ + filledFrames;
    const uint64_t endOutput = inRate > 0 ? uint64_t(std::llround(double(endInput) * outRate / inRate)) : endInput;
    pump.markEnd(endOutput, graphStopping_.load() ? OfflineRenderPump::EndKind::GraphStops
                                                  : OfflineRenderPump::EndKind::Queue);
    offlineEnded_ = true;
  }
  offlineInputFrames_ += frames;
}

int32_t OvAudioEngine::render(uint32_t frames, OvAudioBufferList* buffers) {
  if (!buffers) return -1;
  const uint32_t count = std::min(buffers->mNumberBuffers, kMaxRenderBuffers);
  std::array<uint32_t, kMaxRenderBuffers> requested{};
  std::array<uint32_t, kMaxRenderBuffers> filledBytes{};
  for (uint32_t i = 0; i < count; ++i) requested[i] = buffers->mBuffers[i].mDataByteSize;
  const bool direct = mixer_->isDirect();
  if (!direct && count > 0 && !renderMayWait_.load() && frames <= kAheadCapacityFrames / 2) {
    return renderAhead(frames, buffers, count);
  }
  const uint32_t bytesPerFrame = direct ? std::max<uint32_t>(1, mixer_->getOutputFormat().mBytesPerFrame) : 4;

  RenderPassResult pass;
  uint32_t filledFrames = 0;
  bool endPending = false;
  const bool offline = renderMayWait_.load();
  bool inputEnded = false;  // offline: no source follows in this graph
  for (;;) {
    passList_->mNumberBuffers = count;
    for (uint32_t i = 0; i < count; ++i) {
      passList_->mBuffers[i].mNumberChannels = buffers->mBuffers[i].mNumberChannels;
      passList_->mBuffers[i].mData = static_cast<uint8_t*>(buffers->mBuffers[i].mData) + filledBytes[i];
      passList_->mBuffers[i].mDataByteSize = requested[i] - filledBytes[i];
    }
    if (renderPass(passList_.get(), count, frames - filledFrames, pass) != 0) return -1;
    for (uint32_t i = 0; i < count; ++i) {
      filledBytes[i] += std::min(passList_->mBuffers[i].mDataByteSize, requested[i] - filledBytes[i]);
    }
    filledFrames += pass.frames;
    endPending = pass.endOfFile;
    if (filledFrames >= frames || !pass.endOfFile || pass.dop || !offline) break;
    if (!nextExpected(pass.generation)) {
      inputEnded = true;
      break;
    }
    // Offline: the source and whatever was spliced ended inside this cycle. Report the end now and
    // continue the cycle from the source the owner switches to, as many times as the cycle takes.
    emitRenderEvent(OvEngineEvent::Type::Finish, 0, pass.generation);
    endPending = false;
    if (!waitForSwitch(pass.generation)) {
      // A graph stopped for the switch renders nothing more; an owner that is only late gets a gap.
      inputEnded = graphStopping_.load();
      break;
    }
  }
  if (offline && !direct) noteOfflineCycle(frames, filledFrames, inputEnded);

  if (filledFrames < frames && count > 0) {
    if (direct) {
      // DoP output keeps its marker phase through every gap, and the frames after one go on from it.
      const std::span period(static_cast<uint8_t*>(buffers->mBuffers[0].mData), requested[0]);
      const size_t filled = std::min(period.size(), size_t(filledFrames) * bytesPerFrame);
      dopFiller_.continueFrames(period.first(filled));
      dopFiller_.fill(period.subspan(filled));
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        std::memset(static_cast<uint8_t*>(buffers->mBuffers[i].mData) + filledBytes[i], 0,
                    requested[i] - filledBytes[i]);
      }
    }
  } else if (direct && count > 0) {
    dopFiller_.continueFrames(std::span(static_cast<uint8_t*>(buffers->mBuffers[0].mData),
                                        size_t(filledFrames) * bytesPerFrame));
  }
  for (uint32_t i = 0; i < count; ++i) buffers->mBuffers[i].mDataByteSize = requested[i];

  // A batch render (offline, unpaced) runs many times faster than real time: its position is
  // reported once per second of audio, not per cycle, which would wake the owner thousands of
  // times a second.
  const bool batch = offline && !mixer_->offlinePump().isPaced();
  if (pass.reportPosition &&
      (!batch || pass.generation + 1 != reportedGeneration_ ||
       pass.positionMs - std::min(pass.positionMs, reportedPositionMs_) >= kBatchPositionReportMs ||
       pass.positionMs < reportedPositionMs_ || endPending)) {
    emitRenderEvent(OvEngineEvent::Type::SeekPosition, pass.positionMs, pass.generation);
    reportedGeneration_ = pass.generation + 1;
    reportedPositionMs_ = pass.positionMs;
  }
  // Spectra are made only while someone asked for them.
  if (analyze_.load(std::memory_order_relaxed) && !pass.dop && !direct && count > 0 && filledFrames > 0) {
    std::array<const float*, kMaxRenderBuffers> channels{};
    for (uint32_t i = 0; i < count; ++i) channels[i] = static_cast<const float*>(buffers->mBuffers[i].mData);
    inputAnalyzer_->push(channels.data(), filledFrames, count);
  }
  if (mixer_->isSilent() && count > 0) {
    if (direct) {
      dopFiller_.fill(std::span(static_cast<uint8_t*>(buffers->mBuffers[0].mData), requested[0]));
    } else {
      for (uint32_t i = 0; i < count; ++i) std::memset(buffers->mBuffers[i].mData, 0, requested[i]);
    }
  }
  if (!endPending) {
    framesAfterEnd_ = 0;
    endGeneration_ = 0;
  } else if (endGeneration_ != pass.generation + 1) {
    // The end of the last source: report it once the device has played it, i.e. once as many
    // frames as the device holds were rendered behind it; stopping earlier drops the tail.
    endGeneration_ = pass.generation + 1;
    framesAfterEnd_ = frames - std::min(frames, filledFrames);
  } else {
    framesAfterEnd_ += frames;
  }
  // A joined end is reported at once: the graph plays on into the next source, so nothing of the
  // tail can be lost, and the owner names the source after it a whole device buffer sooner (a
  // source shorter than the buffer would otherwise end before its successor is named).
  if (endPending && (pass.joined || framesAfterEnd_ >= mixer_->outputLatencyFrames())) {
    emitRenderEvent(OvEngineEvent::Type::Finish, 0, pass.generation);
  }
  return 0;
}

void OvAudioEngine::clearAheadLocked() {
  aheadCount_ = 0;
  aheadFrames_ = 0;
  aheadEnded_ = false;
  aheadHoldsNext_ = false;
  aheadJoinAt_ = 0;
}

int32_t OvAudioEngine::fillAheadLocked(uint32_t upToFrames) {
  if (aheadCount_ == 0 || aheadFrames_ >= upToFrames) return 0;
  const uint32_t want = upToFrames - aheadFrames_;
  std::array<uint32_t, kMaxRenderBuffers> requested{};
  aheadList_->mNumberBuffers = aheadCount_;
  for (uint32_t i = 0; i < aheadCount_; ++i) {
    requested[i] = want * uint32_t(sizeof(float));
    aheadList_->mBuffers[i].mDataByteSize = requested[i];
    aheadList_->mBuffers[i].mData = ahead_[i].data() + aheadFrames_;
  }
  RenderPassResult pass;
  uint32_t endOfFile = 0, readFrames = 0;
  bool waitForNext = false;
  if (readLocked(aheadList_.get(), aheadCount_, requested.data(), want, pass, endOfFile, readFrames, waitForNext) != 0)
    return -1;
  const uint32_t start = aheadFrames_;
  aheadFrames_ += std::min(readFrames, want);
  // A pass reads past one end at most: the source after the joined one is named only once the owner
  // has switched, and the held frames go on from there (next cycle, or as soon as it is pre-opened).
  aheadEnded_ = endOfFile && !pass.joined && readFrames < want;
  if (endOfFile && pass.joined) {
    if (!aheadHoldsNext_) aheadJoinAt_ = start + pass.framesBeforeJoin;
    aheadHoldsNext_ = true;
    // Once per source: a stalled join is read again at every fill until the owner switches.
    if (aheadJoinReported_ != pass.generation + 1) {
      aheadJoinReported_ = pass.generation + 1;
      emitRenderEvent(OvEngineEvent::Type::Finish, 0, pass.generation);
    }
  }
  return 0;
}

void OvAudioEngine::extendAheadLocked() {
  if (aheadCount_ == 0 || !playing_.load() || seeking_.load()) return;
  if (fillAheadLocked(aheadHoldFrames_) != 0) clearAheadLocked();
}

int32_t OvAudioEngine::renderAhead(uint32_t frames, OvAudioBufferList* buffers, uint32_t count) {
  std::array<uint32_t, kMaxRenderBuffers> requested{};
  for (uint32_t i = 0; i < count; ++i) requested[i] = buffers->mBuffers[i].mDataByteSize;
  auto silence = [&] {
    for (uint32_t i = 0; i < count; ++i) std::memset(buffers->mBuffers[i].mData, 0, requested[i]);
  };
  // A seek is about to drop what is held; contention gets silence, as a direct render does.
  if (seeking_.load() || !mutex_.try_lock()) {
    silence();
    return 0;
  }
  uint32_t delivered = 0;
  uint32_t positionMs = 0;
  uint64_t generation = 0;
  bool endPending = false, dop = false;
  {
    std::unique_lock lock(mutex_, std::adopt_lock);
    if (!current_) return -1;
    if (aheadCount_ != count) clearAheadLocked();
    aheadCount_ = count;
    aheadHoldFrames_ = frames;
    // While an open holds the sources, the held frames still play: at a switch to the pre-opened next
    // source, they are the very frames that follow.
    if (!busy_.load() && fillAheadLocked(frames + aheadHoldFrames_) != 0) return -1;
    delivered = std::min(frames, aheadFrames_);
    for (uint32_t i = 0; i < count; ++i) {
      auto* out = static_cast<uint8_t*>(buffers->mBuffers[i].mData);
      const size_t bytes = std::min<size_t>(requested[i], size_t(delivered) * sizeof(float));
      std::memcpy(out, ahead_[i].data(), bytes);
      std::memset(out + bytes, 0, requested[i] - bytes);
      std::memmove(ahead_[i].data(), ahead_[i].data() + delivered, size_t(aheadFrames_ - delivered) * sizeof(float));
    }
    aheadFrames_ -= delivered;
    aheadJoinAt_ -= std::min(aheadJoinAt_, delivered);
    endPending = aheadEnded_;
    generation = generation_.load();
    positionMs = current_->getPosition();
    dop = isDoPConverter(current_.get());
  }
  for (uint32_t i = 0; i < count; ++i) buffers->mBuffers[i].mDataByteSize = requested[i];
  emitRenderEvent(OvEngineEvent::Type::SeekPosition, positionMs, generation);
  if (analyze_.load(std::memory_order_relaxed) && !dop && delivered > 0) {
    std::array<const float*, kMaxRenderBuffers> channels{};
    for (uint32_t i = 0; i < count; ++i) channels[i] = static_cast<const float*>(buffers->mBuffers[i].mData);
    inputAnalyzer_->push(channels.data(), delivered, count);
  }
  if (mixer_->isSilent()) silence();
  // The last source's end is reported once the device has played it: once as many frames as the
  // device holds went out behind its last frame.
  if (!endPending) {
    framesAfterEnd_ = 0;
    endGeneration_ = 0;
  } else if (endGeneration_ != generation + 1) {
    endGeneration_ = generation + 1;
    framesAfterEnd_ = frames - delivered;
  } else {
    framesAfterEnd_ += frames - delivered;
  }
  if (endPending && framesAfterEnd_ >= mixer_->outputLatencyFrames()) {
    emitRenderEvent(OvEngineEvent::Type::Finish, 0, generation);
  }
  return 0;
}

int32_t OvAudioEngine::renderOutputCallback(void* engine, uint32_t frames, OvAudioBufferList* buffers) noexcept {
  if (!engine || !buffers) return -1;
  auto* self = static_cast<OvAudioEngine*>(engine);
  const bool streaming = self->streamingActive_.load();
  if (!streaming && (self->mixer_->isSilent() || self->mixer_->isDirect())) return 0;
  const uint32_t count = std::min(buffers->mNumberBuffers, kMaxRenderBuffers);
  std::array<const float*, kMaxRenderBuffers> channels{};
  for (uint32_t i = 0; i < count; ++i) channels[i] = static_cast<const float*>(buffers->mBuffers[i].mData);
  if (streaming) self->inputAnalyzer_->push(channels.data(), frames, count);
  self->outputAnalyzer_->push(channels.data(), frames, count);
  return 0;
}

void OvAudioEngine::deliverEvent(const OvEngineEvent& event) {
  // Reports made before an open, seek, stop, pause or close describe a state that is gone.
  if (event.generation != generation_.load()) return;
  switch (event.type) {
    case OvEngineEvent::Type::Finish:
      invoke(callbacks_.finish);
      break;
    case OvEngineEvent::Type::SeekPosition:
      invoke(callbacks_.seekPosition, event.value);
      break;
    case OvEngineEvent::Type::Error:
      invoke(callbacks_.error, kDecodeErrorCode);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Background thread

void OvAudioEngine::startBackgroundThread() {
  stopBackgroundThread();
  stopFlag_ = false;
  // A source shorter than the pre-open window wants its successor before the first tick; an end
  // met before a pause is met again.
  preOpenDue_ = true;
  preOpenRequested_ = false;
  try {
    backgroundThread_ = std::thread([this] { backgroundThreadBody(); });
  } catch (const std::system_error&) {
    throw std::runtime_error("thread constructor failed");
  }
}

void OvAudioEngine::stopBackgroundThread() {
  {
    std::lock_guard lock(backgroundMutex_);
    stopFlag_ = true;
  }
  backgroundWake_.notify_all();
  if (backgroundThread_.joinable()) backgroundThread_.join();
  stopFlag_ = false;
}

void OvAudioEngine::backgroundThreadBody() {
  platform::setCurrentThreadName("background thread");
  using namespace std::chrono;
  while (!stopFlag_.load()) {
    const auto t0 = clock_->now();
    // Published state only: the render thread's lock is not for this thread's reads.
    const bool dop = currentDoP_.load();
    const bool network = streamingActive_.load() || currentNetwork_.load();
    if (!analyze_.load() || dop || network || mixer_->isSilent()) {
      invoke(callbacks_.analyzeDSD, nullptr, 0, 0);
    } else if (inputAnalyzer_->compute() && outputAnalyzer_->compute()) {
      uint32_t inputCount = 0, outputCount = 0;
      const float* input = inputAnalyzer_->bins(inputCount);
      const float* output = outputAnalyzer_->bins(outputCount);
      invoke(callbacks_.analyze, input, inputCount, output, outputCount);
    }
    // Until the tick, pre-opens asked for are served at once; a stop ends the wait at once.
    for (;;) {
      bool asked = false;
      {
        std::unique_lock lock(backgroundMutex_);
        const auto wanted = [this] { return stopFlag_.load() || preOpenRequested_.load() || preOpenDue_.load(); };
        const auto elapsed = clock_->now() - t0;
        asked = wanted() || (elapsed < kBackgroundTick &&
                             clock_->waitFor(duration_cast<OvEngineClock::Duration>(kBackgroundTick - elapsed),
                                             backgroundWake_, lock, wanted));
      }
      if (stopFlag_.load()) return;
      if (!asked) break;
      const bool atEnd = preOpenRequested_.exchange(false);
      preOpenDue_.store(false);
      preOpenNext(positionMs_.load(), durationMs_.load(), atEnd);
      wakeOfflineRender();  // an offline render may wait for this attempt
    }

    const uint32_t positionMs = positionMs_.load();
    const uint32_t durationMs = durationMs_.load();
    const int step = stepState_.load();
    if (step == 1 || step == 2) {
      // A step is a seek: the render thread stays out of the converter meanwhile.
      seeking_.store(true);
      {
        std::lock_guard lock(mutex_);
        if (current_) {
          // From the source's own place, under the lock that switches sources: what was published
          // before a switch belongs to the song before, and would wind the new one from there.
          const double at = current_->getPosition();
          const double length = current_->getDuration();
          const double stride = 0.01 * length;
          // A forward step never lands on the end: some sources read their start again after a
          // seek there, and the next step wound the same song on from its start. The last
          // stretch plays out, and the wind goes on in the next song.
          const bool due = step == 1 ? at > 0 : at + stride < length;
          try {
            if (due) seek(uint32_t(step == 1 ? std::max(0.0, at - stride) : at + stride), false);
          } catch (...) {
          }
        }
      }
      seeking_.store(false);
    }
    preOpenNext(positionMs, durationMs, false);
    wakeOfflineRender();
  }
}

void OvAudioEngine::requestPreOpen() {
  {
    std::lock_guard lock(backgroundMutex_);
    preOpenDue_ = true;
  }
  backgroundWake_.notify_all();
}

void OvAudioEngine::preOpenNext(uint32_t positionMs, uint32_t durationMs, bool atEnd) {
  if (streamingActive_.load() || nextTried_.load()) return;
  // Unsigned on purpose: a position past the duration never qualifies. A source of unknown length
  // never enters the window; an offline render that reached the end of a source of known length
  // (inside the window, perhaps past its last report of the position) asks for the next.
  if (!atEnd && uint32_t(durationMs - positionMs) >= kPreOpenWindowMs) return;

  platform::Url url;
  tagOvAudioFormat playing{};
  uint32_t graphRateHz = 0;
  {
    std::lock_guard lock(mutex_);
    url = nextUrl_;
    playing = inputFormat_;
    graphRateHz = uint32_t(mixer_->getOutputFormat().mSampleRate);
    // http(s) sources are never fetched ahead: they open by the switch at the end.
    if (next_.converter || !url.isValid() || isHttpScheme(url)) {
      nextTried_ = true;
      return;
    }
    preOpeningUrl_ = url;
  }
  // However the attempt ends, a switch waiting for it goes on, then finding the installed converter.
  struct AttemptEnd {
    OvAudioEngine& engine;
    ~AttemptEnd() {
      {
        std::lock_guard lock(engine.mutex_);
        engine.preOpeningUrl_ = platform::Url();
      }
      engine.preOpenDone_.notify_all();
    }
  } attemptEnd{*this};
  // Marks the attempt done, unless the wanted next source changed meanwhile.
  auto markTried = [&] {
    std::lock_guard lock(mutex_);
    if (nextUrl_ == url) nextTried_ = true;
  };
  std::unique_ptr<IOvAudioConverter> candidate = createLocalConverter(url);
  if (!candidate) return markTried();
  tagOvAudioFormat format{};
  candidate->getInputFormat(&format);
  OvOutputFormats formats;
  bool fits = format.sampleRate == playing.sampleRate && format.bitsPerSample == playing.bitsPerSample &&
              format.channels == playing.channels;
  if (fits) {
    std::lock_guard lock(mutex_);
    formats = computeFormatsFor(candidate.get());
    fits = uint32_t(formats.graphOutput.mSampleRate) == graphRateHz;
  }
  if (fits) {
    applyDSDDecision(candidate.get(), formats.dop);
    candidate->setLooping(looping_.load());
    candidate->setOutputFormat(formats.graphInput);
    candidate->start();
    std::lock_guard lock(mutex_);
    // Installed only while the slot still wants this very URL.
    if (!next_.converter && nextUrl_ == url) {
      next_.converter = std::move(candidate);
      next_.url = url;
      nextTried_ = true;
      // In the same hold as the install: whoever sees the next source ready sees it joined.
      extendAheadLocked();
    }
  } else {
    markTried();
  }
  if (candidate) candidate->close();
}
