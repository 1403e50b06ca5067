/*
 * Joins the FLAC decoding state to the network converter base. openParser creates the state, the
 * parse calls drive it, and the format and decoded PCM come back through the two callbacks while
 * feed or finish runs. Without a state, the queries answer 0 or kNoOffset.
 */
#include "engine/net/OvFlacNetworkAudioConverter.h"

#include "engine/net/OvFlacNetworkAudioConverterImpl.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "engine/net/OvNetworkFileHandle.h"
#include "engine/net/OvOutputByteStream.h"


OvFlacNetworkAudioConverter::OvFlacNetworkAudioConverter() = default;
OvFlacNetworkAudioConverter::OvFlacNetworkAudioConverter(Configuration configuration)
    : OvNetworkAudioConverter(std::move(configuration)) {}
// Called while this class is still whole: in the base destructor, virtual calls no longer reach
// the overrides here.
OvFlacNetworkAudioConverter::~OvFlacNetworkAudioConverter() { close(); }

int OvFlacNetworkAudioConverter::openParser(const std::string&) {
  impl_ = std::make_unique<OvFlacNetworkAudioConverterImpl>(
      contentLength(), url(),
      [this](const OvStreamDescription& source, const tagOvAudioFormat& format) { formatReady(source, format); },
      [this](const uint8_t* bytes, size_t size) { packetsParsed(bytes, size, nullptr, 0); });
  return 0;
}

int OvFlacNetworkAudioConverter::parseBytes(const uint8_t* bytes, size_t size, bool) {
  if (!impl_) return 1;
  // 0 also covers a header that is still incomplete; 2 means the stream cannot be decoded.
  return impl_->feed(bytes, size) ? 0 : 2;
}

int OvFlacNetworkAudioConverter::parseEnd() {
  if (!impl_) return 0;
  return impl_->finish() ? 0 : 2;
}

uint64_t OvFlacNetworkAudioConverter::getSeekByteOffset(uint32_t ms) {
  return impl_ ? impl_->seekByteOffset(ms) : ov_flac_net::kNoOffset;
}

uint32_t OvFlacNetworkAudioConverter::getStreamDuration() {
  if (!impl_ || impl_->sampleRate_ == 0) return 0;
  // Multiplied before dividing, in 64 bits: 66150 samples at 44100 Hz give 1500 ms, where dividing
  // first would give 1000.
  return uint32_t(impl_->totalSamples_ * 1000 / impl_->sampleRate_);
}

uint64_t OvFlacNetworkAudioConverter::getStreamTotalFrames() { return impl_ ? impl_->totalSamples_ : 0; }

void OvFlacNetworkAudioConverter::closeParser() { impl_.reset(); }
