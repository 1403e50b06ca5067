// Quick play: the one configurable button of the now-playing screen. It keeps whether the button
// is on and which of eleven functions it has (stored by name in the preferences), names the
// functions, tells whether the setting the chosen function flips is on, and flips it through
// the play controller, whose setters store and apply each setting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class MusicPlayManager;

enum OvQuickPlayType : int64_t {
  OvQuickPlayTypeEQSW = 0,
  OvQuickPlayTypeShowPresetEQ = 1,
  OvQuickPlayTypeShowGraphicEQ = 2,
  OvQuickPlayTypeSplineEQ = 3,
  OvQuickPlayTypeSurroundSW = 4,
  OvQuickPlayTypeShowSurroundSetting = 5,
  OvQuickPlayTypeShowPlaySetting = 6,
  OvQuickPlayTypeUpSamplingSW = 7,
  OvQuickPlayTypeIntegerMultipleSW = 8,
  OvQuickPlayTypeDoPSW = 9,
  OvQuickPlayTypeShowNextMusicList = 10,
};

class OvQuickPlayManager {
 public:
  static constexpr const char* kQuickPlayUseKey = "dPrefKeyQuickPlayUse";
  static constexpr const char* kCurrentQuickPlayTypeKey = "dPrefKeyCurrentQuickPlayType";
  static constexpr int64_t kTypeCount = 11;

  // Over the shared play controller, unless one is installed. Every control that flips a setting
  // goes through this one instance: it alone remembers who switched up-sampling on.
  static OvQuickPlayManager& sharedManager();
  // Not owned; nullptr restores the process's own (tests install one over their controller).
  static void installSharedManager(OvQuickPlayManager* manager);
  // The shared manager when it is the one over `player` (the installed one, or the process's own
  // over the process's controller); nullptr for another controller. Makes nothing.
  static OvQuickPlayManager* sharedManagerOver(const MusicPlayManager& player);
  explicit OvQuickPlayManager(MusicPlayManager& player) : player_(player) {}

  // The stored name of a type; none outside 0...10.
  static std::optional<std::string> OvQuickPlayTypeKeyForType(int64_t type);

  // On only when the stored object is a number that reads as true.
  bool quickPlayEnabled() const;
  void setQuickPlayEnabled(bool enabled);
  // The position of the stored name among the eleven; 0 when missing or unknown.
  int64_t currentQuickPlayType() const;
  // A type outside 0...10 has no name: the key is removed (and reads as 0).
  void setCurrentQuickPlayType(int64_t type);
  // The type's label from the string table (the key where the table lacks it); empty outside
  // 0...10.
  std::string quickPlayTypeName(int64_t type) const;
  std::string currentQuickPlayTypeName() const { return quickPlayTypeName(currentQuickPlayType()); }

  // Whether the setting the current type flips is on (integral multiple only while up-sampling
  // is on); false for the types that open a screen.
  bool isQuickPlayON() const;
  // Flips the current type's setting; nothing for the types that open a screen.
  void toggleQuickPlay();

  // Set when integral multiple had to switch up-sampling on itself, so that switching it off
  // again also switches up-sampling off. Lasts while the program runs.
  bool isChangeUpSampling() const { return isChangeUpSampling_; }
  void setIsChangeUpSampling(bool changed) { isChangeUpSampling_ = changed; }

 private:
  MusicPlayManager& player_;
  bool isChangeUpSampling_ = false;
};
