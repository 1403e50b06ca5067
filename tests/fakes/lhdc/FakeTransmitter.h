// A fake LHDC wireless transmitter on a pseudo-terminal, with its own frame code written from the
// protocol: frames of [command, session number, big-endian length, payload], text TLVs, numbered
// audio frames. It answers the host's commands (device information, stream state, volume, file
// reads, session close), checks every frame's session number, reassembles the encoded audio and
// decodes it with the test decoder, takes frames at 96000/512 a second (or as they come) and sends
// flow reports on a schedule or when told, and emulates the firmware downloader: an emulated MCU
// flash (erase by 2048-byte pages, then writes), the Bluetooth image with its CRC, and faults
// (a refused command, a bad verify status, a withheld answer).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeTransmitter {
 public:
  struct Options {
    int protocolOption = 1;         // announced in the device information
    double framesPerSecond = 0;     // how fast audio frames are taken; 0: as they come
    int reportIntervalMs = 20;      // flow reports on a schedule (0: none but those below)
    // Taking frames as they come, a report also follows every numbered frame received.
    bool reportFlow = true;         // false: only the reports the test sends
    int volume = 8;
    int endSessionsAtOnce = 0;      // this many sessions are closed by the fake as soon as they open
    std::map<std::string, std::string> files;  // what a file read answers
  };

  enum class DownloaderFault { None, Refuse, Withhold };

  explicit FakeTransmitter(Options options);
  FakeTransmitter() : FakeTransmitter(Options{}) {}
  ~FakeTransmitter();
  FakeTransmitter(const FakeTransmitter&) = delete;
  FakeTransmitter& operator=(const FakeTransmitter&) = delete;

  // A path of this fake's own (its terminal, reached through a folder link of its own) that is
  // gone once it hangs up: terminal numbers are reused at once, by this process or another, so a
  // host that opens a stale path must find nothing rather than someone else's fake.
  const std::string& path() const { return path_; }
  // The transmitter goes: the host's end reads the hang-up.
  void hangUp();

  // Reports sent on command.
  void sendFlowReport(int32_t emptyBuffer, int32_t timestampMs, int32_t lastFrame);
  void sendError(int code);
  void sendKey(int key);
  void sendRaw(const std::vector<uint8_t>& bytes);
  // Stream-start answers wait until released (none held by default).
  void holdStreamStart(bool hold);
  // The fake reads nothing from the host while held, so the terminal fills and the host's writes
  // back up (nothing is lost: it is all read once released).
  void holdReading(bool hold);

  // Downloader faults: by downloader command (220 for every forwarded MCU command, or 2200 + sub-
  // command for one of them), the next `times` answers (negative: all).
  void fault(int command, DownloaderFault fault, int times = -1);
  void setVerifyStatus(uint8_t status);

  struct Counts {
    uint64_t frames = 0;          // host frames parsed
    uint64_t sequenceErrors = 0;  // frames whose session number was not the session's
    uint64_t audioFrames = 0;
    uint64_t audioBytes = 0;
    uint64_t largestAudioPayload = 0;
    uint64_t underruns = 0;      // file frames with operation 2
    uint64_t streamStarts = 0;
    uint64_t streamStops = 0;
    uint64_t audioFramesAfterStop = 0;  // received between a stop and the next start
    uint64_t opens = 0;
    uint64_t closes = 0;
    int lastFrameNumber = -1;  // of the stream started last
    int sampleRate = 0;
    int bitsPerSample = 0;
    int testMode = 0;
    int session = 0;
    uint64_t downloaderPackets = 0;
  };
  Counts counts() const;
  // Waits (at most `limit`) until `ready` holds on the counts.
  bool waitFor(const std::function<bool(const Counts&)>& ready,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  // The encoded stream as received (4-byte words as the host sent them), and its decoding: per
  // channel, the values each decoded block stands for (quantised value × step).
  std::vector<uint8_t> encodedStream() const;
  struct Decoded {
    std::vector<int64_t> channel[2];
    std::vector<int64_t> step[2];  // the step of each decoded sample
    size_t blocks = 0;
    std::string error;  // the first block that did not decode
  };
  Decoded decode(int bitsPerSample = 24) const;

  // The emulated downloader.
  std::vector<uint8_t> flash(uint32_t address, size_t length) const;
  std::vector<uint8_t> bluetoothImage() const;
  bool bluetoothVerified() const;
  std::vector<uint16_t> downloaderCommands() const;

 private:
  void run();
  void closeIfHungUp();
  void closeMaster();
  void handleBytes(const uint8_t* bytes, size_t n);
  void handleFrame(uint8_t command, uint8_t sequence, const std::vector<uint8_t>& payload);
  void handleDownloader(const std::vector<uint8_t>& packet);
  void writeFrame(uint8_t command, const std::vector<uint8_t>& payload);
  void writeAll(const std::vector<uint8_t>& bytes);
  void downloaderAnswer(uint16_t command, const std::vector<uint8_t>& payload, int faultKey);
  void consume(std::chrono::steady_clock::time_point now);
  void flowNow();

  Options options_;
  std::string path_;
  std::string folder_;  // holds link_
  std::string link_;    // the link to the terminals' folder
  std::atomic<int> master_{-1};
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::mutex writeMutex_;
  // A hang-up is done by the reading thread, which may be inside a read of the descriptor; the
  // caller waits for it.
  std::mutex hangUpMutex_;
  std::condition_variable hungUp_;
  bool hangUpRequested_ = false;
  bool readerGone_ = false;
  // Receive parser.
  std::vector<uint8_t> inbound_;
  Counts counts_;
  bool streaming_ = false;
  bool holdStart_ = false;
  bool stopped_ = false;  // a stop came and no start since
  std::atomic<bool> holdReading_{false};
  bool readingHeld_ = false;  // the reader's side of the hold, under mutex_
  int sessionsToEnd_ = 0;
  int heldStarts_ = 0;
  std::vector<uint8_t> encoded_;
  // Consumption.
  int receivedFrame_ = 0;  // the last numbered frame received
  double consumed_ = 0;    // frames taken
  std::chrono::steady_clock::time_point started_{};
  std::chrono::steady_clock::time_point lastTick_{};
  std::chrono::steady_clock::time_point lastReport_{};
  // Downloader.
  std::map<int, std::pair<DownloaderFault, int>> faults_;
  uint8_t verifyStatus_ = 0;
  std::map<uint32_t, uint8_t> flash_;  // erased bytes are 0xFF
  std::vector<uint8_t> bluetooth_;
  uint32_t bluetoothLength_ = 0;
  bool bluetoothVerified_ = false;
  std::vector<uint16_t> downloaderCommands_;
};
