#include "app/startup/PlaybackErrorMessages.h"

#include <array>

namespace {

// The engine's error codes (its flat interface's out-parameter).
constexpr long kEngineAllocation = -2;
constexpr long kEngineStreamIO = -4;
// Not a failure: the player plays on, to no sound card (OvAudioPlayerNoSoundCardErrorCode).
constexpr long kEngineNoSoundCard = -100;

constexpr std::array kTable{
    PlaybackErrorMessage{"DLNAAudioPlayerFailedPlayErrorDomain", std::nullopt, "IDS_LBL_MUSICPLAY_DLNA_ERROR"},
    // A server's song its server did not send: the user learns where it failed.
    PlaybackErrorMessage{"MusicPlayManagerFailedPlayErrorDomain", 1L, "IDS_LBL_MUSICPLAY_SERVER_ERROR"},
    PlaybackErrorMessage{"MusicPlayManagerFailedPlayErrorDomain", std::nullopt, "IDS_LBL_MUSICPLAY_ERROR"},
    PlaybackErrorMessage{"UPnPFailedActionPostErrorDomain", std::nullopt, "IDS_LBL_DLNA_ACTIONPOST_ERROR"},
    PlaybackErrorMessage{"UPnPNotFoundServiceErrorDomain", std::nullopt, "IDS_LBL_DLNA_ACTIONPOST_ERROR"},
    PlaybackErrorMessage{"UPnPNotFoundActionErrorDomain", std::nullopt, "IDS_LBL_DLNA_ACTIONPOST_ERROR"},
    PlaybackErrorMessage{"MusicPlayManagerLostDLNADACErrorDomain", std::nullopt, "IDS_LBL_LOST_DLNA_ERROR"},
    PlaybackErrorMessage{"MusicPlayManagerNonSupportFormatErrorDomain", std::nullopt, "IDS_LBL_DIALOG_NONSUPPORT_MUSIC"},
    // Only an Apple Music queue reports this, and on this desktop none can play: it says why.
    PlaybackErrorMessage{"MusicPlayManagerFailedStreamPlayErrorDomain", std::nullopt,
                         "IDS_LBL_ERROR_APPLE_MUSIC_CANNOT_PLAY"},
    PlaybackErrorMessage{"OvAudioPlayerErrorDomain", kEngineStreamIO, "IDS_LBL_MUSICPLAY_READ_ERROR"},
    PlaybackErrorMessage{"OvAudioPlayerErrorDomain", kEngineAllocation, "IDS_LBL_MUSICPLAY_MEMORY_ERROR"},
    PlaybackErrorMessage{"OvAudioPlayerErrorDomain", kEngineNoSoundCard, "IDS_LBL_MUSICPLAY_NO_SOUND_CARD"},
    PlaybackErrorMessage{"OvAudioPlayerErrorDomain", std::nullopt, "IDS_LBL_MUSICPLAY_DECODE_ERROR"},
};

}  // namespace

std::span<const PlaybackErrorMessage> PlaybackErrorMessages::table() { return kTable; }

std::string PlaybackErrorMessages::messageKeyForError(const std::optional<platform::Error>& error) {
  if (!error) return kFallbackMessageKey;
  for (const PlaybackErrorMessage& row : kTable) {
    if (error->domain != row.domain) continue;
    if (row.code && *row.code != error->code) continue;
    return row.messageKey;
  }
  return kFallbackMessageKey;
}
