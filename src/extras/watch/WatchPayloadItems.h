// The records that the player sends to the watch companion: one per list row (album, artist,
// sampling rate, format, playlist), one per detail view, the song row, the playing item and one
// cover-art image. Their payload dictionaries are the companion's wire format: every key is the
// field's name and every value has the width given here (enumerations as 32-bit integers).
// Small value records kept together: each is a list of fields and nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "extras/watch/WatchValue.h"

// The fixed int32_t base gives these enums the width they have on the wire. The records hold plain
// int32_t fields and the unscoped enumerators convert to them without a cast, so the numbers
// themselves are the contract with the companion: a new value may be added, but existing ones must
// not be renumbered.
enum SourceType : int32_t { SourceTypeDevice = 0, SourceTypeDocument = 1 };
// Used in both directions: the player reports its state with these numbers, and requestPlayPause()
// takes the same numbers as the wanted state.
enum PlayStatus : int32_t { PlayStatusStopped = 0, PlayStatusPlaying = 1 };
enum ShuffleType : int32_t { ShuffleTypeOff = 0, ShuffleTypeOn = 1 };
enum RepeatMode : int32_t { RepeatModeOff = 0, RepeatModeOne = 1, RepeatModeAll = 2 };
enum SongFileStatus : int32_t { SongFileStatusPlayable = 0, SongFileStatusUnplayable = 1 };

using WatchPayloadFields = std::vector<std::pair<std::string, WatchValue>>;

// A record supplies only payloadFields(); toPayload() and description() are not virtual and are
// shared by the records. A field added to a struct below therefore also has to be added to that
// struct's payloadFields().
class PayloadItemProtocol {
 public:
  virtual ~PayloadItemProtocol() = default;
  // The fields in the order of the record's table.
  virtual WatchPayloadFields payloadFields() const = 0;
  WatchDictionary toPayload() const;
  // One "name: value" line per field.
  std::string description() const;
};

// Takes the concrete record type because the lists hold records by value, not pointers to the
// base. The order of the items is kept, and an empty list gives an empty array.
template <class Item>
WatchArray payloadArray(const std::vector<Item>& items) {
  WatchArray out;
  out.reserve(items.size());
  for (const auto& item : items) out.emplace_back(item.toPayload());
  return out;
}

// totalLength is a 32-bit integer here but a double in PlaylistItem, so the two cannot share one
// way of encoding it.
struct AlbumItem final : PayloadItemProtocol {
  int32_t sourceType = 0;
  int64_t albumId = 0;
  std::string albumTitle;
  std::string albumArtist;
  int32_t totalLength = 0;
  int32_t songCount = 0;
  static AlbumItem item() { return {}; }
  WatchPayloadFields payloadFields() const override;
};

struct SongItem final : PayloadItemProtocol {
  int32_t sourceType = 0;
  int64_t songId = 0;
  std::string title;
  int32_t trackNo = 0;
  std::string artistName;
  std::string assetURL;
  int64_t formatId = 0;
  int32_t bitCount = 0;
  int32_t samplingrate = 0;
  int64_t albumId = 0;
  bool isPlaying = false;
  int32_t status = 0;
  static SongItem item() { return {}; }
  WatchPayloadFields payloadFields() const override;
};

// Repeats the album's own fields so that the view can be drawn without the list row. songCount
// stands before totalLength here and after it in AlbumItem, so values should be copied by name and
// not by position. There is no source type at this level; the songs carry their own.
struct AlbumDetailItem final : PayloadItemProtocol {
  int64_t albumId = 0;
  std::string albumTitle;
  std::string albumArtist;
  int32_t songCount = 0;
  int32_t totalLength = 0;
  std::vector<SongItem> songList;
  static AlbumDetailItem item() { return {}; }
  WatchPayloadFields payloadFields() const override;
};

struct ArtistItem final : PayloadItemProtocol {
  int32_t sourceType = 0;
  int64_t artistId = 0;
  std::string artistName;
  int32_t albumCount = 0;
  int32_t songCount = 0;
  static ArtistItem item() { return {}; }
  WatchPayloadFields payloadFields() const override;
};

// Holds only the id and the albums: the artist's name and counts travel in ArtistItem alone.
struct ArtistDetailItem final : PayloadItemProtocol {
  int64_t artistId = 0;
  std::vector<AlbumItem> albumList;
  static ArtistDetailItem item() { return {}; }
  WatchPayloadFields payloadFields() const override;
};

// samplingrateId identifies the row in a detail request; it is a separate 64-bit value and not the
// rate itself, which is in samplingrate.
struct SamplingrateItem final : PayloadItemProtocol {
  int32_t sourceType = 0;
  int64_t samplingrateId = 0;
  int32_t bitCount = 0;
  int32_t samplingrate = 0;
  int32_t songCount = 0;
  static SamplingrateItem item() { return {}; }
  WatchPayloadFields payloadFields() const override;
};

struct SamplingrateDetailItem final : PayloadItemProtocol {
  int64_t samplingrateId = 0;
  std::vector<AlbumItem> albumList;
  static SamplingrateDetailItem item() { return {}; }
  WatchPayloadFields payloadFields() const override;
};

struct FormatItem final : PayloadItemProtocol {
  int32_t sourceType = 0;
  int64_t formatId = 0;
  std::string formatName;
  bool isHighRes = false;
  int32_t songCount = 0;
  static FormatItem item() { return {}; }
  WatchPayloadFields payloadFields() const override;
};

struct FormatDetailItem final : PayloadItemProtocol {
  int64_t formatId = 0;
  std::vector<AlbumItem> albumList;
  static FormatDetailItem item() { return {}; }
  WatchPayloadFields payloadFields() const override;
};

struct PlaylistItem final : PayloadItemProtocol {
  int32_t sourceType = 0;
  int64_t playlistId = 0;
  std::string playlistName;
  int32_t songCount = 0;
  double totalLength = 0;
  static PlaylistItem item() { return {}; }
  WatchPayloadFields payloadFields() const override;
};

// Lists songs directly, as the album detail does, while the artist, sampling rate and format
// details list albums.
struct PlaylistDetailItem final : PayloadItemProtocol {
  int64_t playlistId = 0;
  std::vector<SongItem> songList;
  static PlaylistDetailItem item() { return {}; }
  WatchPayloadFields payloadFields() const override;
};

// A snapshot: currentPlayTime is the position when the record was built and does not advance
// afterwards. With nothing selected the texts stay empty and duration stays 0.
struct PlayingItem final : PayloadItemProtocol {
  std::string dataSource;
  std::string title;
  std::string albumTitle;
  std::string artistName;
  double duration = 0;
  double currentPlayTime = 0;
  int32_t repeatType = 0;
  int32_t shuffleType = 0;
  int32_t playStatus = 0;
  static PlayingItem item() { return {}; }
  WatchPayloadFields payloadFields() const override;
};

// The width and height repeat what was asked for and need not match the picture's real size. The
// record carries no album or artist id, so the receiver has to know from its own request what the
// image belongs to.
struct CoverArtItem final : PayloadItemProtocol {
  platform::Data imageData;
  int32_t requestWidth = 0;
  int32_t requestHeight = 0;
  static CoverArtItem item() { return {}; }
  WatchPayloadFields payloadFields() const override;
};
