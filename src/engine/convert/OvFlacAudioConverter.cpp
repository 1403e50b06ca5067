/*
 * Adapts an OvFlacDecoder to the converter interface: frames, milliseconds and buffer lists on
 * this side, bytes, source samples and plain pointers on the decoder's. open must succeed before
 * setOutputFormat, which fixes the buffer count and frame size that read relies on. Without a
 * decoder the calls do nothing or answer 0 or false.
 */
#include "engine/convert/OvFlacAudioConverter.h"

#include <cmath>
#include <limits>

OvFlacAudioConverter::~OvFlacAudioConverter() { close(); }

int OvFlacAudioConverter::open(const platform::Url& url) {
  close();
  std::shared_ptr<OvFileReaderContext> context = OvFileReaderContextCreate(url);
  if (!context) return kOvAudioConverterOpenFileFailed;
  decoder_ = OvFlacDecoder::create(context);
  if (!decoder_) return kOvAudioConverterOpenFileFailed;
  // Kept only once the decoder exists, so isOpened stays false after a failed open.
  context_ = std::move(context);
  return kOvAudioConverterOpenOK;
}

bool OvFlacAudioConverter::setOutputFormat(const OvStreamDescription& format) {
  if (!decoder_ || format.mChannelsPerFrame == 0 || !(format.mSampleRate > 0) ||
      format.mSampleRate > double(std::numeric_limits<uint32_t>::max()))
    return false;
  const bool planar = (format.mFormatFlags & kOvAudioFormatFlagIsNonInterleaved) != 0;
  bufferCount_ = planar ? format.mChannelsPerFrame : 1;
  bytesPerFrame_ = format.mBytesPerFrame;
  buffers_.assign(bufferCount_, nullptr);
  OvSampleFormat word = OvSampleFormatOfDescription(&format);
  if (word == 0) return false;
  // The word follows the description's own layout, so the ring and the list agree.
  word = planar ? (word | kOvSampleFormatNonInterleavedFlag) : (word & ~kOvSampleFormatNonInterleavedFlag);
  const uint32_t samplesPerFrame = planar ? 1 : format.mChannelsPerFrame;
  // The decoder works out its frame size from the word, while read counts in this one, so they
  // must match: stereo float needs 4 bytes planar, 8 interleaved.
  if (bytesPerFrame_ != OvSampleFormatBytes(word) * samplesPerFrame) return false;
  // The decoder takes a format only once; another one needs a new open.
  return decoder_->setOutputFormat(uint32_t(std::lround(format.mSampleRate)), format.mChannelsPerFrame, word);
}

void OvFlacAudioConverter::getInputFormat(tagOvAudioFormat* format) {
  if (!format || !decoder_) return;
  format->sampleRate = decoder_->getSampleRate();
  format->bitsPerSample = decoder_->getBitsPerSample();
  format->channels = decoder_->getChannels();
}

uint32_t OvFlacAudioConverter::read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) {
  if (endOfFile) *endOfFile = 0;
  if (!decoder_ || !buffers || bufferCount_ == 0 || buffers->mNumberBuffers < bufferCount_) return 0;
  for (uint32_t b = 0; b < bufferCount_; ++b) buffers_[b] = buffers->mBuffers[b].mData;
  const uint64_t bytes = uint64_t(frames) * bytesPerFrame_;
  const uint32_t delivered =
      decoder_->read(buffers_.data(), uint32_t(std::min<uint64_t>(bytes, 0x7FFFFFFF)), bufferCount_, endOfFile);
  for (uint32_t b = 0; b < bufferCount_; ++b) buffers->mBuffers[b].mDataByteSize = bytesPerFrame_ * delivered;
  return delivered;
}

bool OvFlacAudioConverter::seekTo(uint32_t ms) {
  if (!decoder_) return false;
  // Counted in source samples, whatever the output rate: 1500 ms at 44100 Hz is sample 66150. A
  // failed seek shows in hasFailed, not in the result here.
  decoder_->seek(uint64_t(ms) * decoder_->getSampleRate() / 1000);
  return true;
}

uint32_t OvFlacAudioConverter::getPosition() {
  if (!decoder_ || decoder_->getOutputRate() == 0) return 0;
  // The position counts output frames, hence the output rate, which is 0 until a format is set.
  return uint32_t(decoder_->getPositionFrames() * 1000 / decoder_->getOutputRate());
}

uint32_t OvFlacAudioConverter::getDuration() {
  if (!decoder_ || decoder_->getSampleRate() == 0) return 0;
  return uint32_t(decoder_->getTotalSamples() * 1000 / decoder_->getSampleRate());
}

uint64_t OvFlacAudioConverter::getTotalFrames() { return decoder_ ? decoder_->getTotalSamples() : 0; }

void OvFlacAudioConverter::setLooping(bool looping) {
  if (decoder_) decoder_->setLooping(looping);
}

bool OvFlacAudioConverter::getLooping() { return decoder_ && decoder_->getLooping(); }

void OvFlacAudioConverter::close() {
  // Stopping joins the decode thread and wakes waiting readers; work on the global pool may still
  // own the decoder after the reset.
  if (decoder_) decoder_->stop();
  decoder_.reset();
  context_.reset();
}

bool OvFlacAudioConverter::waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout) {
  return decoder_ && decoder_->waitUntilReadable(frames, timeout);
}
