/*
 * Builds, parses and joins packets as one byte vector, data_, whose header fields are read in
 * place; the packet id is also kept apart, so a cached packet without bytes still has one.
 * initWithBuffer makes host packets whose byte 0 is filled in once on sending, while received
 * bytes are measured by announcedLength and copied by initWithPacket. For a multipart push the
 * tracker keeps the first packet and appends the later payloads to it. The decode functions turn
 * header fields into text for the log.
 */
#include "earphones/avnera/AvneraEapPacketData.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

// The caller makes sure four bytes are there. Each byte is widened before the shift, so a top byte
// of 0x80 or more does not pass through a negative int. Bytes 10 01 00 00 (hex) give 0x110, 272.
uint32_t readLe32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

// Unlike assert, this also checks in builds with NDEBUG.
void requireProgramming(bool condition, const char* what) {
  if (!condition) throw std::logic_error(what);
}

// The format must take exactly one unsigned value; text beyond 63 characters is cut.
std::string hexFormat(const char* format, unsigned value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

// The kit's lines went to the system log, which a user reads only when looking for them; the
// error stream is every user's, so they are written there only when asked for, as written.
void avneraLog(const std::string& line) {
  if (std::getenv("ORVALO_EARPHONE_LOG")) std::fprintf(stderr, "%s\n", line.c_str());
}

// Bytes 10 and 255 give "0a ff"; no bytes give an empty string.
std::string avneraHex(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty()) text.push_back(' ');
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

std::shared_ptr<AvneraEapPacketData> AvneraEapPacketData::initWithBuffer(uint8_t packetId, uint8_t opcode,
                                                                          uint32_t address,
                                                                          std::span<const uint8_t> payload) {
  requireProgramming(payload.size() <= EAP_PAYLOAD_BUFFER_SIZE - EAP_HEADER_LENGTH,
                     "payloadLength <= EAP_PAYLOAD_BUFFER_SIZE-headerLength");
  std::shared_ptr<AvneraEapPacketData> p(new AvneraEapPacketData);
  p->data_.assign(EAP_HEADER_LENGTH, 0);
  p->data_[4] = Module_USB;
  p->data_[5] = Module_Application;
  // The flag is set even for an empty payload, so a host packet's length field always counts.
  // GetParameter, 4, becomes 0x84.
  p->data_[6] = uint8_t((opcode & 0x3F) | CmdOpcode_BufferFlag);
  // Only 24 bits of the address fit, as byte 11 holds the packet id: 0x01020304 is stored as 04 03
  // 02 and the top byte is lost.
  p->data_[8] = uint8_t(address);
  p->data_[9] = uint8_t(address >> 8);
  p->data_[10] = uint8_t(address >> 16);
  p->data_[11] = packetId;
  const auto length = uint32_t(payload.size());
  for (int i = 0; i < 4; ++i) p->data_[12 + i] = uint8_t(length >> (8 * i));
  p->data_.insert(p->data_.end(), payload.begin(), payload.end());
  p->packetId_ = packetId;
  return p;
}

// Sets no upper limit; PumpPackets compares the result with the packet size before it waits for
// the bytes. The length field is read only when the payload flag is set.
size_t AvneraEapPacketData::announcedLength(std::span<const uint8_t> header) {
  if (header.size() < EAP_HEADER_LENGTH) return EAP_HEADER_LENGTH;
  if (!(header[6] & CmdOpcode_BufferFlag)) return EAP_HEADER_LENGTH;
  return EAP_HEADER_LENGTH + size_t(readLe32(header, 12));
}

std::shared_ptr<AvneraEapPacketData> AvneraEapPacketData::initWithPacket(std::span<const uint8_t> bytes,
                                                                          bool dataHasSequenceNumbers) {
  if (bytes.size() < EAP_HEADER_LENGTH) return nullptr;
  const size_t length = announcedLength(bytes);
  if (bytes.size() < length) return nullptr;
  std::shared_ptr<AvneraEapPacketData> p(new AvneraEapPacketData);
  // The bytes are copied, so the packet outlives the receive buffer it was cut from; anything
  // after the announced length is left to the caller.
  p->data_.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
  // Without the payload flag nothing follows, whatever the length field says.
  if (!(p->data_[6] & CmdOpcode_BufferFlag)) for (int i = 12; i < 16; ++i) p->data_[size_t(i)] = 0;
  p->packetId_ = p->data_[11];
  // For a received packet this makes a later attempt to number it throw.
  p->sequenceNumbersAssigned_ = dataHasSequenceNumbers;
  return p;
}

// The input starts at the source module, byte 4 of a full header, so it needs at least 12 bytes:
// 11 make only 15 with the zeros, and the result is null.
std::shared_ptr<AvneraEapPacketData> AvneraEapPacketData::initWithPassthroughPacket(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> joined(4, 0);
  joined.insert(joined.end(), bytes.begin(), bytes.end());
  return initWithPacket(joined, false);
}

// With no bytes each header getter reads 0 and the payload is empty; only the id and the values
// carry meaning.
std::shared_ptr<AvneraEapPacketData> AvneraEapPacketData::initWithCachedData(uint8_t packetId,
                                                                              AvneraEngineDataList values) {
  std::shared_ptr<AvneraEapPacketData> p(new AvneraEapPacketData);
  p->packetId_ = packetId;
  p->payloadParameters() = std::move(values);
  return p;
}

// The span looks into data_ and is invalid once appendPacketPayload grows the packet or the packet
// is destroyed.
std::span<const uint8_t> AvneraEapPacketData::payloadData() const {
  if (data_.size() <= EAP_HEADER_LENGTH) return {};
  return std::span<const uint8_t>(data_).subspan(EAP_HEADER_LENGTH);
}

// In multipart packets bytes 8 and 10 are the part index and the part count, so this is no address
// there.
uint32_t AvneraEapPacketData::address() const {
  return uint32_t(byteAt(8)) | uint32_t(byteAt(9)) << 8 | uint32_t(byteAt(10)) << 16;
}

uint32_t AvneraEapPacketData::payloadLength() const {
  return data_.size() < EAP_HEADER_LENGTH ? 0 : readLe32(data_, 12);
}

// The header stays that of the first part, apart from the length: 112 bytes joined by 30 give 142.
// A joined packet may therefore be longer than the 128 bytes allowed for one received packet.
void AvneraEapPacketData::appendPacketPayload(const AvneraEapPacketData& other) {
  requireProgramming(isMultipartMessage(), "self.isMultipartMessage");
  requireProgramming(packetId_ == other.packetId_, "packetId == inPacket.packetId");
  const auto more = other.payloadData();
  data_.insert(data_.end(), more.begin(), more.end());
  const uint32_t length = payloadLength() + uint32_t(more.size());
  for (int i = 0; i < 4; ++i) data_[size_t(12 + i)] = uint8_t(length >> (8 * i));
}

void AvneraEapPacketData::setHostToDeviceSequenceNumber(uint8_t number) {
  requireProgramming(!sequenceNumbersAssigned_, "hostToDeviceSequenceNumberSet == false");
  if (!data_.empty()) data_[0] = number;
  sequenceNumbersAssigned_ = true;
}

// The top two bits are left out of the lookup, so 0x82 reads "Write | buf"; codes from 6 up are
// shown as numbers.
std::string AvneraEapPacketData::decodeCmdOpcodeName(uint8_t opcode) {
  static const char* const names[] = {"None", "Read", "Write", "SetParameter", "GetParameter", "Request"};
  const unsigned code = opcode & 0x3F;
  std::string name = code < 6 ? names[code] : hexFormat("Opcode 0x%X", code);
  if (opcode & CmdOpcode_BufferFlag) name += " | buf";
  return name;
}

// The table follows the values of AvneraModule from 0 to 18, so a new module must be added at its
// own index. Application, 64, lies far beyond it and is tested separately.
std::string AvneraEapPacketData::decodeModuleName(uint8_t module) {
  static const char* const names[] = {"None", "Memory", "Register", "DSP",   "SPIM", "File",      "Flash",
                                      "TWIM", "USB",    "JTAG",     "Log",   "UART", "SPIS",      "TWIS",
                                      "Audio", "Bluetooth", "ANC",  "DVM",   "NVM"};
  if (module < sizeof names / sizeof names[0]) return names[module];
  if (module == Module_Application) return "Application";
  return hexFormat("Module 0x%X", module);
}

std::string AvneraEapPacketData::decodeStatusCode(uint8_t status) {
  static const char* const names[] = {"Success",        "Failed",   "Pending",    "NotFound",
                                      "NotSupported",   "ExceededLimits", "NotReady", "CommFailure"};
  if (status < 8) return names[status];
  // An unknown status gets a log line of its own, which comes before the header line that
  // logPacketHeader is still putting together.
  const std::string text = hexFormat("Unknown ResultStatus 0x%X", status);
  avneraLog(text);
  return text;
}

std::string AvneraEapPacketData::logPacketHeader() const {
  std::string line = "SrcMod = " + decodeModuleName(srcModule()) + ", DstMod = " + decodeModuleName(dstModule()) +
                     ", OpCode = " + decodeCmdOpcodeName(commandOpcode()) +
                     ", Status = " + decodeStatusCode(commandStatus());
  if (hasBuffer()) line += ", len = " + std::to_string(payloadLength());
  return line;
}

// A push of three parts must arrive as 0, 1, 2: the first sets the count to 3, and the transfer is
// finished when 2 + 1 equals it. Only the first part's count is used.
void AvneraMultiPacketDataTrackingInfo::appendPacketPayload(std::shared_ptr<AvneraEapPacketData> packet) {
  if (!packet || packet->packetId() != packetType_ || !packet->isMultipartMessage()) return;
  if (!multiPacketPushStarted_) {
    if (packet->multiPartPacketIndex() != 0) {
      avneraLog("start index of multi packet push is " + std::to_string(packet->multiPartPacketIndex()) +
                " instead of 0, discarding packet: " + avneraHex(packet->data()));
      return;
    }
    packet_ = std::move(packet);
    multiPacketCount_ = packet_->multiPartMaxPackets();
    multiPacketPushStarted_ = true;
    currentMultiPacketIndex_ = 0;
    return;
  }
  // A repeated part counts as out of order too: after index 1 only 2 is accepted, and a second 1
  // ends the transfer.
  if (packet->multiPartPacketIndex() != currentMultiPacketIndex_ + 1) {
    avneraLog("wrong transfer index, expecting " + std::to_string(currentMultiPacketIndex_ + 1) + ", got " +
              std::to_string(packet->multiPartPacketIndex()) + " aborting transaction " + avneraHex(packet->data()));
    invalidateCurrentTransfer();
    return;
  }
  packet_->appendPacketPayload(*packet);
  currentMultiPacketIndex_ = packet->multiPartPacketIndex();
}

// Releases only the tracker's own reference, so a joined packet already taken by
// handleMultiPartMessage lives on. The packet type stays, and the tracker can serve the next push
// with that id.
void AvneraMultiPacketDataTrackingInfo::invalidateCurrentTransfer() {
  multiPacketPushStarted_ = false;
  multiPacketCount_ = 0;
  currentMultiPacketIndex_ = 0;
  packet_.reset();
}
