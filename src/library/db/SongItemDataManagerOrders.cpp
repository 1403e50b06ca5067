// SongItemDataManager: the orders of the whole song list and of recently added (each row's id and
// title in list order, and the sections), and the song rows read by id as a list needs them.
#include "library/db/SongItemDataManager.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/db/BufferPool.h"
#include "library/db/DayTextFormatter.h"
#include "library/db/ParallelMerge.h"
#include "library/db/RowArena.h"
#include "library/db/SectionClauseMemo.h"

namespace {

using sqlbind::kLong;

}  // namespace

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
