/*
 * Turns the answer's state and status texts into enum values and keeps the speed as text. Each
 * argument is read independently, so a partial answer fills only the members it covers.
 */
#include "didl/UPnPTransportInfo.h"

#include <array>
#include <utility>

UPnPTransportInfo::UPnPTransportInfo(const UPnPActionArguments* arguments) {
  if (const std::string* speed = UPnPActionArgument(arguments, "CurrentSpeed"))
    currentSpeed_ = *speed;
  // A missing state and an unrecognised one both end as Unknown.
  if (const std::string* state = UPnPActionArgument(arguments, "CurrentTransportState"))
    currentTransportState_ = transportStateFromString(*state);
  // Here the two cases stay apart: a missing status remains Absent, an unrecognised text becomes
  // Other.
  if (const std::string* status = UPnPActionArgument(arguments, "CurrentTransportStatus"))
    currentTransportStatus_ = transportStatusFromString(*status);
}

UPnPTransportState UPnPTransportInfo::transportStateFromString(std::string_view state) {
  // The array size is written out, so a new state needs both an entry and a higher count.
  static constexpr std::array<std::pair<std::string_view, UPnPTransportState>, 7> kStates = {{
      {"STOPPED", UPnPTransportState::Stopped},
      {"PLAYING", UPnPTransportState::Playing},
      {"TRANSITIONING", UPnPTransportState::Transitioning},
      {"PAUSED_PLAYBACK", UPnPTransportState::PausedPlayback},
      {"PAUSED_RECORDING", UPnPTransportState::PausedRecording},
      {"RECORDING", UPnPTransportState::Recording},
      {"NO_MEDIA_PRESENT", UPnPTransportState::NoMediaPresent},
  }};
  // Case and spaces count: "playing" gives Unknown.
  for (const auto& [text, value] : kStates)
    if (text == state) return value;
  return UPnPTransportState::Unknown;
}

UPnPTransportStatus UPnPTransportInfo::transportStatusFromString(std::string_view status) {
  if (status == "OK") return UPnPTransportStatus::Ok;
  if (status == "ERROR_OCCURRED") return UPnPTransportStatus::ErrorOccurred;
  return UPnPTransportStatus::Other;
}
