// SongItemDataManager: the whole library read side by side over ranges of ids, its joined names
// taken from the name tables read once, then sorted and merged in memory as the list statements
// would order it.
#include "library/db/SongItemDataManager.h"

#include <algorithm>
#include <cstring>
#include <latch>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/db/BufferPool.h"
#include "library/db/ParallelMerge.h"
#include "library/db/RowArena.h"
#include "library/db/SectionClauseMemo.h"

namespace {

using sqlbind::kLong;

// The rows a share of the whole library makes room for at once, at most (a sparse table's wide
// ranges grow as their rows come).
constexpr uint64_t kMaxReservedShareRows = 1 << 20;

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
}  // namespace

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
