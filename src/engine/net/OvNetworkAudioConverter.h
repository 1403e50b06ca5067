// The common base of the converters for http and https sources: it downloads the file with an
// OvHttpInputStream, hands the received bytes to a format parser supplied by the subclass,
// queues the parsed packets, converts them (IOvSampleConverter) into the delivered PCM layout
// and keeps the result in an output queue (OvAudioQueueBuffer) that the render thread reads.
// Opening is asynchronous: the engine learns the stream's format through the format callback
// and the outcome through the ready callback.
//
// The download, the parser, the conversion and its timers run on a thread of the converter's
// own (OvNetworkRunLoop); the callbacks are called there. `read` runs on the render thread and
// touches only the output queue and a few atomic counters. The end is reported only once the
// download has ended and every byte received has been parsed, converted and read; an empty
// output queue before that is underrun (no frames, no end).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/convert/IOvAudioConverter.h"
#include "engine/convert/IOvNetworkAudioConverter.h"
#include "engine/net/IOvAudioQueueCallback.h"
#include "engine/net/IOvSampleConverter.h"
#include "engine/net/OvAudioQueueBuffer.h"
#include "engine/net/OvDirectSampleConverter.h"
#include "engine/net/OvHttpInputStream.h"
#include "engine/net/OvNetworkRunLoop.h"
#include "platform/Url.h"

// One parsed packet: its identifier, its description and a copy of its bytes (never empty).
struct OvQueuePacket {
  uint64_t identifier = 0;
  OvPacketDescription description;
  bool described = false;
  std::vector<uint8_t> bytes;
};

class OvNetworkAudioConverter : public IOvAudioConverter,
                                public IOvNetworkAudioConverter,
                                public IOvAudioQueueCallback,
                                public IOvHttpInputStreamDelegate {
 public:
  enum State : int32_t { kStopped = 0, kBuffering = 1, kPlaying = 2, kFailed = 5, kEndOfFile = 6 };

  // The values the download and conversion work with.
  struct Configuration {
    uint32_t bufferBytes = 98304;        // each conversion buffer
    uint32_t queuedBytesFactor = 128;    // packet-queue limit = bufferBytes × this
    std::chrono::milliseconds watchdog{30000};  // start-up limit; 0: none
    // A download silent this long with its connection open is resumed (a few times) or fails.
    std::chrono::milliseconds stallTimeout = OvHttpInputStream::kDefaultStallTimeout;
    uint64_t bufferingThresholdBytes = 300000;
    // How often waiting packets are converted; tests shorten it so that a second of sound does
    // not take seconds of their time.
    std::chrono::milliseconds conversionInterval{100};
    std::string userAgent = "Orvalo iOS";
  };

  // (converter, source format, source description, delivered description to fill).
  using FormatCallback = std::function<bool(OvNetworkAudioConverter&, const tagOvAudioFormat*,
                                            const OvStreamDescription&, OvStreamDescription*)>;
  using ReadyCallback = std::function<void(OvNetworkAudioConverter&, bool success)>;

  OvNetworkAudioConverter();
  explicit OvNetworkAudioConverter(Configuration configuration);
  // Subclasses call close() in their destructors (the parser is theirs).
  ~OvNetworkAudioConverter() override;

  // 0, or -1 when already open; a failure to start the download is reported through the
  // ready callback. Both callbacks run on the converter's thread.
  int open(const platform::Url& url, bool silent, FormatCallback formatCallback, ReadyCallback readyCallback);

  bool setOutputFormat(const OvStreamDescription& format) override;
  void getInputFormat(tagOvAudioFormat* format) override;
  uint32_t read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) override;
  bool seekTo(uint32_t ms) override;
  uint32_t getPosition() override;
  uint32_t getDuration() override { return durationMs_.load(); }
  uint64_t getTotalFrames() override { return totalFrames_.load(); }
  uint64_t getFrameLength() override { return getTotalFrames(); }
  void setLooping(bool looping) override { looping_ = looping; }
  bool getLooping() override { return looping_; }
  OvAudioFormatType getAudioFileFormatType() override { return formatType_.load(); }
  void start() override;
  void pause() override { paused_ = true; }
  void close() override;
  bool isOpened() override { return parserOpen_.load(); }
  bool hasFailed() override { return state_.load() == kFailed; }
  bool waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout) override;

  bool seekToAsync(uint32_t ms, OvSeekCompletion completion) override;

  void onQueueFull() override;
  void onQueueLow() override;

  int32_t state() const { return state_.load(); }
  // Bytes of parsed packets waiting for conversion.
  uint64_t queuedPacketBytes();

 protected:
  // Parser hooks, called on the converter's thread.
  virtual int openParser(const std::string& contentType) = 0;
  // 0, 2 (the bytes cannot be parsed) or 4 (the layout cannot be streamed).
  virtual int parseBytes(const uint8_t* bytes, size_t size, bool discontinuity) = 0;
  // The byte offset of a position; all ones when there is none.
  virtual uint64_t getSeekByteOffset(uint32_t ms) = 0;
  virtual uint32_t getStreamDuration() = 0;
  virtual uint64_t getStreamTotalFrames() = 0;
  virtual void closeParser() = 0;
  virtual OvAudioFormatType getStreamFormatType() = 0;
  // The download ended: a parser holding bytes back for more may finish with them. 0, or 2
  // (the stream cannot be finished: cut short of its length, say). Once the format is known,
  // what was decoded before is still delivered and the converter fails after it.
  virtual int parseEnd() { return 0; }

  // For the subclass's parser: the stream's format is known (the format step).
  void formatReady(const OvStreamDescription& source, const tagOvAudioFormat& format,
                   const std::vector<uint8_t>& magicCookie = {});
  // For the subclass's parser: packets (with descriptions), or a plain run of bytes (none).
  void packetsParsed(const uint8_t* bytes, size_t size, const OvPacketDescription* descriptions, size_t count);
  // For the subclass's parser: the stream's length became known exactly (at its end).
  void lengthChanged();
  // The closing steps, on the converter's thread; `withParser` closes the parser too.
  void closeStream(bool withParser);

  uint64_t contentLength();
  const platform::Url& url() const { return url_; }
  // The format callback the next format step calls (converter's thread).
  void setPendingFormatCallback(FormatCallback callback) { formatCallback_ = std::move(callback); }
  const OvStreamDescription& sourceDescription() const { return source_; }
  // The stream's bit rate (bits per second) when the parser knows it; 0 when not.
  std::atomic<double> bitRate_{0};

  OvNetworkRunLoop loop_;

 private:
  void inputStreamReady(OvHttpInputStream& stream) override;
  void inputStreamBytesAvailable(OvHttpInputStream& stream, const uint8_t* bytes, size_t size) override;
  void inputStreamEndOfStream(OvHttpInputStream& stream) override;
  void inputStreamError(OvHttpInputStream& stream, const std::string& description) override;

  void fail();
  void setState(State state);
  void replaceSampleConverter();
  void conversionStep(size_t threshold);
  void conversionTimerFired();
  void restartConversionTimer();
  void cancelTimers();
  void endDownload();
  void doSeek(uint32_t ms);
  void updateEnd();
  double meanBitRate() const;

  const Configuration config_;
  OvHttpInputStream input_;
  platform::Url url_;
  bool silent_ = false;
  FormatCallback formatCallback_;
  ReadyCallback readyCallback_;
  OvSeekCompletion seekCompletion_;

  // Converter's thread.
  bool inputRunning_ = false;
  bool bufferingComplete_ = false;
  bool discontinuity_ = false;
  bool almostComplete_ = false;
  bool conversionStarted_ = false;
  bool failAtEnd_ = false;  // the download ended in a cut: fail once the rest is delivered
  uint64_t contentLength_ = 0;
  uint64_t bytesReceived_ = 0;
  uint64_t nextPacketId_ = 0;
  uint64_t lastHandedId_ = ~uint64_t{0};
  uint64_t seekByteEstimate_ = 0;
  int32_t conversionError_ = 0;
  double packetDuration_ = 0;
  std::vector<double> bitRateSamples_;
  OvStreamDescription source_;
  OvStreamDescription delivered_;
  bool haveFormat_ = false;
  std::vector<uint8_t> cookie_;
  std::deque<OvQueuePacket> packets_;
  uint64_t packetBytes_ = 0;
  std::vector<OvQueuePacket> inStep_;
  std::unique_ptr<IOvSampleConverter> sampleConverter_;
  std::unique_ptr<OvAudioQueueBuffer> outputQueue_;
  std::vector<std::vector<uint8_t>> conversionBuffers_;
  OvNetworkRunLoop::TimerId watchdog_ = 0, conversionTimer_ = 0;

  // Shared with the render thread and the engine.
  std::atomic<int32_t> state_{kStopped};
  std::atomic<bool> parserOpen_{false};
  std::atomic<bool> looping_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> restartRequested_{false};
  std::atomic<bool> starved_{false};
  std::atomic<bool> drained_{false};
  std::atomic<bool> formatKnown_{false};  // setOutputFormat takes only the delivered layout then  // download ended and nothing left to convert
  std::atomic<uint64_t> framesDelivered_{0};
  std::atomic<uint32_t> durationMs_{0};
  std::atomic<uint64_t> totalFrames_{0};
  std::atomic<OvAudioFormatType> formatType_{OvAudioFormatTypeUnknown};
  std::atomic<uint32_t> deliveredRate_{0};
  std::atomic<uint32_t> deliveredFrameBytes_{0};
  std::atomic<uint32_t> deliveredBuffers_{1};
  tagOvAudioFormat inputFormat_;
  std::mutex queueMutex_;  // guards outputQueue_'s replacement against the render thread
  std::mutex requestsMutex_;
  int32_t pendingRequests_ = 0;
  bool wantsData_ = true;
  std::mutex readableMutex_;
  std::condition_variable readable_;
};
