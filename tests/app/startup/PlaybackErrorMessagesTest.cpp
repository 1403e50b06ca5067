// Every error the play controller reports reads as its cause; none is left without words.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/startup/PlaybackErrorMessages.h"

namespace {

TEST(PlaybackErrorMessages, DomainAndCodeGiveTheMessage) {
  struct Case {
    std::optional<platform::Error> error;
    const char* key;
  };
  const auto error = [](const char* domain, long code = 0) { return platform::Error{domain, code, {}, {}}; };
  const Case cases[] = {
      {error("DLNAAudioPlayerFailedPlayErrorDomain"), "IDS_LBL_MUSICPLAY_DLNA_ERROR"},
      // A failed start on this computer is not a renderer's failure.
      {error("MusicPlayManagerFailedPlayErrorDomain"), "IDS_LBL_MUSICPLAY_ERROR"},
      // A server's song that its server did not send says so.
      {error("MusicPlayManagerFailedPlayErrorDomain", 1), "IDS_LBL_MUSICPLAY_SERVER_ERROR"},
      {error("UPnPFailedActionPostErrorDomain", 501), "IDS_LBL_DLNA_ACTIONPOST_ERROR"},
      {error("UPnPNotFoundServiceErrorDomain"), "IDS_LBL_DLNA_ACTIONPOST_ERROR"},
      {error("MusicPlayManagerLostDLNADACErrorDomain"), "IDS_LBL_LOST_DLNA_ERROR"},
      {error("MusicPlayManagerNonSupportFormatErrorDomain"), "IDS_LBL_DIALOG_NONSUPPORT_MUSIC"},
      // An Apple Music queue, which has no player on this desktop: the message says so.
      {error("MusicPlayManagerFailedStreamPlayErrorDomain"), "IDS_LBL_ERROR_APPLE_MUSIC_CANNOT_PLAY"},
      // The engine's failures by code.
      {error("OvAudioPlayerErrorDomain", -4), "IDS_LBL_MUSICPLAY_READ_ERROR"},
      {error("OvAudioPlayerErrorDomain", -2), "IDS_LBL_MUSICPLAY_MEMORY_ERROR"},
      {error("OvAudioPlayerErrorDomain", -100), "IDS_LBL_MUSICPLAY_NO_SOUND_CARD"},
      {error("OvAudioPlayerErrorDomain", -1), "IDS_LBL_MUSICPLAY_DECODE_ERROR"},
      {error("OvAudioPlayerErrorDomain", 0), "IDS_LBL_MUSICPLAY_DECODE_ERROR"},
      // Unknown and missing errors still say that the song did not play.
      {error("HTTPServerManagerErrorDomain", 3), "IDS_LBL_MUSICPLAY_ERROR"},
      {error(""), "IDS_LBL_MUSICPLAY_ERROR"},
      {std::nullopt, "IDS_LBL_MUSICPLAY_ERROR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaybackErrorMessages::messageKeyForError(c.error), c.key)
        << (c.error ? c.error->domain + " " + std::to_string(c.error->code) : std::string("(no error)"));
  }
}

TEST(PlaybackErrorMessages, RowsWithACodeComeBeforeTheirDomainsCatchAll) {
  // A catch-all row ahead of a coded row of its domain would hide it.
  const auto table = PlaybackErrorMessages::table();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].code) continue;
    for (size_t j = i + 1; j < table.size(); ++j)
      EXPECT_NE(std::string(table[j].domain), table[i].domain) << "row " << j << " is never reached";
  }
}

}  // namespace
