// A fake of the maker's old-type earphone chip on a pseudo-terminal: the device end of the chip's
// command packets (16-byte little-endian header, at most 112 payload bytes), with its own packet
// code. It answers every request with the request's sequence number: versions and image type
// (the image-type and bootloader-version reads refused with status 1 unless they carry the chip's
// own words), the authorization challenge (a response is the challenge with each byte combined
// with the mixing constant), the jump to the bootloader (refused unless it carries the chip's
// guard word), the settings commands (values kept and read back), and the flash programming
// commands against an emulated flash of three areas in 4096-byte sectors that must be erased
// before they are written, verified with the CRC-32 of the image (reflected, not inverted) and
// committed. Scripts per packet id make it fail a command with a status, drop or hold replies,
// answer with a wrong sequence number or as another command, cut a reply short, or announce an
// oversized one. It also pushes multipart packets and writes raw bytes (the old-type 20-byte
// button packets, garbage).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The fixed words this chip takes in the image-type read (32), the bootloader-version read (33)
// and the jump to the bootloader (37).
struct FakeEarphoneWords {
  uint32_t firmwareImageTypeRequest = 0x00000001;
  uint32_t bootloaderVersionRequest = 0x00000002;
  uint32_t bootloaderGuard = 0xB007AB1E;
};

class FakeEarphoneChip {
 public:
  static constexpr uint32_t kSectorSize = 4096;
  static constexpr uint32_t kSectorsPerArea = 16;

  enum class Fault { None, Status, Drop, Hold, WrongSequence, Cut, Oversize, OtherPacketId };

  struct Request {
    uint8_t sequence = 0;
    uint8_t packetId = 0;
    uint8_t opcode = 0;
    uint32_t address = 0;
    std::vector<uint8_t> payload;
  };

  explicit FakeEarphoneChip(uint8_t mixingConstant = 0x5C, FakeEarphoneWords words = {});
  ~FakeEarphoneChip();
  FakeEarphoneChip(const FakeEarphoneChip&) = delete;
  FakeEarphoneChip& operator=(const FakeEarphoneChip&) = delete;

  // The pseudo-terminal the host opens, reached through a folder link of this fake's own that is
  // gone once it hangs up; empty when none could be made.
  const std::string& path() const { return path_; }

  // The next `times` replies to `packetId` (every one for a negative count) get the fault; a
  // status fault answers with `status` instead of success.
  void script(uint8_t packetId, Fault fault, int times = -1, uint8_t status = 1);
  // The next `times` replies to `packetId` carry the request's sequence number but `otherId`
  // (the command is still carried out).
  void answerAs(uint8_t packetId, uint8_t otherId, int times = -1);
  void clearScripts();
  // Writes the held replies in order.
  void releaseHeld();
  // Writes bytes as they are; a multipart push of `payload` in `pieces` packets.
  void sendRaw(const std::vector<uint8_t>& bytes);
  void push(uint8_t packetId, const std::vector<uint8_t>& payload, size_t pieces, uint8_t opcode = 0x82);
  // The device goes (the host's session ends).
  void hangUp();
  // While held the chip reads nothing the host writes, so the terminal fills up.
  void holdReading(bool hold);

  std::vector<Request> requests() const;
  size_t requestCount() const;
  size_t requestCount(uint8_t packetId) const;
  size_t heldCount() const;
  // Every byte written to the host so far.
  uint64_t writtenByteCount() const { return written_; }
  // Requests answered, dropped or held: their reply bytes, if any, are written.
  size_t handledCount() const { return handled_; }

  std::vector<uint8_t> area(int index) const;  // 0 application, 1 and 2 the resource areas
  bool committed() const;
  bool inBootloader() const;
  uint32_t committedSectorCount() const;
  // The CRC the fake checks against.
  static uint32_t crc32(const uint8_t* bytes, size_t length);

 private:
  struct Script {
    Fault fault = Fault::None;
    int remaining = 0;
    uint8_t status = 0;
    uint8_t otherId = 0;
  };

  void run();
  void handle(const std::vector<uint8_t>& packet);
  std::vector<uint8_t> answer(const Request& r, uint8_t& status);
  void writeAll(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> reply(const Request& r, uint8_t status, const std::vector<uint8_t>& payload) const;

  std::atomic<int> master_{-1};
  int wake_[2] = {-1, -1};
  std::string path_;
  std::string folder_;  // holds link_
  std::string link_;    // the link to the terminals' folder
  std::thread thread_;
  bool stopping_ = false;
  bool readingHeld_ = false;

  mutable std::mutex mutex_;
  std::mutex writeMutex_;
  std::vector<uint8_t> inbound_;
  std::vector<Request> requests_;
  std::map<uint8_t, Script> scripts_;
  std::vector<std::vector<uint8_t>> held_;

  uint8_t mixingConstant_;
  FakeEarphoneWords words_;
  std::array<uint8_t, 16> challenge_{};
  bool authorized_ = false;
  bool inBootloader_ = false;
  std::array<std::vector<uint8_t>, 3> flash_;
  std::array<std::vector<bool>, 3> erased_;
  bool verified_ = false;
  bool committed_ = false;
  uint32_t committedSectors_ = 0;
  std::map<uint8_t, std::vector<uint8_t>> settings_;
  uint8_t pushSequence_ = 0;
  std::atomic<uint64_t> written_{0};
  std::atomic<size_t> handled_{0};
};
