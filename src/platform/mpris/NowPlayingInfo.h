// What plays now, as the desktop's now-playing display shows it: the stand-in for the phone's
// now-playing information dictionary. Absent texts and zero numbers are left out of what is
// published.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Image.h"

namespace platform {

struct NowPlayingInfo {
  // Chosen by the publisher; a new value marks a new item (the desktop's track id follows it).
  uint64_t trackIdentifier = 0;
  std::optional<std::string> title;
  std::optional<std::string> albumTitle;
  std::optional<std::string> artist;
  std::optional<std::string> composer;
  std::optional<std::string> genre;
  uint64_t albumTrackCount = 0;
  uint64_t albumTrackNumber = 0;
  uint64_t discCount = 0;
  uint64_t discNumber = 0;
  std::optional<double> playbackDuration;     // seconds
  std::optional<double> elapsedPlaybackTime;  // seconds, at the moment of publishing
  double playbackRate = 1.0;
  std::shared_ptr<const Image> artwork;  // none: no picture
};

}  // namespace platform
