/*
 * Plays an audio file while it downloads. Bytes from input_ go to the parser, which answers
 * through formatReady and packetsParsed; the packets wait in packets_ until conversionStep turns
 * them into the delivered layout and pushes them to outputQueue_, from which read() takes them on
 * the render thread. Download, parsing and conversion share the thread of loop_, and the control
 * methods enter it through loop_.sync, while the render side relies on atomics and a lock it only
 * tries. Back pressure runs the other way: onQueueFull and onQueueLow switch conversion off and
 * on, and a long packet queue pauses the download. A format must arrive before anything can be
 * converted, and a seek reopens the download but keeps the parser.
 */
#include "engine/net/OvNetworkAudioConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/net/OvPcmSampleConverter.h"

namespace {

using namespace std::chrono_literals;

// While the download runs, a step started by arriving bytes needs more than this many waiting
// packets; steps from the timer pass 0 instead.
constexpr size_t kStepPacketThreshold = 128;
constexpr int32_t kIdleSteps = 4;
constexpr size_t kBitRateSamples = 50;
// The same all-ones value as OvHttpInputStream::kUnknownLength, so a length from the stream can be
// compared with it directly.
constexpr uint64_t kUnknown = ~uint64_t{0};
// The system converter's "format not supported".
constexpr int32_t kConversionFailed = int32_t(OvFourCC("fmt?"));

}  // namespace

OvNetworkAudioConverter::OvNetworkAudioConverter() : OvNetworkAudioConverter(Configuration{}) {}

OvNetworkAudioConverter::OvNetworkAudioConverter(Configuration configuration)
    : config_(std::move(configuration)), input_(loop_, this) {}

OvNetworkAudioConverter::~OvNetworkAudioConverter() {
  // Passing false skips closeParser: when this body runs, the part of any derived class is already
  // destroyed.
  loop_.sync([this] { closeStream(false); });
  // Nothing may run on the loop once the members it touches go.
  loop_.stop();
}

// Returns -1 when a download is running or a parser is still open. A download that cannot start
// still returns 0; that failure reaches the caller as false through readyCallback, by way of
// fail().
int OvNetworkAudioConverter::open(const platform::Url& url, bool silent, FormatCallback formatCallback,
                                  ReadyCallback readyCallback) {
  int result = 0;
  loop_.sync([&] {
    silent_ = silent;
    formatCallback_ = std::move(formatCallback);
    readyCallback_ = std::move(readyCallback);
    if (inputRunning_ || parserOpen_) {
      result = -1;
      return;
    }
    url_ = url;
    input_.setURL(url.string());
    input_.setUserAgent(config_.userAgent);
    input_.setStallTimeout(config_.stallTimeout);
    seekByteEstimate_ = 0;
    bytesReceived_ = 0;
    framesDelivered_ = 0;
    bitRateSamples_.clear();
    conversionError_ = 0;
    starved_ = false;
    drained_ = false;
    bitRate_ = 0;
    bufferingComplete_ = almostComplete_ = conversionStarted_ = false;
    failAtEnd_ = false;
    contentLength_ = 0;
    cancelTimers();
    discontinuity_ = false;
    nextPacketId_ = 0;
    if (input_.open(0)) {
      inputRunning_ = true;
      setState(kBuffering);
      if (config_.watchdog.count() > 0)
        watchdog_ = loop_.scheduleTimer(config_.watchdog, {}, [this] {
          // The id is cleared first so that cancelTimers, reached through fail(), does not cancel
          // the timer that is firing. conversionStep cancels the watchdog once the first frames
          // come out.
          watchdog_ = 0;
          if (state_ == kBuffering) fail();
        });
    } else {
      fail();
    }
  });
  return result;
}

// formatReady calls this on the loop's own thread, so loop_.sync must be able to run its work
// directly when called from there.
bool OvNetworkAudioConverter::setOutputFormat(const OvStreamDescription& format) {
  // Bytes per frame and sample rate are both used as divisors later, so zero is refused here.
  if (format.mBytesPerFrame == 0 || format.mSampleRate <= 0) return false;
  bool accepted = false;
  // The loop thread converts into the delivered layout: it changes on that thread only.
  loop_.sync([&] {
    // Once the stream's format is known, the layout is the one the format callback chose: any
    // other is refused rather than delivered in the wrong layout.
    if (formatKnown_ && std::memcmp(&format, &delivered_, sizeof format) != 0) return;
    delivered_ = format;
    deliveredRate_ = uint32_t(format.mSampleRate);
    deliveredFrameBytes_ = format.mBytesPerFrame;
    // Non-interleaved audio has one buffer per channel and mBytesPerFrame covers a single channel:
    // stereo float is two buffers of 4-byte frames, or one buffer of 8-byte frames when
    // interleaved.
    deliveredBuffers_ = (format.mFormatFlags & kOvAudioFormatFlagIsNonInterleaved) ? format.mChannelsPerFrame : 1;
    accepted = true;
  });
  return accepted;
}

void OvNetworkAudioConverter::getInputFormat(tagOvAudioFormat* format) {
  if (format) loop_.sync([&] { *format = inputFormat_; });
}

uint64_t OvNetworkAudioConverter::contentLength() {
  // Zero means not known yet. A nonzero answer, kUnknown included, is kept until the next open(),
  // so a seek still sees the length learned from the first download.
  if (contentLength_ == 0) contentLength_ = input_.contentLength();
  return contentLength_;
}

uint64_t OvNetworkAudioConverter::queuedPacketBytes() {
  uint64_t bytes = 0;
  loop_.sync([&] { bytes = packetBytes_; });
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Download events (converter's thread)

void OvNetworkAudioConverter::inputStreamReady(OvHttpInputStream& stream) {
  // After a seek the parser is still open, and the reopened download's ready call ends here;
  // doSeek has restarted the conversion timer itself.
  if (parserOpen_) return;
  if (openParser(stream.contentType()) != 0) {
    fail();
    return;
  }
  parserOpen_ = true;
  restartConversionTimer();
}

void OvNetworkAudioConverter::inputStreamBytesAvailable(OvHttpInputStream&, const uint8_t* bytes, size_t size) {
  if (!inputRunning_) return;
  // Counted before parsing, because parseBytes can lead through packetsParsed into conversionStep,
  // which compares this count with the bytes still expected.
  bytesReceived_ += size;
  if (parserOpen_ && parseBytes(bytes, size, discontinuity_) != 0) {
    fail();
    return;
  }
  // formatReady and conversionStep can set this error while parseBytes is running. It is acted on
  // after the parser has returned, because fail() closes the parser.
  if (conversionError_ != 0)
    fail();
  else
    discontinuity_ = false;
}

void OvNetworkAudioConverter::inputStreamEndOfStream(OvHttpInputStream&) {
  if (!inputRunning_) return;
  if (parserOpen_ && parseEnd() != 0) {
    // Without a format nothing can be played, so the stream fails at once. With one, the packets
    // already parsed are still converted, and updateEnd turns the state to failed when they run
    // out.
    if (!haveFormat_) {
      fail();
      return;
    }
    failAtEnd_ = true;
  }
  endDownload();
}

void OvNetworkAudioConverter::inputStreamError(OvHttpInputStream&, const std::string&) {
  if (inputRunning_) fail();
}

void OvNetworkAudioConverter::endDownload() {
  // Fetches the length while the stream is still open, so that the cached value serves later
  // seeks. updateEnd comes last because it needs inputRunning_ to be false already.
  contentLength();
  setState(kEndOfFile);
  input_.close();
  inputRunning_ = false;
  updateEnd();
}

// ---------------------------------------------------------------------------------------------
// Parser hand-overs (converter's thread)

void OvNetworkAudioConverter::formatReady(const OvStreamDescription& source, const tagOvAudioFormat& format,
                                          const std::vector<uint8_t>& magicCookie) {
  source_ = source;
  delivered_ = source;
  inputFormat_ = format;
  haveFormat_ = true;
  if (formatCallback_) {
    // Moved out and cleared before the call, so it runs once per open() even if the callback leads
    // back into this object.
    auto callback = std::move(formatCallback_);
    formatCallback_ = nullptr;
    callback(*this, &inputFormat_, source_, &delivered_);
  }
  // Cleared so that setOutputFormat accepts whatever the callback chose; setting it again
  // afterwards locks that layout against later changes.
  formatKnown_ = false;
  setOutputFormat(delivered_);
  formatKnown_ = true;
  // Seconds per packet: 1152 frames at 44100 Hz give about 0.0261. It stays 0 without a sample
  // rate, and doSeek then fails.
  packetDuration_ = source.mSampleRate > 0 ? double(source.mFramesPerPacket) / source.mSampleRate : 0;
  totalFrames_ = getStreamTotalFrames();
  durationMs_ = getStreamDuration();
  formatType_ = getStreamFormatType();
  // Must be stored before replaceSampleConverter, which hands it to the new converter.
  cookie_ = magicCookie;
  // A new format step makes a new converter: an earlier step's mismatch is no longer an error.
  conversionError_ = 0;
  replaceSampleConverter();
  {
    std::lock_guard lock(queueMutex_);
    outputQueue_ = std::make_unique<OvAudioQueueBuffer>(this);
  }
  // A silent open is after the length alone, so the download stops as soon as the frame count is
  // known.
  if (silent_ && totalFrames_ > 0) endDownload();
}

void OvNetworkAudioConverter::replaceSampleConverter() {
  // Only PCM layouts are converted here; decoders come with their formats.
  sampleConverter_.reset();
  std::unique_ptr<IOvSampleConverter> converter;
  // The comparison is bytewise over the whole description, so a difference in any field, even an
  // unused one, rules out the direct converter.
  if (std::memcmp(&source_, &delivered_, sizeof source_) == 0)
    converter = std::make_unique<OvDirectSampleConverter>();
  else if (OvPcmSampleConverter::canConvert(source_, delivered_))
    converter = std::make_unique<OvPcmSampleConverter>();
  if (!converter) {
    // With no converter left, conversionStep does nothing; inputStreamBytesAvailable sees the
    // error and fails the stream.
    conversionError_ = kConversionFailed;
    return;
  }
  if (const int32_t status = converter->create(source_, delivered_); status != 0) conversionError_ = status;
  converter->setMagicCookie(cookie_.data(), cookie_.size());
  sampleConverter_ = std::move(converter);
}

void OvNetworkAudioConverter::lengthChanged() {
  totalFrames_ = getStreamTotalFrames();
  durationMs_ = getStreamDuration();
}

double OvNetworkAudioConverter::meanBitRate() const {
  // Zero stands for "no estimate yet", so the mean of a few unusual packets is not taken for the
  // bit rate.
  if (bitRateSamples_.size() < kBitRateSamples) return 0;
  double sum = 0;
  for (double s : bitRateSamples_) sum += s;
  return sum / double(bitRateSamples_.size());
}

void OvNetworkAudioConverter::packetsParsed(const uint8_t* bytes, size_t size, const OvPacketDescription* descriptions,
                                            size_t count) {
  if (!bytes || size == 0) return;
  auto sample = [&](double packetBytes, double packets) {
    if (bitRate_ > 0 || bitRateSamples_.size() >= kBitRateSamples || packetDuration_ <= 0 || packets <= 0) return;
    // Bits per second: a 417-byte packet of 1152 frames at 44100 Hz gives 417 * 8 / 0.0261, about
    // 127,700.
    bitRateSamples_.push_back(packetBytes * 8 / (packetDuration_ * packets));
  };
  const bool wasEmpty = packets_.empty();
  auto append = [&](const uint8_t* from, size_t n, const OvPacketDescription* description) {
    if (n == 0) return;  // the queue never holds an empty packet
    OvQueuePacket packet;
    // doSeek sets nextPacketId_ to the target packet's number, so described packets go on counting
    // from there.
    packet.identifier = nextPacketId_++;
    if (description) {
      packet.description = *description;
      packet.described = true;
    }
    packet.bytes.assign(from, from + n);
    packetBytes_ += n;
    packets_.push_back(std::move(packet));
  };
  if (descriptions && count > 0) {
    for (size_t i = 0; i < count; ++i) {
      const OvPacketDescription& d = descriptions[i];
      // The sign is tested first because the cast would wrap: offset -4 with size 4 would add up
      // to 0 and pass. A description that reaches past the data is skipped and the others are
      // still used.
      if (d.mStartOffset < 0 || uint64_t(d.mStartOffset) + d.mDataByteSize > size) continue;
      sample(d.mDataByteSize, 1);
      // The length may become computable once the bit rate samples are complete, so it is asked
      // for again here while it is still 0.
      if (bitRateSamples_.size() == kBitRateSamples && totalFrames_ == 0) {
        totalFrames_ = getStreamTotalFrames();
        durationMs_ = getStreamDuration();
        if (silent_ && totalFrames_ > 0 && inputRunning_) endDownload();
      }
      OvPacketDescription local = d;
      // The queue stores a copy that begins at this packet, so the offset into the parser's buffer
      // no longer applies.
      local.mStartOffset = 0;
      append(bytes + d.mStartOffset, d.mDataByteSize, &local);
    }
  } else {
    // Constant-size data is queued as one block, whatever number of packets it holds: 4096 bytes
    // at 4 per packet count as 1024. Without a packet size the block counts as one.
    const double perPacket = source_.mBytesPerPacket ? double(source_.mBytesPerPacket) : double(size);
    sample(double(size), double(size) / perPacket);
    append(bytes, size, nullptr);
  }
  if (wasEmpty && !packets_.empty()) lastHandedId_ = packets_.front().identifier;
  // Holds the server back while too much compressed data waits. conversionStep puts the stream
  // back once it has produced frames.
  if (packetBytes_ >= uint64_t(config_.bufferBytes) * config_.queuedBytesFactor) input_.unscheduleFromRunLoop();
  conversionStep(kStepPacketThreshold);
}

// ---------------------------------------------------------------------------------------------
// Conversion (converter's thread)

void OvNetworkAudioConverter::conversionStep(size_t threshold) {
  {
    // The lock covers just this look at the flag. onQueueFull and onQueueLow take the same mutex,
    // so it must not be held while the output queue is being filled.
    std::lock_guard lock(requestsMutex_);
    if (!wantsData_) return;
  }
  if (!sampleConverter_ || !outputQueue_ || !haveFormat_) return;
  // The direct converter keeps what did not fit and needs no replacement after starving.
  starved_ = false;
  const uint64_t length = contentLength();
  // Stays true until the next open(), also across seeks.
  if (packetBytes_ > config_.bufferingThresholdBytes) bufferingComplete_ = true;
  if (!conversionStarted_ && length != kUnknown && length > 0) {
    const uint64_t rest = seekByteEstimate_ > length ? 0 : length - seekByteEstimate_;
    // Nine tenths of the expected bytes are enough to begin: with length 1,000,000 and an estimate
    // of 400,000, the rest is 600,000 and 540,000 received bytes pass. An estimate beyond the
    // length makes the rest 0 and passes at once.
    if (bytesReceived_ * 10 >= rest * 9) bufferingComplete_ = almostComplete_ = true;
  }
  if (!inputRunning_) bufferingComplete_ = true;  // everything there is has arrived
  if (!bufferingComplete_) return;
  // After the download ends even an empty queue goes on from here: the converter has to ask for
  // input in vain and set starved_, or updateEnd would not report the end.
  if (packets_.size() <= threshold && !almostComplete_ && inputRunning_) return;
  const uint32_t buffers = deliveredBuffers_.load();
  conversionBuffers_.resize(buffers);
  auto list = OvAllocateAudioBufferList(buffers);
  if (!list) return;
  std::vector<const void*> channels(buffers);
  for (uint32_t b = 0; b < buffers; ++b) {
    conversionBuffers_[b].resize(config_.bufferBytes);
    list->mBuffers[b] = {buffers == 1 ? delivered_.mChannelsPerFrame : 1, config_.bufferBytes,
                         conversionBuffers_[b].data()};
    channels[b] = conversionBuffers_[b].data();
  }
  // Goes in as the room in one buffer, for example 32768 / 4 = 8192 frames, and comes back as the
  // number produced.
  uint32_t frames = config_.bufferBytes / std::max<uint32_t>(delivered_.mBytesPerFrame, 1);
  const int32_t status = sampleConverter_->convert(
      [this](OvSampleInput& request) -> int32_t {
        if (request.packets == 0) return kOvSampleInputNoPackets;
        if (packets_.empty()) {
          // No error and no bytes means "nothing more for now", so frames already made in this
          // step are kept.
          starved_ = true;
          request.bytes = 0;
          request.data = nullptr;
          return 0;
        }
        // request.data and request.descriptions point into this packet, so it has to live in
        // inStep_ until convert() has returned; the clear below then releases it.
        inStep_.push_back(std::move(packets_.front()));
        packets_.pop_front();
        const OvQueuePacket& packet = inStep_.back();
        packetBytes_ -= packet.bytes.size();
        lastHandedId_ = packet.identifier;
        request.packets = 1;
        request.data = packet.bytes.data();
        request.bytes = uint32_t(packet.bytes.size());
        request.descriptions = packet.described ? &packet.description : nullptr;
        return 0;
      },
      &frames, list.get());
  // An error counts only if no frame came out; otherwise the frames are delivered.
  if (status != 0 && frames == 0) {
    conversionError_ = kConversionFailed;
  } else if (frames > 0) {
    if (watchdog_) {
      loop_.cancelTimer(watchdog_);
      watchdog_ = 0;
    }
    conversionStarted_ = true;
    // Pushed before setState, whose ready or seek callback may lead to reading straight away.
    outputQueue_->push(channels.data(), frames * delivered_.mBytesPerFrame, buffers);
    if (state_ != kEndOfFile) setState(kPlaying);
    if (inputRunning_) input_.scheduleInRunLoop();
    { std::lock_guard lock(readableMutex_); }
    // The empty lock just before closes a gap: a waiter that found nothing but is not yet asleep
    // still holds readableMutex_, and without the lock it would miss this wake-up.
    readable_.notify_all();
  }
  inStep_.clear();
  updateEnd();
}

void OvNetworkAudioConverter::updateEnd() {
  // The end needs all three: no download, no waiting packets, and a converter that asked for input
  // in vain, or none at all. The output queue may still hold audio that read() has to play.
  const bool drained = !inputRunning_ && packets_.empty() && (starved_ || !sampleConverter_);
  // The state is set directly because fail() would clear the output queue and cut off that
  // remaining audio.
  if (drained && failAtEnd_) state_ = kFailed;
  if (drained != drained_.exchange(drained) || drained) {
    std::lock_guard lock(readableMutex_);
    readable_.notify_all();
  }
}

void OvNetworkAudioConverter::conversionTimerFired() {
  // Taking the request clears it even when it is then turned down; a looping reader that is still
  // at the end sets it again on its next read.
  if (restartRequested_.exchange(false)) {
    // Only while this pass is still drained and read to its last byte: the reader asks from what
    // it saw, and a reader that saw the end of the pass before this one started again would
    // otherwise cut the new pass short and play its beginning twice.
    bool readAll;
    {
      std::lock_guard lock(queueMutex_);
      readAll = !outputQueue_ || outputQueue_->bytesQueued() == 0;
    }
    if (drained_.load() && readAll) {
      doSeek(0);
      return;
    }
  }
  int32_t steps;
  {
    std::lock_guard lock(requestsMutex_);
    steps = pendingRequests_;
  }
  // Once playing, packets that wait are converted whenever the output queue wants data, not
  // only when the next bytes arrive: during a stall it would otherwise run dry beside them.
  if (steps == 0 && (!inputRunning_ || (conversionStarted_ && !packets_.empty()))) steps = kIdleSteps;
  // A threshold of 0 lets even a single waiting packet be converted.
  for (int32_t i = 0; i < steps; ++i) conversionStep(0);
  std::lock_guard lock(requestsMutex_);
  // Subtracts instead of zeroing, because onQueueLow may have added requests meanwhile: 2 taken
  // and 1 added leave 1. Idle steps were never requested, hence the floor at 0.
  pendingRequests_ = std::max(0, pendingRequests_ - steps);
}

void OvNetworkAudioConverter::restartConversionTimer() {
  // An earlier timer is dropped first, otherwise two would drive the conversion after a seek.
  if (conversionTimer_) loop_.cancelTimer(conversionTimer_);
  conversionTimer_ = loop_.scheduleTimer(std::chrono::milliseconds(0), config_.conversionInterval, [this] { conversionTimerFired(); });
}

void OvNetworkAudioConverter::cancelTimers() {
  if (watchdog_) loop_.cancelTimer(watchdog_);
  if (conversionTimer_) loop_.cancelTimer(conversionTimer_);
  watchdog_ = conversionTimer_ = 0;
}

void OvNetworkAudioConverter::onQueueFull() {
  std::lock_guard lock(requestsMutex_);
  wantsData_ = false;
}

void OvNetworkAudioConverter::onQueueLow() {
  std::lock_guard lock(requestsMutex_);
  // Counts only the change from full to low, so repeated low reports do not pile up requests.
  if (!wantsData_) {
    wantsData_ = true;
    ++pendingRequests_;
  }
}

// ---------------------------------------------------------------------------------------------
// Render thread

uint32_t OvNetworkAudioConverter::read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) {
  if (endOfFile) *endOfFile = 0;
  if (!buffers) return 0;
  const uint32_t frameBytes = deliveredFrameBytes_.load();
  // Taken before the queue is read: once drained, nothing more is pushed behind that read.
  const bool drained = drained_.load();
  uint32_t bytes = 0;
  {
    // Only a queue replacement (open, seek, close) holds this; the render thread does not wait.
    std::unique_lock lock(queueMutex_, std::try_to_lock);
    if (lock.owns_lock() && outputQueue_ && frameBytes > 0) {
      void* destinations[16] = {};
      const uint32_t count = std::min<uint32_t>(buffers->mNumberBuffers, 16);
      for (uint32_t b = 0; b < count; ++b) destinations[b] = buffers->mBuffers[b].mData;
      bytes = outputQueue_->read(destinations, frames * frameBytes, count);
    }
  }
  // Also set when nothing was read, so the caller sees 0 bytes and not its buffer's earlier size.
  for (uint32_t b = 0; b < buffers->mNumberBuffers; ++b) buffers->mBuffers[b].mDataByteSize = bytes;
  // The end only once everything received was converted and read: otherwise it is underrun. A
  // short read of the last frames is the end as well, so the next source follows without a gap.
  if ((bytes == 0 || bytes < frames * frameBytes) && drained) {
    // A looping stream does not report its end. The render thread just leaves a flag, and
    // conversionTimerFired seeks to the start on the loop's thread.
    if (looping_)
      restartRequested_ = true;
    else if (endOfFile)
      *endOfFile = 1;
  }
  const uint32_t delivered = frameBytes ? bytes / frameBytes : 0;
  framesDelivered_ += delivered;
  return delivered;
}

bool OvNetworkAudioConverter::waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout) {
  const uint64_t wanted = uint64_t(frames) * deliveredFrameBytes_.load();
  uint64_t queued = 0;
  // Runs with readableMutex_ held and takes queueMutex_ and requestsMutex_ inside it, so code that
  // notifies must not hold either of those when it locks readableMutex_.
  auto ready = [&] {
    {
      std::lock_guard lock(queueMutex_);
      queued = outputQueue_ ? outputQueue_->bytesQueued() : 0;
    }
    // A full output queue takes no more until it is read: waiting for more would never end.
    bool full;
    {
      std::lock_guard lock(requestsMutex_);
      full = !wantsData_;
    }
    return queued >= wanted || full || drained_.load() || state_ == kFailed;
  };
  std::unique_lock lock(readableMutex_);
  if (!readable_.wait_for(lock, timeout, ready)) return false;
  const uint32_t frameBytes = deliveredFrameBytes_.load();
  // Lowers the request to what is there: 4096 frames of 8 bytes against 20,000 queued bytes become
  // 2500. The result can be 0 after the end or a failure.
  if (frameBytes) frames = uint32_t(std::min<uint64_t>(frames, queued / frameBytes));
  return true;
}

uint32_t OvNetworkAudioConverter::getPosition() {
  const uint32_t rate = deliveredRate_.load();
  // Milliseconds actually handed out: 66,150 frames at 44100 Hz are 1500. doSeek sets the counter
  // to the new position.
  return rate ? uint32_t(framesDelivered_.load() * 1000 / rate) : 0;
}

// ---------------------------------------------------------------------------------------------
// Seeking, pausing, closing

bool OvNetworkAudioConverter::seekTo(uint32_t ms) {
  loop_.sync([&] { doSeek(ms); });
  return true;
}

bool OvNetworkAudioConverter::seekToAsync(uint32_t ms, OvSeekCompletion completion) {
  loop_.sync([&] {
    // Stored before the seek starts; setState calls it when the stream next plays or reaches its
    // end. This call itself waits for doSeek, not for playback.
    seekCompletion_ = std::move(completion);
    doSeek(ms);
  });
  return true;
}

void OvNetworkAudioConverter::doSeek(uint32_t ms) {
  // Without a known duration the request is ignored and the current playback goes on.
  if (getStreamDuration() == 0) return;
  // Read before bitRateSamples_ is cleared below, since the mean comes from those samples.
  const double bitRate = bitRate_ > 0 ? bitRate_.load() : meanBitRate();
  const uint64_t length = contentLength();
  if (packetDuration_ <= 0) {
    fail();
    return;
  }
  const double seconds = ms / 1000.0;
  // Rounds down to a whole packet: 10 s at 0.0261224 s per packet is 382.8, so packet 382.
  const uint64_t nextPacket = uint64_t(std::floor(seconds / packetDuration_));
  const uint64_t offset = getSeekByteOffset(ms);
  if (offset == kUnknown) {
    fail();
    return;
  }
  // Kept within the file, as a range starting at or past the end cannot be served: offset 1200 in
  // 1000 bytes becomes 999.
  const uint64_t start = length == kUnknown || length == 0 ? offset : std::min(length - 1, offset);
  std::vector<uint8_t> cookie;
  // Taken before closeStream destroys the converter. An empty answer leaves the stored cookie_ in
  // use.
  if (sampleConverter_) sampleConverter_->getMagicCookie(cookie);
  closeStream(false);
  bytesReceived_ = 0;
  bitRateSamples_.clear();
  conversionError_ = 0;
  starved_ = false;
  // Otherwise read() would take the first underrun after the seek for the end of the stream.
  drained_ = false;
  almostComplete_ = false;
  failAtEnd_ = false;
  // Formats without a fixed frame size make the parser find its place again; the flag goes with
  // the first bytes that parse without error.
  discontinuity_ = source_.mBytesPerFrame == 0;
  nextPacketId_ = nextPacket;
  if (!input_.open(start)) {
    fail();
    return;
  }
  // An estimate from the bit rate for the nine-tenths test in conversionStep: 10 s at 128,000
  // bit/s is byte 160,000. The download itself starts at the offset computed above.
  seekByteEstimate_ = uint64_t(seconds * bitRate / 8);
  inputRunning_ = true;
  if (!cookie.empty()) cookie_ = cookie;
  replaceSampleConverter();
  {
    std::lock_guard lock(queueMutex_);
    if (outputQueue_) outputQueue_->clear();
  }
  setState(kBuffering);
  // The position follows the packet boundary and not the requested time: packet 382 of 1152 frames
  // is about frame 440,064.
  framesDelivered_ = uint64_t(double(deliveredRate_.load()) * packetDuration_ * double(nextPacket));
  restartConversionTimer();
}

void OvNetworkAudioConverter::start() {
  if (!paused_) return;
  // Resuming reopens the download at the position last heard, so nothing buffered before the pause
  // is reused.
  seekTo(getPosition());
  paused_ = false;
}

void OvNetworkAudioConverter::close() {
  loop_.sync([this] { closeStream(true); });
  paused_ = false;
}

void OvNetworkAudioConverter::closeStream(bool withParser) {
  cancelTimers();
  if (inputRunning_) {
    input_.close();
    inputRunning_ = false;
  }
  if (withParser && parserOpen_) {
    closeParser();
    parserOpen_ = false;
  }
  // fail() sets kFailed before coming here, and that must not be overwritten with kStopped.
  if (state_ != kFailed) state_ = kStopped;
  packets_.clear();
  packetBytes_ = 0;
  inStep_.clear();
  lastHandedId_ = kUnknown;
  {
    std::lock_guard lock(queueMutex_);
    // The queue is emptied but kept, under the lock that read() tries for, so a later seek can
    // fill it again.
    if (outputQueue_) outputQueue_->clear();
  }
  sampleConverter_.reset();
}

void OvNetworkAudioConverter::setState(State state) {
  // Repeating the current state does nothing. The end of the file counts like playing below,
  // because a silent or very short download can finish before any frame is converted.
  if (state_.exchange(state) == state) return;
  if (state != kPlaying && state != kEndOfFile) return;
  if (readyCallback_) {
    // Moved out and cleared before the call, so each callback runs once and may itself install a
    // new one.
    auto ready = std::move(readyCallback_);
    readyCallback_ = nullptr;
    ready(*this, true);
  }
  if (seekCompletion_) {
    auto completion = std::move(seekCompletion_);
    seekCompletion_ = nullptr;
    completion(this, getPosition());
  }
}

void OvNetworkAudioConverter::fail() {
  state_ = kFailed;
  closeStream(true);
  // Set after the queue has been emptied, so read() reports the end and waitUntilReadable returns
  // instead of waiting for data that will not come.
  drained_ = true;
  {
    std::lock_guard lock(readableMutex_);
    readable_.notify_all();
  }
  // Still set only if the stream never got as far as playing or its end; a later failure shows in
  // the state alone.
  if (readyCallback_) {
    auto ready = std::move(readyCallback_);
    readyCallback_ = nullptr;
    ready(*this, false);
  }
}
