// The framed byte protocol of the LHDC transmitter: frames of [command, session sequence number,
// big-endian 16-bit payload length, payload] in both directions (a numbered audio frame carries a
// 2-byte frame number after the header, not counted in the length), text-valued TLV fields inside
// payloads, builders of the host's commands, a byte-at-a-time receive parser that survives frames
// split over any number of reads, and the dispatcher of the device's reports.
// The state is one object per link; the link owns it, drains `txData` and feeds received bytes in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lhdc {

enum Command : uint8_t {
  kCmdOpen = 0xC1,
  kCmdClose = 0xC2,
  kCmdStartStream = 0xC3,
  kCmdStopStream = 0xC4,
  kCmdAudio = 0xC5,
  kCmdGetVolume = 0xC6,
  kCmdSetVolume = 0xC7,
  kCmdDownloader = 0xC8,
  kCmdFile = 0xC9,
  kReportDeviceInfo = 0xCA,
  kReportVolume = 0xCB,
  kReportStreamState = 0xCC,
  kReportError = 0xCD,
  kReportKey = 0xCE,
  kReportNone = 0xCF,
  kReportFlow = 0xD0,
};

enum Tag : uint8_t {
  kTagError = 2,
  kTagSession = 3,
  kTagProtocol = 4,
  kTagSampleRate = 5,
  kTagBits = 6,
  kTagVolume = 7,
  kTagStreamState = 8,
  kTagDeviceName = 9,
  kTagFirmwareVersion = 10,
  kTagAddress = 11,
  kTagModelName = 12,
  kTagManufacturer = 13,
  kTagManufacturerFirmware = 14,
  kTagVendorId = 15,
  kTagProductId = 16,
  kTagKey = 17,
  kTagTestMode = 18,
  kTagFileOperation = 19,
  kTagFileName = 20,
  kTagFileData = 21,
  kTagProtocolOption = 22,
};

inline constexpr size_t kHeaderBytes = 4;
inline constexpr size_t kPayloadBufferBytes = 512;  // 511 bytes of payload and a terminating zero
inline constexpr size_t kMaxTextBytes = 63;
inline constexpr size_t kMaxIntegerChars = 7;
inline constexpr size_t kMaxFileDataBytes = 64;
inline constexpr size_t kMaxNumberedAudioBytes = 2048;

using NotifyCallback = std::function<void(uint8_t command, std::span<const uint8_t> payload)>;
using FileCallback = std::function<void(std::span<const uint8_t> bytes)>;
using DownloaderCallback = std::function<void(std::span<const uint8_t> bytes)>;

struct ProtocolState {
  uint8_t sequence = 0;
  // Receive parser.
  enum class Rx { Hunt, Sequence, LengthHigh, LengthLow, Payload } rx = Rx::Hunt;
  uint8_t rxCommand = 0;
  size_t rxExpected = 0;
  size_t rxCount = 0;
  std::array<uint8_t, kPayloadBufferBytes> rxPayload{};
  NotifyCallback notify;
  FileCallback file;
  DownloaderCallback downloader;
  // The link's transmit buffer.
  std::vector<uint8_t> txData;
  uint64_t droppedFrames = 0;  // device frames too long for the payload buffer
};

// The device's flow report (208): three little-endian signed 32-bit numbers.
struct FlowReport {
  int32_t emptyBuffer = -1;  // -1: no figure in this report
  int32_t timestampMs = 0;
  int32_t lastFrame = 0;     // only the low 16 bits matter
};
std::optional<FlowReport> parseFlowReport(std::span<const uint8_t> payload);

}  // namespace lhdc

// TLV writers: append one field, return the bytes written.
size_t lhdc_tlv_put_int(uint8_t tag, int value, std::vector<uint8_t>& destination);
size_t lhdc_tlv_put_str(uint8_t tag, std::string_view text, std::vector<uint8_t>& destination);

// TLV readers over a received payload: 0 and the value, or -1 when the tag is absent or its field
// is outside the format (a number over 7 characters, file data over `capacity` bytes). Texts
// longer than 63 characters are cut.
int lhdc_tlv_get_int(uint8_t tag, int* value, std::span<const uint8_t> payload);
int lhdc_tlv_get_str(uint8_t tag, std::string* destination, std::span<const uint8_t> payload);
int lhdc_tlv_get_bytes(uint8_t tag, uint8_t* destination, size_t capacity, size_t* length,
                       std::span<const uint8_t> payload);

// Command builders: append one frame to the transmit buffer; 0, or -1 for a payload the frame
// cannot carry.
int lhdc_cmd_open(lhdc::ProtocolState& st, std::string_view protocol);
int lhdc_cmd_close(lhdc::ProtocolState& st);
int lhdc_cmd_start_stream(lhdc::ProtocolState& st, int rate, int bits, int testMode);
int lhdc_cmd_stop_stream(lhdc::ProtocolState& st);
int lhdc_cmd_audio(lhdc::ProtocolState& st, const uint8_t* bytes, size_t length);
int lhdc_cmd_audio_numbered(lhdc::ProtocolState& st, uint16_t frameNumber, const uint8_t* bytes, size_t length);
int lhdc_cmd_get_volume(lhdc::ProtocolState& st);
int lhdc_cmd_set_volume(lhdc::ProtocolState& st, int volume);
int lhdc_cmd_dldr(lhdc::ProtocolState& st, const uint8_t* bytes, size_t length);
int lhdc_cmd_read_file(lhdc::ProtocolState& st, std::string_view fileName);
int lhdc_cmd_underrun(lhdc::ProtocolState& st);
int lhdc_tx_append(lhdc::ProtocolState& st, const uint8_t* bytes, size_t length);

// Receive side.
void lhdc_rx_reset(lhdc::ProtocolState& st);
void lhdc_set_notify_callback(lhdc::ProtocolState& st, lhdc::NotifyCallback callback);
void lhdc_set_file_callback(lhdc::ProtocolState& st, lhdc::FileCallback callback);
void lhdc_rx_parse(lhdc::ProtocolState& st, const uint8_t* bytes, size_t count);
