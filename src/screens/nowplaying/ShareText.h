// The short text shared about the playing song: which parts go in (by the user's share-text
// choices), how they are dropped to fit 140 characters when the user made no choice, and the
// order they are written in. Plain data in, text out, so every combination is testable.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace nowplaying {

// Part names, as the share-text choices name them.
inline constexpr const char* kShareTitle = "TITLE";
inline constexpr const char* kShareArtist = "ARTIST";
inline constexpr const char* kShareAlbum = "ALBUM";
inline constexpr const char* kShareHiRes = "HIRES";
inline constexpr const char* kShareHiResParam = "HIRES_PARAM";
inline constexpr const char* kShareAlbumArt = "ALBUMART";
inline constexpr const char* kShareVia = "VIA";
inline constexpr const char* kShareUrl = "URL";
inline constexpr const char* kShareNowPlaying = "NOWPLAYING";
inline constexpr const char* kShareOriginalMessage = "ORIGINALMESSAGE";

// The share-text choices; item n as the settings screen numbers it (0 now playing, 1 hi-res,
// 2 title, 3 artist, 4 album, 5 artwork, 6 via and URL, 7 own message).
struct SharePreferences {
  bool shareTextEnabled = false;
  std::array<bool, 8> itemEnabled{true, true, true, true, true, true, true, false};
  QString originalMessage;

  bool wants(int item) const { return !shareTextEnabled || itemEnabled.at(size_t(item)); }
  static SharePreferences load();
};

// What is known of the song. `samplingRate`/`bitCount` are the item's own once its metadata is
// read, else the engine's.
struct ShareSong {
  QString title;
  QString artist;
  QString album;
  bool hiRes = false;
  int64_t bitCount = 0;
  uint32_t samplingRate = 0;
  bool hasArtwork = false;
};

// The localised texts the parts are made of; `via` is already filled with the program's name.
// `url` is the share address setting (links.json), empty while unset.
struct ShareTexts {
  QString unknownTitle, unknownArtist, unknownAlbum;
  QString hiRes, hiResParamFormat, via, url, nowPlaying;
  static ShareTexts load();
};

// Part name -> text. The artwork is present as an empty text: only its presence counts.
using ShareParts = std::map<std::string, QString>;

ShareParts collectShareParts(const ShareSong& song, const SharePreferences& prefs, const ShareTexts& texts);
// Characters the parts take once written: 22 for the artwork and the URL (a link's fixed
// length on the services it is shared to), the others' UTF-16 length, one blank between parts.
int64_t shareWeight(const ShareParts& parts);
// Drops parts in a fixed order until the weight is at most 140.
void shortenShareParts(ShareParts& parts);
// The text: now playing, hi-res, its parameters, "title-artist-album", via, URL, own message.
QString composeShareText(const ShareParts& parts);

struct ShareContent {
  QString text;
  bool withArtwork = false;
};
// Shortens (only when the user made no choice of parts) and composes.
ShareContent shareContent(ShareParts parts, const SharePreferences& prefs);

}  // namespace nowplaying
