// The transmitter's firmware upgrade: the image parser (sections of a 16-byte little-endian header
// with the magic 0xFFEBFFDA, an index 0 to 6, a parameter and a length, then the data, filling the
// image exactly), the builders that turn an image into a queue of downloader jobs (MCU flash erase
// and writes through the forwarded in-application programmer, the Bluetooth chip's over-the-air
// image with its CRC-32), the pump that sends one job at a time and waits for its answer or its
// time-out, the response parser and the progress. A job whose answer fails its check fails the
// upgrade, as does one whose required answer never comes. Times are milliseconds on the caller's
// clock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace lhdc {

inline constexpr uint32_t kImageMagic = 0xFFEBFFDA;
inline constexpr size_t kSectionHeaderBytes = 16;
inline constexpr int kMaxSectionIndex = 6;
inline constexpr size_t kChunkBytes = 128;
inline constexpr uint32_t kFlashPageBytes = 2048;
inline constexpr size_t kMaxResponseBytes = 128;

enum DownloaderCommand : uint16_t {
  kDldrPrepare = 1,
  kDldrStart = 2,
  kDldrVerify = 3,
  kDldrFinalize = 4,
  kDldrData = 218,
  kDldrForward = 220,
  kDldrPause = 223,
};

enum McuCommand : uint8_t {
  kMcuFlashErase = 240,
  kMcuFlashWrite = 241,
  kMcuReboot = 202,
};

struct ImageSection {
  uint32_t index = 0;
  uint32_t parameter = 0;
  std::span<const uint8_t> data;
};

// The sections by index (a later one replaces an earlier one), or nothing for a malformed image.
struct FirmwareImage {
  std::array<std::optional<ImageSection>, kMaxSectionIndex + 1> sections;
};
std::optional<FirmwareImage> img_parser_init(std::span<const uint8_t> image);

// CRC-32 of IEEE 802.3 (reflected, initial value and final XOR 0xFFFFFFFF), continued from `crc`.
uint32_t lhdcCrc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

struct DownloaderResponse {
  uint16_t command = 0;
  std::vector<uint8_t> payload;
};

enum class Check { None, SendCmd, ForwardResp };

struct FirmwareJob {
  std::vector<uint8_t> packet;  // a downloader packet (may be empty: a pause)
  Check check = Check::None;
  int timeoutMs = 0;
};

// A downloader packet: command, payload length (both little-endian), payload, one spare byte.
std::vector<uint8_t> downloaderPacket(uint16_t command, std::span<const uint8_t> payload);

class FirmwareUpgrade {
 public:
  enum class Pump { InProgress = 0, Done = 1, Failed = -1 };

  // Fills the job queue from the image; false (queue empty) for a malformed image.
  bool setup(std::span<const uint8_t> image);
  // Sends (through `send`) the next job when none is in flight; fails a job whose answer is due.
  Pump pump(int64_t nowMs, const std::function<void(std::span<const uint8_t>)>& send);
  // Payload bytes of a device frame of command 200.
  void parseResponse(std::span<const uint8_t> bytes);
  // Progress after a pump: 0..99 while running; 100 done; 255 failed. Nothing when unchanged.
  std::optional<int> progress(Pump result);
  void clear();

  size_t jobCount() const { return jobs_.size(); }
  size_t totalJobs() const { return totalJobs_; }
  const std::deque<FirmwareJob>& jobs() const { return jobs_; }
  // The job in flight, if any: whether its answer is awaited, and when it times out.
  bool inFlight() const { return inFlight_.has_value(); }
  bool inFlightAwaitsAnswer() const { return inFlight_ && inFlight_->check != Check::None; }
  int64_t inFlightDeadlineMs() const { return inFlight_ ? sentMs_ + inFlight_->timeoutMs : 0; }

 private:
  void put(uint16_t command, std::span<const uint8_t> payload, Check check, int timeoutMs);
  void putForward(uint8_t subCommand, std::span<const uint8_t> payload, Check check, int timeoutMs);
  void upgradeMcu(std::span<const uint8_t> data, uint32_t address);
  void downloadBluetooth(std::span<const uint8_t> data);
  bool checkResponse(const DownloaderResponse& response) const;

  std::deque<FirmwareJob> jobs_;
  size_t totalJobs_ = 0;
  std::optional<FirmwareJob> inFlight_;
  int64_t sentMs_ = 0;
  bool bluetoothQueued_ = false;
  bool failed_ = false;  // an answer failed its check
  int lastPercentage_ = -1;
  // Response parser.
  int rxState_ = 0;
  uint16_t rxCommand_ = 0;
  uint16_t rxLength_ = 0;
  std::vector<uint8_t> rxPayload_;
  bool rxOverlong_ = false;
};

}  // namespace lhdc
