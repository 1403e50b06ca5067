// The earphone chip's command packets: a 16-byte little-endian header (sequence number, source and
// destination modules, opcode with a payload flag, result status, 24-bit address, packet id,
// payload length) and at most 112 payload bytes. Packet ids above 191 are multipart pushes from
// the device, joined by AvneraMultiPacketDataTrackingInfo. Decoded results travel to observers as
// values in a message's payloadParameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum AvneraCmdOpcode : uint8_t {
  CmdOpcode_None = 0,
  CmdOpcode_Read = 1,
  CmdOpcode_Write = 2,
  CmdOpcode_SetParameter = 3,
  CmdOpcode_GetParameter = 4,
  CmdOpcode_Request = 5,
  CmdOpcode_BufferFlag = 0x80,
};

enum AvneraModule : uint8_t {
  Module_None = 0,
  Module_Memory = 1,
  Module_Register = 2,
  Module_DSP = 3,
  Module_SPIM = 4,
  Module_File = 5,
  Module_Flash = 6,
  Module_TWIM = 7,
  Module_USB = 8,
  Module_JTAG = 9,
  Module_Log = 10,
  Module_UART = 11,
  Module_SPIS = 12,
  Module_TWIS = 13,
  Module_Audio = 14,
  Module_Bluetooth = 15,
  Module_ANC = 16,
  Module_DVM = 17,
  Module_NVM = 18,
  Module_Application = 64,
};

enum AvneraResultStatus : uint8_t {
  ResultStatus_Success = 0,
  ResultStatus_Failed = 1,
  ResultStatus_Pending = 2,
  ResultStatus_NotFound = 3,
  ResultStatus_NotSupported = 4,
  ResultStatus_ExceededLimits = 5,
  ResultStatus_NotReady = 6,
  ResultStatus_CommFailure = 7,
};

inline constexpr size_t EAP_HEADER_LENGTH = 16;
inline constexpr size_t EAP_PAYLOAD_BUFFER_SIZE = 128;
inline constexpr size_t EAP_MAX_PAYLOAD_LENGTH = EAP_PAYLOAD_BUFFER_SIZE - EAP_HEADER_LENGTH;

// A decoded value, optionally named.
class AvneraEngineData {
 public:
  virtual ~AvneraEngineData() = default;
  const std::optional<std::string>& parameterName() const { return parameterName_; }
  void setParameterName(std::string name) { parameterName_ = std::move(name); }

 private:
  std::optional<std::string> parameterName_;
};

template <typename T>
class AvneraEngineValue : public AvneraEngineData {
 public:
  explicit AvneraEngineValue(T value = {}) : value_(value) {}
  T value() const { return value_; }
  void setValue(T value) { value_ = value; }

 private:
  T value_;
};

class AvneraEngineBool final : public AvneraEngineValue<bool> {
  using AvneraEngineValue::AvneraEngineValue;
};
class AvneraEngineUnsignedChar final : public AvneraEngineValue<uint8_t> {
  using AvneraEngineValue::AvneraEngineValue;
};
class AvneraEngineInt32 final : public AvneraEngineValue<int32_t> {
  using AvneraEngineValue::AvneraEngineValue;
};
class AvneraEngineUint32 final : public AvneraEngineValue<uint32_t> {
  using AvneraEngineValue::AvneraEngineValue;
};
class AvneraEngineFloat final : public AvneraEngineValue<float> {
  using AvneraEngineValue::AvneraEngineValue;
};

class AvneraEngineVersion final : public AvneraEngineData {
 public:
  AvneraEngineVersion(uint8_t major = 0, uint8_t minor = 0, uint8_t revision = 0)
      : major_(major), minor_(minor), revision_(revision) {}
  // Parenthesised: <sys/sysmacros.h> defines major() and minor() as macros.
  uint8_t(major)() const { return major_; }
  uint8_t(minor)() const { return minor_; }
  uint8_t revision() const { return revision_; }
  void setMajor(uint8_t v) { major_ = v; }
  void setMinor(uint8_t v) { minor_ = v; }
  void setRevision(uint8_t v) { revision_ = v; }

 private:
  uint8_t major_, minor_, revision_;
};

using AvneraEngineDataList = std::vector<std::shared_ptr<AvneraEngineData>>;

// What reaches observers: a packet from the device or a message the host made itself.
class AvneraRoutedMessage {
 public:
  virtual ~AvneraRoutedMessage() = default;
  AvneraEngineDataList& payloadParameters() { return payloadParameters_; }
  const AvneraEngineDataList& payloadParameters() const { return payloadParameters_; }

 private:
  AvneraEngineDataList payloadParameters_;
};

// Messages the host posts about a firmware update.
enum AvneraEngineMessageId : uint16_t {
  AvneraEngineMessage_Progress = 2,
  AvneraEngineMessage_Complete = 3,
  AvneraEngineMessage_EnteredBootloader = 4,
};

class AvneraEngineMessage final : public AvneraRoutedMessage {
 public:
  explicit AvneraEngineMessage(uint16_t messageId) : messageId_(messageId) {}
  uint16_t messageId() const { return messageId_; }

 private:
  uint16_t messageId_;
};

class AvneraEapPacketData final : public AvneraRoutedMessage {
 public:
  // A host packet: source 8, destination 64, the opcode with the payload flag, status 0. A payload
  // above 112 bytes is a programming error (std::logic_error).
  static std::shared_ptr<AvneraEapPacketData> initWithBuffer(uint8_t packetId, uint8_t opcode, uint32_t address,
                                                             std::span<const uint8_t> payload);
  // Received bytes that start with a whole packet; none when they hold less than the header and
  // the payload it announces. `dataHasSequenceNumbers` marks byte 0 as already set.
  static std::shared_ptr<AvneraEapPacketData> initWithPacket(std::span<const uint8_t> bytes,
                                                             bool dataHasSequenceNumbers);
  // Four zero bytes before the given ones, parsed without sequence numbers.
  static std::shared_ptr<AvneraEapPacketData> initWithPassthroughPacket(std::span<const uint8_t> bytes);
  // A byte-less packet answering a request from a cache.
  static std::shared_ptr<AvneraEapPacketData> initWithCachedData(uint8_t packetId, AvneraEngineDataList values);

  // The length a whole packet starting with `header` (at least 16 bytes) occupies.
  static size_t announcedLength(std::span<const uint8_t> header);

  // Appends another multipart packet's payload (same id) to this one and adds its length.
  void appendPacketPayload(const AvneraEapPacketData& other);

  static constexpr size_t headerLength() { return EAP_HEADER_LENGTH; }
  const std::vector<uint8_t>& rawPacketData() const { return data_; }
  const std::vector<uint8_t>& data() const { return data_; }
  std::span<const uint8_t> payloadData() const;
  uint8_t srcModule() const { return byteAt(4); }
  uint8_t dstModule() const { return byteAt(5); }
  uint8_t commandOpcode() const { return byteAt(6); }
  bool hasBuffer() const { return (byteAt(6) & CmdOpcode_BufferFlag) != 0; }
  uint8_t commandStatus() const { return byteAt(7) & 0x3F; }
  uint32_t address() const;
  bool isMultipartMessage() const { return packetId_ > 191; }
  uint8_t multiPartPacketIndex() const { return byteAt(8); }
  uint8_t multiPartMaxPackets() const { return byteAt(10); }
  uint8_t hostToDeviceSequenceNumber() const { return byteAt(0); }
  uint8_t deviceToHostSequenceNumber() const { return 0; }
  uint8_t packetId() const { return packetId_; }
  uint32_t payloadLength() const;
  double timeOut() const { return timeOut_; }
  void setTimeOut(double seconds) { timeOut_ = seconds; }
  bool sequenceNumbersAssigned() const { return sequenceNumbersAssigned_; }
  // Writes byte 0; a second call is a programming error.
  void setHostToDeviceSequenceNumber(uint8_t number);

  static std::string decodeCmdOpcodeName(uint8_t opcode);
  static std::string decodeModuleName(uint8_t module);
  static std::string decodeStatusCode(uint8_t status);
  std::string logPacketHeader() const;

 private:
  AvneraEapPacketData() = default;
  uint8_t byteAt(size_t i) const { return i < data_.size() ? data_[i] : 0; }

  std::vector<uint8_t> data_;
  uint8_t packetId_ = 0;
  bool sequenceNumbersAssigned_ = false;
  double timeOut_ = 0.1;
};

// One multipart push being joined: the first packet collects the payloads of the rest.
class AvneraMultiPacketDataTrackingInfo {
 public:
  explicit AvneraMultiPacketDataTrackingInfo(uint8_t packetType) : packetType_(packetType) {}

  // Adds a packet of the tracked id; a first packet that is not index 0, or a packet out of order,
  // abandons it (the transfer starts again with the next index 0).
  void appendPacketPayload(std::shared_ptr<AvneraEapPacketData> packet);
  bool isTransactionFinished() const {
    return multiPacketPushStarted_ && currentMultiPacketIndex_ + 1 == multiPacketCount_;
  }
  void invalidateCurrentTransfer();

  uint8_t packetType() const { return packetType_; }
  bool multiPacketPushStarted() const { return multiPacketPushStarted_; }
  uint32_t currentMultiPacketIndex() const { return currentMultiPacketIndex_; }
  uint32_t multiPacketCount() const { return multiPacketCount_; }
  const std::shared_ptr<AvneraEapPacketData>& packet() const { return packet_; }

 private:
  uint8_t packetType_;
  bool multiPacketPushStarted_ = false;
  uint32_t currentMultiPacketIndex_ = 0;
  uint32_t multiPacketCount_ = 0;
  std::shared_ptr<AvneraEapPacketData> packet_;
};

// The chip kit's diagnostics: one line each on the error stream when $ORVALO_EARPHONE_LOG is set.
void avneraLog(const std::string& line);
std::string avneraHex(std::span<const uint8_t> bytes);
