// The transmitter link: the one object that talks to the LHDC wireless transmitter. It tracks the
// transmitter among the accessories, opens its session on a private thread with its own event
// loop, runs the frame protocol over the session's streams, pulls PCM through a request callback
// and encodes it into the frames it sends, keeps the transmitter's queue filled but not over-full
// (at most rate/512 frames in flight, from the transmitter's flow reports), adapts the bit rate
// to the link's health when asked to, and reports its state, the device's information, volume,
// keys and firmware-upgrade progress to its delegate on the main queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "earphones/lhdc/LhdcEncoder.h"
#include "earphones/lhdc/LhdcFirmware.h"
#include "earphones/lhdc/LhdcFrameProtocol.h"
#include "earphones/lhdc/LhdcLinkClock.h"
#include "earphones/lhdc/LhdcRateControl.h"
#include "engine/output/OvLHDCLink.h"
#include "platform/NotificationCenter.h"
#include "platform/accessory/AccessoryManager.h"
#include "platform/accessory/AccessorySession.h"

class LHDCLib final : public OvLHDCLink, private platform::AccessorySessionDelegate {
 public:
  static constexpr const char* kProtocolString = "com.savitech-ic.bt00";
  static constexpr int kFrameSamples = 512;
  static constexpr int kPcmAreaBytes = 4096;
  static constexpr size_t kMaxEncodedBacklog = 2047;
  static constexpr size_t kMaxAudioFrameBytes = 2048;
  static constexpr size_t kMaxWriteBytes = 2064;
  static constexpr size_t kReadChunkBytes = 128;
  static constexpr int kUnderrunError = 99;
  static constexpr auto kPumpInterval = std::chrono::milliseconds(10);
  // A caller waiting for the link's thread gives up after this (the thread never blocks long); a
  // call given up while still queued never runs.
  static constexpr auto kCallLimit = std::chrono::seconds(2);
  // A transmitter that ends its sessions by itself is opened again only after a wait that doubles
  // with each such end in a row, up to the last; a stream that starts, or another transmitter
  // attaching, starts the count again.
  static constexpr auto kReopenDelayFirst = std::chrono::milliseconds(250);
  static constexpr auto kReopenDelayLast = std::chrono::seconds(8);

  struct Options {
    platform::AccessoryManager* accessories = nullptr;  // the shared manager when null
    platform::NotificationCenter* center = nullptr;     // the default centre when null
    std::string protocol = kProtocolString;
    LhdcLinkClock* clock = nullptr;  // the steady clock when null
    std::string qualityFile;         // read at creation when it exists
  };

  explicit LHDCLib(Options options);
  ~LHDCLib() override;
  LHDCLib(const LHDCLib&) = delete;
  LHDCLib& operator=(const LHDCLib&) = delete;

  static LHDCLib& sharedInstance();

  // OvLHDCLink
  int state() override { return state_.load(); }
  void setDelegate(LHDCLibDelegate* delegate) override { delegate_.store(delegate); }
  int openSession(const std::string& protocol) override;
  int closeSession() override;
  int startStream(int sampleRate, int bitsPerSample, int channels, int bitRateInKbps,
                  RequestDataCallback callback) override;
  int stopStream() override;
  int setBitRate(int kbps) override;
  std::shared_ptr<OvEngineClock> clock() override { return engineClock_; }

  int getVolume();
  int setVolume(int volume);
  int readFile(const std::string& name, std::function<void(std::span<const uint8_t>)> callback);
  int startTest();
  int stopTest();
  static int getValidBitRate(int kbps) { return lhdc::getValidBitRate(kbps); }

  // The firmware upgrade (session open, no stream); progress arrives as upgradeFirmwareProgress:
  // 0..99, then 100 or 255. A malformed image is refused before anything is sent.
  int upgradeFirmware(std::span<const uint8_t> image);
  bool verifyFirmware(std::span<const uint8_t> image);
  // 1 when the image has a configuration section, with its build stamp "YY-MM-DD hh:mm:ss" in `info`.
  int getFirmwareInfo(std::span<const uint8_t> image, std::string* info);

  int LoadQualityTable(const std::string& path);
  static std::string getQualityFile();

  // What the link does now, for tools and tests.
  int bitRateInKbps() const { return bitRateInKbps_.load(); }
  bool autoBitRateEnabled() const { return autoBitRateEnabled_.load(); }
  std::optional<platform::Accessory> accessory() const;
  struct Counters {
    uint16_t frameNo = 0;
    uint16_t allowedTxFrames = 0;
    uint16_t maxQueuedFrames = 0;
    int protocolOption = 0;
    size_t encDataBytes = 0;
    uint64_t framesEncoded = 0;
    uint64_t requestMisses = 0;  // rounds in which the PCM source had nothing
    uint64_t encodedBytes = 0;
    uint64_t flowReports = 0;
    size_t txBytes = 0;  // queued for the terminal, not yet written
  };
  // Read on the link's thread (waiting).
  Counters counters();

 private:
  // Thread and tasks.
  void startThread();
  void stopThread();
  void threadRoutine();
  void post(std::function<void()> task);
  int perform(std::function<int()> task);
  // No link thread to run `operation` on: said, and the operation fails.
  bool threadMissing(const char* operation);
  // Stops the stream or the test; `operation` and `threadName` name it in the diagnostics.
  int stopStreamAs(const char* operation, const char* threadName);
  bool onLinkThread() const;
  // At once on the link's thread, else queued there (it runs before the thread stops).
  void closeStreamsOnLinkThread();

  // State.
  // `requiredState`: the least state the change may start from (a report needs its session).
  void changeState(int state, int requiredState = -1);
  void notifyDelegate(std::function<void(LHDCLibDelegate&)> call);
  void accessoryConnected(const platform::Accessory& accessory);
  void accessoryDisconnected(const platform::Accessory& accessory);

  // Link thread only.
  void openStreams(const std::string& protocol);
  void openPendingSession();
  // Also ends an upgrade in progress (a failure) and drops a session waiting to open.
  void closeStreams();
  // The transmitter ended the session: the next open waits.
  void sessionEndedByTransmitter();
  void accessorySessionStreamEvent(platform::AccessorySession& session, platform::AccessoryStream stream,
                                   platform::AccessoryStreamEvent event) override;
  void streamFailed();
  void pollTx();
  void sendOutData();
  size_t requestData();
  size_t testData();
  void resetStream();
  void report(uint8_t command, std::span<const uint8_t> payload);
  void flowReport(std::span<const uint8_t> payload);
  void applyBitRate(int kbps);
  void firmwareTick();

  Options options_;
  LhdcLinkClock& clock_;
  std::shared_ptr<OvEngineClock> engineClock_;  // clock_, as the adaptor waits on it
  platform::AccessoryManager& accessories_;
  platform::NotificationCenter& center_;
  std::vector<platform::ObserverToken> observers_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

  std::atomic<int> state_{-1};
  std::mutex stateMutex_;
  std::atomic<LHDCLibDelegate*> delegate_{nullptr};
  mutable std::mutex accessoryMutex_;
  std::optional<platform::Accessory> accessory_;

  // The private thread and its loop.
  std::mutex threadMutex_;  // start and stop of the thread
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};
  std::mutex loopMutex_;
  std::condition_variable loopWake_;
  std::deque<std::function<void()>> tasks_;
  bool exitThread_ = false;
  bool threadStarted_ = false;  // thread_ itself is only touched under threadMutex_
  bool pollAgain_ = false;
  bool upgrading_ = false;
  LhdcLinkClock::TimePoint nextPump_{};
  int sessionsEnded_ = 0;                  // by the transmitter, in a row
  LhdcLinkClock::TimePoint openNotBefore_{};

  // Link thread only (or before the thread starts).
  std::unique_ptr<platform::AccessorySession> session_;
  std::unique_ptr<platform::AccessorySession> pendingSession_;  // opens once the wait is over
  std::string pendingProtocol_;
  bool hostClosing_ = false;  // the session's end was asked for
  std::unique_ptr<FFT_block_s, int (*)(FFT_block_s*)> fb_{nullptr, lhdc_enc_free};
  lhdc::ProtocolState protocol_;
  std::vector<uint8_t> encData_;
  int protocolOption_ = 0;
  int sampleRate_ = 0;
  int bitsPerSample_ = 0;
  int channels_ = 0;
  int testMode_ = 0;
  int bytesPerSample_ = 0;
  int bytesPerFrame_ = 0;
  RequestDataCallback requestDataCallback_;
  std::function<void(std::span<const uint8_t>)> fileDataCallback_;
  uint16_t maxQueuedFrames_ = 0;
  uint16_t frameNo_ = 0;
  uint16_t allowedTxFrames_ = 0;
  uint16_t maxAllowedTxFrames_ = 0;
  lhdc::AutoBitRate autoRate_;
  lhdc::FirmwareUpgrade firmware_;
  uint64_t framesEncoded_ = 0;
  uint64_t requestMisses_ = 0;
  uint64_t encodedBytes_ = 0;
  uint64_t flowReports_ = 0;
  std::vector<uint8_t> pcm_ = std::vector<uint8_t>(kPcmAreaBytes);
  std::vector<uint8_t> encoded_ = std::vector<uint8_t>(kPcmAreaBytes);

  std::atomic<int> final_{0};
  std::atomic<bool> autoBitRateEnabled_{false};
  std::atomic<int> bitRateInKbps_{660};
};
