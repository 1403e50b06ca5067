// One song of the imported-file library: a tblSong row with the names of its album, album
// artist, artist and genre joined in. Every song list and every library media item carries
// these. Rows read their columns by name; a copy is made through the keyed-archive form.
// The texts are allocator-aware so that a whole list's rows can share one arena (RowArena);
// a copied row holds its texts on the ordinary heap. Copy a text out of a listed row rather
// than moving it into another Text, which would keep pointing into the list's arena.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>

#include "library/db/DatabaseObjectRoot.h"
#include "library/db/RowArena.h"
#include "platform/Value.h"

class SongItemData : public DatabaseObjectRoot {
 public:
  static constexpr const char* kArchiveClassName = "SongItemData";
  using Text = std::pmr::string;

  SongItemData() = default;
  // A row whose texts are allocated from `texts`, which must outlive it. A copy of any row
  // holds its texts on the default heap.
  explicit SongItemData(std::pmr::memory_resource* texts);

  // Reads every song column and the joined names by name (a missing column reads 0 or "");
  // integers are read whole (64-bit). Always counts.
  bool updateFromDataRow(sqlite3_stmt* stmt) override;

  // Where a statement holds each column the row reads (-1: absent), found once so that many
  // rows of one statement are read without searching the names again.
  using ColumnMap = std::array<int, 28>;
  static ColumnMap columnMapWithStmt(sqlite3_stmt* stmt);
  void updateFromDataRow(sqlite3_stmt* stmt, const ColumnMap& columns);

  // The archived properties, under the keys of the keyed-archive form.
  platform::Dictionary encodeWithCoder() const;
  // Fills the fields from archived properties; absent keys leave the field as it is.
  void initWithCoder(const platform::Dictionary& properties);
  // The row as a keyed archive, and a row from one (nothing when it is not a song archive).
  std::optional<platform::Data> archivedData() const;
  static std::shared_ptr<SongItemData> unarchivedData(const platform::Data& data);
  // An independent copy, made as the archive round trip makes it.
  std::shared_ptr<SongItemData> copy() const;

  int64_t itemID = 0;
  int64_t storage_type = 0;
  Text path;
  int64_t format_type = 0;
  int64_t filesize = 0;
  int64_t file_modified = 0;
  int64_t date_added = 0;
  int64_t date_modified = 0;
  int64_t date_last_scanned = 0;
  Text title;
  Text title_initial_key;
  int64_t album_id = 0;
  int64_t track_no = 0;
  int64_t artist_id = 0;
  int64_t composer_id = 0;
  int64_t compilation_id = 0;
  int64_t genre_id = 0;
  int64_t duration = 0;
  Text year;
  int64_t bit = 0;
  int64_t samplingrate = 0;
  int64_t samplingrate_group = 0;
  Text albumTitle;
  Text artist;
  Text albumAritst;  // the album artist
  Text genre;
  Text lyrics;
  int32_t favorite = 0;
};

// A song row made in a list's arena holds numbers and texts allocated there, so the arena lets
// its memory go without visiting each row (a tenth of the time a whole-library list takes).
template <>
struct RowArenaDropsUnvisited<SongItemData> : std::true_type {};
