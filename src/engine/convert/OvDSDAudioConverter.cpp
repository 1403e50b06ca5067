#include "engine/convert/OvDSDAudioConverter.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/convert/OvFloat32Resampler.h"
#include "engine/dsd/DSDIFFReader.h"
#include "engine/dsd/DSFReader.h"
#include "engine/dsd/OvFileDSDStream.h"
#include "engine/io/OvDispatchAndWait.h"
#include "engine/io/OvFileHandle.h"
#include "engine/output/OvDoPIdleFiller.h"
#include "platform/StringTransform.h"

struct OvDSDAudioConverter::Source {
  std::unique_ptr<OvFileDSDStream> stream;
  std::unique_ptr<IDSDReader> reader;  // destroyed before the stream
  uint32_t dsdRate = 0;
  uint32_t channels = 0;
  uint32_t pcmRate = 0;
  uint32_t ratio = 1;  // decimated rate (DSD rate / 8) over the PCM rate

  std::atomic<bool> looping{false};
  std::atomic<bool> endReported{false};
  std::atomic<uint64_t> position{0};  // bytes of DSD data delivered, over all channels
  std::atomic<int32_t> quality{OvDSDQualityModeNormal};

  // Used by the decode and seek functions only, under the decoder's function mutex (and by
  // setOutputFormat while no decoder runs).
  std::vector<std::unique_ptr<OvFloat32Resampler>> resamplers;
  std::vector<std::unique_ptr<OvAudioBufferSet>> resamplerOutput;
  std::unique_ptr<DSDDoPBlock> dopBlock;
  std::unique_ptr<DSDPCMBlock> pcmBlock;
  std::vector<uint8_t> dopQueue;
  size_t dopQueueSize = 0;
  size_t dopQueuePosition = 0;
  // Per channel: the samples of the current block, in the reader's block or a resampler's output.
  std::vector<const float*> pcmQueue;
  size_t pcmQueueSize = 0;
  size_t pcmQueuePosition = 0;
  bool drained = false;  // the resamplers' tails are queued: the next empty read ends the source

  ~Source() {
    reader.reset();
    if (stream) stream->close();
  }

  void applyQuality() {
    const auto mode = OvDSDQualityMode(quality.load());
    reader->setQualityMode(mode);
    for (auto& r : resamplers) r->setHighQuality(mode == OvDSDQualityModeHigh);
  }

  void emptyQueues() {
    dopQueueSize = dopQueuePosition = 0;
    pcmQueueSize = pcmQueuePosition = 0;
    drained = false;
    for (auto& r : resamplers) r->reset();
  }

  bool seek(uint64_t byteOffset) {
    const bool moved = reader->seek(byteOffset);
    emptyQueues();
    return moved;
  }

  // The next block of the file; from the start again when looping. 0 at the end.
  template <typename ReadBlock>
  uint32_t nextBlock(ReadBlock readBlock, bool* endOfFile) {
    applyQuality();
    uint32_t got = readBlock();
    // A cut stream ends in a failure: no loop, no end.
    if (got == 0 && reader->hasFailed()) return 0;
    if (got == 0 && looping.load()) {
      reader->seek(0);
      got = readBlock();
    }
    if (got == 0 && endOfFile) *endOfFile = true;
    return got;
  }

  uint32_t decodePCM(void* const* buffers, uint32_t bytes, uint32_t bufferCount, uint32_t bytesPerFrame,
                     bool* endOfFile) {
    if (endOfFile) *endOfFile = false;
    if (bytesPerFrame != sizeof(float) || !pcmBlock) return OvBackgroundDecoder::kDecodeFailed;
    const uint32_t wanted = bytes / bytesPerFrame;
    const uint32_t outputs = std::min(bufferCount, channels);
    uint32_t delivered = 0;
    while (wanted > 0) {
      const size_t w = std::min<size_t>(pcmQueueSize - pcmQueuePosition, wanted - delivered);
      for (uint32_t c = 0; c < outputs && w > 0; ++c)
        std::memcpy(static_cast<float*>(buffers[c]) + delivered, pcmQueue[c] + pcmQueuePosition,
                    w * sizeof(float));
      pcmQueuePosition += w;
      delivered += uint32_t(w);
      if (delivered == wanted) break;
      if (!refillPCM(endOfFile)) break;
    }
    if (delivered == 0 && reader->hasFailed()) return OvBackgroundDecoder::kDecodeFailed;
    return delivered * bytesPerFrame;
  }

  // Queues the next block's samples; false at the end of the source.
  bool refillPCM(bool* endOfFile) {
    bool ended = false;
    const uint32_t got = drained ? 0 : nextBlock([this] { return reader->readPCM(*pcmBlock); }, &ended);
    pcmQueuePosition = 0;
    pcmQueueSize = 0;
    if (got == 0 && reader->hasFailed()) return false;
    if (got == 0) {
      // The resamplers' tails (what their filters still hold) end the stream; once queued, the
      // next empty read ends it.
      if (!drained && ratio > 1) {
        drained = true;
        size_t tail = SIZE_MAX;
        for (uint32_t c = 0; c < channels; ++c) {
          const uint32_t n = resamplers[c]->drain(resamplerOutput[c].get()) / uint32_t(sizeof(float));
          tail = std::min<size_t>(tail, n);
          storeQueue(c, n ? resamplerOutput[c]->floatData(0).data() : nullptr, n);
        }
        pcmQueueSize = tail;
        if (tail > 0) return true;
      }
      if (endOfFile) *endOfFile = true;
      return false;
    }
    size_t produced = SIZE_MAX;
    for (uint32_t c = 0; c < channels; ++c) {
      const std::vector<float>& samples = pcmBlock->channel(c);
      if (ratio == 1) {
        storeQueue(c, samples.data(), got);
        produced = std::min<size_t>(produced, got);
      } else {
        const uint32_t n =
            resamplers[c]->convert(samples.data(), got * uint32_t(sizeof(float)), resamplerOutput[c].get()) /
            uint32_t(sizeof(float));
        storeQueue(c, n ? resamplerOutput[c]->floatData(0).data() : nullptr, n);
        produced = std::min<size_t>(produced, n);
      }
    }
    pcmQueueSize = produced;
    return true;
  }

  void storeQueue(uint32_t channel, const float* samples, size_t) { pcmQueue[channel] = samples; }

  uint32_t decodeDoP(void* const* buffers, uint32_t bytes, uint32_t bufferCount, uint32_t bytesPerFrame,
                     bool* endOfFile) {
    if (endOfFile) *endOfFile = false;
    if (bufferCount != 1 || bytesPerFrame != channels * 3 || !dopBlock) return OvBackgroundDecoder::kDecodeFailed;
    const uint32_t wanted = bytes / bytesPerFrame;
    auto* out = static_cast<uint8_t*>(buffers[0]);
    uint32_t delivered = 0;
    while (wanted > 0) {
      const size_t c = std::min<size_t>((dopQueueSize - dopQueuePosition) / bytesPerFrame, wanted - delivered);
      if (c > 0)
        std::memcpy(out + size_t(delivered) * bytesPerFrame, dopQueue.data() + dopQueuePosition, c * bytesPerFrame);
      dopQueuePosition += c * bytesPerFrame;
      delivered += uint32_t(c);
      if (delivered == wanted) break;
      const uint32_t frames = nextBlock([this] { return reader->readDoP(*dopBlock); }, endOfFile);
      if (frames == 0) break;
      dopQueueSize = size_t(frames) * bytesPerFrame;
      if (dopQueue.size() < dopQueueSize) dopQueue.resize(dopQueueSize);
      std::memcpy(dopQueue.data(), dopBlock->data(), dopQueueSize);
      dopQueuePosition = 0;
    }
    if (delivered == 0 && reader->hasFailed()) return OvBackgroundDecoder::kDecodeFailed;
    return delivered * bytesPerFrame;
  }
};

OvDSDAudioConverter::OvDSDAudioConverter() = default;

OvDSDAudioConverter::~OvDSDAudioConverter() { close(); }

int OvDSDAudioConverter::open(const platform::Url& url) {
  close();
  auto stream = std::make_unique<OvFileDSDStream>();
  if (!stream->open(url)) return kOvAudioConverterOpenFileFailed;
  auto source = std::make_shared<Source>();
  if (platform::StringTransform::asciiLowerCase(url.pathExtension()) == "dsf")
    source->reader = std::make_unique<DSFReader>(stream.get());
  else
    source->reader = std::make_unique<DSDIFFReader>(stream.get());
  source->stream = std::move(stream);
  if (!source->reader->open()) return kOvAudioConverterOpenFormatFailed;
  source->dsdRate = source->reader->getSamplingFrequency();
  source->channels = source->reader->getChannelCount();
  if (source->channels == 0) return kOvAudioConverterOpenFormatFailed;
  // PCM keeps the file's rate family, so a file never plays at another speed. A rate of neither
  // family has no whole decimation ratio to a PCM rate: it would play at a wrong speed, so it is
  // not a readable file (-3, told by the open's result alone).
  if (source->dsdRate % kDSD64Rate == 0) {
    source->pcmRate = kPCMRate;
  } else if (source->dsdRate % kDSD48FamilyBaseRate == 0) {
    source->pcmRate = kPCM48FamilyRate;
  } else {
    return kOvAudioConverterOpenFormatFailed;
  }
  source->ratio = source->dsdRate / 8 / source->pcmRate;
  source->dopBlock = source->reader->createDoPBlock();
  source->pcmBlock = source->reader->createPCMBlock();
  if (!source->pcmBlock) return kOvAudioConverterOpenFormatFailed;
  // The Wi-Fi storage too, as for the system-decoded files: its reads go over the network, and
  // a start or seek run inline would hold the main thread for as long as the device takes to
  // answer (a window that stops responding) instead of giving up after the wait.
  runElsewhere_ = OvIsExternalStorageURL(url) || OvIsWirelessStorageURL(url);
  nextMarker_ = kOvDoPMarkerEven;
  source_ = std::move(source);
  setOutputFormat({});
  return kOvAudioConverterOpenOK;
}

bool OvDSDAudioConverter::setOutputFormat(const OvStreamDescription&) {
  if (!source_) return true;
  // The resamplers are used by the decoding thread.
  if (decoder_) decoder_->stop();
  Source& s = *source_;
  s.resamplers.clear();
  s.resamplerOutput.clear();
  s.reader->setQualityMode(quality_);
  for (uint32_t c = 0; c < s.channels; ++c) {
    s.resamplers.push_back(std::make_unique<OvFloat32Resampler>(s.pcmRate * s.ratio, s.pcmRate));
    s.resamplers.back()->setHighQuality(quality_ == OvDSDQualityModeHigh);
    s.resamplerOutput.push_back(std::make_unique<OvAudioBufferSet>());
  }
  s.pcmQueue.assign(s.channels, nullptr);
  s.pcmQueueSize = s.pcmQueuePosition = 0;
  s.drained = false;
  return true;
}

void OvDSDAudioConverter::getInputFormat(tagOvAudioFormat* format) {
  if (!format || !source_) return;
  format->sampleRate = source_->dsdRate;
  format->bitsPerSample = 1;
  format->channels = source_->channels;
}

void OvDSDAudioConverter::setDSDMode(OvDSDMode mode) {
  if (mode != OvDSDModePCM && !(source_ && source_->reader->isDoPCapable() && source_->dopBlock))
    mode = OvDSDModePCM;
  mode_ = mode;
  const bool replacing = decoder_ != nullptr;
  if (decoder_) {
    decoder_->stop();
    decoder_->setDecodeFunction(nullptr);
    decoder_->setSeekFunction(nullptr);
    decoder_->setLoopingFunction(nullptr);
    decoder_.reset();
  }
  if (!source_) return;
  std::shared_ptr<Source> source = source_;
  std::shared_ptr<OvBackgroundDecoder> decoder;
  if (mode == OvDSDModeDoP) {
    decoder = std::make_shared<OvBackgroundDecoder>(source->dsdRate / 16, source->channels, source->channels * 3,
                                                    kDoPChunkFrames, true);
    decoder->setDecodeFunction([source](void* const* buffers, uint32_t bytes, uint32_t count,
                                        uint32_t bytesPerFrame, bool* endOfFile) {
      return source->decodeDoP(buffers, bytes, count, bytesPerFrame, endOfFile);
    });
  } else {
    decoder = std::make_shared<OvBackgroundDecoder>(source->pcmRate, source->channels, uint32_t(sizeof(float)),
                                                    kPCMChunkFrames, false);
    decoder->setDecodeFunction([source](void* const* buffers, uint32_t bytes, uint32_t count,
                                        uint32_t bytesPerFrame, bool* endOfFile) {
      return source->decodePCM(buffers, bytes, count, bytesPerFrame, endOfFile);
    });
  }
  decoder->setSeekFunction([source](uint64_t byteOffset) { return source->seek(byteOffset); });
  decoder->setLoopingFunction([source] { return source->looping.load(); });
  // The old decoder had read ahead: the new one goes on from what was delivered.
  if (replacing) {
    const uint64_t group = uint64_t(source->channels) * 2;
    decoder->seek(source->position.load() / group * group, false);
  }
  decoder_ = std::move(decoder);
}

void OvDSDAudioConverter::setDSDQualityMode(OvDSDQualityMode mode) {
  quality_ = mode;
  if (source_) source_->quality = mode;
}

uint32_t OvDSDAudioConverter::getDoPRate() { return source_ ? source_->dsdRate / 16 : 0; }

uint32_t OvDSDAudioConverter::getPCMRate() { return source_ ? source_->pcmRate : kPCMRate; }

uint32_t OvDSDAudioConverter::read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) {
  if (endOfFile) *endOfFile = 0;
  if (!buffers || !source_) return 0;
  Source& s = *source_;
  const uint32_t count = buffers->mNumberBuffers;
  if (s.endReported.load()) {
    if (endOfFile) *endOfFile = 1;
    for (uint32_t b = 0; b < count; ++b) buffers->mBuffers[b].mDataByteSize = 0;
    return 0;
  }
  if (!decoder_ || count == 0) return 0;
  bool passedEnd = false;
  uint32_t delivered = 0;
  if (mode_ == OvDSDModeDoP) {
    const uint32_t frameBytes = s.channels * 3;
    const uint32_t bytes = uint32_t(std::min<uint64_t>(uint64_t(frames) * frameBytes, 0x7FFFFFFF / frameBytes * frameBytes));
    void* destination = buffers->mBuffers[0].mData;
    const uint32_t got = decoder_->read(&destination, bytes, 1, &passedEnd);
    for (uint32_t b = 0; b < count; ++b) buffers->mBuffers[b].mDataByteSize = got;
    delivered = got / frameBytes;
    // Markers alternate over everything handed out, across blocks of odd length, loops and seeks.
    auto* frame = static_cast<uint8_t*>(destination);
    for (uint32_t f = 0; f < delivered; ++f, frame += frameBytes) {
      for (uint32_t c = 0; c < s.channels; ++c) frame[c * 3 + 2] = nextMarker_;
      nextMarker_ = OvDoPNextMarker(nextMarker_);
    }
    s.position += uint64_t(delivered) * s.channels * 2;
  } else {
    if (count < s.channels) return 0;
    const uint32_t bytes = uint32_t(std::min<uint64_t>(uint64_t(frames) * sizeof(float), 0x7FFFFFFC));
    void* destinations[DSFReader::kMaxChannels] = {};
    for (uint32_t c = 0; c < s.channels && c < DSFReader::kMaxChannels; ++c) destinations[c] = buffers->mBuffers[c].mData;
    const uint32_t got = decoder_->read(destinations, bytes, s.channels, &passedEnd);
    delivered = got / uint32_t(sizeof(float));
    if (got == 0 && !passedEnd) {
      // An underrun: silence, never what the buffers held.
      for (uint32_t b = 0; b < count; ++b) {
        if (buffers->mBuffers[b].mData) std::memset(buffers->mBuffers[b].mData, 0, bytes);
        buffers->mBuffers[b].mDataByteSize = bytes;
      }
    } else {
      for (uint32_t b = 0; b < count; ++b) buffers->mBuffers[b].mDataByteSize = got;
    }
    s.position += uint64_t(s.ratio) * delivered * s.channels;
  }
  // Every end in the ring is the source's own (see setLooping).
  if (passedEnd) {
    s.endReported = true;
    if (endOfFile) *endOfFile = 1;
  }
  return delivered;
}

bool OvDSDAudioConverter::hasFailed() { return decoder_ && decoder_->hasFailed(); }

bool OvDSDAudioConverter::seekTo(uint32_t ms) {
  if (!source_) return false;
  source_->endReported = false;
  // Past the end is the end, not a position the looping count would wrap.
  const uint64_t bytesPerChannel = std::min(uint64_t(ms) * source_->dsdRate / 8000, source_->reader->getSampleCount() / 8);
  const uint64_t target = bytesPerChannel * source_->channels;
  if (!decoder_) {
    source_->position = target;
    return source_->seek(target);
  }
  std::shared_ptr<OvBackgroundDecoder> decoder = decoder_;
  std::shared_ptr<Source> source = source_;
  return OvDispatchAndWait(runElsewhere_, kSeekWaitMs, [decoder, source, target] {
    decoder->seek(target, true);
    source->position = target;
    source->endReported = false;
  });
}

uint32_t OvDSDAudioConverter::getPosition() {
  if (!source_) return 0;
  const uint64_t samples = source_->reader->getSampleCount();
  if (samples == 0 || source_->dsdRate == 0) return 0;
  const uint64_t played = source_->position.load() / source_->channels * 8;
  const uint64_t at = source_->looping.load() ? played % samples : std::min(played, samples);
  return uint32_t(at * 1000 / source_->dsdRate);
}

uint32_t OvDSDAudioConverter::getDuration() {
  if (!source_ || source_->dsdRate == 0) return 0;
  return uint32_t(source_->reader->getSampleCount() * 1000 / source_->dsdRate);
}

uint64_t OvDSDAudioConverter::getTotalFrames() { return source_ ? source_->reader->getSampleCount() : 0; }

void OvDSDAudioConverter::setLooping(bool looping) {
  if (!source_) return;
  source_->looping = looping;
  // Switched on after the end was decoded: the source goes on from its start right after that
  // end instead of stopping there.
  if (!looping || !decoder_) return;
  std::shared_ptr<OvBackgroundDecoder> decoder = decoder_;
  OvDispatchAndWait(runElsewhere_, kSeekWaitMs, [decoder] { decoder->continueAfterEnd(); });
}

bool OvDSDAudioConverter::getLooping() { return source_ && source_->looping.load(); }

void OvDSDAudioConverter::start() {
  if (!decoder_) return;
  std::shared_ptr<OvBackgroundDecoder> decoder = decoder_;
  OvDispatchAndWait(runElsewhere_, kStartWaitMs, [decoder] { decoder->start(); });
}

void OvDSDAudioConverter::pause() {
  if (decoder_) decoder_->stop();
}

void OvDSDAudioConverter::close() {
  if (decoder_) {
    decoder_->stop();
    // Work still queued elsewhere finds no functions, so the source can go now.
    decoder_->setDecodeFunction(nullptr);
    decoder_->setSeekFunction(nullptr);
    decoder_->setLoopingFunction(nullptr);
    decoder_.reset();
  }
  source_.reset();
}

bool OvDSDAudioConverter::isOpened() { return source_ != nullptr; }

bool OvDSDAudioConverter::waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout) {
  if (source_ && source_->endReported.load()) return true;
  return decoder_ && decoder_->waitUntilReadable(frames, timeout);
}
