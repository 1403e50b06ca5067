/*
 * Fills song rows from SQLite statements and carries them through the keyed-archive form and back.
 * Reading takes two steps: a column map is found for the statement, then the fields are read
 * through it by position, so the name table and the row reader must agree index by index.
 * Archiving pairs key tables with arrays of fields by position in the same way, in both
 * directions. A copy is a round trip through that archive, so a field that is not archived is lost
 * in it.
 */
#include "library/db/SongItemData.h"

#include <cstring>
#include <utility>

#include "platform/KeyedArchive.h"

namespace {

// The columns a song row reads, in the order of the song statements.
constexpr const char* kColumnNames[] = {
    "id",          "storage_type",   "path",           "format_type",   "filesize",
    "file_modified", "date_added",   "date_modified",  "date_last_scanned", "title",
    "title_initial_key", "album_id", "track_no",       "artist_id",     "genre_id",
    "duration",    "year",           "bit",            "samplingrate",  "samplingrate_group",
    "lyrics",      "favorite",       "compilation_id", "composer_id",   "album_name",
    "album_artist", "artist_name",   "genre_name"};
// Checks only how many names there are; two swapped names would still compile and put values into
// the wrong fields.
static_assert(std::size(kColumnNames) == std::tuple_size_v<SongItemData::ColumnMap>);

// A negative index means the statement lacks the column; an SQL NULL reads 0 as well.
int64_t readInt(sqlite3_stmt* stmt, int index) {
  return index < 0 ? 0 : sqlite3_column_int64(stmt, index);
}

// Into the field, so that the text stays with the row's allocator.
void readText(sqlite3_stmt* stmt, int index, SongItemData::Text& field) {
  const auto* text =
      index < 0 ? nullptr : reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  if (!text) {
    field.clear();
    return;
  }
  // The length is asked for after the text, since sqlite3_column_text may convert the value and
  // change its byte count.
  field.assign(text, static_cast<size_t>(sqlite3_column_bytes(stmt, index)));
}

// Archive keys, in the order both directions use them.
constexpr const char* kIntegerKeys[] = {
    "itemID",         "storage_type", "format_type", "filesize",  "file_modified",
    "date_added",     "date_modified", "date_last_scanned", "album_id", "track_no",
    "artist_id",      "composer_id",  "compilation_id", "genre_id", "duration",
    "bit",            "samplingrate", "samplingrate_group"};
constexpr const char* kTextKeys[] = {"path",   "title",       "title_initial_key",
                                     "year",   "albumTitle",  "artist",
                                     "albumAritst", "genre",  "lyrics"};

}  // namespace

// Rows in a list's arena are let go without their destructor (RowArenaDropsUnvisited), which
// holds while every member is a number or a Text: a member that owns anything else makes the
// row larger than this, and then needs its destructor again.
static_assert(sizeof(SongItemData) <= sizeof(void*) + 18 * sizeof(int64_t) +
                                          9 * sizeof(SongItemData::Text) + sizeof(int64_t));

// Each text must be named here; one left out would allocate from the default memory resource
// instead of `texts`.
SongItemData::SongItemData(std::pmr::memory_resource* texts)
    : path(texts),
      title(texts),
      title_initial_key(texts),
      year(texts),
      albumTitle(texts),
      artist(texts),
      albumAritst(texts),
      genre(texts),
      lyrics(texts) {}

SongItemData::ColumnMap SongItemData::columnMapWithStmt(sqlite3_stmt* stmt) {
  ColumnMap columns;
  const int count = sqlite3_column_count(stmt);
  for (size_t i = 0; i < columns.size(); ++i) {
    // Most statements hold the columns in the song statements' order: check there first.
    const int hint = static_cast<int>(i);
    // With "SELECT id, title, path, duration", "id" and "path" match at once at 0 and 2. "title",
    // expected at 9, lies past the four columns, so it is searched for and found at 1;
    // "storage_type" meets "title" at 1, is searched for too and gets -1.
    const char* name = hint < count ? sqlite3_column_name(stmt, hint) : nullptr;
    columns[i] = name && std::strcmp(name, kColumnNames[i]) == 0
                     ? hint
                     : columnIndexWithStmt(stmt, kColumnNames[i]);
  }
  return columns;
}

bool SongItemData::updateFromDataRow(sqlite3_stmt* stmt) {
  updateFromDataRow(stmt, columnMapWithStmt(stmt));
  return true;
}

// The subscripts are positions in kColumnNames, not in the statement, and differ from the order of
// the fields: compilation_id is 22 and composer_id 23, the reverse of the class. Every field is
// set, so a reused row keeps no earlier value.
void SongItemData::updateFromDataRow(sqlite3_stmt* stmt, const ColumnMap& c) {
  itemID = readInt(stmt, c[0]);
  storage_type = readInt(stmt, c[1]);
  readText(stmt, c[2], path);
  format_type = readInt(stmt, c[3]);
  filesize = readInt(stmt, c[4]);
  file_modified = readInt(stmt, c[5]);
  date_added = readInt(stmt, c[6]);
  date_modified = readInt(stmt, c[7]);
  date_last_scanned = readInt(stmt, c[8]);
  readText(stmt, c[9], title);
  readText(stmt, c[10], title_initial_key);
  album_id = readInt(stmt, c[11]);
  track_no = readInt(stmt, c[12]);
  artist_id = readInt(stmt, c[13]);
  genre_id = readInt(stmt, c[14]);
  duration = readInt(stmt, c[15]);
  readText(stmt, c[16], year);
  bit = readInt(stmt, c[17]);
  samplingrate = readInt(stmt, c[18]);
  samplingrate_group = readInt(stmt, c[19]);
  readText(stmt, c[20], lyrics);
  favorite = static_cast<int32_t>(readInt(stmt, c[21]));
  compilation_id = readInt(stmt, c[22]);
  composer_id = readInt(stmt, c[23]);
  readText(stmt, c[24], albumTitle);
  readText(stmt, c[25], albumAritst);
  readText(stmt, c[26], artist);
  readText(stmt, c[27], genre);
}

platform::Dictionary SongItemData::encodeWithCoder() const {
  // Same order as kIntegerKeys; a new key needs its entry here and in initWithCoder, or the loops
  // would run past the arrays.
  const int64_t integers[] = {itemID,        storage_type, format_type,   filesize,
                              file_modified, date_added,   date_modified, date_last_scanned,
                              album_id,      track_no,     artist_id,     composer_id,
                              compilation_id, genre_id,    duration,      bit,
                              samplingrate,  samplingrate_group};
  const Text* texts[] = {&path,       &title,  &title_initial_key,
                                &year,       &albumTitle, &artist,
                                &albumAritst, &genre, &lyrics};
  platform::Dictionary properties;
  for (size_t i = 0; i < std::size(kIntegerKeys); ++i) properties[kIntegerKeys[i]] = integers[i];
  for (size_t i = 0; i < std::size(kTextKeys); ++i)
    properties[kTextKeys[i]] = std::string(*texts[i]);
  // The field is 32 bits wide, so it cannot stand among initWithCoder's int64_t pointers and is
  // handled apart in both directions.
  properties["favorite"] = static_cast<int64_t>(favorite);
  return properties;
}

void SongItemData::initWithCoder(const platform::Dictionary& properties) {
  int64_t* integers[] = {&itemID,        &storage_type, &format_type,   &filesize,
                         &file_modified, &date_added,   &date_modified, &date_last_scanned,
                         &album_id,      &track_no,     &artist_id,     &composer_id,
                         &compilation_id, &genre_id,    &duration,      &bit,
                         &samplingrate,  &samplingrate_group};
  Text* texts[] = {&path,       &title,      &title_initial_key,
                          &year,       &albumTitle, &artist,
                          &albumAritst, &genre,     &lyrics};
  for (size_t i = 0; i < std::size(kIntegerKeys); ++i)
    if (auto it = properties.find(kIntegerKeys[i]); it != properties.end())
      *integers[i] = it->second.toInt();
  // Assignment copies the characters through the field's own memory resource, so a row made in an
  // arena keeps its texts there.
  for (size_t i = 0; i < std::size(kTextKeys); ++i)
    if (auto it = properties.find(kTextKeys[i]); it != properties.end())
      *texts[i] = it->second.toString();
  if (auto it = properties.find("favorite"); it != properties.end())
    favorite = static_cast<int32_t>(it->second.toInt());
}

std::optional<platform::Data> SongItemData::archivedData() const {
  return platform::KeyedArchive::archiveObject(kArchiveClassName, encodeWithCoder());
}

std::shared_ptr<SongItemData> SongItemData::unarchivedData(const platform::Data& data) {
  auto object = platform::KeyedArchive::unarchiveObject(data);
  if (!object || object->className != kArchiveClassName) return nullptr;
  // Starts from the defaults, so a key absent from the archive leaves 0 or empty text.
  auto song = std::make_shared<SongItemData>();
  song->initWithCoder(object->properties);
  return song;
}

// Null when either half of the round trip gives nothing. The copy shares no text storage with this
// row, so it may outlive the list's arena.
std::shared_ptr<SongItemData> SongItemData::copy() const {
  const auto data = archivedData();
  return data ? unarchivedData(*data) : nullptr;
}
