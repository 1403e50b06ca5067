/*
 * Turns a firmware image into a queue of timed jobs and walks that queue against the transmitter's
 * answers. setup parses the image and queues ready-made packets; pump then sends one at a time,
 * and parseResponse judges the reply to the job in flight. The two meet only in inFlight_ and
 * failed_: pump fills the slot, a reply or a time-out empties it, and a refused reply makes the
 * next pump report failure. progress must be given the result of the latest pump, because it
 * derives its number from how many jobs have left the queue.
 */
#include "earphones/lhdc/LhdcFirmware.h"
#include "earphones/lhdc/LhdcLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lhdc {

// Output appears only while the environment variable is set. The line end is judged from the
// format, not from the expanded text, so callers may write the format with or without a newline.
void logLine(const char* format, ...) {
  if (!std::getenv("ORVALO_EARPHONE_LOG")) return;
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  const size_t length = std::strlen(format);
  if (length == 0 || format[length - 1] != '\n') std::fputc('\n', stderr);
}

namespace {

// Each byte is widened to uint32_t before its shift; a plain uint8_t would promote to int, and a
// top byte of 0x80 or more shifted by 24 would reach the sign bit.
uint32_t readLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// For a job that expects an answer these are the longest waits for it; for a job with Check::None
// the same number is simply how long the queue rests before the next job.
constexpr int kPrepareTimeoutMs = 1000;
constexpr int kDataTimeoutMs = 20000;
constexpr int kVerifyTimeoutMs = 5000;
constexpr int kPauseMs = 2000;
constexpr int kForwardTimeoutMs = 5000;
constexpr int kRebootGapMs = 200;
constexpr uint8_t kForwardHead = 2;
constexpr uint8_t kForwardAccepted = 204;

}  // namespace

// The returned sections are views into the caller's image, not copies, so the image must outlive
// the result.
std::optional<FirmwareImage> img_parser_init(std::span<const uint8_t> image) {
  // Without this test an empty image would skip the loop and count as a valid image with no
  // sections.
  if (image.size() < kSectionHeaderBytes) {
    logLine("img_parser_init: len(%d) too short!\n", int(image.size()));
    return std::nullopt;
  }
  FirmwareImage parsed;
  size_t offset = 0;
  while (offset < image.size()) {
    // Leftover bytes too few for a header reject the whole image. The check also keeps the
    // subtraction in the length test below from wrapping around.
    if (image.size() - offset < kSectionHeaderBytes) return std::nullopt;
    const uint8_t* h = image.data() + offset;
    if (readLe32(h) != kImageMagic) {
      logLine("img_parser_init: tag error!");
      return std::nullopt;
    }
    const uint32_t index = readLe32(h + 4);
    const uint32_t length = readLe32(h + 12);
    // The index comes from the image and selects an array slot below, so it has to be bounded
    // first.
    if (index > uint32_t(kMaxSectionIndex)) return std::nullopt;
    if (length > image.size() - offset - kSectionHeaderBytes) return std::nullopt;
    parsed.sections[index] = ImageSection{index, readLe32(h + 8), image.subspan(offset + kSectionHeaderBytes, length)};
    // Each pass advances by at least the 16 header bytes, so the loop ends even when sections have
    // length 0.
    offset += kSectionHeaderBytes + length;
  }
  return parsed;
}

// The inversion on entry undoes the one on exit, so a checksum can be built piece by piece:
// passing the result for one chunk as `crc` with the next chunk gives the value for both joined.
uint32_t lhdcCrc32(std::span<const uint8_t> bytes, uint32_t crc) {
  crc = ~crc;
  for (uint8_t b : bytes) {
    crc ^= b;
    // Subtracting the low bit from 0 gives an all-ones mask when the bit is 1 and 0 otherwise, so
    // the polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The length field leaves out the spare byte: command 220 with a payload of 3 bytes starts DC 00
// 03 00 and is 8 bytes long in total.
std::vector<uint8_t> downloaderPacket(uint16_t command, std::span<const uint8_t> payload) {
  std::vector<uint8_t> p;
  p.reserve(payload.size() + 5);
  p.push_back(uint8_t(command));
  p.push_back(uint8_t(command >> 8));
  p.push_back(uint8_t(payload.size()));
  p.push_back(uint8_t(payload.size() >> 8));
  p.insert(p.end(), payload.begin(), payload.end());
  p.push_back(0);  // the spare byte after every outgoing payload
  return p;
}

void FirmwareUpgrade::put(uint16_t command, std::span<const uint8_t> payload, Check check, int timeoutMs) {
  jobs_.push_back(FirmwareJob{downloaderPacket(command, payload), check, timeoutMs});
}

// Nests a second header inside the downloader payload, which puts the subcommand at byte 5 of the
// finished packet; checkResponse reads it back from there. The inner length is one byte, so a
// payload must stay within 255; the largest flash write uses 8 + 128 = 136.
void FirmwareUpgrade::putForward(uint8_t subCommand, std::span<const uint8_t> payload, Check check, int timeoutMs) {
  std::vector<uint8_t> forwarded{kForwardHead, subCommand, uint8_t(payload.size())};
  forwarded.insert(forwarded.end(), payload.begin(), payload.end());
  put(kDldrForward, forwarded, check, timeoutMs);
}

// The erase is queued ahead of the writes because flash must be erased before it is programmed.
// For 300 bytes the writes carry 128, 128 and 44 bytes at offsets 0, 128 and 256 from `address`.
void FirmwareUpgrade::upgradeMcu(std::span<const uint8_t> data, uint32_t address) {
  logLine("[download mcu]: param(0x%08x) len(%d)\n", address, int(data.size()));
  std::vector<uint8_t> erase;
  appendLe32(erase, address);
  // Rounds up to whole pages: 5000 bytes give (5000 + 2047) / 2048 = 3.
  appendLe32(erase, uint32_t((data.size() + kFlashPageBytes - 1) / kFlashPageBytes));
  putForward(kMcuFlashErase, erase, Check::ForwardResp, kForwardTimeoutMs);
  for (size_t at = 0; at < data.size(); at += kChunkBytes) {
    const auto chunk = data.subspan(at, std::min(kChunkBytes, data.size() - at));
    std::vector<uint8_t> write;
    appendLe32(write, address + uint32_t(at));
    appendLe32(write, uint32_t(chunk.size()));
    write.insert(write.end(), chunk.begin(), chunk.end());
    putForward(kMcuFlashWrite, write, Check::ForwardResp, kForwardTimeoutMs);
  }
}

// Only queues the transfer; the log lines here are written while the queue is built, before a byte
// is sent. The checksum covers the data alone, without the packet headers and spare bytes.
void FirmwareUpgrade::downloadBluetooth(std::span<const uint8_t> data) {
  logLine("[download bt_ota]");
  put(kDldrPrepare, {}, Check::SendCmd, kPrepareTimeoutMs);
  logLine("prepare download ok.");
  std::vector<uint8_t> length;
  appendLe32(length, uint32_t(data.size()));
  put(kDldrStart, length, Check::SendCmd, kPrepareTimeoutMs);
  logLine("start to transfer data...");
  uint32_t crc = 0;
  for (size_t at = 0; at < data.size(); at += kChunkBytes) {
    const auto chunk = data.subspan(at, std::min(kChunkBytes, data.size() - at));
    crc = lhdcCrc32(chunk, crc);
    put(kDldrData, chunk, Check::SendCmd, kDataTimeoutMs);
  }
  logLine("transfer data ok. crc=0x%08x\n", crc);
  std::vector<uint8_t> verify;
  appendLe32(verify, crc);
  put(kDldrVerify, verify, Check::SendCmd, kVerifyTimeoutMs);
  logLine("finalizing...");
  // With no check and no time the job is finished as soon as it is sent, so a missing answer
  // cannot fail the upgrade.
  put(kDldrFinalize, {}, Check::None, 0);
  bluetoothQueued_ = true;
}

// The packets hold copies of the image data, so the image may be released once this returns. An
// image with only a 300-byte section 2 yields 9 jobs: pause, reboot, gap, erase, three writes,
// pause, restart.
bool FirmwareUpgrade::setup(std::span<const uint8_t> image) {
  bluetoothQueued_ = false;
  clear();
  const auto parsed = img_parser_init(image);
  if (!parsed) return false;
  put(kDldrPause, {}, Check::None, kPauseMs);
  const uint8_t reboot[] = {1};
  putForward(kMcuReboot, reboot, Check::ForwardResp, kForwardTimeoutMs);
  jobs_.push_back(FirmwareJob{{}, Check::None, kRebootGapMs});
  // The Bluetooth image goes last, after the MCU sections. Index 1 is accepted by the parser but
  // gets no jobs.
  for (int index : {2, 3, 4, 5, 6, 0}) {
    const auto& section = parsed->sections[size_t(index)];
    if (!section) continue;
    if (index == 0)
      downloadBluetooth(section->data);
    else
      upgradeMcu(section->data, section->parameter);
  }
  // The closing restart is queued only when no Bluetooth image was, so with one the finalize
  // command ends the queue.
  if (!bluetoothQueued_) {
    put(kDldrPause, {}, Check::None, kPauseMs);
    const uint8_t restart[] = {2};
    putForward(kMcuReboot, restart, Check::None, 0);
  }
  totalJobs_ = jobs_.size();
  return true;
}

void FirmwareUpgrade::clear() {
  jobs_.clear();
  totalJobs_ = 0;
  inFlight_.reset();
  failed_ = false;
  lastPercentage_ = -1;
  rxState_ = 0;
  rxPayload_.clear();
  rxOverlong_ = false;
}

// Sends at most one job per call and never blocks, so it must be called repeatedly with a clock
// that does not run backwards. When a plain wait has run out, the next job goes out in the same
// call.
FirmwareUpgrade::Pump FirmwareUpgrade::pump(int64_t nowMs, const std::function<void(std::span<const uint8_t>)>& send) {
  if (failed_) return Pump::Failed;
  if (inFlight_) {
    if (nowMs < sentMs_ + inFlight_->timeoutMs) return Pump::InProgress;
    // Read before the reset, which destroys the job.
    const bool required = inFlight_->check != Check::None;
    inFlight_.reset();
    if (required) return Pump::Failed;
  }
  if (jobs_.empty()) return Pump::Done;
  inFlight_ = std::move(jobs_.front());
  jobs_.pop_front();
  if (!inFlight_->packet.empty()) send(inFlight_->packet);
  sentMs_ = nowMs;
  // A job that waits for nothing and takes no time is done at once.
  if (inFlight_->check == Check::None && inFlight_->timeoutMs == 0) inFlight_.reset();
  return Pump::InProgress;
}

// Needs a job in flight, which the caller has tested. A direct command must be echoed with the
// single status byte 0. A forwarded one needs four bytes with either 204 in front or the
// subcommand third, so for an erase both {204, x, y, z} and {x, y, 240, z} pass.
bool FirmwareUpgrade::checkResponse(const DownloaderResponse& r) const {
  const FirmwareJob& job = *inFlight_;
  const auto& p = job.packet;
  const uint16_t command = p.size() >= 2 ? uint16_t(p[0] | p[1] << 8) : 0;
  if (job.check == Check::SendCmd) {
    if (r.payload.size() == 1 && r.command == command && r.payload[0] == 0) return true;
    logLine("dldr_send_cmd: response error! cmd(%u) len(%u) status(%u)\n", unsigned(command),
        p.size() >= 4 ? unsigned(p[2] | p[3] << 8) : 0u, p.size() > 4 ? unsigned(p[4]) : 0u);
    return false;
  }
  if (job.check == Check::ForwardResp) {
    const uint8_t sub = p.size() > 5 ? p[5] : 0;
    if (r.command == kDldrForward && r.payload.size() == 4 && (r.payload[0] == kForwardAccepted || r.payload[2] == sub))
      return true;
    if (r.command != kDldrForward)
      logLine("recv_forward_resp: response error! cmd(%u)\n", unsigned(r.command));
    else
      logLine("recv_forward_resp: response error! len(%u), [0]:%u, [2]:%u\n", unsigned(r.payload.size()),
          r.payload.empty() ? 0u : unsigned(r.payload[0]), r.payload.size() > 2 ? unsigned(r.payload[2]) : 0u);
    return false;
  }
  return true;
}

// Keeps its place between calls, so a response may arrive split anywhere. States 0 to 3 take the
// header; from 4 on the state counts payload bytes, so a length of 2 completes when it reaches 6.
void FirmwareUpgrade::parseResponse(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    switch (rxState_) {
      case 0: rxCommand_ = b; rxState_ = 1; continue;
      case 1: rxCommand_ |= uint16_t(b) << 8; rxState_ = 2; continue;
      case 2: rxLength_ = b; rxState_ = 3; continue;
      case 3:
        rxLength_ |= uint16_t(b) << 8;
        rxPayload_.clear();
        rxOverlong_ = rxLength_ > kMaxResponseBytes;
        rxState_ = 4;
        if (rxLength_ != 0) continue;
        break;
      default:
        // The bytes of an overlong response are still counted, so the next response starts at the
        // right place, but they are not stored.
        if (!rxOverlong_) rxPayload_.push_back(b);
        if (++rxState_ - 4 < rxLength_) continue;
        break;
    }
    // A complete response settles the job in flight, whatever it says. A refusal fails the upgrade:
    // going on to the next job would end in "upgrade firmware success" and 100 over an image the
    // transmitter refused to write or verify, a failure told as success and a transmitter left
    // with a broken image.
    rxState_ = 0;
    if (!inFlight_) continue;
    const bool accepted = !rxOverlong_ && checkResponse(DownloaderResponse{rxCommand_, rxPayload_});
    // A job without a check is ended early by any complete response, whatever its content.
    if (inFlight_->check != Check::None && !accepted) failed_ = true;
    inFlight_.reset();
  }
}

std::optional<int> FirmwareUpgrade::progress(Pump result) {
  if (result == Pump::Failed) return 255;
  if (result == Pump::Done) return 100;
  // Jobs sent count as done, the one in flight too.
  const size_t done = totalJobs_ - jobs_.size();
  // With 9 jobs the first one sent gives 100 / 9 = 11.
  const int percentage = totalJobs_ ? int(done * 100 / totalJobs_) : 0;
  if (percentage == lastPercentage_) return std::nullopt;
  lastPercentage_ = percentage;
  // Sending the last job already computes 100, but its answer may be outstanding; 100 is reported
  // only once pump returns Done.
  if (percentage == 100) return std::nullopt;
  return percentage;
}

}  // namespace lhdc
