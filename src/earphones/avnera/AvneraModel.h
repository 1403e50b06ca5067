// The earphone chip's device model: the requests for versions, image type, authorization and
// flash programming, and the audio-setting commands of the chip (noise cancelling, awareness,
// gains, graphic equalizer, spatial preset), with their reply decoders and caches. A firmware
// update runs as a chain of replies: every sector erased, the image written 64 bytes at a time,
// its CRC verified, the update committed; message 3 reports the end with a status (0 success).
//
// An update takes only images that are whole 4096-byte sectors (and fit the 24-bit addresses);
// any non-zero reply status, a verification the chip refuses, a command given up after its
// retries, the session closing, or the update outrunning its time limit ends it with a failure
// status, and the next update may start.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "earphones/avnera/AvneraEapModelEngine.h"

// Packet ids of the chip's commands.
enum AvneraPacketId : uint8_t {
  AvneraPacket_HardwareVersion = 5,
  AvneraPacket_FirmwareImageType = 32,
  AvneraPacket_BootloaderVersion = 33,
  AvneraPacket_AuthorizationStatus = 34,
  AvneraPacket_AuthorizationChallenge = 35,
  AvneraPacket_ChallengeResponse = 36,
  AvneraPacket_JumpToBootloader = 37,
  AvneraPacket_EraseAppSector = 38,
  AvneraPacket_WriteApp = 39,
  AvneraPacket_CommitUpdate = 41,
  AvneraPacket_VerifyCrc = 44,
  AvneraPacket_EraseResource1Sector = 45,
  AvneraPacket_WriteResource1 = 46,
  AvneraPacket_EraseResource2Sector = 48,
  AvneraPacket_WriteResource2 = 49,
  AvneraPacket_WriteAncGainsToFlash = 114,
  AvneraPacket_AncFeedForwardRightGain = 115,
  AvneraPacket_AncFeedBackRightGain = 116,
  AvneraPacket_AncFeedForwardLeftGain = 117,
  AvneraPacket_AncFeedBackLeftGain = 118,
  AvneraPacket_AppShutdown = 127,
  AvneraPacket_AncState = 133,
  AvneraPacket_AncAwarenessPreset = 134,
  AvneraPacket_AppFirmwareVersion = 135,
  AvneraPacket_AncAwarenessRawLeft = 137,
  AvneraPacket_AncAwarenessRawRight = 138,
  AvneraPacket_AncAwarenessRawNumSteps = 139,
  AvneraPacket_SpatialPresetIndex = 140,
  AvneraPacket_GraphicEqLimits = 144,
  AvneraPacket_GraphicEqDefaultPresetIndex = 145,
  AvneraPacket_GraphicEqCurrentPresetIndex = 146,
  AvneraPacket_FactoryResetPreset = 147,
  AvneraPacket_GraphicEqPresetBandSettings = 148,
  AvneraPacket_GraphicEqBandIndex = 149,
  AvneraPacket_PersistPresetSettings = 150,
  AvneraPacket_GraphicEqPresetBandFreq = 151,
  AvneraPacket_AncStatePush = 197,
  AvneraPacket_AncAwarenessPresetPush = 198,
};

class AvneraModel : public AvneraEapModelEngine {
 public:
  struct Options {
    AvneraEapModelEngine::Options engine;
    // The chip's challenge mixing constant; the setting (EarphoneChipSettings) when none.
    std::optional<uint8_t> challengeMixingConstant;
    // The words the image-type (32) and bootloader-version (33) reads carry and the guard word of
    // the jump to the bootloader (37); the settings when none.
    std::optional<uint32_t> firmwareImageTypeRequestWord = std::nullopt;
    std::optional<uint32_t> bootloaderVersionRequestWord = std::nullopt;
    std::optional<uint32_t> bootloaderGuardWord = std::nullopt;
  };

  static constexpr uint32_t kFlashWritePieceSize = 64;
  static constexpr unsigned kMaxGraphicEqBands = 10;

  explicit AvneraModel(Options options);
  ~AvneraModel() override;

  // The process's model, on the steady clock, the default centre and the shared accessories.
  static AvneraModel& sharedModel();

  bool passthroughMode() const { return passthroughMode_; }
  void setPassthroughMode(bool on) { passthroughMode_ = on; }

  bool ProcessModelData(const std::shared_ptr<AvneraEapPacketData>& packet) override;
  void ClearCachedData() override;
  void ProcessCommandFailure(const AvneraEapPacketData& packet) override;

  // Versions and image type.
  void requestFirmwareImageType();
  void requestAppFirmwareVersion();
  void requestBootloaderFirmwareVersion();
  void requestHardwareVersion();
  std::string fwVersion() const;

  // Firmware update: false while one runs, or for an image that is not a positive number of
  // whole sectors; nothing is sent then.
  bool programAppFlash(std::vector<uint8_t> image);
  bool writeResourceArea1(std::vector<uint8_t> image);
  bool writeResourceArea2(std::vector<uint8_t> image);
  bool isUpdating() const { return updateState_ != UpdateState::Idle; }
  // How long the running update may take in all, on the engine's clock (zero when none runs).
  std::chrono::milliseconds updateTimeLimit() const { return updateTimeLimit_; }
  uint32_t getFlashSectorSize() const { return flashSectorSize_; }
  void setFlashSectorSize(uint32_t size) { flashSectorSize_ = size ? size : flashSectorSize_; }

  // Authorization and bootloader.
  void EnterBootloaderMode();
  void requestAuthorizationChallenge();
  // Answers a 16-byte challenge; other lengths are refused (false), nothing is sent.
  bool respondToAuthorizationChallenge(std::span<const uint8_t> challenge);
  void requestAuthorizationStatus();
  void requestFWAppShutdown();
  void jumpToBootloader();

  // The chip's audio settings.
  void setAncState(uint8_t state);
  void requestAncState();
  void setAncAwarenessPreset(uint32_t preset);
  void requestAncAwarenessPreset();
  void setAncAwarenessRawLeft(uint32_t value);
  void requestAncAwarenessRawLeft();
  void setAncAwarenessRawRight(uint32_t value);
  void requestAncAwarenessRawRight();
  void requestAncAwarenessRawNumSteps();
  void setAncFeedForwardLeftGain(float gain);
  void requestAncFeedForwardLeftGain();
  void setAncFeedForwardRightGain(float gain);
  void requestAncFeedForwardRightGain();
  void setAncFeedBackLeftGain(float gain);
  void requestAncFeedBackLeftGain();
  void setAncFeedBackRightGain(float gain);
  void requestAncFeedBackRightGain();
  void writeAncGainsToFlash();
  void setSpatialPresetIndex(uint32_t index);
  void requestSpatialPresetIndex();
  void setGraphicEqDefaultPresetIndex(uint32_t index);
  void requestGraphicEqDefaultPresetIndex();
  void setGraphicEqCurrentPresetIndex(uint32_t index);
  void requestGraphicEqCurrentPresetIndex();
  void factoryResetPreset(uint32_t preset);
  void persistPresetSettings(uint32_t preset);
  void requestGraphicEqLimits();
  void setGraphicEqBandIndex(uint32_t preset, uint32_t band, uint32_t setting);
  void requestGraphicEqBandIndex(uint32_t preset, uint32_t band);
  // At most 10 bands (more is a programming error, std::logic_error).
  void requestGraphicEqPresetBandSettings(uint32_t preset, uint32_t numBands);
  void requestGraphicEqPresetBandFreq(uint32_t numBands);

  // The values a reply decodes to (nothing for a reply too short for them); exposed for the
  // fuzz target.
  static AvneraEngineDataList decodeReply(const AvneraEapPacketData& packet);
  // CRC-32 (reflected 0xEDB88320, initial 0xFFFFFFFF, no final inversion).
  static uint32_t calculateCrc32(std::span<const uint8_t> bytes);
  // Each challenge byte combined with the mixing constant.
  static std::array<uint8_t, 16> challengeResponse(std::span<const uint8_t, 16> challenge, uint8_t mixingConstant);

 private:
  enum class UpdateState { Idle, Erasing, Writing };

  void send(uint8_t id, uint8_t opcode, std::span<const uint8_t> payload, double timeOut = 0.1, uint32_t address = 0);
  void sendWord(uint8_t id, uint8_t opcode, uint32_t word, double timeOut = 0.1);
  void postCached(uint8_t id, AvneraEngineDataList values);
  void postMessage(uint16_t messageId, AvneraEngineDataList values = {});
  bool startUpdate(uint8_t eraseId, uint8_t writeId, std::vector<uint8_t> image);
  void endUpdate(uint32_t status);
  void updateTimedOut();
  bool isUpdateCommand(uint8_t id) const;
  void writeNextPiece();
  bool processUpdateStep(const AvneraEapPacketData& packet);
  bool processAuthorizationStep(const AvneraEapPacketData& packet);

  bool passthroughMode_ = false;
  uint8_t challengeMixingConstant_;
  uint32_t firmwareImageTypeRequestWord_;
  uint32_t bootloaderVersionRequestWord_;
  uint32_t bootloaderGuardWord_;

  std::shared_ptr<AvneraEngineBool> cachedImageType_;
  std::shared_ptr<AvneraEngineVersion> cachedAppVersion_;
  std::shared_ptr<AvneraEngineUint32> cachedAwarenessNumSteps_;
  AvneraEngineDataList cachedGraphicEqLimits_;

  UpdateState updateState_ = UpdateState::Idle;
  std::vector<uint8_t> image_;
  uint32_t sectorCount_ = 0;
  uint32_t sectorCounter_ = 0;
  uint8_t eraseId_ = 0;
  uint8_t writeId_ = 0;
  std::optional<uint32_t> writePosition_;
  std::chrono::milliseconds updateTimeLimit_{0};
  uint64_t updateGeneration_ = 0;
  uint32_t flashSectorSize_ = 4096;
  uint64_t bootloaderWaitGeneration_ = 0;
};

// An empty subclass, as the chip kit names it.
class AvneraModelFramework final : public AvneraModel {
 public:
  using AvneraModel::AvneraModel;
};
