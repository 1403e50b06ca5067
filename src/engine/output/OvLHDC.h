// The engine-side adaptor of the wireless transmitter: the play controller hands it each offline-
// rendered float block, which it packs into interleaved little-endian 24-bit PCM and parks in a
// 64 KiB FIFO; the transmitter link's thread pulls 512-frame blocks out whenever it may send a
// frame, so the link's pace paces the render. It also turns the link's state changes into the
// controller's three callbacks and opens the transmitter's session when one attaches.
// Without a link (none registered at start-up) it is a transmitter that never opens.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/OvEngineClock.h"
#include "engine/output/OvLHDCLink.h"
#include "engine/output/OvQueue.h"

class OvLHDC;

class OvLHDCDelegate {
 public:
  virtual ~OvLHDCDelegate() = default;
  virtual void lhdcDidConnected(OvLHDC&) {}
  virtual void lhdcDiPrepared(OvLHDC&) {}
  virtual void lhdcDidDisconnected(OvLHDC&) {}
};

class OvLHDC : public LHDCLibDelegate {
 public:
  static constexpr uint32_t kSamplingRateHz = 96000;
  static constexpr uint32_t kBitsPerSample = 24;
  static constexpr float kClip = 0.9999f;
  static constexpr int kDefaultBitRateKbps = 660;
  static constexpr int64_t kFifoBytes = 65536;
  static constexpr int64_t kMinBufferSize = 4096;
  static constexpr int kStartAttempts = 10;
  static constexpr std::chrono::milliseconds kStartRetryDelay{200};
  // The link never waits for a block: it asks again shortly, and meanwhile serves its reports.
  // Waiting without end hung the link whenever the render paused, deaf to a disconnect.
  static constexpr double kRequestTimeoutSeconds = 0;
  // How long a rendered block waits for room, on the link's clock, before it is dropped (the link
  // stalled): without a limit a stalled link froze the render thread for good.
  static constexpr double kWriteTimeoutSeconds = 1.0;
  static constexpr int kNotConnected = -999;

  explicit OvLHDC(std::shared_ptr<OvEngineClock> clock = OvEngineClock::steady());
  ~OvLHDC() override;
  OvLHDC(const OvLHDC&) = delete;
  OvLHDC& operator=(const OvLHDC&) = delete;

  // The installed adaptor, else the process's own (which has a link once one is registered).
  static OvLHDC& sharedManager();
  // Installs an adaptor (null: back to the process's own); the caller keeps it alive meanwhile.
  static void setSharedManager(OvLHDC* manager);

  // The transmitter link; this adaptor becomes its delegate. Null detaches.
  void setLink(OvLHDCLink* link);
  OvLHDCLink* link() const { return link_.load(); }

  // The accessory protocol to open automatically whenever a transmitter attaches.
  virtual void setAutoConnect(const std::string& accessoryProtocol);
  std::string autoConnectProtocol() const;
  bool autoConnect() const { return !autoConnectProtocol().empty(); }

  void setDelegate(OvLHDCDelegate* delegate) { delegate_.store(delegate); }
  OvLHDCDelegate* delegate() const { return delegate_.load(); }

  // The session: -999 when no transmitter is attached, else the link's 0 or -1.
  int open(const std::string& accessoryProtocol);
  void close();
  bool connected();
  virtual bool opened();
  bool playing();

  int dataRate() const { return bitRate_.load(); }
  void setDataRate(int kbps);

  // Starts the link's stream at 96000 Hz, 24 bits, whatever rate is asked (recorded as given).
  virtual bool startWithSamplingrate(uint32_t rateHz, uint32_t channels);
  virtual void stop();
  // Packs and queues one block; waits for room (not for ever). Blocks before a start are dropped.
  // One buffer is played on both channels.
  virtual void writeNonInterleavedFloatBuffer(const float* const* channels, uint32_t frames, uint32_t channelCount);
  // The same for interleaved input of `length` samples.
  uint32_t writeFloatBuffer(const float* samples, uint32_t length, uint32_t channelCount);
  // Bytes packed and queued by the last write (0 when dropped).
  uint32_t lastWrittenBytes() const { return lastWritten_; }

  uint32_t samplingRate() const { return samplingRate_; }
  uint32_t channels() const { return channels_; }
  uint32_t subSlotSize() const { return subSlotSize_; }
  int64_t minBufferSize() const { return kMinBufferSize; }
  OvAudioByteData& audioBuffer() { return audioBuffer_; }

  // The link's request: exactly 3072 bytes (512 stereo frames) from the FIFO; 0 when none came.
  // A request of any other size gets 0 rather than stopping the process: the music stops, not
  // the program.
  int64_t requestData(uint8_t* destination, int64_t length);

  // A float sample as the transmitter's 24-bit word (clipped at ±0.9999; NaN is silence).
  static int32_t toInt24(float sample);

  // LHDCLibDelegate (main queue).
  void stateChanged(int state) override;

 private:
  uint32_t pack(uint32_t frames, uint32_t channelCount, const std::function<float(uint32_t, uint32_t)>& sample);
  bool waitBeforeRetry();

  std::shared_ptr<OvEngineClock> clock_;
  std::atomic<OvLHDCLink*> link_{nullptr};
  // The FIFO's waits: on the link's clock while a link has one, else on clock_.
  std::shared_ptr<OvEngineClock> fifoClock_;
  std::atomic<OvLHDCDelegate*> delegate_{nullptr};
  mutable std::mutex protocolMutex_;
  std::string requestProtocolString_;
  std::atomic<int> bitRate_{kDefaultBitRateKbps};
  std::atomic<uint32_t> samplingRate_{0};
  std::atomic<uint32_t> channels_{0};
  std::atomic<uint32_t> subSlotSize_{0};
  std::vector<uint8_t> tmpBuffer_;
  uint32_t lastWritten_ = 0;
  OvAudioByteData audioBuffer_;
  // Ends a start's retry pause early.
  std::mutex retryMutex_;
  std::condition_variable retryWake_;
  bool stopping_ = false;
};
