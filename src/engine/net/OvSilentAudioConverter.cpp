/*
 * Stands in for a wrapped converter and delivers zeroed buffers while keeping its own play
 * position. Formats, rates and seeks are passed to the wrapped object, but read() never asks it
 * for audio. position_ counts output frames, and framesPerFrame() links these to the source's
 * frames when converting to and from milliseconds. The variants add asynchronous seeking and DSD
 * lengths, and OvWrapSilently picks the one that matches the interfaces of the converter given.
 */
#include "engine/net/OvSilentAudioConverter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kDSD64Rate = 2822400;

}  // namespace

int OvSilentAudioConverter::open(std::unique_ptr<IOvAudioConverter> converter) {
  wrapped_ = std::move(converter);
  position_ = 0;
  return 0;
}

bool OvSilentAudioConverter::setOutputFormat(const OvStreamDescription& format) {
  bytesPerFrame_ = format.mBytesPerFrame;
  return wrapped_ ? wrapped_->setOutputFormat(format) : false;
}

void OvSilentAudioConverter::getInputFormat(tagOvAudioFormat* format) {
  if (wrapped_) wrapped_->getInputFormat(format);
}

uint32_t OvSilentAudioConverter::sourceRate() {
  tagOvAudioFormat format;
  getInputFormat(&format);
  return format.sampleRate;
}

// Source frames for each frame delivered here, or 0 when either length is 0: a total of 1000 over
// a length of 500 gives 2.0.
double OvSilentAudioConverter::framesPerFrame() {
  const uint64_t length = getFrameLength();
  const uint64_t total = getTotalFrames();
  return length && total ? double(total) / double(length) : 0.0;
}

uint32_t OvSilentAudioConverter::read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) {
  const uint64_t length = getFrameLength();
  // Without a length there is nothing to deliver, yet the end is not reported either, so the
  // caller doesn't take this for a finished track.
  if (length == 0) {
    if (endOfFile) *endOfFile = 0;
    if (buffers)
      for (uint32_t b = 0; b < buffers->mNumberBuffers; ++b) buffers->mBuffers[b].mDataByteSize = 0;
    return 0;
  }
  // A seek can put position_ past the length; the inner min then gives 0 frames instead of a
  // wrapped subtraction.
  const uint32_t n = uint32_t(std::min<uint64_t>(length - std::min(position_, length), frames));
  if (buffers)
    for (uint32_t b = 0; b < buffers->mNumberBuffers; ++b) {
      // Never more than the buffer holds.
      const uint32_t bytes = std::min<uint32_t>(n * bytesPerFrame_, buffers->mBuffers[b].mDataByteSize);
      if (buffers->mBuffers[b].mData) std::memset(buffers->mBuffers[b].mData, 0, bytes);
      buffers->mBuffers[b].mDataByteSize = bytes;
    }
  position_ += n;
  uint32_t end = 0;
  if (position_ >= length) {
    // With a length of 1000, position 900 and 256 frames asked for, 100 are returned and the
    // position becomes 156.
    if (looping_)
      position_ = frames - n;  // the rest of this block counts as played from the start
    else
      end = 1;
  }
  if (endOfFile) *endOfFile = end;
  return n;
}

bool OvSilentAudioConverter::seekTo(uint32_t ms) {
  const double ratio = framesPerFrame();
  const uint32_t rate = sourceRate();
  // Milliseconds become source frames and then output frames: 2000 ms at rate 44100 and ratio 2
  // gives 44100. getPosition() reverses this and returns 2000.
  position_ = ratio > 0 ? uint64_t(double(ms) * rate / ratio / 1000.0) : 0;
  return true;
}

uint32_t OvSilentAudioConverter::getPosition() {
  const uint32_t rate = sourceRate();
  if (rate == 0) return 0;
  return uint32_t(framesPerFrame() * (double(position_) / rate) * 1000.0);
}

// ---------------------------------------------------------------------------------------------

int OvNetworkSilentAudioConverter::open(std::unique_ptr<IOvAudioConverter> converter) {
  // The base takes ownership before the check, so a refused converter stays in wrapped_ and is
  // destroyed with this wrapper.
  OvSilentAudioConverter::open(std::move(converter));
  return dynamic_cast<IOvNetworkAudioConverter*>(wrapped_.get()) ? 0 : kOpenRefused;
}

namespace {

// Hands the seek to the wrapped converter but reports completion with `self`, so the caller gets
// the object it knows instead of the inner one. `self` is a plain pointer and must live until the
// completion has run.
bool passSeekOn(IOvAudioConverter* self, IOvAudioConverter* wrapped, uint32_t ms, OvSeekCompletion completion) {
  if (auto* network = dynamic_cast<IOvNetworkAudioConverter*>(wrapped))
    return network->seekToAsync(ms, [self, completion = std::move(completion)](IOvAudioConverter*, uint32_t reached) {
      if (completion) completion(self, reached);
    });
  // Nothing to wait for: the seek has finished.
  if (completion) completion(self, self->getPosition());
  return true;
}

}  // namespace

bool OvNetworkSilentAudioConverter::seekToAsync(uint32_t ms, OvSeekCompletion completion) {
  // The own position moves at once, without waiting for the network seek to complete.
  seekTo(ms);
  return passSeekOn(this, wrapped_.get(), ms, std::move(completion));
}

// ---------------------------------------------------------------------------------------------

int OvDSDSilentAudioConverter::open(std::unique_ptr<IOvAudioConverter> converter) {
  auto* dsd = dynamic_cast<IOvDSDAudioConverter*>(converter.get());
  // Checked before the move, so a refusal leaves an earlier wrapped_ in place.
  if (!dsd) return kOpenRefused;
  mode_ = dsd->getDSDMode();
  quality_ = dsd->getDSDQualityMode();
  return OvSilentAudioConverter::open(std::move(converter));
}

uint64_t OvDSDSilentAudioConverter::getFrameLength() {
  const uint64_t samples = getTotalFrames();
  // Outside PCM mode a frame covers 16 samples. In PCM mode it covers 8 for each multiple of the
  // DSD64 rate: 1600000 samples at 5644800 give 1600000 / 8 / 2 = 100000. A rate below DSD64 gives
  // ratio 0 and so length 0, for which read() delivers nothing.
  if (mode_ != OvDSDModePCM) return samples / 16;
  const uint32_t ratio = sourceRate() / kDSD64Rate;
  return ratio ? samples / 8 / ratio : 0;
}

uint32_t OvDSDSilentAudioConverter::getDoPRate() { return wrappedDSD() ? wrappedDSD()->getDoPRate() : 0; }

uint32_t OvDSDSilentAudioConverter::getPCMRate() { return wrappedDSD() ? wrappedDSD()->getPCMRate() : 0; }

// ---------------------------------------------------------------------------------------------

int OvDSDNetworkSilentAudioConverter::open(std::unique_ptr<IOvAudioConverter> converter) {
  OvSilentAudioConverter::open(std::move(converter));
  return dynamic_cast<IOvNetworkAudioConverter*>(wrapped_.get()) ? 0 : kOpenRefused;
}

bool OvDSDNetworkSilentAudioConverter::seekToAsync(uint32_t ms, OvSeekCompletion completion) {
  seekTo(ms);
  return passSeekOn(this, wrapped_.get(), ms, std::move(completion));
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<IOvAudioConverter> OvWrapSilently(std::unique_ptr<IOvAudioConverter> converter) {
  // Both interfaces are looked up before the pointer is moved away. The combined case is tested
  // first, since such a converter would also match either single one. A null converter matches
  // neither and gets the plain wrapper.
  const bool dsd = dynamic_cast<IOvDSDAudioConverter*>(converter.get()) != nullptr;
  const bool network = dynamic_cast<IOvNetworkAudioConverter*>(converter.get()) != nullptr;
  std::unique_ptr<OvSilentAudioConverter> wrapper;
  if (dsd && network)
    wrapper = std::make_unique<OvDSDNetworkSilentAudioConverter>();
  else if (dsd)
    wrapper = std::make_unique<OvDSDSilentAudioConverter>();
  else if (network)
    wrapper = std::make_unique<OvNetworkSilentAudioConverter>();
  else
    wrapper = std::make_unique<OvSilentAudioConverter>();
  // A refusal destroys the wrapper and the converter with it; the caller gets null and can't
  // recover the original.
  if (wrapper->open(std::move(converter)) != 0) return nullptr;
  return wrapper;
}
