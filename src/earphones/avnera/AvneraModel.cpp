/*
 * Talks to an earphone chip through packets: request methods pack little-endian payloads and queue
 * commands, and replies come back through ProcessModelData, which decodes them, refreshes a few
 * caches and posts them to listeners. Two multi-step jobs, the flash update and the move to the
 * bootloader, are driven by replies: each one handled sends the next command, so no thread waits.
 * The update keeps its image, position and state in members shared by startUpdate,
 * processUpdateStep and endUpdate, which is why one runs at a time. Delayed callbacks carry a
 * generation number, so one left from an earlier run does nothing.
 */
#include "earphones/avnera/AvneraModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "earphones/avnera/EarphoneChipSettings.h"

namespace {

// These three are in seconds, unlike the chrono constants below. They serve as each command's own
// time-out and as the terms from which startUpdate works out the limit for a whole update, so
// raising one also lengthens that limit.
constexpr double kEraseTimeOut = 5.0;
constexpr double kWriteTimeOut = 0.5;
constexpr double kVerifyTimeOut = 8.0;
// Commands queued ahead of an update's first one, and the scheduling of the main queue.
constexpr std::chrono::seconds kUpdateQueueAllowance{60};
constexpr std::chrono::milliseconds kShutdownSettleTime{2000};
// A 24-bit address reaches this far into an area.
constexpr size_t kMaxImageLength = size_t(1) << 24;

// Does no bounds check: the caller must have made sure that at + 4 bytes exist, as decodeReply
// does before each call. The bytes are widened to uint32_t before shifting, because a top byte of
// 0x80 or more shifted as an int would run into the sign bit.
uint32_t modelLe32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

// Lowest byte first, the mirror of modelLe32: 0x12345678 is appended as 78 56 34 12.
void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Sets the name on the shared object itself and hands the same pointer back, so a value can be
// built, named and pushed in one expression.
template <typename T>
std::shared_ptr<T> named(std::shared_ptr<T> value, const char* name) {
  value->setParameterName(name);
  return value;
}

}  // namespace

// Each of the four chip values comes from the options when given there. Otherwise, and only then,
// EarphoneChipSettings is asked for it.
AvneraModel::AvneraModel(Options options)
    : AvneraEapModelEngine(options.engine),
      challengeMixingConstant_(options.challengeMixingConstant ? *options.challengeMixingConstant
                                                               : EarphoneChipSettings::challengeMixingConstant()),
      firmwareImageTypeRequestWord_(options.firmwareImageTypeRequestWord
                                        ? *options.firmwareImageTypeRequestWord
                                        : EarphoneChipSettings::firmwareImageTypeRequestWord()),
      bootloaderVersionRequestWord_(options.bootloaderVersionRequestWord
                                        ? *options.bootloaderVersionRequestWord
                                        : EarphoneChipSettings::bootloaderVersionRequestWord()),
      bootloaderGuardWord_(options.bootloaderGuardWord ? *options.bootloaderGuardWord
                                                       : EarphoneChipSettings::bootloaderGuardWord()) {}

AvneraModel::~AvneraModel() = default;

// Built on the first call with empty options, so its chip values come from EarphoneChipSettings.
// The language makes that first construction happen once even when threads race for it.
AvneraModel& AvneraModel::sharedModel() {
  static AvneraModel model(Options{});
  return model;
}

// ---- replies ----

AvneraEngineDataList AvneraModel::decodeReply(const AvneraEapPacketData& packet) {
  // Turns a payload into typed values without looking at the command status; callers that care
  // must check it themselves. A payload too short for its packet, or an id with no case here,
  // gives an empty list, and bytes past the expected length are ignored.
  const auto p = packet.payloadData();
  AvneraEngineDataList values;
  switch (packet.packetId()) {
    case AvneraPacket_HardwareVersion:
    case AvneraPacket_BootloaderVersion:
    case AvneraPacket_AppFirmwareVersion:
      if (p.size() >= 3) values.push_back(std::make_shared<AvneraEngineVersion>(p[0], p[1], p[2]));
      break;
    case AvneraPacket_FirmwareImageType:
    case AvneraPacket_AuthorizationStatus:
    case AvneraPacket_AncState:
    case AvneraPacket_AncStatePush:
      if (!p.empty()) values.push_back(std::make_shared<AvneraEngineBool>(p[0] != 0));
      break;
    case AvneraPacket_AncAwarenessPreset:
    case AvneraPacket_AncAwarenessPresetPush:
      if (!p.empty()) values.push_back(std::make_shared<AvneraEngineUnsignedChar>(p[0]));
      break;
    case AvneraPacket_AncFeedForwardRightGain:
    case AvneraPacket_AncFeedBackRightGain:
    case AvneraPacket_AncFeedForwardLeftGain:
    case AvneraPacket_AncFeedBackLeftGain:
      if (p.size() >= 4) {
        // The word holds the bit pattern of a float, so it is copied rather than converted: bytes
        // 00 00 80 3F make 0x3F800000, which is 1.0. floatBits does the reverse for the setters.
        const uint32_t bits = modelLe32(p, 0);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(std::make_shared<AvneraEngineFloat>(f));
      }
      break;
    case AvneraPacket_AncAwarenessRawLeft:
    case AvneraPacket_AncAwarenessRawRight:
    case AvneraPacket_AncAwarenessRawNumSteps:
    case AvneraPacket_SpatialPresetIndex:
    case AvneraPacket_GraphicEqDefaultPresetIndex:
    case AvneraPacket_GraphicEqCurrentPresetIndex:
    case AvneraPacket_FactoryResetPreset:
    case AvneraPacket_PersistPresetSettings:
      if (p.size() >= 4) values.push_back(std::make_shared<AvneraEngineUint32>(modelLe32(p, 0)));
      break;
    case AvneraPacket_GraphicEqLimits:
      if (p.size() >= 16) {
        values.push_back(named(std::make_shared<AvneraEngineUint32>(modelLe32(p, 0)), "numBands"));
        values.push_back(named(std::make_shared<AvneraEngineUint32>(modelLe32(p, 4)), "numSettings"));
        // The two limits are signed, so the word is reinterpreted: F6 FF FF FF reads as -10, not
        // 4294967286.
        values.push_back(named(std::make_shared<AvneraEngineInt32>(int32_t(modelLe32(p, 8))), "settingsMin"));
        values.push_back(named(std::make_shared<AvneraEngineInt32>(int32_t(modelLe32(p, 12))), "SettingsMax"));
      }
      break;
    case AvneraPacket_GraphicEqBandIndex:
      if (p.size() >= 12) {
        values.push_back(named(std::make_shared<AvneraEngineUint32>(modelLe32(p, 0)), "presetIndex"));
        values.push_back(named(std::make_shared<AvneraEngineUint32>(modelLe32(p, 4)), "bandIndex"));
        values.push_back(named(std::make_shared<AvneraEngineUint32>(modelLe32(p, 8)), "settingIndex"));
      }
      break;
    case AvneraPacket_GraphicEqPresetBandSettings:
      if (p.size() >= 8) {
        values.push_back(named(std::make_shared<AvneraEngineUint32>(modelLe32(p, 0)), "presetIndex"));
        values.push_back(named(std::make_shared<AvneraEngineUint32>(modelLe32(p, 4)), "bandCount"));
        // The band settings themselves are not decoded. This value is the offset just past the two
        // words above, where a listener can go on reading in the packet's payload.
        values.push_back(named(std::make_shared<AvneraEngineUint32>(8), "payloadIndex"));
      }
      break;
    case AvneraPacket_GraphicEqPresetBandFreq:
      if (p.size() >= 4) {
        values.push_back(named(std::make_shared<AvneraEngineUint32>(modelLe32(p, 0)), "bandCount"));
        // Here one word precedes the undecoded rest, so the offset is 4.
        values.push_back(named(std::make_shared<AvneraEngineUint32>(4), "payloadIndex"));
      }
      break;
    default:
      break;
  }
  return values;
}

// Returns true when the packet was handled and posted here, false when it is left to the engine.
// In passthrough mode nothing is decoded, cached or moved forward, so neither an update nor the
// authorization chain advances on replies arriving then.
bool AvneraModel::ProcessModelData(const std::shared_ptr<AvneraEapPacketData>& packet) {
  if (passthroughMode_ || !packet) return false;
  const uint8_t id = packet->packetId();
  const bool ok = packet->commandStatus() == ResultStatus_Success;
  auto values = decodeReply(*packet);
  // A reference into the packet: values appended to it travel with the packet when it is posted.
  auto& parameters = packet->payloadParameters();
  bool taken = false;
  switch (id) {
    case AvneraPacket_HardwareVersion:
    case AvneraPacket_BootloaderVersion:
    case AvneraPacket_AncState:
    case AvneraPacket_AncStatePush:
    case AvneraPacket_AncAwarenessPreset:
    case AvneraPacket_AncAwarenessPresetPush:
    case AvneraPacket_AncFeedForwardRightGain:
    case AvneraPacket_AncFeedBackRightGain:
    case AvneraPacket_AncFeedForwardLeftGain:
    case AvneraPacket_AncFeedBackLeftGain:
    case AvneraPacket_SpatialPresetIndex:
    case AvneraPacket_GraphicEqDefaultPresetIndex:
    case AvneraPacket_GraphicEqCurrentPresetIndex:
    case AvneraPacket_FactoryResetPreset:
    case AvneraPacket_GraphicEqPresetBandSettings:
    case AvneraPacket_GraphicEqBandIndex:
    case AvneraPacket_PersistPresetSettings:
    case AvneraPacket_GraphicEqPresetBandFreq:
      parameters.insert(parameters.end(), values.begin(), values.end());
      taken = true;
      break;
    case AvneraPacket_FirmwareImageType:
      if (!values.empty()) cachedImageType_ = std::static_pointer_cast<AvneraEngineBool>(values[0]);
      parameters.insert(parameters.end(), values.begin(), values.end());
      taken = true;
      break;
    case AvneraPacket_AppFirmwareVersion:
      if (!cachedAppVersion_) cachedAppVersion_ = std::make_shared<AvneraEngineVersion>();
      // A failed or short reply never replaces a version already held. The cast is unchecked and
      // relies on decodeReply making an AvneraEngineVersion for this id; change both together.
      if (ok && !values.empty()) cachedAppVersion_ = std::static_pointer_cast<AvneraEngineVersion>(values[0]);
      parameters.push_back(cachedAppVersion_);
      taken = true;
      break;
    case AvneraPacket_GraphicEqLimits:
      // The whole named list is kept, so requestGraphicEqLimits can later post the same four
      // values without asking the chip.
      if (ok && !values.empty()) cachedGraphicEqLimits_ = values;
      parameters.insert(parameters.end(), values.begin(), values.end());
      taken = true;
      break;
    case AvneraPacket_AncAwarenessRawNumSteps:
      // The step count is cached before it joins the raw left and right values, which are not
      // cached.
      if (ok && !values.empty()) cachedAwarenessNumSteps_ = std::static_pointer_cast<AvneraEngineUint32>(values[0]);
      [[fallthrough]];
    case AvneraPacket_AncAwarenessRawLeft:
    case AvneraPacket_AncAwarenessRawRight:
      // Decoded, and left to the engine to post.
      parameters.insert(parameters.end(), values.begin(), values.end());
      return false;
    default:
      parameters.insert(parameters.end(), values.begin(), values.end());
      // The update gets the first look, and the authorization chain sees only what it declined.
      // Either may send the next command or post a message, and this happens before the reply
      // itself is posted below.
      taken = processUpdateStep(*packet) || processAuthorizationStep(*packet);
      break;
  }
  if (taken) postData(packet);
  return taken;
}

// After this the next request for any of these values goes to the chip again. A running update is
// untouched, as its state is not part of the cache.
void AvneraModel::ClearCachedData() {
  AvneraEapModelEngine::ClearCachedData();
  cachedImageType_.reset();
  cachedAppVersion_.reset();
  cachedAwarenessNumSteps_.reset();
  cachedGraphicEqLimits_.clear();
}

// Ends the update when one of its own commands fails, since no reply would then arrive to move it
// on. The idle check matters because eraseId_ and writeId_ keep their last values after an update;
// failures of other commands leave a running update alone.
void AvneraModel::ProcessCommandFailure(const AvneraEapPacketData& packet) {
  if (updateState_ == UpdateState::Idle) return;
  if (isUpdateCommand(packet.packetId())) endUpdate(ResultStatus_CommFailure);
}

// Erase and write ids depend on the area being written, while verify and commit are the same for
// each update.
bool AvneraModel::isUpdateCommand(uint8_t id) const {
  return id == eraseId_ || id == writeId_ || id == AvneraPacket_VerifyCrc || id == AvneraPacket_CommitUpdate;
}

// ---- requests ----

void AvneraModel::send(uint8_t id, uint8_t opcode, std::span<const uint8_t> payload, double timeOut,
                       uint32_t address) {
  // Without a connection the command is dropped silently, so a caller gets neither an error nor a
  // reply. An update whose command is lost this way is ended by its time limit.
  if (!isConnected()) return;
  auto packet = AvneraEapPacketData::initWithBuffer(id, opcode, address, payload);
  packet->setTimeOut(timeOut);
  writeCommand(std::move(packet));
}

// Carries most of the single-value requests below; the word goes out as four little-endian bytes.
void AvneraModel::sendWord(uint8_t id, uint8_t opcode, uint32_t word, double timeOut) {
  std::vector<uint8_t> payload;
  appendLe32(payload, word);
  send(id, opcode, payload, timeOut);
}

// Wraps cached values in a packet with the id of the real reply, so listeners receive them by the
// same route as an answer from the chip.
void AvneraModel::postCached(uint8_t id, AvneraEngineDataList values) {
  postData(AvneraEapPacketData::initWithCachedData(id, std::move(values)));
}

void AvneraModel::postMessage(uint16_t messageId, AvneraEngineDataList values) {
  auto message = std::make_shared<AvneraEngineMessage>(messageId);
  message->payloadParameters() = std::move(values);
  postData(std::move(message));
}

// The connection is tested before the cache, so a disconnected model posts nothing even when it
// still holds a value. The other cached requests keep the same order.
void AvneraModel::requestFirmwareImageType() {
  if (!isConnected()) return;
  if (cachedImageType_) return postCached(AvneraPacket_FirmwareImageType, {cachedImageType_});
  sendWord(AvneraPacket_FirmwareImageType, CmdOpcode_Read, firmwareImageTypeRequestWord_);
}

void AvneraModel::requestAppFirmwareVersion() {
  if (!isConnected()) return;
  if (cachedAppVersion_) return postCached(AvneraPacket_AppFirmwareVersion, {cachedAppVersion_});
  sendWord(AvneraPacket_AppFirmwareVersion, CmdOpcode_Read, 0);
}

// Not cached: each call asks the chip. The connection check is left to send.
void AvneraModel::requestBootloaderFirmwareVersion() {
  sendWord(AvneraPacket_BootloaderVersion, CmdOpcode_Read, bootloaderVersionRequestWord_);
}

void AvneraModel::requestHardwareVersion() { sendWord(AvneraPacket_HardwareVersion, CmdOpcode_Read, 0); }

std::string AvneraModel::fwVersion() const { return selectedAccessory() ? "##.##.##" : "--"; }

// ---- firmware update ----

bool AvneraModel::programAppFlash(std::vector<uint8_t> image) {
  // The application area is the one whose writes are followed by a checksum and a commit; the two
  // resource areas finish with the reply to their last write.
  return startUpdate(AvneraPacket_EraseAppSector, AvneraPacket_WriteApp, std::move(image));
}
bool AvneraModel::writeResourceArea1(std::vector<uint8_t> image) {
  return startUpdate(AvneraPacket_EraseResource1Sector, AvneraPacket_WriteResource1, std::move(image));
}
bool AvneraModel::writeResourceArea2(std::vector<uint8_t> image) {
  return startUpdate(AvneraPacket_EraseResource2Sector, AvneraPacket_WriteResource2, std::move(image));
}

// False means the update was refused and nothing changed. True means only that the first erase was
// handed over; the outcome arrives later in a Complete message. The image is taken by value and
// moved in, because its bytes are needed until the last piece and the checksum are sent.
bool AvneraModel::startUpdate(uint8_t eraseId, uint8_t writeId, std::vector<uint8_t> image) {
  if (updateState_ != UpdateState::Idle) return false;
  // A tail beyond the last whole sector would be written into flash that was never erased.
  if (image.empty() || image.size() % flashSectorSize_ != 0 || image.size() > kMaxImageLength) {
    avneraLog("refusing an image of " + std::to_string(image.size()) + " bytes: not whole " +
              std::to_string(flashSectorSize_) + "-byte sectors");
    return false;
  }
  if (!isConnected()) return false;
  image_ = std::move(image);
  // Exact, since partial sectors were refused above: with 4096-byte sectors, a 65536-byte image
  // gives 16.
  sectorCount_ = uint32_t(image_.size() / flashSectorSize_);
  sectorCounter_ = 0;
  eraseId_ = eraseId;
  writeId_ = writeId;
  writePosition_.reset();
  updateState_ = UpdateState::Erasing;
  // The limit lets every command of the update take its whole time-out once, so a slow link still
  // finishes; an earphone that keeps the update alive only through retries, or anything else that
  // stops the chain moving, ends it as failed instead of holding the flash half-written for good.
  const uint32_t writes = uint32_t((image_.size() + kFlashWritePieceSize - 1) / kFlashWritePieceSize);
  // Take an application image of 16 sectors and 256 pieces: 16 × 5 + 256 × 0.5 + 2 × 8 = 224
  // seconds, and the queue allowance makes it 284. A resource area has no verify or commit, so the
  // same size gets 268.
  const double seconds = sectorCount_ * kEraseTimeOut + writes * kWriteTimeOut +
                         (writeId_ == AvneraPacket_WriteApp ? 2 * kVerifyTimeOut : 0.0);
  updateTimeLimit_ = std::chrono::milliseconds(std::llround(seconds * 1000.0)) + kUpdateQueueAllowance;
  // The timer is never cancelled. It compares this number with the current one instead, so a timer
  // from a finished update cannot end a later one.
  const uint64_t generation = ++updateGeneration_;
  clock().callAfter(updateTimeLimit_, [this, alive = alive(), generation] {
    // The alive flag must be tested first: if the model is gone, reading its members would be
    // undefined behaviour.
    if (*alive && generation == updateGeneration_ && updateState_ != UpdateState::Idle) updateTimedOut();
  });
  // Sent last, so that state, ids and timer are in place before a reply can be handled. The word
  // is the sector index, starting at 0.
  sendWord(eraseId_, CmdOpcode_Write, 0, kEraseTimeOut);
  return true;
}

void AvneraModel::updateTimedOut() {
  // Logged before endUpdate, which sets the limit back to zero.
  avneraLog("firmware update ran past its limit of " + std::to_string(updateTimeLimit_.count()) + " ms");
  // Its command still in flight goes first: the caller told of the end may start the next update.
  DropCommands([this](const AvneraEapPacketData& p) { return isUpdateCommand(p.packetId()); });
  endUpdate(ResultStatus_CommFailure);
}

// The single exit for success, failure and time-out. The state goes idle and the generation moves
// on before the message is posted, so a listener may start the next update from its handler.
// Anything still needed from image_ has to be read before this call.
void AvneraModel::endUpdate(uint32_t status) {
  updateState_ = UpdateState::Idle;
  ++updateGeneration_;
  updateTimeLimit_ = std::chrono::milliseconds{0};
  image_.clear();
  writePosition_.reset();
  postMessage(AvneraEngineMessage_Complete, {std::make_shared<AvneraEngineUint32>(status)});
}

// Sends one piece and moves the position past it at once, without waiting for the reply. With
// 256-byte pieces, a 4096-byte image goes out at addresses 0, 256 and so on up to 3840, leaving
// the position at 4096.
void AvneraModel::writeNextPiece() {
  if (!writePosition_) writePosition_ = 0;
  const uint32_t at = *writePosition_;
  if (at >= image_.size()) return;
  const uint32_t length = std::min<uint32_t>(kFlashWritePieceSize, uint32_t(image_.size()) - at);
  // The address is the offset within the area, and the image length limit keeps it within 24 bits.
  send(writeId_, CmdOpcode_Write, std::span(image_.data() + at, length), kWriteTimeOut, at);
  *writePosition_ = at + length;
}

// Advances the update by one reply: erase each sector, write each piece, then for the application
// verify and commit. Returns true when the reply belonged to the update, even if it ended it.
// Replies that do not fit the current state are left for others.
bool AvneraModel::processUpdateStep(const AvneraEapPacketData& packet) {
  if (updateState_ == UpdateState::Idle) return false;
  const uint8_t id = packet.packetId();
  const uint8_t status = packet.commandStatus();
  if (updateState_ == UpdateState::Erasing && id == eraseId_) {
    // Counts finished erases and so doubles as the next sector index. For three sectors the
    // commands carry 0, 1 and 2, and the third reply brings the count to 3 and starts the writing.
    ++sectorCounter_;
    if (status != ResultStatus_Success) {
      endUpdate(status);
    } else if (sectorCounter_ < sectorCount_) {
      sendWord(eraseId_, CmdOpcode_Write, sectorCounter_, kEraseTimeOut);
    } else {
      updateState_ = UpdateState::Writing;
      writeNextPiece();
    }
    return true;
  }
  if (updateState_ != UpdateState::Writing) return false;
  if (id == writeId_) {
    if (status != ResultStatus_Success) {
      endUpdate(status);
      return true;
    }
    // The next piece goes first; progress then counts it as written.
    const double length = double(image_.size());
    // The length is read first because endUpdate empties image_, and the division below would then
    // be by zero. With 4096 bytes in 256-byte pieces, the first write reply reports 512 / 4096 =
    // 0.125, and the last two both report 1.0.
    uint32_t written = writePosition_.value_or(0);
    if (written < image_.size()) {
      writeNextPiece();
      written = writePosition_.value_or(written);
    } else if (writeId_ == AvneraPacket_WriteApp) {
      // Eight bytes: the sector count, then the checksum of the whole image. The state stays
      // Writing through verify and commit, so those replies are told apart by id alone.
      std::vector<uint8_t> payload;
      appendLe32(payload, sectorCount_);
      appendLe32(payload, calculateCrc32(image_));
      send(AvneraPacket_VerifyCrc, CmdOpcode_Write, payload, kVerifyTimeOut);
    } else {
      endUpdate(ResultStatus_Success);
    }
    postMessage(AvneraEngineMessage_Progress, {std::make_shared<AvneraEngineFloat>(float(double(written) / length))});
    return true;
  }
  // Verify and commit have no part in a resource update, so such replies are not claimed here.
  if (writeId_ != AvneraPacket_WriteApp) return false;
  if (id == AvneraPacket_VerifyCrc) {
    // The chip found other bytes in its flash than the image: nothing is committed.
    if (status != ResultStatus_Success) endUpdate(status);
    else sendWord(AvneraPacket_CommitUpdate, CmdOpcode_Write, sectorCount_, kVerifyTimeOut);
    return true;
  }
  if (id == AvneraPacket_CommitUpdate) {
    // The commit's own status, good or bad, becomes the result of the update.
    endUpdate(status);
    return true;
  }
  return false;
}

// Reflected CRC-32 worked four bits at a time, low half first, so 16 table entries suffice. It
// starts from all ones and skips the usual final inversion, so the result is the complement of
// what zlib gives: a single zero byte yields 0x2DFD1072, not 0xD202EF8D. Empty input returns
// 0xFFFFFFFF.
uint32_t AvneraModel::calculateCrc32(std::span<const uint8_t> bytes) {
  static const uint32_t table[16] = {0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4,
                                     0x4DB26158, 0x5005713C, 0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C,
                                     0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C};
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : bytes) {
    crc = (crc >> 4) ^ table[(crc ^ b) & 0x0F];
    crc = (crc >> 4) ^ table[(crc ^ (b >> 4)) & 0x0F];
  }
  return crc;
}

// ---- authorization and bootloader ----

std::array<uint8_t, 16> AvneraModel::challengeResponse(std::span<const uint8_t, 16> challenge, uint8_t mixingConstant) {
  // Each byte is XORed with the same constant and keeps its place: with a constant of 0x0F, 0x5A
  // would become 0x55.
  std::array<uint8_t, 16> response{};
  for (size_t i = 0; i < 16; ++i) response[i] = uint8_t(challenge[i] ^ mixingConstant);
  return response;
}

// Starts the chain and returns at once; processAuthorizationStep sends the remaining commands as
// replies come in. The queue is cleared first so that the challenge is not lined up behind earlier
// commands.
void AvneraModel::EnterBootloaderMode() {
  ClearSentCommandQueue();
  requestAuthorizationChallenge();
}

void AvneraModel::requestAuthorizationChallenge() {
  const uint8_t payload[16] = {};
  send(AvneraPacket_AuthorizationChallenge, CmdOpcode_Read, payload);
}

// The length check also guards first<16>(), which is undefined on a shorter span. On a wrong
// length nothing is sent, so the chain stops.
bool AvneraModel::respondToAuthorizationChallenge(std::span<const uint8_t> challenge) {
  if (challenge.size() != 16) {
    avneraLog("challenge length not 16 bytes as expected");
    return false;
  }
  const auto response = challengeResponse(challenge.first<16>(), challengeMixingConstant_);
  send(AvneraPacket_ChallengeResponse, CmdOpcode_Write, response);
  return true;
}

void AvneraModel::requestAuthorizationStatus() { sendWord(AvneraPacket_AuthorizationStatus, CmdOpcode_Read, 0); }
// Gives its own time-out of half a second instead of the default.
void AvneraModel::requestFWAppShutdown() { sendWord(AvneraPacket_AppShutdown, CmdOpcode_Write, 0, 0.5); }
void AvneraModel::jumpToBootloader() { sendWord(AvneraPacket_JumpToBootloader, CmdOpcode_Write, bootloaderGuardWord_); }

// The order is challenge, response, authorization status, shutdown, then jump. Its own ids return
// true even when the reply failed or was too short, so the packet is still posted to listeners
// while the chain goes no further.
bool AvneraModel::processAuthorizationStep(const AvneraEapPacketData& packet) {
  // A reply with a failure status carries no challenge, authorization or shutdown: acting on its
  // bytes would answer a challenge never given or jump with the application still running. The
  // chain stops there.
  const bool ok = packet.commandStatus() == ResultStatus_Success;
  const auto payload = packet.payloadData();
  switch (packet.packetId()) {
    case AvneraPacket_AuthorizationChallenge:
      if (ok && payload.size() >= 16) respondToAuthorizationChallenge(payload.first(16));
      return true;
    case AvneraPacket_ChallengeResponse:
      // The reply to the response is not judged here; the authorization status asked for next
      // decides whether the chain goes on.
      requestAuthorizationStatus();
      return true;
    case AvneraPacket_AuthorizationStatus:
      if (ok && !payload.empty() && payload[0] != 0) requestFWAppShutdown();
      return true;
    case AvneraPacket_AppShutdown: {
      if (!ok) return true;
      // The application needs time to stop before the jump; the main queue stays free meanwhile.
      const uint64_t generation = ++bootloaderWaitGeneration_;
      clock().callAfter(kShutdownSettleTime, [this, alive = alive(), generation] {
        if (!*alive || generation != bootloaderWaitGeneration_) return;
        // The message is posted before the jump command is sent, so it does not show that the chip
        // has jumped. The caches are dropped so that values read from the application do not
        // answer requests made afterwards.
        postMessage(AvneraEngineMessage_EnteredBootloader);
        ClearCachedData();
        jumpToBootloader();
      });
      return true;
    }
    case AvneraPacket_JumpToBootloader:
      return true;
    default:
      return false;
  }
}

// ---- the chip's audio settings ----

void AvneraModel::setAncState(uint8_t state) {
  // Same bytes as a little-endian word holding the state; decodeReply looks only at the first of
  // them.
  const uint8_t payload[4] = {state, 0, 0, 0};
  send(AvneraPacket_AncState, CmdOpcode_Write, payload);
}
void AvneraModel::requestAncState() { sendWord(AvneraPacket_AncState, CmdOpcode_Read, 0); }
// Sent as a full word, although decodeReply takes a single byte from the reply.
void AvneraModel::setAncAwarenessPreset(uint32_t preset) {
  sendWord(AvneraPacket_AncAwarenessPreset, CmdOpcode_Write, preset);
}
void AvneraModel::requestAncAwarenessPreset() { sendWord(AvneraPacket_AncAwarenessPreset, CmdOpcode_Read, 0); }
void AvneraModel::setAncAwarenessRawLeft(uint32_t value) {
  sendWord(AvneraPacket_AncAwarenessRawLeft, CmdOpcode_Write, value);
}
void AvneraModel::requestAncAwarenessRawLeft() { sendWord(AvneraPacket_AncAwarenessRawLeft, CmdOpcode_Read, 0); }
void AvneraModel::setAncAwarenessRawRight(uint32_t value) {
  sendWord(AvneraPacket_AncAwarenessRawRight, CmdOpcode_Write, value);
}
void AvneraModel::requestAncAwarenessRawRight() { sendWord(AvneraPacket_AncAwarenessRawRight, CmdOpcode_Read, 0); }

void AvneraModel::requestAncAwarenessRawNumSteps() {
  if (!isConnected()) return;
  if (cachedAwarenessNumSteps_) return postCached(AvneraPacket_AncAwarenessRawNumSteps, {cachedAwarenessNumSteps_});
  sendWord(AvneraPacket_AncAwarenessRawNumSteps, CmdOpcode_Read, 0);
}

namespace {
// Copies the bits, because a plain conversion to an integer would turn a gain of 0.5 into 0.
uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
}  // namespace

// Set and request share one packet id and differ in the opcode, so decodeReply treats the replies
// to both alike. The gain is not range-checked; this holds for all four gains.
void AvneraModel::setAncFeedForwardLeftGain(float gain) {
  sendWord(AvneraPacket_AncFeedForwardLeftGain, CmdOpcode_Write, floatBits(gain));
}
void AvneraModel::requestAncFeedForwardLeftGain() { sendWord(AvneraPacket_AncFeedForwardLeftGain, CmdOpcode_Read, 0); }
void AvneraModel::setAncFeedForwardRightGain(float gain) {
  sendWord(AvneraPacket_AncFeedForwardRightGain, CmdOpcode_Write, floatBits(gain));
}
void AvneraModel::requestAncFeedForwardRightGain() {
  sendWord(AvneraPacket_AncFeedForwardRightGain, CmdOpcode_Read, 0);
}
void AvneraModel::setAncFeedBackLeftGain(float gain) {
  sendWord(AvneraPacket_AncFeedBackLeftGain, CmdOpcode_Write, floatBits(gain));
}
void AvneraModel::requestAncFeedBackLeftGain() { sendWord(AvneraPacket_AncFeedBackLeftGain, CmdOpcode_Read, 0); }
void AvneraModel::setAncFeedBackRightGain(float gain) {
  sendWord(AvneraPacket_AncFeedBackRightGain, CmdOpcode_Write, floatBits(gain));
}
void AvneraModel::requestAncFeedBackRightGain() { sendWord(AvneraPacket_AncFeedBackRightGain, CmdOpcode_Read, 0); }
// None of the gain setters calls this, so a caller that wants the gains in flash must send it
// separately.
void AvneraModel::writeAncGainsToFlash() { sendWord(AvneraPacket_WriteAncGainsToFlash, CmdOpcode_Write, 0); }

void AvneraModel::setSpatialPresetIndex(uint32_t index) {
  sendWord(AvneraPacket_SpatialPresetIndex, CmdOpcode_Write, index);
}
void AvneraModel::requestSpatialPresetIndex() { sendWord(AvneraPacket_SpatialPresetIndex, CmdOpcode_Read, 0); }
void AvneraModel::setGraphicEqDefaultPresetIndex(uint32_t index) {
  sendWord(AvneraPacket_GraphicEqDefaultPresetIndex, CmdOpcode_Write, index);
}
void AvneraModel::requestGraphicEqDefaultPresetIndex() {
  sendWord(AvneraPacket_GraphicEqDefaultPresetIndex, CmdOpcode_Read, 0);
}
void AvneraModel::setGraphicEqCurrentPresetIndex(uint32_t index) {
  sendWord(AvneraPacket_GraphicEqCurrentPresetIndex, CmdOpcode_Write, index);
}
void AvneraModel::requestGraphicEqCurrentPresetIndex() {
  sendWord(AvneraPacket_GraphicEqCurrentPresetIndex, CmdOpcode_Read, 0);
}
void AvneraModel::factoryResetPreset(uint32_t preset) {
  sendWord(AvneraPacket_FactoryResetPreset, CmdOpcode_Write, preset);
}
void AvneraModel::persistPresetSettings(uint32_t preset) {
  sendWord(AvneraPacket_PersistPresetSettings, CmdOpcode_Write, preset);
}

void AvneraModel::requestGraphicEqLimits() {
  if (!isConnected()) return;
  if (!cachedGraphicEqLimits_.empty()) return postCached(AvneraPacket_GraphicEqLimits, cachedGraphicEqLimits_);
  // Sixteen zero bytes, the same length as the four words decodeReply expects back.
  const uint8_t payload[16] = {};
  send(AvneraPacket_GraphicEqLimits, CmdOpcode_Read, payload);
}

// Preset 1, band 3, setting 7 goes out as 01 00 00 00 03 00 00 00 07 00 00 00. Nothing is checked
// against the limits from requestGraphicEqLimits; that is up to the caller.
void AvneraModel::setGraphicEqBandIndex(uint32_t preset, uint32_t band, uint32_t setting) {
  std::vector<uint8_t> payload;
  appendLe32(payload, preset);
  appendLe32(payload, band);
  appendLe32(payload, setting);
  send(AvneraPacket_GraphicEqBandIndex, CmdOpcode_Write, payload);
}

void AvneraModel::requestGraphicEqBandIndex(uint32_t preset, uint32_t band) {
  std::vector<uint8_t> payload;
  appendLe32(payload, preset);
  appendLe32(payload, band);
  // Fills the setting's place so that the read has the same twelve-byte layout as the write.
  appendLe32(payload, 0);
  send(AvneraPacket_GraphicEqBandIndex, CmdOpcode_Read, payload);
}

void AvneraModel::requestGraphicEqPresetBandSettings(uint32_t preset, uint32_t numBands) {
  // Thrown before the connection is looked at, so too many bands fail even when disconnected. Zero
  // passes.
  if (numBands > kMaxGraphicEqBands) throw std::logic_error("Up to 10 bands are supported");
  std::vector<uint8_t> payload;
  appendLe32(payload, preset);
  appendLe32(payload, numBands);
  // Pads to a fixed size whatever numBands is: two words, then room for ten more, 8 + 10 × 4 = 48.
  payload.resize(48, 0);
  send(AvneraPacket_GraphicEqPresetBandSettings, CmdOpcode_Read, payload);
}

void AvneraModel::requestGraphicEqPresetBandFreq(uint32_t numBands) {
  if (numBands > kMaxGraphicEqBands) throw std::logic_error("Up to 10 bands are supported");
  std::vector<uint8_t> payload;
  appendLe32(payload, numBands);
  // One leading word instead of two, hence 4 + 10 × 4 = 44.
  payload.resize(44, 0);
  send(AvneraPacket_GraphicEqPresetBandFreq, CmdOpcode_Read, payload);
}
