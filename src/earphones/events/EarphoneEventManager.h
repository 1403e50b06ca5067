// Turns the button presses of the maker's earphones into sound-setting changes while music plays:
// a press switches the equaliser or the surround on or off, steps through the four presets chosen
// for the model, or changes which of the two the buttons act on. Each change is confirmed by a
// short spoken prompt, during which the music is lowered and restored after a fixed time on the
// manager's clock. The prompts are WAVE files "<name>.wav" in the voice folder (the format every
// desktop sound tool reads and writes), mixed over the music, or played on their own output while
// the music plays elsewhere (a network renderer, the streaming service's player).
//
// The per-model button settings live in the preference store, one dictionary per model
// (EarphoneEventManagerSettings.cpp). Everything runs on the main queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "earphones/library/EarphoneModels.h"
#include "earphones/library/OvEarphoneLibrary.h"
#include "engine/graph/OvShortSound.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"
#include "settings/presets/EqualizerManager.h"

class EarphoneSoundControl;
class PreferenceManager;

// What the buttons act on, per model.
enum EarphoneEventType : int64_t {
  EarphoneEventTypeEqualizer = 0,
  EarphoneEventTypeSurround = 1,
};

enum EarphoneButtonEvent : int64_t {
  EarphoneButtonEventSingleClick = 1,
  EarphoneButtonEventDoubleClick = 2,
  EarphoneButtonEventLongClick = 3,
};

class EarphoneEventManager final : public PlaybackDelegate {
 public:
  using IndexPath = EqualizerManager::IndexPath;

  static constexpr const char* kPrefKeyEEMDeviceName = "dPrefKeyEEMDeviceName";
  static constexpr const char* kPrefKeyEEMDeviceNameVX_C58 = "dPrefKeyEEMDeviceNameVX_C58";
  static constexpr const char* kPrefKeyEEMDeviceNameVX_K84 = "dPrefKeyEEMDeviceNameVX_K84";
  static constexpr const char* kPrefKeyEEMEventType = "dPrefKeyEEMEventType";
  static constexpr const char* kPrefKeyEEMCurrentEqualizerIndex = "dPrefKeyEEMCurrentEqualizerIndex";
  static constexpr const char* kPrefKeyEEMCurrentSurroundIndex = "dPrefKeyEEMCurrentSurroundIndex";
  static constexpr const char* kPrefKeyEEMCurrentEqualizerSettings = "dPrefKeyEEMCurrentEqualizerSettings";
  static constexpr const char* kPrefKeyEEMCurrentSurroundSettings = "dPrefKeyEEMCurrentSurroundSettings";
  static constexpr size_t kSlotCount = 4;

  // Music level while a prompt speaks, and for how long.
  static constexpr double kDuckedVolume = 0.4;
  static constexpr double kDuckedVolumeSurround = 0.8;
  static constexpr std::chrono::milliseconds kDuckOnePromptMs{2000};
  static constexpr std::chrono::milliseconds kDuckTwoPromptsMs{3000};

  struct Options {
    std::shared_ptr<OvEarphoneLibrary> library;       // OvEarphoneLibrary::sharedLibrary() when null
    EarphoneSoundControl* sound = nullptr;            // the shared play controller when null
    platform::NotificationCenter* center = nullptr;   // the default centre when null
    platform::Clock* clock = nullptr;                 // the steady clock when null
    PreferenceManager* preferences = nullptr;         // the shared store when null
    std::optional<std::filesystem::path> voiceFolder;  // resources/voice when none
  };

  explicit EarphoneEventManager(Options options);
  ~EarphoneEventManager() override;
  EarphoneEventManager(const EarphoneEventManager&) = delete;
  EarphoneEventManager& operator=(const EarphoneEventManager&) = delete;

  // Created on the first call with the process's services.
  static EarphoneEventManager& sharedManager();
  // Whether sharedManager() has been called.
  static bool isCreated();

  // The connected earphone's model, none when no such earphone is connected.
  std::optional<std::string> currentDeviceName() const;
  const std::array<std::string, 3>& supportedDevices() const { return earphones::supportedModels(); }
  // The old type's firmware update through the library (see OvEarphoneLibrary::updateFirmware).
  bool updateFirmware(const std::vector<uint8_t>& firmware, int64_t type, std::function<void(bool)> completion = {});

  // ---- Actions ------------------------------------------------------------------------------
  void nextSetting();
  void switchEarphoneEventType();
  // Switches the function the buttons act on off, or (unless onlyOff) on.
  void toggleOnOff(bool onlyOff);
  // An event value as the two earphone types mean it.
  void handleOldTypeEvent(int64_t value);
  void handleNewTypeEvent(int64_t value);

  // ---- Prompts ------------------------------------------------------------------------------
  std::optional<std::string> equalizerVoiceName(IndexPath path) const;
  std::string surroundVoiceName(uint64_t index) const;
  void playVoiceName(const std::optional<std::string>& first,
                     const std::optional<std::string>& second = std::nullopt);
  // The prompt of that name, none when its file cannot be read (kept once read).
  std::shared_ptr<const OvShortSound> voice(const std::string& name);
  bool isVolumeRestorePending() const { return restorePending_; }

  // ---- Per-model button settings --------------------------------------------------------------
  static std::optional<std::string> earphoneName(const std::optional<std::string>& name);
  static platform::Dictionary defaultDictionary();
  platform::Dictionary dictionaryWithDeviceName(const std::optional<std::string>& key) const;
  int64_t eventTypeWithDeviceName(const std::optional<std::string>& name) const;
  bool setEventType(int64_t type, const std::optional<std::string>& name);
  int64_t currentEqualizerIndexWithDeviceName(const std::optional<std::string>& name) const;
  bool setCurrentEqualizerIndex(int64_t index, const std::optional<std::string>& name);
  int64_t currentSurroundIndexWithDeviceName(const std::optional<std::string>& name) const;
  bool setCurrentSurroundIndex(int64_t index, const std::optional<std::string>& name);
  std::vector<IndexPath> equalizerSettingsWithDeviceName(const std::optional<std::string>& name) const;
  bool setEqualizerSettings(const std::vector<IndexPath>& settings, const std::optional<std::string>& name);
  std::vector<int64_t> surroundSettingsWithDeviceName(const std::optional<std::string>& name) const;
  bool setSurroundSettings(const std::vector<int64_t>& settings, const std::optional<std::string>& name);
  static bool validRangeEqualizerIndex(int64_t index, const std::optional<std::string>& name);
  static bool validRangeSurroundIndex(int64_t index, const std::optional<std::string>& name);
  static bool validEqualizerCount(size_t count, const std::optional<std::string>& name);
  static bool validSurroundCount(size_t count, const std::optional<std::string>& name);
  // A user equalizer setting was deleted: every model's slots follow.
  void deleteEqualizerAtIndexPath(IndexPath deleted);

  // PlaybackDelegate
  std::optional<bool> isAudioActive() override;

 private:
  void earphoneDidConnect();
  void earphoneDidDisconnect();
  void earphoneDataReceived(const platform::Notification& n);
  void newEarphoneDataReceived(const platform::Notification& n);
  bool storeValue(const std::optional<std::string>& name, const char* key, platform::Value value);
  void fireEndMasterVolume(uint64_t generation);

  std::shared_ptr<OvEarphoneLibrary> library_;
  EarphoneSoundControl& sound_;
  platform::NotificationCenter& center_;
  platform::Clock& clock_;
  PreferenceManager& preferences_;
  std::filesystem::path voiceFolder_;
  std::map<std::string, std::shared_ptr<const OvShortSound>> voices_;
  std::vector<platform::ObserverToken> observers_;
  // The pending volume restore: a new prompt moves the generation on, so an older one does nothing.
  uint64_t restoreGeneration_ = 0;
  bool restorePending_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
