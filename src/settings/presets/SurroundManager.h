// The fixed list of surround presets, read once from the resource "presetSurround.plist": a
// property list whose root is an array of dictionaries, one per preset in display order, with
// "Name" (a string-table key, translated once at loading), "ReverbRoomType" and
// "SpatialMixerAttenuationCurve" (unsigned 32-bit integers), "Gain", "PlaybackRate",
// "ReverbBlend", "GlobalReverbGain" and "OcclusionAttenuation" (floats). A missing key reads as 0;
// a missing or damaged file gives no presets. Nothing is ever written. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/graph/OvSurroundSettings.h"

class SurroundManager {
 public:
  static constexpr const char* kPresetResourceName = "presetSurround.plist";

  // Loads the resource from Paths::resources().
  static SurroundManager& sharedManager();

  explicit SurroundManager(const std::filesystem::path& presetFile);
  SurroundManager(const SurroundManager&) = delete;
  SurroundManager& operator=(const SurroundManager&) = delete;

  // Every dictionary of the array in order (an element that is no dictionary reads as all 0);
  // empty for a missing or unreadable file.
  static std::vector<std::shared_ptr<OvSurroundSettings>> loadWithContentsOfFile(
      const std::filesystem::path& path);

  uint64_t numberOfPreset() const { return presets_.size(); }
  // The same object on every call; none at or past numberOfPreset().
  std::shared_ptr<OvSurroundSettings> presetAtIndex(uint64_t index) const;

 private:
  std::vector<std::shared_ptr<OvSurroundSettings>> presets_;
};
