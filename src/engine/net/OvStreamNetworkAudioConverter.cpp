/*
 * Adapts the base converter's parser hooks to one OvStreamNetworkAudioConverterImpl. openParser
 * builds it, parseBytes and parseEnd push the download through it, and its two callbacks hand the
 * format and the decoded floats back to the base. closeParser destroys it; without one the hooks
 * answer with neutral values or an error code. described_ is a copy kept under describedMutex_, so
 * streamDescription never touches the decoder.
 */
#include "engine/net/OvStreamNetworkAudioConverter.h"

#include "engine/net/OvNetworkFileHandle.h"
#include "engine/net/OvStreamNetworkAudioConverterImpl.h"

OvStreamNetworkAudioConverter::OvStreamNetworkAudioConverter() = default;
OvStreamNetworkAudioConverter::OvStreamNetworkAudioConverter(Configuration configuration)
    : OvNetworkAudioConverter(std::move(configuration)) {}
// Closing has to happen here: once the base destructor runs, virtual calls no longer reach this
// class's hooks.
OvStreamNetworkAudioConverter::~OvStreamNetworkAudioConverter() { close(); }

int OvStreamNetworkAudioConverter::openParser(const std::string&) {
  const uint64_t length = contentLength();
  impl_ = std::make_unique<OvStreamNetworkAudioConverterImpl>(
      length, [] { return OvSystemAudioFile::create(); },
      [url = url()]() -> std::shared_ptr<OvByteStream> {
        OvNetworkFileHandle::Options options;
        options.queueLimitBytes = 1 << 20;
        return OvNetworkFileHandle::initWithContentsOfURL(url, options);
      },
      [this, length](const OvStreamDescription& source, const tagOvAudioFormat& format) {
        // The compressed bit rate, for the base's estimates of bytes by position.
        const uint64_t frames = impl_->totalFrames();
        // 4,000,000 bytes holding 11,025,000 frames at 44100 Hz give 128,000 bit/s. An unknown
        // length or frame count leaves bitRate_ as it was.
        if (length != ~uint64_t{0} && length > 0 && frames > 0 && format.sampleRate > 0)
          bitRate_ = double(length) * 8 * format.sampleRate / double(frames);
        {
          std::lock_guard lock(describedMutex_);
          described_ = impl_->streamDescription();
        }
        formatReady(source, format);
      },
      [this](const uint8_t* bytes, size_t size) { packetsParsed(bytes, size, nullptr, 0); });
  return 0;
}

int OvStreamNetworkAudioConverter::parseBytes(const uint8_t* bytes, size_t size, bool) {
  if (!impl_) return 1;
  const bool ended = impl_->decodedToEnd();
  const int result = impl_->feed(bytes, size);
  // Comparing before and after reports the change once, on the feed that reaches the end; a seek
  // clears that state, so it can be reported again.
  if (!ended && impl_->decodedToEnd()) lengthChanged();
  return result;
}

int OvStreamNetworkAudioConverter::parseEnd() {
  if (!impl_) return 0;
  const bool ended = impl_->decodedToEnd();
  const int result = impl_->finish();
  // A length that was an estimate (an MP3 without a LAME tag) is known now.
  if (!ended && impl_->decodedToEnd()) lengthChanged();
  return result;
}

uint64_t OvStreamNetworkAudioConverter::getSeekByteOffset(uint32_t ms) {
  return impl_ ? impl_->seekByteOffset(ms) : OvStreamNetworkAudioConverterImpl::kNoOffset;
}

uint32_t OvStreamNetworkAudioConverter::getStreamDuration() {
  if (!impl_ || impl_->sampleRate() == 0) return 0;
  // Multiplied in 64 bits before dividing: 441,000 frames at 44100 Hz are 10,000 ms.
  return uint32_t(impl_->totalFrames() * 1000 / impl_->sampleRate());
}

uint64_t OvStreamNetworkAudioConverter::getStreamTotalFrames() { return impl_ ? impl_->totalFrames() : 0; }

void OvStreamNetworkAudioConverter::closeParser() { impl_.reset(); }

OvAudioFormatType OvStreamNetworkAudioConverter::getStreamFormatType() {
  return OvAudioFormatTypeFromFormatID(impl_ ? impl_->formatID() : 0);
}

OvStreamDescription OvStreamNetworkAudioConverter::streamDescription() const {
  std::lock_guard lock(describedMutex_);
  return described_;
}
