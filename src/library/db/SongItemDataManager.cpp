#include "library/db/SongItemDataManager.h"
#include "library/util/OVUtilityString.h"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <latch>
#include <limits>
#include <system_error>
#include <thread>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "library/db/AlbumItemDataManager.h"
#include "library/db/ArtistItemDataManager.h"
#include "library/db/BufferPool.h"
#include "library/db/ComposerItemDataManager.h"
#include "library/db/GenreItemDataManager.h"
#include "library/db/RowArena.h"
#include "platform/LocalizedString.h"

namespace {

using sqlbind::kText; using sqlbind::kInt; using sqlbind::kLong;

// The rows a share of the whole library makes room for at once, at most (a sparse table's wide
// ranges grow as their rows come).
constexpr uint64_t kMaxReservedShareRows = 1 << 20;

}  // namespace

// The conditions of a song filter, all joined by AND, with their bound values.
struct SongItemDataManager::SongCondition {
  std::string text;  // "" or "a AND b ..."
  SqlBindTypes types;
  SqlBindValues values;
  bool playlist = false;
  bool trackOrder = false;
  bool directory = false;

  void add(const std::string& condition) {
    if (!text.empty()) text += " AND ";
    text += condition;
  }
  void add(const std::string& condition, const std::string& type, platform::Value value) {
    add(condition);
    types.push_back(type);
    values.push_back(std::move(value));
  }
  // " WHERE <conditions>" / " WHERE <conditions> AND (<extra>)" / " WHERE <extra>" / "".
  std::string where(const std::string& extra = {}) const {
    if (text.empty()) return extra.empty() ? std::string() : " WHERE " + extra;
    return " WHERE " + text + (extra.empty() ? std::string() : " AND (" + extra + ")");
  }
};

namespace {

// The exclusive upper bound of the texts that begin with `prefix` (byte order): the prefix
// with its last byte raised by one. Never empty for a folder prefix, which ends with "/".
std::string prefixUpperBound(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  if (!prefix.empty()) prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

// Keeps the list's first `limit` rows and the sections over them, the last one cut where the
// rows end.
void cutToFirstRows(AudioManagerResult& result, size_t limit) {
  if (result.audioManagerData.size() <= limit) return;
  result.audioManagerData.resize(limit);
  auto& sections = result.audioManagerDataSection;
  std::erase_if(sections, [&](const auto& section) { return section->range().location >= limit; });
  if (!sections.empty()) {
    const MediaQueryRange range = sections.back()->range();
    if (range.location + range.length > limit)
      sections.back() = std::make_shared<MediaQuerySection>(sections.back()->title(),
                                                            MediaQueryRange{range.location, limit - range.location});
  }
}

// A row's place in the whole-library lists, compact enough that sorting compares integers
// and reaches into the row only when two texts share their first bytes. Texts are ordered as
// SQLite's BINARY collation orders them: by storage class (NULL, number, text, blob), then
// byte for byte, then the shorter first.
struct SongKey {
  static constexpr int64_t kNoDate = std::numeric_limits<int64_t>::min();  // NULL: oldest

  // The row itself rides with its key, so that the merged list takes it from where the merge
  // reads anyway rather than from a place of its own.
  std::shared_ptr<SongItemData> row;
  uint64_t initialHead = 0;   // the first 8 bytes, big-endian, zero-padded
  uint64_t titleHead[2] = {};  // the first 16 bytes
  int64_t id = 0;
  int64_t added = 0;
  // The texts themselves (in the row's arena, which outlives the keys).
  const char* initialData = nullptr;
  const char* titleData = nullptr;
  uint32_t initialBytes = 0;
  uint32_t titleBytes = 0;
  uint8_t clause = 0;
  uint8_t initialClass = 0;
  uint8_t titleClass = 0;

  std::string_view initial() const { return std::string_view(initialData, initialBytes); }

  static uint8_t classOf(int type) {
    switch (type) {
      case SQLITE_NULL: return 0;
      case SQLITE_INTEGER:
      case SQLITE_FLOAT: return 1;
      case SQLITE_TEXT: return 2;
      default: return 3;
    }
  }
  static uint64_t headOf(std::string_view text, size_t offset) {
    unsigned char bytes[8] = {};
    if (text.size() > offset)
      std::memcpy(bytes, text.data() + offset, std::min<size_t>(8, text.size() - offset));
    uint64_t head = 0;
    for (unsigned char byte : bytes) head = head << 8 | byte;
    return head;
  }
  static SongKey of(std::shared_ptr<SongItemData> song, int clause, int initialType,
                    int titleType, bool addedIsNull) {
    const SongItemData& row = *song;
    SongKey key;
    key.initialHead = headOf(row.title_initial_key, 0);
    key.titleHead[0] = headOf(row.title, 0);
    key.titleHead[1] = headOf(row.title, 8);
    key.id = row.itemID;
    key.added = addedIsNull ? kNoDate : row.date_added;
    key.initialData = row.title_initial_key.data();
    key.titleData = row.title.data();
    key.initialBytes = static_cast<uint32_t>(row.title_initial_key.size());
    key.titleBytes = static_cast<uint32_t>(row.title.size());
    key.clause = static_cast<uint8_t>(clause);
    key.initialClass = classOf(initialType);
    key.titleClass = classOf(titleType);
    key.row = std::move(song);
    return key;
  }

  // <0, 0, >0 as a orders before, with or after b. The heads decide unless both texts are
  // longer than them; only then are the texts themselves read (from the rows, as `text`
  // gives them), so that sorting keeps to the keys.
  template <size_t N, class Text>
  static int compareTexts(const uint64_t (&a)[N], uint32_t aBytes, const uint64_t (&b)[N],
                          uint32_t bBytes, const Text& text) {
    for (size_t i = 0; i < N; ++i)
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (aBytes <= 8 * N || bBytes <= 8 * N) return aBytes < bBytes ? -1 : aBytes > bBytes ? 1 : 0;
    const auto [aText, bText] = text();
    const int order = std::string_view(aText).compare(std::string_view(bText));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  }
  static int compareInitials(const SongKey& a, const SongKey& b) {
    if (a.clause != b.clause) return a.clause < b.clause ? -1 : 1;
    if (a.initialClass != b.initialClass) return a.initialClass < b.initialClass ? -1 : 1;
    const uint64_t aHead[1] = {a.initialHead}, bHead[1] = {b.initialHead};
    return compareTexts(aHead, a.initialBytes, bHead, b.initialBytes, [&] {
      return std::pair(a.initial(), b.initial());
    });
  }
  static bool sameInitial(const SongKey& a, const SongKey& b) { return compareInitials(a, b) == 0; }

  // By section clause, initial, title and id.
  static bool inTitleOrder(const SongKey& a, const SongKey& b) {
    if (const int order = compareInitials(a, b)) return order < 0;
    if (a.titleClass != b.titleClass) return a.titleClass < b.titleClass;
    if (const int order = compareTexts(a.titleHead, a.titleBytes, b.titleHead, b.titleBytes, [&] {
          return std::pair(std::string_view(a.titleData, a.titleBytes),
                           std::string_view(b.titleData, b.titleBytes));
        }))
      return order < 0;
    return a.id < b.id;
  }
  // Newest first, and of one second the higher id first.
  static bool newerFirst(const SongKey& a, const SongKey& b) {
    if (a.added != b.added) return a.added > b.added;
    return a.id > b.id;
  }

  // Either order, as a type the sort and the merge can inline.
  struct Order {
    bool newestFirst = false;
    bool operator()(const SongKey& a, const SongKey& b) const {
      return newestFirst ? newerFirst(a, b) : inTitleOrder(a, b);
    }
  };
};

using KeyBufferPool = BufferPool<std::vector<SongKey>>;

// The section clause of a row's initial, evaluated by SQLite itself on the reader's connection
// (the clauses are SQL, so they keep their exact meaning) but once per different initial: in
// the list statement the clause expression was evaluated twice for every row, for the result
// and for the condition, a good part of the read with the Japanese clauses' LIKEs. Used by one
// thread at a time, the one of the connection; close() there too.
class SectionClauseMemo {
 public:
  // `expression`: the clauses' CASE over ?1 as the initial.
  explicit SectionClauseMemo(std::string expression) : sql_("SELECT " + std::move(expression)) {}
  SectionClauseMemo(const SectionClauseMemo&) = delete;
  SectionClauseMemo& operator=(const SectionClauseMemo&) = delete;
  ~SectionClauseMemo() { close(); }

  // The clause of the row's value in `column`, -1 when it falls in none. Throws when SQLite
  // could not evaluate it.
  int clauseOf(sqlite3_stmt* row, int column) {
    sqlite3_value* value = sqlite3_column_value(row, column);
    const int type = sqlite3_value_type(value);
    key_.assign(1, static_cast<char>(type));
    if (type == SQLITE_BLOB) {
      const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
      if (bytes) key_.append(bytes, static_cast<size_t>(sqlite3_value_bytes(value)));
    } else if (type != SQLITE_NULL) {
      // Text as it is; a number by its text, beside its type.
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
      if (bytes) key_.append(bytes, static_cast<size_t>(sqlite3_value_bytes(value)));
    }
    if (const auto it = known_.find(key_); it != known_.end()) return it->second;
    const int clause = evaluate(sqlite3_db_handle(row), row, column);
    known_.emplace(key_, clause);
    return clause;
  }

  void close() noexcept {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }

 private:
  int evaluate(sqlite3* db, sqlite3_stmt* row, int column) {
    if (!stmt_ && sqlite3_prepare_v2(db, sql_.c_str(), static_cast<int>(sql_.size()), &stmt_,
                                     nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("section clause: ") + sqlite3_errmsg(db));
    // Bound as the row holds it.
    sqlite3_reset(stmt_);
    if (sqlite3_bind_value(stmt_, 1, sqlite3_column_value(row, column)) != SQLITE_OK ||
        sqlite3_step(stmt_) != SQLITE_ROW)
      throw std::runtime_error(std::string("section clause: ") + sqlite3_errmsg(db));
    const int clause = sqlite3_column_type(stmt_, 0) == SQLITE_NULL ? -1 : sqlite3_column_int(stmt_, 0);
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return clause;
  }

  std::string sql_;
  sqlite3_stmt* stmt_ = nullptr;
  std::unordered_map<std::string, int> known_;
  std::string key_;
};

// The names of a name table by id (a NULL name reads ""), read in id order, all in one text
// buffer. Written by one thread, which then calls finish(); only read after that (by any
// number of threads).
class alignas(64) NameTable {
 public:
  // Row: the id in column 0, then `width` names.
  void add(sqlite3_stmt* stmt, int width) {
    const int64_t id = sqlite3_column_int64(stmt, 0);
    if (!ids_.empty() && id <= ids_.back()) return;  // not in id order: the first one stays
    ids_.push_back(id);
    for (int i = 1; i <= width; ++i) {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      const size_t length = bytes ? static_cast<size_t>(sqlite3_column_bytes(stmt, i)) : 0;
      spans_.emplace_back(text_.size(), length);
      text_.append(bytes ? bytes : "", length);
    }
    width_ = static_cast<size_t>(width);
  }
  // Ids lying close together (as row ids do) are then found by position, not by search
  // (which is what stays should there be no memory for the positions).
  void finish() noexcept {
    if (ids_.empty()) return;
    const uint64_t span =
        static_cast<uint64_t>(ids_.back()) - static_cast<uint64_t>(ids_.front()) + 1;
    if (span > 4 * ids_.size() + 1024) return;
    try {
      std::vector<uint32_t> dense(span, kNone);
      for (size_t i = 0; i < ids_.size(); ++i)
        dense[static_cast<uint64_t>(ids_[i]) - static_cast<uint64_t>(ids_.front())] =
            static_cast<uint32_t>(i);
      dense_ = std::move(dense);
    } catch (const std::bad_alloc&) {
    }
  }

  // Where the id's names stand, nothing when the table has no such id.
  std::optional<size_t> find(int64_t id) const {
    if (!dense_.empty()) {
      const uint64_t at = static_cast<uint64_t>(id) - static_cast<uint64_t>(ids_.front());
      if (at >= dense_.size() || dense_[at] == kNone) return std::nullopt;
      return dense_[at];
    }
    const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (it == ids_.end() || *it != id) return std::nullopt;
    return static_cast<size_t>(it - ids_.begin());
  }
  std::string_view name(size_t at, size_t column = 0) const {
    const auto& [offset, length] = spans_[at * width_ + column];
    return std::string_view(text_).substr(offset, length);
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  std::vector<int64_t> ids_;
  std::vector<std::pair<size_t, size_t>> spans_;  // offset and length in text_
  std::string text_;
  size_t width_ = 1;
  std::vector<uint32_t> dense_;
};

// Calls `work` with 0 .. count-1 on up to `threads` threads (this one among them), each
// taking the next index left.
void forEachInParallel(size_t count, size_t threads, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  const auto run = [&] {
    for (size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < std::min(count, threads); ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // the ones there (and this thread) do it all
    }
  }
  run();
  for (auto& helper : helpers) helper.join();
}

// A range of a merge of sorted lists: [begins[i], ends[i]) of each list, going to the
// merged list's [begin, end).
struct MergePart {
  std::vector<size_t> begins, ends;
  size_t begin = 0, end = 0;
};

// Cuts the merge of the lists (each sorted by `before`, no two elements equal) into up to
// `count` parts of about equal size, cut at elements sampled evenly from every list.
template <class Key, class Before>
std::vector<MergePart> cutForMerge(const std::vector<std::vector<Key>*>& lists,
                                   size_t count, const Before& before) {
  std::vector<const Key*> samples;
  for (const auto* keys : lists)
    for (size_t j = 1; j < count; ++j)
      if (!keys->empty()) samples.push_back(&(*keys)[keys->size() * j / count]);
  std::sort(samples.begin(), samples.end(),
            [&](const Key* a, const Key* b) { return before(*a, *b); });
  std::vector<const Key*> cuts;  // count - 1 of them, evenly among the samples
  for (size_t j = 1; j < count && !samples.empty(); ++j)
    cuts.push_back(samples[samples.size() * j / count]);
  std::vector<MergePart> parts;
  std::vector<size_t> at(lists.size(), 0);
  size_t position = 0;
  for (size_t c = 0; c <= cuts.size(); ++c) {
    MergePart part;
    part.begins = at;
    part.begin = position;
    for (size_t i = 0; i < lists.size(); ++i) {
      const auto& keys = *lists[i];
      at[i] = c < cuts.size()
                  ? static_cast<size_t>(std::lower_bound(keys.begin() + at[i], keys.end(),
                                                         *cuts[c], before) - keys.begin())
                  : keys.size();
      position += at[i] - part.begins[i];
    }
    part.ends = at;
    part.end = position;
    if (part.end > part.begin) parts.push_back(std::move(part));
  }
  return parts;
}

// Merges one part: `take(position, key)` sees its elements in order, with their place in the
// merged list; it may move from an element, which is not compared again.
template <class Key, class Before, class Take>
void mergePart(const std::vector<std::vector<Key>*>& lists, const MergePart& part,
               const Before& before, const Take& take) {
  // Heads of the lists (list, position), the first in order on top.
  std::vector<std::pair<size_t, size_t>> heads;
  for (size_t i = 0; i < lists.size(); ++i)
    if (part.begins[i] < part.ends[i]) heads.emplace_back(i, part.begins[i]);
  const auto after = [&](const std::pair<size_t, size_t>& a, const std::pair<size_t, size_t>& b) {
    return before((*lists[b.first])[b.second], (*lists[a.first])[a.second]);
  };
  std::make_heap(heads.begin(), heads.end(), after);
  for (size_t position = part.begin; !heads.empty(); ++position) {
    std::pop_heap(heads.begin(), heads.end(), after);
    auto& [list, k] = heads.back();
    take(position, (*lists[list])[k]);
    if (++k < part.ends[list]) std::push_heap(heads.begin(), heads.end(), after);
    else heads.pop_back();
  }
}

// Day texts of the recently-added sections: the date format of the string table in the
// locale en_US_POSIX, formatted once per local day rather than once per song.
class DayTextFormatter {
 public:
  DayTextFormatter() {
    UErrorCode status = U_ZERO_ERROR;
    const std::string pattern =
        platform::localizedString(SongItemDataManager::kRecentlyAddedDateKey);
    format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                      icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
      std::fprintf(stderr, "Recently-added date format \"%s\" refused: %s\n", pattern.c_str(),
                   u_errorName(status));
      format_.reset();
    }
    status = U_ZERO_ERROR;
    calendar_.reset(icu::Calendar::createInstance(icu::Locale("en_US_POSIX"), status));
    if (U_FAILURE(status)) calendar_.reset();
  }

  const std::string& textOf(int64_t seconds) {
    const UDate ms = static_cast<UDate>(seconds) * 1000.0;
    if (valid_ && ms >= dayStart_ && ms < dayEnd_) return text_;
    text_.clear();
    if (format_) {
      icu::UnicodeString text;
      format_->format(ms, text);
      text.toUTF8String(text_);
    }
    valid_ = calendar_ && dayBounds(ms);
    return text_;
  }

 private:
  bool dayBounds(UDate ms) {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(ms, status);
    calendar_->set(UCAL_HOUR_OF_DAY, 0);
    calendar_->set(UCAL_MINUTE, 0);
    calendar_->set(UCAL_SECOND, 0);
    calendar_->set(UCAL_MILLISECOND, 0);
    dayStart_ = calendar_->getTime(status);
    calendar_->add(UCAL_DATE, 1, status);
    dayEnd_ = calendar_->getTime(status);
    return U_SUCCESS(status) && dayStart_ <= ms && ms < dayEnd_;
  }

  std::unique_ptr<icu::SimpleDateFormat> format_;
  std::unique_ptr<icu::Calendar> calendar_;
  bool valid_ = false;
  UDate dayStart_ = 0, dayEnd_ = 0;
  std::string text_;
};

}  // namespace

const std::string& SongItemDataManager::songTableColumns() {
  static const std::string columns =
      "tblSong.id, tblSong.storage_type, tblSong.path, tblSong.format_type, tblSong.filesize, "
      "tblSong.file_modified, tblSong.date_added, tblSong.date_modified, "
      "tblSong.date_last_scanned, "
      "tblSong.title, tblSong.title_initial_key, tblSong.album_id, tblSong.track_no, "
      "tblSong.artist_id, tblSong.genre_id, tblSong.duration, tblSong.year, tblSong.bit, "
      "tblSong.samplingrate, tblSong.samplingrate_group, tblSong.lyrics, tblSong.favorite, "
      "tblSong.compilation_id, tblSong.composer_id";
  return columns;
}

const std::string& SongItemDataManager::songColumns() {
  static const std::string columns =
      songTableColumns() +
      ", album.name AS album_name, albumArtist.name AS album_artist, artist.name AS artist_name, "
      "genre.name AS genre_name";
  return columns;
}

const std::string& SongItemDataManager::songNameJoins() {
  static const std::string joins =
      " LEFT JOIN tblAlbum AS album ON tblSong.album_id = album.id"
      " LEFT JOIN tblAlbumArtist AS albumArtist ON album.album_artist_id = albumArtist.id"
      " LEFT JOIN tblArtist AS artist ON tblSong.artist_id = artist.id"
      " LEFT JOIN tblGenre AS genre ON tblSong.genre_id = genre.id";
  return joins;
}

SongItemDataManager& SongItemDataManager::sharedManager() {
  static SongItemDataManager manager;
  return manager;
}

SongItemDataManager::SongItemDataManager(DatabaseManager& database)
    : AudioManagerRoot(database) {
  init();
  albumIDSelect_ = AlbumItemDataManager(database).getSelectIDSQLFromName("?", "?", 0);
  // The group's digits are written per record; keep the text up to them.
  albumIDSelect_.resize(albumIDSelect_.size() - 1);
  artistIDSelect_ = ArtistItemDataManager(database).getSelectIDSQLFromName("?");
  composerIDSelect_ = ComposerItemDataManager(database).getSelectIDSQLFromName("?");
  genreIDSelect_ = GenreItemDataManager(database).getSelectIDSQLFromName("?");
}

std::string SongItemDataManager::documentsPath() const {
  return database().userDBPath().parent_path().string();
}

// ---- migrations ----

bool SongItemDataManager::existColumn(std::string_view column) {
  bool found = false;
  database().executeSelect("PRAGMA TABLE_INFO(" + dbTableName() + ")", [&](sqlite3_stmt* stmt) {
    if (found) return;
    const auto name = DatabaseObjectRoot::columnStringWithStmt(stmt, "name");
    found = name && *name == column;
  });
  return found;
}

bool SongItemDataManager::existLyricsColumn() { return existColumn("lyrics"); }
bool SongItemDataManager::existFavoriteColumn() { return existColumn("favorite"); }

bool SongItemDataManager::addColumnIfNeeds(std::string_view column, std::string_view type) {
  if (existColumn(column)) return true;
  if (database().executeUpdate("ALTER TABLE " + dbTableName() + " ADD COLUMN " +
                               std::string(column) + " " + std::string(type)) != -1)
    return true;
  // Another caller may have added it in between.
  return existColumn(column);
}

bool SongItemDataManager::addLyricsColumnIfNeeds() { return addColumnIfNeeds("lyrics", "TEXT"); }
bool SongItemDataManager::addFavoriteColumnIfNeeds() {
  return addColumnIfNeeds("favorite", "INTEGER");
}

// ---- lists ----

bool SongItemDataManager::readSongFilter(const QueryItemArray& filter, SongCondition& condition) {
  for (const auto& item : filter) {
    if (!item) continue;
    const char* idColumn = nullptr;
    switch (item->type()) {
      case QueryItemTypeSongID: idColumn = "tblSong.id"; break;
      case QueryItemTypeAlbumID: idColumn = "tblSong.album_id"; break;
      case QueryItemTypeArtistID: idColumn = "tblSong.artist_id"; break;
      case QueryItemTypeAlbumArtistID: idColumn = "album.album_artist_id"; break;
      case QueryItemTypeGenreID: idColumn = "tblSong.genre_id"; break;
      case QueryItemTypePlaylistID:
        idColumn = "pm.playlist_id";
        condition.playlist = true;
        break;
      case QueryItemTypeFormat: idColumn = "tblSong.format_type"; break;
      case QueryItemTypeSamplingrateGroup: idColumn = "tblSong.samplingrate_group"; break;
      case QueryItemTypeComposerID: idColumn = "tblSong.composer_id"; break;
      case QueryItemTypeFavorite: condition.add("tblSong.favorite = 1"); break;
      case QueryItemTypeGroupingTrackOrder: condition.trackOrder = true; break;
      case QueryItemTypeAlbumLike:
        condition.add("album.name LIKE ? ESCAPE '\\'", kText,
                      likeContainsPattern(item->value().toString()));
        break;
      case QueryItemTypeArtistLike:
        condition.add("albumArtist.name LIKE ? ESCAPE '\\'", kText,
                      likeContainsPattern(item->value().toString()));
        break;
      case QueryItemTypeAlbumArtistLike:
        // Every name holds the empty text, a song without album artist too.
        if (!item->value().toString().empty())
          condition.add("albumArtist.name LIKE ? ESCAPE '\\'", kText,
                        likeContainsPattern(item->value().toString()));
        break;
      case QueryItemTypeTitleLike:
        condition.add("tblSong.title LIKE ? ESCAPE '\\'", kText,
                      likeContainsPattern(item->value().toString()));
        break;
      case QueryItemTypeDirectory: {
        // The songs directly in the folder, whole path components with "_" and "%" meaning
        // themselves. The path index is walked from path to path, each sub-folder's songs
        // skipped by one seek past them: a folder above the whole library reads one entry per
        // sub-folder, not every song below it. After a song the walk goes on from just past
        // its path (char(1) is the lowest character a path can hold), after a sub-folder from
        // its name and "0" (the character after "/").
        std::string folder = item->value().toString();
        if (folder.empty() || folder.back() != '/') folder += '/';
        const std::string upper = prefixUpperBound(folder);
        condition.directory = true;
        condition.add(
            "tblSong.path IN (WITH RECURSIVE walk(p) AS ("
            "SELECT (SELECT min(path) FROM tblSong WHERE path >= ? AND path < ?) UNION ALL "
            "SELECT (SELECT min(path) FROM tblSong WHERE path >= "
            "CASE WHEN instr(substr(p, length(?) + 1), '/') = 0 THEN p || char(1) "
            "ELSE substr(p, 1, length(?) + instr(substr(p, length(?) + 1), '/') - 1) || '0' END"
            " AND path < ?) FROM walk WHERE p IS NOT NULL) "
            "SELECT p FROM walk WHERE p IS NOT NULL AND instr(substr(p, length(?) + 1), '/') = 0)");
        condition.types.insert(condition.types.end(), {kText, kText, kText, kText, kText, kText, kText});
        condition.values.insert(condition.values.end(), {folder, upper, folder, folder, folder, upper, folder});
        break;
      }
      case QueryItemTypeCompilation:
        condition.add("tblSong.compilation_id = ?", kLong,
                      int64_t{item->value().toBool() ? 2 : 1});
        break;
      default: break;
    }
    if (idColumn) {
      const auto id = integerItemValue(*item);
      if (!id) return false;
      condition.add(std::string(idColumn) + " = ?", kLong, *id);
    }
  }
  return true;
}

AudioManagerResult SongItemDataManager::selectSongDataWithFilter(const QueryItemArray& filter, size_t limit) {
  SongCondition condition;
  if (!readSongFilter(filter, condition)) return {};
  if (limit == 0) return {};
  const std::string limitClause = " LIMIT " + std::to_string(limit);
  AudioManagerResult result;
  if (condition.playlist) {
    result.audioManagerData = selectSongs(
        "SELECT " + songColumns() +
            " FROM tblPlaylistMember AS pm INNER JOIN tblSong ON tblSong.path = pm.path" +
            songNameJoins() + condition.where() + " ORDER BY pm.id ASC" + limitClause,
        condition.types, condition.values);
    return result;
  }
  if (condition.trackOrder) {
    result.audioManagerData = selectSongs(
        "SELECT " + songColumns() + " FROM tblSong" + songNameJoins() + condition.where() +
            " ORDER BY tblSong.track_no ASC, tblSong.title_initial_key ASC, tblSong.title ASC,"
            " tblSong.id ASC" + limitClause,
        condition.types, condition.values);
    return result;
  }
  if (condition.directory) {
    // A folder's own songs are few beside the library, and the walk that finds them is run
    // once: read whole and cut, where a page per section would walk once per section.
    result = selectSectionedSongs(condition);
    cutToFirstRows(result, limit);
    return result;
  }
  return selectSectionedSongsPage(condition, limit);
}

AudioManagerResult SongItemDataManager::selectSongDataWithFilter(const QueryItemArray& filter) {
  SongCondition condition;
  if (!readSongFilter(filter, condition)) return {};
  AudioManagerResult result;
  if (condition.playlist) {
    // Member order; a song that is a member twice comes twice. Members of other sources have
    // no song row and are not listed.
    result.audioManagerData = selectSongs(
        "SELECT " + songColumns() +
            " FROM tblPlaylistMember AS pm INNER JOIN tblSong ON tblSong.path = pm.path" +
            songNameJoins() + condition.where() + " ORDER BY pm.id ASC",
        condition.types, condition.values);
    return result;
  }
  if (condition.trackOrder) {
    result.audioManagerData = selectSongs(
        "SELECT " + songColumns() + " FROM tblSong" + songNameJoins() + condition.where() +
            " ORDER BY tblSong.track_no ASC, tblSong.title_initial_key ASC, tblSong.title ASC,"
            " tblSong.id ASC",
        condition.types, condition.values);
    return result;
  }
  return selectSectionedSongs(condition);
}

DatabaseRows SongItemDataManager::selectSongs(
    const std::string& sql, const SqlBindTypes& types, const SqlBindValues& values,
    const std::function<void(sqlite3_stmt*, const SongItemData&)>& each) const {
  DatabaseRows rows;
  std::optional<SongItemData::ColumnMap> columns;
  const auto arena = RowArena::create();
  database().executeSelect(sql, types, values, [&](sqlite3_stmt* stmt) {
    if (!columns) columns = SongItemData::columnMapWithStmt(stmt);
    auto song = arena->makeShared<SongItemData>(arena->resource());
    song->updateFromDataRow(stmt, *columns);
    if (each) each(stmt, *song);
    rows.push_back(std::move(song));
  });
  return rows;
}

std::optional<SongItemDataManager::WholeLibrary> SongItemDataManager::selectWholeLibrary(
    const std::vector<std::string>& clauses, bool newestFirst) const {
  const size_t readers = DatabaseManager::parallelReaders();
  const std::vector<int64_t> lowest = idRangeStarts();

  // One id range of the table: its rows in id order, made in an arena of its own, with their
  // keys. Kept a cache line apart from its neighbours, which other threads write.
  enum : uint8_t { kHasAlbum = 1, kHasArtist = 2, kHasGenre = 4 };
  struct alignas(64) Share {
    explicit Share(const std::string& clauseExpression) : clauses(clauseExpression) {}
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() { KeyBufferPool::shared().give(std::move(keys)); }

    std::shared_ptr<RowArena> arena = RowArena::create();
    std::vector<SongKey> keys;  // with the rows, in id order until sorted
    std::vector<uint8_t> joins;  // which name ids are stored integers (as the joins match)
    std::optional<SongItemData::ColumnMap> columns;
    SectionClauseMemo clauses;
    size_t named = 0;  // rows with their joined names
  };
  const std::string clauseExpression = sectionClauseExpression(clauses, "?1");
  std::vector<std::unique_ptr<Share>> shares;
  for (size_t i = 0; i < lowest.size(); ++i) shares.push_back(std::make_unique<Share>(clauseExpression));
  // The joined names: album name and album artist by album id, artist and genre by id.
  std::vector<NameTable> names(3);
  enum { kAlbums, kArtists, kGenres };

  // Fills in the names of the share's rows not named yet.
  const auto fillNames = [&names](Share& share) {
    for (size_t& r = share.named; r < share.keys.size(); ++r) {
      SongItemData& song = *share.keys[r].row;
      const uint8_t joins = share.joins[r];
      if (joins & kHasAlbum)
        if (const auto at = names[kAlbums].find(song.album_id)) {
          song.albumTitle = names[kAlbums].name(*at, 0);
          song.albumAritst = names[kAlbums].name(*at, 1);
        }
      if (joins & kHasArtist)
        if (const auto at = names[kArtists].find(song.artist_id))
          song.artist = names[kArtists].name(*at);
      if (joins & kHasGenre)
        if (const auto at = names[kGenres].find(song.genre_id))
          song.genre = names[kGenres].name(*at);
    }
  };
  const SongKey::Order before{newestFirst};

  std::vector<std::vector<ParallelSelect>> phases(1);
  std::vector<ParallelSelect>& selects = phases[0];
  // The shares wait for the names to be read (these are taken first, so they are running).
  std::latch namesRead(3);
  const auto nameRead = [&namesRead](NameTable& table) {
    return [&namesRead, &table](bool) noexcept {
      table.finish();
      namesRead.count_down();
    };
  };
  selects.push_back({"SELECT album.id, album.name, albumArtist.name FROM tblAlbum AS album"
                     " LEFT JOIN tblAlbumArtist AS albumArtist"
                     " ON album.album_artist_id = albumArtist.id ORDER BY album.id",
                     {}, {}, [&table = names[kAlbums]](sqlite3_stmt* stmt) { table.add(stmt, 2); },
                     nameRead(names[kAlbums])});
  selects.push_back({"SELECT id, name FROM tblArtist ORDER BY id", {}, {},
                     [&table = names[kArtists]](sqlite3_stmt* stmt) { table.add(stmt, 1); },
                     nameRead(names[kArtists])});
  selects.push_back({"SELECT id, name FROM tblGenre ORDER BY id", {}, {},
                     [&table = names[kGenres]](sqlite3_stmt* stmt) { table.add(stmt, 1); },
                     nameRead(names[kGenres])});
  // Room for a share's rows made once: ids lie close together, and the ranges are of equal
  // width (the first and the last reaching past the table's ends), so a range holds at most its
  // width of rows. Grown as rows come, a share's keys were copied to new memory again and again.
  if (lowest.size() > 2) {
    const uint64_t width = static_cast<uint64_t>(lowest[2]) - static_cast<uint64_t>(lowest[1]);
    const size_t room = static_cast<size_t>(std::min<uint64_t>(width, kMaxReservedShareRows));
    for (const auto& share : shares) {
      share->keys = KeyBufferPool::shared().take(room);
      share->joins.reserve(room);
    }
  }
  // The rows' section clauses are found apart, once per initial (a row in none is left out).
  const std::string shareSql = "SELECT " + songTableColumns() +
                               " FROM tblSong WHERE tblSong.id BETWEEN ? AND ? ORDER BY tblSong.id";
  for (size_t i = 0; i < shares.size(); ++i) {
    const int64_t highest =
        i + 1 < shares.size() ? lowest[i + 1] - 1 : std::numeric_limits<int64_t>::max();
    selects.push_back(
        {shareSql, {kLong, kLong}, {lowest[i], highest},
         [&, &share = *shares[i]](sqlite3_stmt* stmt) {
           if (!share.columns) share.columns = SongItemData::columnMapWithStmt(stmt);
           const SongItemData::ColumnMap& columns = *share.columns;
           // The types first: reading a value as text may change the type SQLite reports
           // for it (a blob initial then read as text, and sorted among the texts).
           const int initialType = sqlite3_column_type(stmt, columns[10]);
           const int titleType = sqlite3_column_type(stmt, columns[9]);
           const bool addedIsNull = sqlite3_column_type(stmt, columns[6]) == SQLITE_NULL;
           const auto idAt = [&](int column, uint8_t bit) -> uint8_t {
             return sqlite3_column_type(stmt, column) == SQLITE_INTEGER ? bit : 0;
           };
           const uint8_t joins = idAt(columns[11], kHasAlbum) | idAt(columns[13], kHasArtist) |
                                 idAt(columns[14], kHasGenre);
           const int clause = share.clauses.clauseOf(stmt, columns[10]);
           if (clause < 0) return;
           auto song = share.arena->makeShared<SongItemData>(share.arena->resource());
           song->updateFromDataRow(stmt, columns);
           share.joins.push_back(joins);
           share.keys.push_back(
               SongKey::of(std::move(song), clause, initialType, titleType, addedIsNull));
           // Named while the row is at hand, once the names are there.
           if (namesRead.try_wait()) fillNames(share);
         },
         // On the same thread: the names of the rows read before the names were there, then
         // the share's rows in list order. The clause statement ends on the connection's thread.
         [&, &share = *shares[i]](bool ran) {
           share.clauses.close();
           if (!ran) return;
           namesRead.wait();
           fillNames(share);
           std::sort(share.keys.begin(), share.keys.end(), before);
         }});
  }
  if (!database().executeSelectsInParallel(phases)) return std::nullopt;

  // The shares' lists merged into one, a range of the order per thread.
  std::vector<std::vector<SongKey>*> sorted;
  for (const auto& share : shares) sorted.push_back(&share->keys);
  const std::vector<MergePart> parts = cutForMerge(sorted, readers, before);
  WholeLibrary list;
  list.rows.resize(parts.empty() ? 0 : parts.back().end);
  if (newestFirst) list.added.resize(list.rows.size());
  std::vector<std::vector<KeyRun>> partRuns(parts.size());
  forEachInParallel(parts.size(), readers, [&](size_t p) {
    std::vector<KeyRun>& runs = partRuns[p];
    const SongKey* previous = nullptr;
    mergePart(sorted, parts[p], before, [&](size_t at, SongKey& key) {
      if (newestFirst) {
        list.added[at] = key.added == SongKey::kNoDate ? 0 : key.added;
      } else if (!previous || !SongKey::sameInitial(*previous, key)) {
        runs.push_back({key.clause, std::string(key.initial()), 1});
      } else {
        ++runs.back().count;
      }
      previous = &key;
      list.rows[at] = std::move(key.row);
    });
  });
  // A run cut by a part's end goes on in the next part.
  for (std::vector<KeyRun>& runs : partRuns)
    for (size_t r = 0; r < runs.size(); ++r) {
      KeyRun& run = runs[r];
      if (r == 0 && !list.runs.empty() && list.runs.back().clause == run.clause &&
          list.runs.back().text == run.text)
        list.runs.back().count += run.count;
      else
        list.runs.push_back(std::move(run));
    }
  return list;
}

AudioManagerResult SongItemDataManager::selectSectionedSongs(const SongCondition& condition) {
  const AudioSectionClauses clauses = sectionClauses();
  AudioManagerResult result;
  if (clauses.items.empty()) return result;
  ListSections sections(clauses);
  std::optional<WholeLibrary> whole;
  // The whole library is read side by side and sorted in memory.
  if (condition.text.empty()) whole = selectWholeLibrary(clauses.items, false);
  if (whole) {
    for (const KeyRun& run : whole->runs)
      sections.add(run.clause, run.text, static_cast<int64_t>(run.count));
    result.audioManagerData = std::move(whole->rows);
  } else {
    // One statement, so that the filter's own index picks the rows and only those are sorted.
    const std::string sql =
        "SELECT " + songColumns() + ", " +
        sectionClauseExpression(clauses.items, "tblSong.title_initial_key") +
        " AS section_clause FROM tblSong" + songNameJoins() +
        condition.where("section_clause IS NOT NULL") +
        " ORDER BY section_clause, tblSong.title_initial_key ASC, tblSong.title ASC,"
        " tblSong.id ASC";
    int clauseColumn = -1;
    result.audioManagerData = selectSongs(
        sql, condition.types, condition.values,
        [&](sqlite3_stmt* stmt, const SongItemData& song) {
          if (clauseColumn < 0)
            clauseColumn = DatabaseObjectRoot::columnIndexWithStmt(stmt, "section_clause");
          sections.add(static_cast<size_t>(sqlite3_column_int64(stmt, clauseColumn)),
                       song.title_initial_key);
        });
  }
  result.audioManagerDataSection = sections.sections();
  return result;
}

AudioManagerResult SongItemDataManager::selectSectionedSongsPage(const SongCondition& condition, size_t limit) {
  const AudioSectionClauses clauses = sectionClauses();
  AudioManagerResult result;
  if (clauses.items.empty()) return result;
  const std::string clause = sectionClauseExpression(clauses.items, "tblSong.title_initial_key");
  ListSections sections(clauses);
  // One section clause at a time, so that each is read in the title index's order and the read
  // stops at the page's end: ordered by the clause first, every row would be sorted first.
  for (size_t i = 0; i < clauses.items.size() && result.audioManagerData.size() < limit; ++i) {
    std::string own = clauses.items[i];
    OVUtility::replaceAll(own, "initial_key", "tblSong.title_initial_key");
    // The clause's own condition lets the index skip to its range; the expression keeps the
    // rows an earlier clause took out of this one.
    const std::string sql = "SELECT " + songColumns() + " FROM tblSong" + songNameJoins() +
                            condition.where("(" + own + ") AND " + clause + " = " + std::to_string(i)) +
                            " ORDER BY tblSong.title_initial_key ASC, tblSong.title ASC, tblSong.id ASC LIMIT " +
                            std::to_string(limit - result.audioManagerData.size());
    DatabaseRows rows = selectSongs(sql, condition.types, condition.values, [&](sqlite3_stmt*, const SongItemData& song) {
      sections.add(i, song.title_initial_key);
    });
    for (auto& row : rows) result.audioManagerData.push_back(std::move(row));
  }
  result.audioManagerDataSection = sections.sections();
  return result;
}

AudioManagerResult SongItemDataManager::selectRecentDataWithFilter(const QueryItemArray&) {
  return selectRecentSongs(std::nullopt);
}

AudioManagerResult SongItemDataManager::selectRecentDataWithFilter(const QueryItemArray&, size_t limit) {
  if (limit == 0) return {};
  return selectRecentSongs(limit);
}

AudioManagerResult SongItemDataManager::selectRecentSongs(std::optional<size_t> limit) {
  const AudioSectionClauses clauses = sectionClauses();
  AudioManagerResult result;
  if (clauses.items.empty()) return result;
  // When each song was added, in list order.
  std::vector<int64_t> added;
  std::optional<WholeLibrary> list;
  // A page is read in the index's order and stops at its end; the whole list side by side.
  if (!limit) list = selectWholeLibrary(clauses.items, true);
  if (list) {
    result.audioManagerData = std::move(list->rows);
    added = std::move(list->added);
  } else {
    result.audioManagerData = selectSongs(
        "SELECT " + songColumns() + ", " +
            sectionClauseExpression(clauses.items, "tblSong.title_initial_key") +
            " AS section_clause FROM tblSong" + songNameJoins() +
            " WHERE section_clause IS NOT NULL ORDER BY tblSong.date_added DESC, tblSong.id DESC" +
            (limit ? " LIMIT " + std::to_string(*limit) : std::string()),
        {}, {});
    added.reserve(result.audioManagerData.size());
    for (const auto& row : result.audioManagerData)
      added.push_back(static_cast<SongItemData&>(*row).date_added);
  }
  // One section per run of songs that share the day text.
  ListSections sections(clauses);
  DayTextFormatter days;
  for (const int64_t seconds : added) sections.addTitled(days.textOf(seconds));
  result.audioManagerDataSection = sections.sections();
  return result;
}

// ---- orders ----

std::string_view SongItemDataManager::SongOrder::titleAt(size_t index) const {
  if (index >= titleOfRow.size()) return {};
  const uint32_t read = titleOfRow[index];
  const size_t begin = read == 0 ? 0 : titleEnds[read - 1];
  return std::string_view(titles).substr(begin, titleEnds[read] - begin);
}

namespace {

template <class Buffer>
Buffer takeBuffer(size_t count) {
  return BufferPool<Buffer>::shared().take(count);
}
template <class Buffer>
void giveBuffer(Buffer& buffer) noexcept {
  BufferPool<Buffer>::shared().give(std::move(buffer));
}

}  // namespace

SongItemDataManager::SongOrder::~SongOrder() {
  giveBuffer(ids);
  giveBuffer(titles);
  giveBuffer(titleEnds);
  giveBuffer(titleOfRow);
}

namespace {

// The rows an order reads, in the order the statement gives them, before they are put in list
// order: their ids and titles.
struct OrderRows {
  std::vector<int64_t> ids;
  std::vector<uint32_t> titleEnds;
  std::string titles;

  // Room for about `rows` rows at once: grown as they come, the buffers were copied again and
  // again.
  OrderRows() = default;
  explicit OrderRows(size_t rows)
      : ids(takeBuffer<std::vector<int64_t>>(rows)),
        titleEnds(takeBuffer<std::vector<uint32_t>>(rows)),
        titles(takeBuffer<std::string>(rows * 24)) {}
  OrderRows(const OrderRows&) = delete;
  OrderRows& operator=(const OrderRows&) = delete;
  ~OrderRows() {
    giveBuffer(ids);
    giveBuffer(titleEnds);
    giveBuffer(titles);
  }
  void add(sqlite3_stmt* stmt, int idColumn, int titleColumn) {
    ids.push_back(sqlite3_column_int64(stmt, idColumn));
    const auto* title = reinterpret_cast<const char*>(sqlite3_column_text(stmt, titleColumn));
    if (title) titles.append(title, static_cast<size_t>(sqlite3_column_bytes(stmt, titleColumn)));
    titleEnds.push_back(static_cast<uint32_t>(titles.size()));
  }
  // The rows in `order` as the list: the ids in its order, the titles where they were read.
  void put(std::vector<uint32_t> order, SongItemDataManager::SongOrder& into) {
    into.ids = takeBuffer<std::vector<int64_t>>(order.size());
    into.ids.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) into.ids[i] = ids[order[i]];
    into.titles = std::move(titles);
    into.titleEnds = std::move(titleEnds);
    into.titleOfRow = std::move(order);
  }
};

// The section clause of each row's initial (column 1 of the statement's rows), asked of the
// memo only when the initial is not the one of the row before, which in title order it mostly
// is. Also tells where a run of equal initials begins, and its text.
class InitialReader {
 public:
  explicit InitialReader(std::string clauseExpression) : memo_(std::move(clauseExpression)) {}

  // The row's clause (-1: in none); `changed` whether its initial differs from the last row's.
  int read(sqlite3_stmt* stmt, int column, bool& changed) {
    const int type = sqlite3_column_type(stmt, column);
    if (type == SQLITE_TEXT) {
      // Text read as text keeps its type, so the memo may still be asked after it.
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      const std::string_view text(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
      changed = !valid_ || type_ != type || text != text_;
      if (changed) {
        clause_ = memo_.clauseOf(stmt, column);
        text_.assign(text);
      }
    } else {
      // The memo first: reading a number or a blob as text may change the type reported.
      const int clause = memo_.clauseOf(stmt, column);
      std::string_view text;
      if (type == SQLITE_BLOB) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        text = std::string_view(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
      } else if (type != SQLITE_NULL) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        text = std::string_view(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
      }
      changed = !valid_ || type_ != type || text != text_;
      clause_ = clause;
      text_.assign(text);
    }
    type_ = type;
    valid_ = true;
    return clause_;
  }
  // The text of the last row's initial ("" for NULL).
  const std::string& text() const { return text_; }
  void close() noexcept { memo_.close(); }

 private:
  SectionClauseMemo memo_;
  bool valid_ = false;
  int type_ = SQLITE_NULL;
  int clause_ = -1;
  std::string text_;
};

}  // namespace

std::optional<SongItemDataManager::SongOrder> SongItemDataManager::selectSongOrderWithFilter(
    const QueryItemArray& filter) {
  SongCondition condition;
  if (!readSongFilter(filter, condition) || condition.playlist || condition.trackOrder ||
      !condition.text.empty())
    return std::nullopt;
  const AudioSectionClauses clauses = sectionClauses();
  SongOrder order;
  if (clauses.items.empty()) return order;
  // The title index gives the rows by initial, title and id, the list's order within a clause;
  // the list is then each clause's rows in turn.
  const size_t likely = likelySongRows();
  OrderRows rows(likely);
  std::vector<uint8_t> clauseOfRow = takeBuffer<std::vector<uint8_t>>(likely);
  std::vector<size_t> perClause(clauses.items.size(), 0);
  // Runs of equal initials, in the index's order: each one's first row and text. A run lies
  // within one clause.
  std::vector<std::pair<uint32_t, std::string>> runs;
  std::vector<uint32_t> runOfRow = takeBuffer<std::vector<uint32_t>>(likely);
  InitialReader initials(sectionClauseExpression(clauses.items, "?1"));
  const bool ok = database().executeSelect(
      "SELECT id, title_initial_key, title FROM tblSong ORDER BY title_initial_key, title, id",
      [&](sqlite3_stmt* stmt) {
        bool changed = false;
        const int clause = initials.read(stmt, 1, changed);
        if (clause < 0 || static_cast<size_t>(clause) >= perClause.size() || clause > UINT8_MAX) return;
        const auto row = static_cast<uint32_t>(rows.ids.size());
        if (changed || runs.empty()) runs.emplace_back(row, initials.text());
        runOfRow.push_back(static_cast<uint32_t>(runs.size() - 1));
        clauseOfRow.push_back(static_cast<uint8_t>(clause));
        ++perClause[static_cast<size_t>(clause)];
        rows.add(stmt, 0, 2);
      });
  initials.close();
  const auto release = [&] {
    giveBuffer(clauseOfRow);
    giveBuffer(runOfRow);
  };
  if (!ok) {
    release();
    return std::nullopt;
  }
  // Each row at its clause's next place, so that a clause keeps the index's order.
  std::vector<size_t> next(perClause.size(), 0);
  for (size_t clause = 1; clause < perClause.size(); ++clause) next[clause] = next[clause - 1] + perClause[clause - 1];
  std::vector<uint32_t> listed = takeBuffer<std::vector<uint32_t>>(rows.ids.size());
  listed.resize(rows.ids.size());
  for (uint32_t row = 0; row < clauseOfRow.size(); ++row) listed[next[clauseOfRow[row]]++] = row;
  ListSections sections(clauses);
  for (size_t i = 0; i < listed.size();) {
    const uint32_t run = runOfRow[listed[i]];
    size_t j = i + 1;
    while (j < listed.size() && runOfRow[listed[j]] == run) ++j;
    sections.add(clauseOfRow[listed[i]], runs[run].second, static_cast<int64_t>(j - i));
    i = j;
  }
  release();
  rows.put(std::move(listed), order);
  order.sections = sections.sections();
  return order;
}

size_t SongItemDataManager::likelySongRows() const {
  // Ids lie close together: the highest is about the count, and found without reading rows.
  const int64_t highest = database().executeSelectCount("SELECT max(id) FROM tblSong");
  return static_cast<size_t>(std::clamp<int64_t>(highest, 0, int64_t{1} << 22));
}

std::optional<SongItemDataManager::SongOrder> SongItemDataManager::selectRecentOrder() {
  const AudioSectionClauses clauses = sectionClauses();
  SongOrder order;
  if (clauses.items.empty()) return order;
  // Read side by side over ranges of ids and sorted here: the date index holds no titles.
  const std::vector<int64_t> lowest = idRangeStarts();
  const size_t likely = likelySongRows();
  const std::string clauseExpression = sectionClauseExpression(clauses.items, "?1");
  // A row's place: newest first, and of one second the higher id first; NULL as the oldest.
  struct Key {
    int64_t added = 0;
    int64_t id = 0;
    uint32_t row = 0;  // in its share
    uint32_t share = 0;
  };
  const auto newer = [](const Key& a, const Key& b) {
    if (a.added != b.added) return a.added > b.added;
    return a.id > b.id;
  };
  struct alignas(64) Share {
    Share(size_t rows, const std::string& clauseExpression)
        : rows(rows), initials(clauseExpression), keys(takeBuffer<std::vector<Key>>(rows)) {}
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() { giveBuffer(keys); }
    OrderRows rows;
    InitialReader initials;
    std::vector<Key> keys;
  };
  std::vector<std::unique_ptr<Share>> shares;
  const size_t room = likely / std::max<size_t>(1, lowest.size()) + 1024;
  for (size_t i = 0; i < lowest.size(); ++i) shares.push_back(std::make_unique<Share>(room, clauseExpression));
  std::vector<std::vector<ParallelSelect>> phases(1);
  for (size_t i = 0; i < shares.size(); ++i) {
    const int64_t highest = i + 1 < shares.size() ? lowest[i + 1] - 1 : std::numeric_limits<int64_t>::max();
    phases[0].push_back(
        {"SELECT id, date_added, title_initial_key, title FROM tblSong WHERE id BETWEEN ? AND ?",
         {kLong, kLong},
         {lowest[i], highest},
         [&share = *shares[i], i](sqlite3_stmt* stmt) {
           bool changed = false;
           if (share.initials.read(stmt, 2, changed) < 0) return;
           const int64_t added = sqlite3_column_type(stmt, 1) == SQLITE_NULL ? std::numeric_limits<int64_t>::min()
                                                                               : sqlite3_column_int64(stmt, 1);
           share.keys.push_back({added, sqlite3_column_int64(stmt, 0), static_cast<uint32_t>(share.rows.ids.size()),
                                 static_cast<uint32_t>(i)});
           share.rows.add(stmt, 0, 3);
         },
         // On the connection's thread: its statement ends there, and the share is sorted.
         [&share = *shares[i], &newer](bool ran) {
           share.initials.close();
           if (ran) std::sort(share.keys.begin(), share.keys.end(), newer);
         }});
  }
  if (!database().executeSelectsInParallel(phases)) return std::nullopt;

  // The shares' titles one after the other, and the shares merged into the list.
  std::vector<uint32_t> base(shares.size(), 0);
  size_t rowCount = 0, titleBytes = 0;
  for (size_t i = 0; i < shares.size(); ++i) {
    base[i] = static_cast<uint32_t>(rowCount);
    rowCount += shares[i]->rows.ids.size();
    titleBytes += shares[i]->rows.titles.size();
  }
  OrderRows all;
  all.ids = takeBuffer<std::vector<int64_t>>(rowCount);
  all.titleEnds = takeBuffer<std::vector<uint32_t>>(rowCount);
  all.titles = takeBuffer<std::string>(titleBytes);
  for (const auto& share : shares) {
    const auto offset = static_cast<uint32_t>(all.titles.size());
    all.ids.insert(all.ids.end(), share->rows.ids.begin(), share->rows.ids.end());
    for (const uint32_t end : share->rows.titleEnds) all.titleEnds.push_back(offset + end);
    all.titles.append(share->rows.titles);
  }
  std::vector<std::vector<Key>*> sorted;
  for (const auto& share : shares) sorted.push_back(&share->keys);
  const std::vector<MergePart> parts = cutForMerge(sorted, DatabaseManager::parallelReaders(), newer);
  std::vector<uint32_t> listed = takeBuffer<std::vector<uint32_t>>(rowCount);
  listed.resize(rowCount);
  std::vector<int64_t> added = takeBuffer<std::vector<int64_t>>(rowCount);
  added.resize(rowCount);
  forEachInParallel(parts.size(), DatabaseManager::parallelReaders(), [&](size_t p) {
    mergePart(sorted, parts[p], newer, [&](size_t at, const Key& key) {
      listed[at] = base[key.share] + key.row;
      added[at] = key.added == std::numeric_limits<int64_t>::min() ? 0 : key.added;
    });
  });
  // One section per run of songs that share the day text.
  ListSections sections(clauses);
  DayTextFormatter days;
  for (const int64_t seconds : added) sections.addTitled(days.textOf(seconds));
  order.sections = sections.sections();
  all.put(std::move(listed), order);
  giveBuffer(added);
  return order;
}

DatabaseRows SongItemDataManager::selectSongsWithIDs(std::span<const int64_t> ids) const {
  DatabaseRows rows(ids.size());
  std::unordered_multimap<int64_t, size_t> places;
  places.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) places.emplace(ids[i], i);
  // A statement per batch of ids, each bound: the primary key finds them one by one.
  constexpr size_t kBatch = 500;
  std::optional<SongItemData::ColumnMap> columns;
  const auto arena = RowArena::create();
  for (size_t begin = 0; begin < ids.size(); begin += kBatch) {
    const size_t end = std::min(ids.size(), begin + kBatch);
    std::string sql = "SELECT " + songColumns() + " FROM tblSong" + songNameJoins() + " WHERE tblSong.id IN (";
    SqlBindTypes types;
    SqlBindValues values;
    for (size_t i = begin; i < end; ++i) {
      sql += i == begin ? "?" : ",?";
      types.push_back(kLong);
      values.push_back(ids[i]);
    }
    sql += ")";
    const bool ok = database().executeSelect(sql, types, values, [&](sqlite3_stmt* stmt) {
      if (!columns) columns = SongItemData::columnMapWithStmt(stmt);
      auto song = arena->makeShared<SongItemData>(arena->resource());
      song->updateFromDataRow(stmt, *columns);
      const auto [first, last] = places.equal_range(song->itemID);
      for (auto it = first; it != last; ++it) rows[it->second] = song;
    });
    if (!ok) return {};
  }
  return rows;
}

// ---- lookups ----

std::shared_ptr<SongItemData> SongItemDataManager::selectSongDataFromPath(std::string_view path) {
  std::string relative(path);
  OVUtility::replaceAll(relative, documentsPath(), "");
  const auto rows = database().executeSelectRows<SongItemData>(
      "SELECT id from tblSong WHERE path = ?", {kText}, {relative});
  return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<SongItemData> SongItemDataManager::selectSongDataFromPathForImport(
    std::string_view path) {
  std::string relative(path);
  OVUtility::replaceAll(relative, documentsPath(), "");
  const auto rows = database().executeSelectRows<SongItemData>(
      "SELECT id, title, path, duration from tblSong WHERE path = ?", {kText}, {relative});
  return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<SongItemData> SongItemDataManager::selectSongDataForPlayFromPath(
    std::string_view relativePath) {
  const auto rows = database().executeSelectRows<SongItemData>(
      "SELECT " + songColumns() + " FROM tblSong" + songNameJoins() +
          " WHERE tblSong.path = ? ORDER BY tblSong.title_initial_key ASC",
      {kText}, {std::string(relativePath)});
  return rows.empty() ? nullptr : rows.front();
}

int64_t SongItemDataManager::getSelectSongcount() {
  return database().executeSelectCount("SELECT count(id) FROM " + dbTableName());
}

bool SongItemDataManager::songExists() {
  return database().executeSelectCount("SELECT EXISTS (SELECT 1 FROM " + dbTableName() + ")") == 1;
}

// ---- build writes ----

int64_t SongItemDataManager::addDataFromDocumentData(const SongRecord& record) {
  const SongRecordMedia& media = record.media;
  const int64_t now = nowSeconds();
  const std::string sql =
      "INSERT INTO tblSong (storage_type,path,format_type,filesize,file_modified,date_added,"
      "date_modified,date_last_scanned,title,title_initial_key,album_id,track_no,artist_id,"
      "composer_id,compilation_id,genre_id,duration,year,bit,samplingrate,samplingrate_group,"
      "lyrics,favorite) SELECT ?,?,?,?,?,?,?,?,?,?,(" +
      albumIDSelect_ + std::to_string(media.samplingrate_group) + "),?,(" + artistIDSelect_ +
      "),(" + composerIDSelect_ + "),?,(" + genreIDSelect_ +
      "),?,?,?,?,?,?,? WHERE NOT EXISTS (SELECT 1 FROM tblSong WHERE path = ?)";
  // Sizes and times are 64-bit (a DSD file may pass 2 GiB); the stored group keeps its low
  // 32 bits, which for a hi-res file is the rate.
  return database().executeUpdateGetIdentity(
      sql,
      {kInt, kText, kInt, kLong, kLong, kLong, kLong, kLong, kText, kText, kText, kText, kInt,
       kText, kText, kInt, kText, kLong, kText, kInt, kLong, kInt, kText, kInt, kText},
      {1, record.relativePath, media.audioFormat, record.size, record.modDate, now,
       record.modDate, now, media.visibleTitle, sectionInitialOf(media.visibleTitle),
       media.visibleAlbum, media.visibleAlbumArtist, media.trackNumber.value_or(0),
       media.visibleArtist, media.visibleComposer, media.visibleCompilation, media.visibleGenre,
       static_cast<int64_t>(media.durationMilliSeconds / 1000),
       media.year.empty() ? platform::Value() : platform::Value(media.year), media.bitCount,
       static_cast<int64_t>(media.samplingRate), media.samplingrate_group,
       media.lyrics.value_or(std::string()), media.favorite, record.relativePath});
}

int64_t SongItemDataManager::updateDataFromDocumentData(const SongRecord& record) {
  const SongRecordMedia& media = record.media;
  const int64_t now = nowSeconds();
  const std::string sql =
      "UPDATE tblSong SET storage_type = ?, format_type=?, filesize=?, file_modified=?, "
      "date_modified=?, date_last_scanned=?, title=?, title_initial_key=?, album_id=(" +
      albumIDSelect_ + std::to_string(media.samplingrate_group) + "), track_no=?, artist_id=(" +
      artistIDSelect_ + "), composer_id=(" + composerIDSelect_ +
      "), compilation_id=?, genre_id=(" + genreIDSelect_ +
      "), duration=?, year=?, bit=?, samplingrate=?, samplingrate_group=?, lyrics=?, "
      "favorite=? WHERE path=?";
  const int64_t result = database().executeUpdateGetIdentity(
      sql,
      {kInt, kInt, kLong, kLong, kLong, kLong, kText, kText, kText, kText, kInt, kText, kText,
       kInt, kText, kLong, kText, kInt, kLong, kInt, kText, kInt, kText},
      {1, media.audioFormat, record.size, record.modDate, now, now, media.visibleTitle,
       sectionInitialOf(media.visibleTitle), media.visibleAlbum, media.visibleAlbumArtist,
       media.trackNumber.value_or(0), media.visibleArtist, media.visibleComposer,
       media.visibleCompilation, media.visibleGenre,
       static_cast<int64_t>(media.durationMilliSeconds / 1000),
       media.year.empty() ? platform::Value() : platform::Value(media.year), media.bitCount,
       static_cast<int64_t>(media.samplingRate), media.samplingrate_group,
       media.lyrics.value_or(std::string()), record.favorite, record.relativePath});
  return result == -1 ? -1 : 0;
}
