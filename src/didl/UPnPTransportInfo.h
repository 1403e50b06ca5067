// The answer of an AVTransport GetTransportInfo query: the renderer's transport state and
// status (the UPnP AV allowed values mapped to numbers) and its playback speed text.
#pragma once

#include <string>
#include <string_view>

#include "didl/UPnPActionArguments.h"

enum class UPnPTransportState : int {
  Unknown = 0,
  Stopped = 1,
  Playing = 2,
  Transitioning = 3,
  PausedPlayback = 4,
  PausedRecording = 5,
  Recording = 6,
  NoMediaPresent = 7,
};

enum class UPnPTransportStatus : int {
  Absent = 0,
  Ok = 1,
  ErrorOccurred = 2,
  Other = 3,
};

class UPnPTransportInfo {
 public:
  // From "CurrentTransportState", "CurrentTransportStatus" and "CurrentSpeed"; without
  // arguments every value is absent.
  explicit UPnPTransportInfo(const UPnPActionArguments* arguments);

  const std::string& currentSpeed() const { return currentSpeed_; }
  UPnPTransportState currentTransportState() const { return currentTransportState_; }
  UPnPTransportStatus currentTransportStatus() const { return currentTransportStatus_; }

  // "STOPPED" ... "NO_MEDIA_PRESENT" (exact); Unknown for anything else.
  static UPnPTransportState transportStateFromString(std::string_view state);
  // "OK", "ERROR_OCCURRED" (exact); Other for any other text, the empty one included.
  static UPnPTransportStatus transportStatusFromString(std::string_view status);

 private:
  std::string currentSpeed_;
  UPnPTransportState currentTransportState_ = UPnPTransportState::Unknown;
  UPnPTransportStatus currentTransportStatus_ = UPnPTransportStatus::Absent;
};
