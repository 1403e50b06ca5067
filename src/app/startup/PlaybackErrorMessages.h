// The words a playback error is shown in: the play controller reports an error (domain and
// code) in MusicPlayManagerDidOccurErrorNotification, and the alert's message is the string-table
// key this table gives. Rows are matched in order; a row without a code takes any code of its
// domain. Every reported error gets a message: a failed start on this computer reads as such
// (not as a renderer's failure), the engine's failures read by what went wrong, and an error
// the table does not know, or a report without one, reads as a failed play.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/Error.h"

struct PlaybackErrorMessage {
  const char* domain;
  std::optional<long> code;  // none: any code
  const char* messageKey;
};

class PlaybackErrorMessages {
 public:
  static constexpr const char* kFallbackMessageKey = "IDS_LBL_MUSICPLAY_ERROR";

  static std::span<const PlaybackErrorMessage> table();
  static std::string messageKeyForError(const std::optional<platform::Error>& error);
};
