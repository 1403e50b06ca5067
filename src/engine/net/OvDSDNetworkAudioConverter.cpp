/*
 * Connects the DSD decoding state to the base network converter: arriving bytes are fed to it, and
 * it calls back with the format once the header is read and then with runs of 24-bit PCM. The
 * announced mode, not the requested one, decides what is decoded, so a change of mode has to pass
 * through the format step. Decoding state is created by openParser and dropped by closeParser, and
 * the parser methods cope with its absence.
 */
#include "engine/net/OvDSDNetworkAudioConverter.h"

#include "engine/net/OvDSDNetworkAudioConverterImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "engine/convert/OvAudioBufferSet.h"
#include "engine/convert/OvFloat32Resampler.h"
#include "engine/dsd/DSDIFFReader.h"
#include "engine/dsd/DSFReader.h"
#include "engine/dsd/IDSDStream.h"
#include "engine/dsd/OvDSDHeaderProbe.h"
#include "engine/net/OvOutputByteStream.h"


OvDSDNetworkAudioConverter::OvDSDNetworkAudioConverter() = default;
OvDSDNetworkAudioConverter::OvDSDNetworkAudioConverter(Configuration configuration)
    : OvNetworkAudioConverter(std::move(configuration)) {}
OvDSDNetworkAudioConverter::~OvDSDNetworkAudioConverter() { close(); }

// The content type is ignored, as the header's first bytes tell the format. Both callbacks run
// inside feed() or finish(), when impl_ is already set.
int OvDSDNetworkAudioConverter::openParser(const std::string&) {
  impl_ = std::make_unique<OvDSDNetworkAudioConverterImpl>(
      contentLength(), mode_, quality_, [this](OvDSDMode) { announce(nullptr); },
      [this](const uint8_t* bytes, size_t size) { packetsParsed(bytes, size, nullptr, 0); });
  return 0;
}

void OvDSDNetworkAudioConverter::announce(FormatCallback callback) {
  if (callback) setPendingFormatCallback(std::move(callback));
  auto sourceFor = [this](OvDSDMode mode) {
    OvStreamDescription source;
    // DoP carries 16 DSD bits per frame and channel: described at the DSD rate itself, the
    // source would play sixteen times too fast.
    const uint32_t rate = mode == OvDSDModeDoP ? impl_->frequency_ / 16 : impl_->pcmRate_;
    OvMakeIntegerPCMDescription(&source, rate, 24, impl_->channels_);
    return source;
  };
  frequency_ = impl_->frequency_;
  const OvDSDMode announced = impl_->announcedMode_;
  formatReady(sourceFor(announced), tagOvAudioFormat{impl_->frequency_, 1, impl_->channels_});
  // The engine's format callback may take the DoP decision; the stream then follows it.
  const OvDSDMode wanted = mode_.load() == OvDSDModeDoP && impl_->channels_ <= 2 ? OvDSDModeDoP : OvDSDModePCM;
  if (wanted != announced) {
    // Stored before the second announcement, so that the blocks decoded afterwards match the
    // description just given.
    impl_->announcedMode_ = wanted;
    formatReady(sourceFor(wanted), tagOvAudioFormat{impl_->frequency_, 1, impl_->channels_});
  }
}

void OvDSDNetworkAudioConverter::reannounceFormat(FormatCallback callback) {
  if (!isOpened()) return;
  // Taken before the format step, so that the seek at the end returns to where the stream was.
  const uint32_t position = getPosition();
  loop_.sync([&] {
    // Before the header is parsed there is no format to announce; headerStep() will pick the mode
    // then.
    if (!impl_ || impl_->frequency_ == 0) return;
    impl_->announcedMode_ = mode_.load() == OvDSDModeDoP && impl_->channels_ <= 2 ? OvDSDModeDoP : OvDSDModePCM;
    announce(std::move(callback));
  });
  seekTo(position);
}

int OvDSDNetworkAudioConverter::parseBytes(const uint8_t* bytes, size_t size, bool) {
  if (!impl_) return 1;
  return impl_->feed(bytes, size) ? 0 : 2;
}

int OvDSDNetworkAudioConverter::parseEnd() {
  if (!impl_) return 0;
  return impl_->finish() ? 0 : 2;
}

uint64_t OvDSDNetworkAudioConverter::getSeekByteOffset(uint32_t ms) { return impl_ ? impl_->seekByteOffset(ms) : ov_dsd_net::kNoOffset; }

uint32_t OvDSDNetworkAudioConverter::getStreamDuration() {
  if (!impl_ || impl_->frequency_ == 0) return 0;
  // Samples count per channel at the DSD rate: 28224000 at 2822400 Hz is 10000 ms.
  return uint32_t(impl_->sampleCount_ * 1000 / impl_->frequency_);
}

uint64_t OvDSDNetworkAudioConverter::getStreamTotalFrames() { return impl_ ? impl_->sampleCount_ : 0; }

void OvDSDNetworkAudioConverter::closeParser() { impl_.reset(); }

// Works from the converter's own atomic copy of the rate, so it needs no impl_; 0 until a format
// has been announced. 5644800 Hz gives 352800.
uint32_t OvDSDNetworkAudioConverter::getDoPRate() { return frequency_.load() / 16; }

uint32_t OvDSDNetworkAudioConverter::getPCMRate() {
  const uint32_t rate = ov_dsd_net::pcmRateFor(frequency_.load());
  return rate;
}
