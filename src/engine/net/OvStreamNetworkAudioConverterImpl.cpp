/*
 * Lets a demuxer that pulls read a file that a download pushes. feed appends to the window bytes_,
 * tryOpen repeats the open until the file's start suffices, and decode then pulls frames through
 * Reader and hands them to data_ as interleaved float. They share position_: Reader moves it, and
 * its distance to receivedEnd() decides whether decoding may go on. mode_ tells Reader how to
 * treat a read outside the window.
 */
#include "engine/net/OvStreamNetworkAudioConverterImpl.h"

#include <algorithm>
#include <cstring>

#include "engine/io/IOvFileReader.h"

// The file object's view of the received bytes (see the header for the rules).
class OvStreamNetworkAudioConverterImpl::Reader : public IOvFileReader {
 public:
  explicit Reader(OvStreamNetworkAudioConverterImpl* impl) : impl_(impl) {}

  // Once detached or closed, the reader answers 0 or false and no longer touches the state it
  // borrows.
  void detach() override { impl_ = nullptr; }
  void close() override { impl_ = nullptr; }
  // 0 (unknown) makes every empty read the end.
  uint64_t getFileSize() override { return impl_ ? impl_->contentLength_ : 0; }
  uint64_t tell() override { return impl_ ? impl_->position_ : 0; }

  bool seek(int64_t offset, int32_t origin) override {
    if (!impl_) return false;
    int64_t target;
    switch (origin) {
      case 0: target = offset; break;
      case 1: target = int64_t(impl_->position_) + offset; break;
      case 2:
        if (impl_->contentLength_ == 0) return false;
        target = int64_t(impl_->contentLength_) + offset;
        break;
      default: return false;
    }
    if (target < 0) return false;
    if (impl_->contentLength_ > 0) target = std::min<int64_t>(target, int64_t(impl_->contentLength_));
    impl_->position_ = uint64_t(target);
    return true;
  }

  // Serves one source per call, so reads may be short: with 1000 bytes received, a request for
  // 4096 at offset 100 returns 900.
  uint64_t read(uint64_t count, void* destination) override {
    OvStreamNetworkAudioConverterImpl* s = impl_;
    if (!s || count == 0 || !destination) return 0;
    if (s->contentLength_ > 0) {
      if (s->position_ >= s->contentLength_) return 0;
      count = std::min(count, s->contentLength_ - s->position_);
    }
    const uint64_t end = s->receivedEnd();
    if (s->position_ >= s->base_ && s->position_ < end) {
      const uint64_t n = std::min(count, end - s->position_);
      std::memcpy(destination, s->bytes_.data() + (s->position_ - s->base_), size_t(n));
      s->position_ += n;
      return n;
    }
    if (s->mode_ != Mode::Seeking && s->position_ >= s->base_) {
      // Beyond the bytes received.
      if (s->ended_) return 0;  // nothing more comes: the end, or a body cut short
      if (s->mode_ == Mode::Opening) {
        // With 65,536 bytes received, a read at 1,000,000 is 934,464 past them and waits; one at
        // 5,000,000 is refused.
        if (s->position_ - end < kOpenWaitBytes)
          s->starved_ = true;
        else
          s->refused_ = true;
        return 0;
      }
    } else if (s->mode_ == Mode::Opening) {
      s->refused_ = true;
      return 0;
    }
    // Reached when seeking outside the window, and when decoding behind it, or past its end while
    // the download still runs.
    return s->rangeRead(count, destination);
  }

 private:
  OvStreamNetworkAudioConverterImpl* impl_;
};

OvStreamNetworkAudioConverterImpl::OvStreamNetworkAudioConverterImpl(uint64_t contentLength, FileFactory files,
                                                                     RangeStreamFactory ranges, FormatFunction format,
                                                                     DataFunction data, uint64_t readAheadBytes)
    : contentLength_(contentLength == kNoOffset ? 0 : contentLength),
      readAheadBytes_(readAheadBytes),
      files_(std::move(files)),
      ranges_(std::move(ranges)),
      format_(std::move(format)),
      data_(std::move(data)) {}

OvStreamNetworkAudioConverterImpl::~OvStreamNetworkAudioConverterImpl() {
  // The file goes first because its reads come through this object and may use range_.
  if (file_) file_->close();
  file_.reset();
  if (range_) range_->close();
}

uint64_t OvStreamNetworkAudioConverterImpl::rangeRead(uint64_t count, void* destination) {
  if (!range_) {
    if (ranges_) range_ = ranges_();
    if (!range_) return 0;
  }
  if (range_->tell() != position_ && range_->seek(int64_t(position_), 0) == kOvFileFailed) return 0;
  const uint64_t n = range_->read(count, destination);
  if (n == kOvFileFailed) return 0;
  position_ += n;
  return n;
}

int OvStreamNetworkAudioConverterImpl::feed(const uint8_t* bytes, size_t size) {
  if (discard_ > 0) {
    const size_t n = size_t(std::min<uint64_t>(discard_, size));
    discard_ -= n;
    bytes += n;
    size -= n;
  }
  // After the end of the audio the rest (tags, trailing boxes) is of no use.
  if (size == 0 || done_) return kOK;
  if (mode_ == Mode::Decoding && position_ > receivedEnd()) {
    // The demuxer read ahead through a ranged request: what it read is not kept twice.
    const uint64_t skip = std::min<uint64_t>(position_ - receivedEnd(), size);
    // With 1000 bytes held from offset 0, position_ at 1300 and 500 arriving, 300 are skipped,
    // base_ becomes 1300 and 200 are stored. base_ must grow before the clear, as it counts the
    // old size.
    base_ += bytes_.size() + skip;
    bytes_.clear();
    bytes += skip;
    size -= size_t(skip);
  }
  bytes_.insert(bytes_.end(), bytes, bytes + size);
  if (!file_) {
    const int opened = tryOpen();
    if (opened != kOK || !file_) return opened;
  }
  return decode();
}

int OvStreamNetworkAudioConverterImpl::finish() {
  // Set first: it lifts the byte threshold in tryOpen and the read-ahead in decode, which might
  // never be met now.
  ended_ = true;
  if (!file_) {
    const int opened = tryOpen();
    if (opened != kOK) return opened;
    // Everything has come and still no file: bytes no decoder opens.
    if (!file_) return kParseError;
  }
  return decode();
}

int OvStreamNetworkAudioConverterImpl::tryOpen() {
  // The cap brings an attempt just past the limit, where the stream is given up: after a starved
  // one at 40 MiB, the doubled threshold of 80 MiB is cut to 64 MiB plus one byte.
  if (!ended_ && receivedEnd() < std::min(nextOpenAt_, kMaxOpenBytes + 1)) return kOK;
  mode_ = Mode::Opening;
  position_ = 0;
  starved_ = refused_ = false;
  std::unique_ptr<OvSystemAudioFile> file = files_ ? files_() : nullptr;
  if (!file) return kParseError;
  const int opened = file->open(std::make_unique<Reader>(this));
  // Checked before the result: even an open that succeeded may have taken an empty read for the
  // end of the file, so it is thrown away.
  if (starved_ && !ended_) {
    // Too early: the same attempt with twice the bytes.
    if (opened == 0) file->close();
    if (receivedEnd() > kMaxOpenBytes) return kParseError;
    nextOpenAt_ = std::max(nextOpenAt_, receivedEnd()) * 2;
    return kOK;
  }
  // A refused read does not fail the open by itself; it picks the error code if the open fails.
  if (opened != 0) return refused_ ? kNotStreamable : kParseError;
  file_ = std::move(file);
  mode_ = Mode::Decoding;
  const uint32_t rate = file_->getSampleRate();
  const uint32_t channels = file_->getChannels();
  planes_.assign(channels, std::vector<float>(kDecodeFrames));
  interleaved_.resize(size_t(kDecodeFrames) * channels);
  // The decoded samples go to the converter as interleaved float.
  OvStreamDescription source;
  source.mSampleRate = rate;
  source.mFormatID = kOvAudioFormatLinearPCM;
  source.mFormatFlags = kOvAudioFormatFlagIsFloat | kOvAudioFormatFlagIsPacked;
  source.mBytesPerPacket = source.mBytesPerFrame = uint32_t(sizeof(float)) * channels;
  source.mFramesPerPacket = 1;
  source.mChannelsPerFrame = channels;
  source.mBitsPerChannel = 32;
  // file_ must be set by now, because the converter's callback asks this object for the frame
  // total and the description. The bits per channel passed here are the file's, not the 32 of the
  // float samples.
  if (format_) format_(source, tagOvAudioFormat{rate, file_->getBitsPerChannel(), channels});
  return kOK;
}

int OvStreamNetworkAudioConverterImpl::decode() {
  if (!file_ || mode_ != Mode::Decoding) return kOK;
  const uint32_t channels = uint32_t(planes_.size());
  std::vector<float*> planes(channels);
  for (uint32_t c = 0; c < channels; ++c) planes[c] = planes_[c].data();
  while (!done_) {
    const uint64_t end = receivedEnd();
    const uint64_t ahead = end > position_ ? end - position_ : 0;
    const bool allThere = ended_ || (contentLength_ > 0 && end >= contentLength_);
    // Worked out anew on each pass, since read moves position_. Received to 200,000 with the
    // demuxer at 140,000 leaves 60,000, under 65,536, so decoding pauses until more arrives.
    if (!allThere && ahead < readAheadBytes_) break;
    const OvSystemAudioFile::ReadResult result = file_->read(planes.data(), 0, kDecodeFrames);
    if (result.frames > 0) {
      for (uint32_t f = 0; f < result.frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) interleaved_[size_t(f) * channels + c] = planes_[c][f];
      // Handed over in pieces of about a codec frame: the converter counts them as packets.
      const size_t frameBytes = size_t(channels) * sizeof(float);
      const auto* bytes = reinterpret_cast<const uint8_t*>(interleaved_.data());
      for (uint32_t at = 0; at < result.frames && data_; at += kPieceFrames)
        data_(bytes + at * frameBytes, std::min(kPieceFrames, result.frames - at) * frameBytes);
    }
    // Tested after the hand-over, so frames decoded before a failure still go out.
    if (result.failed) return kParseError;
    if (result.end) done_ = true;
    if (result.frames == 0) break;
  }
  dropBehind();
  return kOK;
}

void OvStreamNetworkAudioConverterImpl::dropBehind() {
  // Waiting for 2 MiB and then cutting to 1 MiB spares moving the rest of the vector on each feed.
  // At position_ 2,500,000 with base_ 0, up to 1,451,424 bytes go; ranged reads can put position_
  // beyond the window, hence the cap at its size.
  if (position_ <= base_ || position_ - base_ < 2 * kKeepBehindBytes) return;
  const uint64_t drop = std::min<uint64_t>(position_ - base_ - kKeepBehindBytes, bytes_.size());
  bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(drop));
  base_ += drop;
}

uint64_t OvStreamNetworkAudioConverterImpl::seekByteOffset(uint32_t ms) {
  if (!file_ || file_->getSampleRate() == 0) return kNoOffset;
  uint64_t frame = uint64_t(file_->getSampleRate()) * ms / 1000;
  // As the file decoders do: a position past the end is the last frame.
  const uint64_t total = file_->getTotalFrames();
  if (total > 0 && frame >= total) frame = total - 1;
  // This mode sends reads outside the window to the ranged stream even after the download has
  // ended; clearing done_ lets decode run again.
  mode_ = Mode::Seeking;
  done_ = false;
  const bool ok = file_->seek(frame);
  mode_ = Mode::Decoding;
  const uint64_t resume = position_;
  if (range_) {
    range_->close();
    range_.reset();
  }
  if (!ok) return kNoOffset;
  // The download goes on at the demuxer's next byte (one byte early at the very end, and
  // that byte is not fed again).
  bytes_.clear();
  base_ = position_ = resume;
  // With a length of 1000, resuming at 600 leaves discard_ at 0; resuming at 1000 makes start 999
  // and discard_ 1, the byte feed then drops.
  const uint64_t start = contentLength_ > 0 ? std::min(contentLength_ - 1, resume) : resume;
  discard_ = resume - start;
  // At the end there is nothing to wait for, so decode may drain at once; anywhere else the
  // read-ahead check applies again to the restarted download.
  ended_ = contentLength_ > 0 && resume >= contentLength_;
  return resume;
}
