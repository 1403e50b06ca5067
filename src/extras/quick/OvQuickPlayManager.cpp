/*
 * Gives one configurable shortcut its stored name, label, state and action. The chosen type is
 * kept in the preferences by name and turned back into its number through kTypes on each read.
 * isQuickPlayON() and toggleQuickPlay() both start from that type and work on the player's own
 * settings, so the state shown is the player's and not a copy. Types that only open a screen have
 * no state here and toggle nothing.
 */
#include "extras/quick/OvQuickPlayManager.h"

#include <array>

#include "library/prefs/PreferenceManager.h"
#include "platform/LocalizedString.h"
#include "playback/control/MusicPlayManager.h"

namespace {

struct TypeNames {
  const char* stored;
  const char* label;
};

// Indexed by type number, so the order must match the type constants. The first string of each
// pair is what the preferences hold: changing one makes a choice saved under the old name read as
// type 0.
constexpr std::array<TypeNames, OvQuickPlayManager::kTypeCount> kTypes = {{
    {"OvQPTypeEQSW", "IDS_LBL_QUICK_PLAY_PRESET_EQ"},
    {"OvQPTypeShowPresetEQ", "IDS_LBL_QUICK_PLAY_PRESET"},
    {"OvQPTypeShowGraphicEQ", "IDS_LBL_QUICK_PLAY_GRAPHIC_EQ"},
    {"OvQPTypeSplineEQ", "IDS_LBL_QUICK_PLAY_SPLINE_EQ"},
    {"OvQPTypeSurroundSW", "IDS_LBL_QUICK_PLAY_SURROUND"},
    {"OvQPTypeShowSurroundSetting", "IDS_LBL_QUICK_PLAY_SURROUND_SETTING"},
    {"OvQPTypeShowPlaySetting", "IDS_LBL_QUICK_PLAY_SHOW_PLAY_SETTING"},
    {"OvQPTypeUpSamplingSW", "IDS_LBL_QUICK_PLAY_UP_SAMPLING"},
    {"OvQPTypeIntegerMultipleSW", "IDS_LBL_QUICK_PLAY_INTEGER"},
    {"OvQPTypeDoPSW", "IDS_LBL_QUICK_PLAY_DOP"},
    {"OvQPTypeShowNextMusicList", "IDS_LBL_QUICK_PLAY_NEXT_MUSIC"},
}};

// Guards each lookup in kTypes by a type number from a caller, negative numbers included.
bool inRange(int64_t type) { return type >= 0 && type < OvQuickPlayManager::kTypeCount; }

OvQuickPlayManager* installedManager = nullptr;

}  // namespace

OvQuickPlayManager& OvQuickPlayManager::sharedManager() {
  // Looked up on every call, so an installed manager takes over even after the static one was
  // made, and that one returns once nullptr is installed.
  if (installedManager) return *installedManager;
  static OvQuickPlayManager manager(MusicPlayManager::sharedManager());
  return manager;
}

void OvQuickPlayManager::installSharedManager(OvQuickPlayManager* manager) { installedManager = manager; }

OvQuickPlayManager* OvQuickPlayManager::sharedManagerOver(const MusicPlayManager& player) {
  // Players are compared by address. An installed manager over another player gives null, even
  // when the player asked about is the shared one.
  if (installedManager) return &installedManager->player_ == &player ? installedManager : nullptr;
  return MusicPlayManager::isSharedManager(player) ? &sharedManager() : nullptr;
}

std::optional<std::string> OvQuickPlayManager::OvQuickPlayTypeKeyForType(int64_t type) {
  if (!inRange(type)) return std::nullopt;
  return std::string(kTypes[size_t(type)].stored);
}

bool OvQuickPlayManager::quickPlayEnabled() const {
  const platform::Value stored = PreferenceManager::sharedManager().prefObjectForKey(kQuickPlayUseKey);
  return stored.isNumber() && stored.toBool();
}

void OvQuickPlayManager::setQuickPlayEnabled(bool enabled) {
  PreferenceManager& preferences = PreferenceManager::sharedManager();
  preferences.setPrefObject(platform::Value(enabled), kQuickPlayUseKey);
  preferences.synchronize();
}

int64_t OvQuickPlayManager::currentQuickPlayType() const {
  const platform::Value stored = PreferenceManager::sharedManager().prefObjectForKey(kCurrentQuickPlayTypeKey);
  // A missing key, a value that is not a string and an unknown name all read as type 0, the first
  // entry of the table.
  if (!stored.isString()) return 0;
  for (size_t i = 0; i < kTypes.size(); ++i)
    if (stored.stringValue() == kTypes[i].stored) return int64_t(i);
  return 0;
}

void OvQuickPlayManager::setCurrentQuickPlayType(int64_t type) {
  PreferenceManager& preferences = PreferenceManager::sharedManager();
  // A type out of range has no name, so the stored choice is cleared and the next read gives 0.
  const std::optional<std::string> name = OvQuickPlayTypeKeyForType(type);
  // No object removes the key.
  preferences.setPrefObject(name ? platform::Value(*name) : platform::Value(), kCurrentQuickPlayTypeKey);
  preferences.synchronize();
}

std::string OvQuickPlayManager::quickPlayTypeName(int64_t type) const {
  if (!inRange(type)) return {};
  return platform::localizedString(kTypes[size_t(type)].label);
}

bool OvQuickPlayManager::isQuickPlayON() const {
  switch (currentQuickPlayType()) {
    case OvQuickPlayTypeEQSW: return player_.equalizerOn();
    case OvQuickPlayTypeSurroundSW: return player_.surroundOn();
    case OvQuickPlayTypeUpSamplingSW: return player_.upSamplingOn();
    // Integer multiples count as on only while up-sampling is on too; the integer flag alone shows
    // as off.
    case OvQuickPlayTypeIntegerMultipleSW: return player_.upSamplingOn() && player_.integralMultipleOn();
    case OvQuickPlayTypeDoPSW: return player_.DSDModeDoP();
    default: return false;
  }
}

void OvQuickPlayManager::toggleQuickPlay() {
  switch (currentQuickPlayType()) {
    case OvQuickPlayTypeEQSW: player_.setEqualizerOn(!player_.equalizerOn()); break;
    case OvQuickPlayTypeSurroundSW: player_.setSurroundOn(!player_.surroundOn()); break;
    case OvQuickPlayTypeUpSamplingSW: player_.setUpSamplingOn(!player_.upSamplingOn()); break;
    case OvQuickPlayTypeDoPSW: player_.setDSDModeDoP(!player_.DSDModeDoP()); break;
    case OvQuickPlayTypeIntegerMultipleSW:
      // With up-sampling already on, a press flips just the integer setting. If an earlier press
      // here had switched up-sampling on, turning the integer setting off takes up-sampling off
      // with it.
      if (player_.upSamplingOn()) {
        player_.setIntegralMultipleOn(!player_.integralMultipleOn());
        if (isChangeUpSampling_ && !player_.integralMultipleOn()) player_.setUpSamplingOn(false);
        // Cleared after either direction, so up-sampling is undone at most once for each time it
        // was switched on here.
        isChangeUpSampling_ = false;
      } else {
        // Starting with both off, the first press turns both on and remembers that; the second
        // turns both off. Had up-sampling been on before the first press, it would stay on after
        // the second.
        isChangeUpSampling_ = true;
        player_.setUpSamplingOn(true);
        player_.setIntegralMultipleOn(true);
      }
      break;
    default: break;
  }
}
