#include "engine/convert/OvAppleAudioConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/convert/OvSystemAudioFile.h"
#include "engine/io/OvBufferedReader.h"
#include "engine/io/OvDispatchAndWait.h"
#include "engine/io/OvFileHandle.h"
#include "engine/io/OvFileReader.h"

struct OvAppleAudioConverter::Source {
  explicit Source(std::unique_ptr<OvSystemAudioFile> f) : file(std::move(f)) {}

  const std::unique_ptr<OvSystemAudioFile> file;  // used under the decoder's function mutex once decoding began
  std::atomic<bool> looping{false};
  std::atomic<uint64_t> position{0};  // frames delivered, plus the last seek's target
  std::atomic<bool> endReported{false};

  // The decoder's chunk function: whole frames into one float buffer per channel; with
  // looping on, a chunk that reaches the end is completed from the start of the file.
  uint32_t decode(void* const* buffers, uint32_t bytes, uint32_t bufferCount, uint32_t bytesPerFrame,
                  bool* endOfFile) {
    if (endOfFile) *endOfFile = false;
    if (bufferCount == 0 || bufferCount > OvSystemAudioFile::kMaxChannels || bytesPerFrame != sizeof(float))
      return OvBackgroundDecoder::kDecodeFailed;
    float* planes[OvSystemAudioFile::kMaxChannels] = {};
    for (uint32_t b = 0; b < bufferCount; ++b) planes[b] = static_cast<float*>(buffers[b]);
    const uint32_t frames = bytes / bytesPerFrame;
    OvSystemAudioFile::ReadResult result = file->read(planes, 0, frames);
    uint32_t got = result.frames;
    // Frames before an error are delivered; the error shows again on the next call if it
    // persists.
    if (result.failed) return got ? got * bytesPerFrame : OvBackgroundDecoder::kDecodeFailed;
    if (result.end && looping.load()) {
      if (!file->seek(0)) return got ? got * bytesPerFrame : OvBackgroundDecoder::kDecodeFailed;
      const OvSystemAudioFile::ReadResult rest = file->read(planes, got, frames - got);
      if (rest.failed && rest.frames == 0 && got == 0) return OvBackgroundDecoder::kDecodeFailed;
      got += rest.frames;
      // A file that yields nothing from its start cannot loop.
      if (rest.end && rest.frames == 0 && endOfFile) *endOfFile = true;
    } else if (result.end && endOfFile) {
      *endOfFile = true;
    }
    return got * bytesPerFrame;
  }
};

OvAppleAudioConverter::OvAppleAudioConverter() = default;

OvAppleAudioConverter::~OvAppleAudioConverter() { close(); }

int OvAppleAudioConverter::open(const platform::Url& url) {
  close();
  runElsewhere_ = OvIsExternalStorageURL(url) || OvIsWirelessStorageURL(url);
  OvFileRef handle = OvFileOpen(url, kOvFileModeRead);
  if (!handle) return kOvAudioConverterOpenFileFailed;
  std::unique_ptr<IOvFileReader> reader;
  if (OvIsWirelessStorageURL(url))
    reader = std::make_unique<OvBufferedReader>(std::move(handle));
  else
    reader = std::make_unique<OvFileReader>(std::move(handle));
  // The decoders load on the first such file; without them it cannot be opened.
  std::string whyNot;
  std::unique_ptr<OvSystemAudioFile> file = OvSystemAudioFile::create(&whyNot);
  if (!file) {
    std::fprintf(stderr, "%s\n", whyNot.c_str());
    return kOvAudioConverterOpenFileFailed;
  }
  auto source = std::make_shared<Source>(std::move(file));
  const int result = source->file->open(std::move(reader));
  if (result != kOvAudioConverterOpenOK) return result;
  sourceDescription_ = OvDescriptionOfSystemAudioFile(*source->file);
  source_ = std::move(source);
  return kOvAudioConverterOpenOK;
}

bool OvAppleAudioConverter::setOutputFormat(const OvStreamDescription& format) {
  if (!source_) return false;
  const uint32_t planarFloat = kOvAudioFormatFlagIsFloat | kOvAudioFormatFlagIsNonInterleaved;
  // Only the working format, and never another rate: the graph converts rates.
  if (format.mFormatID != kOvAudioFormatLinearPCM || (format.mFormatFlags & planarFloat) != planarFloat ||
      format.mBitsPerChannel != 32 || format.mBytesPerFrame != sizeof(float) ||
      std::lround(format.mSampleRate) != long(source_->file->getSampleRate()) ||
      !source_->file->setClientChannels(format.mChannelsPerFrame))
    return false;
  if (decoder_) decoder_->stop();
  auto decoder = std::make_shared<OvBackgroundDecoder>(source_->file->getSampleRate(), format.mChannelsPerFrame,
                                                       uint32_t(sizeof(float)), kChunkFrames, false);
  std::shared_ptr<Source> source = source_;
  decoder->setDecodeFunction([source](void* const* buffers, uint32_t bytes, uint32_t count, uint32_t bytesPerFrame,
                                      bool* endOfFile) {
    return source->decode(buffers, bytes, count, bytesPerFrame, endOfFile);
  });
  decoder->setSeekFunction([source](uint64_t frame) { return source->file->seek(frame); });
  decoder->setLoopingFunction([source] { return source->looping.load(); });
  decoder_ = std::move(decoder);
  outputDescription_ = format;
  bufferCount_ = format.mChannelsPerFrame;
  return true;
}

void OvAppleAudioConverter::getInputFormat(tagOvAudioFormat* format) {
  if (!format) return;
  format->sampleRate = uint32_t(sourceDescription_.mSampleRate);
  format->bitsPerSample = OvBitsPerChannel(&sourceDescription_);
  format->channels = sourceDescription_.mChannelsPerFrame;
}

uint32_t OvAppleAudioConverter::read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) {
  if (endOfFile) *endOfFile = 0;
  if (!buffers) return 0;
  const uint32_t count = buffers->mNumberBuffers;
  if (source_ && source_->endReported.load()) {
    if (endOfFile) *endOfFile = 1;
    for (uint32_t b = 0; b < count; ++b) buffers->mBuffers[b].mDataByteSize = 0;
    return 0;
  }
  const uint32_t bytes = uint32_t(std::min<uint64_t>(uint64_t(frames) * sizeof(float), 0x7FFFFFFF));
  uint32_t got = 0;
  bool ended = false;
  if (decoder_ && count >= bufferCount_ && bufferCount_ > 0) {
    void* destinations[OvSystemAudioFile::kMaxChannels] = {};
    for (uint32_t b = 0; b < bufferCount_; ++b) destinations[b] = buffers->mBuffers[b].mData;
    bool passedEnd = false;
    got = decoder_->read(destinations, bytes, bufferCount_, &passedEnd);
    // Every end that reaches the ring is the source's own: looping that came on too late to
    // go on past it (continueAfterEnd) still ends the source rather than leaving it silent.
    if (passedEnd) {
      source_->endReported = true;
      ended = true;
      if (endOfFile) *endOfFile = 1;
    }
  }
  if (got > 0) {
    for (uint32_t b = 0; b < count; ++b) buffers->mBuffers[b].mDataByteSize = got;
    source_->position += got / sizeof(float);
    return got / uint32_t(sizeof(float));
  }
  // Nothing to deliver (an underrun, no decoder): silence, never what the buffers held. At the
  // end the sizes say nothing was delivered, so a following source fills the buffers from their
  // start.
  for (uint32_t b = 0; b < count; ++b) {
    if (buffers->mBuffers[b].mData) std::memset(buffers->mBuffers[b].mData, 0, bytes);
    buffers->mBuffers[b].mDataByteSize = ended ? 0 : bytes;
  }
  return 0;
}

bool OvAppleAudioConverter::hasFailed() { return decoder_ && decoder_->hasFailed(); }

bool OvAppleAudioConverter::seekTo(uint32_t ms) {
  if (!source_) return false;
  source_->endReported = false;
  if (!decoder_) return false;
  const uint32_t rate = source_->file->getSampleRate();
  uint64_t frame = uint64_t(ms) * rate / 1000;
  const uint64_t total = source_->file->getTotalFrames();
  if (total > 0 && frame >= total) frame = total - 1;
  std::shared_ptr<OvBackgroundDecoder> decoder = decoder_;
  std::shared_ptr<Source> source = source_;
  return OvDispatchAndWait(runElsewhere_, kSeekWaitMs, [decoder, source, frame] {
    decoder->seek(frame, true);
    source->position = frame;
    source->endReported = false;
  });
}

uint32_t OvAppleAudioConverter::getPosition() {
  if (!source_) return 0;
  const uint64_t total = source_->file->getTotalFrames();
  const uint32_t rate = source_->file->getSampleRate();
  if (total == 0 || rate == 0) return 0;
  // Past the end only a loop starts over; a song read to its end stands there (a start read as
  // its position had a held wind seek the song again from its start).
  const uint64_t position = source_->position.load();
  const uint64_t at = source_->looping.load() ? position % total : std::min(position, total);
  return uint32_t(at * 1000 / rate);
}

uint32_t OvAppleAudioConverter::getDuration() {
  if (!source_ || source_->file->getSampleRate() == 0) return 0;
  return uint32_t(source_->file->getTotalFrames() * 1000 / source_->file->getSampleRate());
}

uint64_t OvAppleAudioConverter::getTotalFrames() { return source_ ? source_->file->getTotalFrames() : 0; }

void OvAppleAudioConverter::setLooping(bool looping) {
  if (!source_) return;
  source_->looping = looping;
  // Switched on after the end was decoded (the ring holds the last seconds): the source goes on
  // from its start right after that end instead of stopping there.
  if (!looping || !decoder_) return;
  std::shared_ptr<OvBackgroundDecoder> decoder = decoder_;
  OvDispatchAndWait(runElsewhere_, kSeekWaitMs, [decoder] { decoder->continueAfterEnd(); });
}

bool OvAppleAudioConverter::getLooping() { return source_ && source_->looping.load(); }

OvAudioFormatType OvAppleAudioConverter::getAudioFileFormatType() {
  return OvAudioFormatTypeFromFormatID(sourceDescription_.mFormatID);
}

void OvAppleAudioConverter::start() {
  if (!decoder_) return;
  std::shared_ptr<OvBackgroundDecoder> decoder = decoder_;
  // After a pause the read-ahead is kept and the thread goes on where it stopped: nothing moved
  // the source meanwhile (a seek empties the ring itself), so the first frame after resuming is
  // the one after the last delivered, decoded exactly as without the pause (a seek there would
  // rebuild a lossy decoder's state only approximately).
  OvDispatchAndWait(runElsewhere_, kStartWaitMs, [decoder] { decoder->start(); });
}

void OvAppleAudioConverter::pause() {
  if (!decoder_) return;
  decoder_->stop();
}

void OvAppleAudioConverter::close() {
  if (decoder_) {
    decoder_->stop();
    // Work still queued elsewhere finds no functions, so the file can go now.
    decoder_->setDecodeFunction(nullptr);
    decoder_->setSeekFunction(nullptr);
    decoder_->setLoopingFunction(nullptr);
    decoder_.reset();
  }
  if (source_) source_->file->close();
  source_.reset();
  bufferCount_ = 0;
}

bool OvAppleAudioConverter::isOpened() { return source_ && source_->file->isOpen(); }

bool OvAppleAudioConverter::waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout) {
  if (source_ && source_->endReported.load()) return true;
  return decoder_ && decoder_->waitUntilReadable(frames, timeout);
}
