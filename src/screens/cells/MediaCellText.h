// What the media cells write, as plain functions of the item: the song's duration, its format
// and sampling badges and their colour, the grey title of a song without a file, the info
// lines of songs, albums and playlists.
#pragma once

#include <cstdint>
#include <string>

class BaseMediaItem;

namespace mediacell {

// The duration raised to the next whole second, as minutes and seconds ("1:00" for 59.2 s).
std::string durationText(double seconds);
// The format badge: the format's name, "IDS_LBL_DRM" for a song without a file.
std::string formatBadgeText(const BaseMediaItem& item);
// The sampling badge: "24bit/96kHz" once the metadata is loaded and known, else
// "IDS_UNKNOWN_SAMPLING".
std::string samplingBadgeText(const BaseMediaItem& item);
// The badges are blue for a hi-res song whose metadata is loaded, grey otherwise.
bool highResBadges(const BaseMediaItem& item);
// A song without a file has a grey title.
bool greyTitle(const BaseMediaItem& item);
// "artist / album".
std::string songInfoText(const BaseMediaItem& item);
// "IDS_LBL_TOTAL_SONG_PLAYBACK" with the song count and the total time.
std::string totalSongPlaybackText(uint64_t songCount, double totalSeconds);

}  // namespace mediacell
