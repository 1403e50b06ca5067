/*
 * Sorts names into titled sections and runs the list queries that need them. The active string
 * table supplies a set of SQL clauses; sectionClauseExpression turns them into one CASE column, so
 * a row comes back with the index of the clause it matched. Rows read in that order, or sorted
 * into it after a parallel read, pass through ListSections, which joins neighbours of one title
 * and counts them. Those counts become start and length ranges over the row list, so a row and its
 * count must be added together.
 */
#include "library/db/AudioManagerRoot.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>

#include "library/util/OVUtility.h"
#include "library/util/OVUtilityString.h"
#include "platform/LocalizedString.h"
#include "platform/StringTransform.h"

namespace {

// ゔ is coded after ん, outside the range that ends at お, so the clause has to name it.
constexpr const char* kJapaneseKanaItemQuery =
    "(initial_key between 'ぁ' and 'お' OR initial_key LIKE 'ゔ' OR initial_key LIKE 'ヴ')";
// The range runs from hiragana か across to katakana ン and so takes in ゔ, which must be excluded
// here because the clause before it lists it.
constexpr const char* kJapaneseKanaRestItemQuery =
    "initial_key between 'か' and 'ン' AND initial_key not LIKE 'ゔ' AND initial_key not LIKE 'ヴ'";
// An empty initial compares below '0' and matches here. A NULL one matches no clause, since each
// comparison with it gives NULL.
constexpr const char* kJapaneseOtherQuery =
    "initial_key not between 'ぁ' and 'ン' AND initial_key not between '0' and '9' AND "
    "initial_key not between 'A' and 'Z'";
constexpr const char* kOtherQuery =
    "initial_key not between '0' and '9' AND initial_key not between 'A' and 'Z'";

// Keep the rows in rising code order: sectionTitleForRow takes the last row that starts at or
// before the initial, and falls back on the first row.
constexpr const char* kKanaRowQueries[] = {
    "initial_key between 'ぁ' and 'お' OR initial_key LIKE 'ゔ' OR initial_key LIKE 'ヴ'",
    "initial_key between 'か' and 'ご'",
    "initial_key between 'さ' and 'ぞ'",
    "initial_key between 'た' and 'ど'",
    "initial_key between 'な' and 'の'",
    "initial_key between 'は' and 'ぽ'",
    "initial_key between 'ま' and 'も'",
    "initial_key between 'ゃ' and 'よ'",
    "initial_key between 'ら' and 'ろ'",
    "initial_key LIKE 'わ'",
    "initial_key LIKE 'を'",
    "initial_key LIKE 'ん'",
};

// kanaRowBound finds the bound by these exact texts, so the row clauses above must keep the same
// wording and spacing.
constexpr std::string_view kBetweenPrefix = "initial_key between '";
constexpr std::string_view kLikePrefix = "initial_key LIKE '";

// The first character of a kana-row clause's range (ぁ, か, ... ん).
std::string kanaRowBound(std::string_view clause) {
  // The first row holds both forms. Testing for "between" first makes its bound ぁ and not the ゔ of
  // its LIKE part.
  const std::string_view prefix =
      clause.find("between") != std::string_view::npos ? kBetweenPrefix : kLikePrefix;
  const size_t at = clause.find(prefix);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = clause.substr(at + prefix.size());
  size_t length = 0;
  OVUtility::firstCodePoint(rest, &length);
  return std::string(rest.substr(0, length));
}

}  // namespace

std::string AudioManagerRoot::stringToSectionHeaderString(std::string_view text) {
  using namespace platform::StringTransform;
  // Katakana is folded first, so カ and か share one initial and can be compared with the hiragana
  // bounds of the kana rows.
  return fullwidthToHalfwidth(upperCase(katakanaToHiragana(text)));
}

std::string AudioManagerRoot::sectionInitialOf(std::string_view displayName) {
  // The first code point rather than the first UTF-16 unit, so that a character outside the
  // basic plane is never split into a lone surrogate.
  size_t length = 0;
  OVUtility::firstCodePoint(displayName, &length);
  if (length == 0) return {};
  // A letter the rows do not know ("É", "Ø", "Ł") stays as it is and so files under "#".
  return stringToSectionHeaderString(displayName.substr(0, length));
}

// The three lists are read off one set of clauses, the one the queries use.
std::vector<std::string> AudioManagerRoot::audioTitleSectionQueryArray() { return sectionClauses().items; }

std::vector<std::string> AudioManagerRoot::audioTitleSectionJPQueryArray() { return sectionClauses().kanaRows; }

std::optional<std::string> AudioManagerRoot::audioTItlesSectionOtherQuery() { return sectionClauses().other; }

AudioSectionClauses AudioManagerRoot::sectionClauses() {
  // One reading of the string table for all three lists.
  AudioSectionClauses clauses;
  switch (OVUtility::localize()) {
    case 1:
      // A clause's position here is its section_clause value. It sets the order of the sections
      // and is the index that sectionTitleForRow looks up, so reordering the items reorders the
      // lists.
      clauses.items = {kJapaneseKanaItemQuery, kJapaneseKanaRestItemQuery, kLatinSectionQuery,
                       kDigitSectionQuery, kJapaneseOtherQuery};
      clauses.kanaRows = {std::begin(kKanaRowQueries), std::end(kKanaRowQueries)};
      clauses.other = kJapaneseOtherQuery;
      break;
    case 0:
    case 2:
    case 3:
      clauses.items = {kLatinSectionQuery, kDigitSectionQuery, kOtherQuery};
      clauses.other = kOtherQuery;
      break;
    // Another string table leaves the clauses empty, which the select methods answer with an empty
    // result before running a statement.
    default:
      break;
  }
  return clauses;
}

// The ranges begin at the small kana because it is coded just before its full-size form; the
// heading shows the full-size one.
std::string AudioManagerRoot::sectionTitleFromWhereItem(std::string_view clause) {
  const std::string title = kanaRowBound(clause);
  if (title == "ぁ") return "あ";
  if (title == "ゃ") return "や";
  return title;
}

std::optional<std::vector<std::shared_ptr<MediaQuerySection>>>
AudioManagerRoot::exchangeSectionArrayToSectionData(const DatabaseRows& sectionRows) {
  std::vector<std::shared_ptr<MediaQuerySection>> sections;
  // Position in the row list of the next section's first row. Counts of 3, 0 and 2 give the ranges
  // (0, 3) and (3, 2), with the empty section left out.
  uint64_t start = 0;
  for (const auto& row : sectionRows) {
    auto section = std::dynamic_pointer_cast<SectionItemData>(row);
    // One row of another type voids the whole conversion, since its unknown count would leave the
    // later starts undetermined.
    if (!section) return std::nullopt;
    if (section->count <= 0) continue;
    const auto length = static_cast<uint64_t>(section->count);
    sections.push_back(std::make_shared<MediaQuerySection>(
        platform::StringTransform::upperCase(section->key), MediaQueryRange{start, length}));
    start += length;
  }
  return sections;
}

// Keeps titles and lengths but not starts, which exchangeSectionArrayToSectionData rebuilds by
// adding up the lengths in order.
DatabaseRows AudioManagerRoot::exchangeSectionDataToSectionArray(
    const std::vector<std::shared_ptr<MediaQuerySection>>& sections) {
  DatabaseRows rows;
  for (const auto& section : sections) {
    if (!section) continue;
    rows.push_back(std::make_shared<SectionItemData>(
        section->title(), static_cast<int64_t>(section->range().length)));
  }
  return rows;
}

std::string AudioManagerRoot::sectionTitleForRow(const AudioSectionClauses& clauses,
                                                 size_t clauseIndex, std::string_view initial) {
  // A negative clause index cast to size_t becomes very large and also ends here.
  if (clauseIndex >= clauses.items.size()) return "#";
  const std::string& clause = clauses.items[clauseIndex];
  // Letters and digits get a section per character: the initial "B" is titled "B", although one
  // clause lists the whole alphabet.
  if (clause == kLatinSectionQuery || clause == kDigitSectionQuery) return std::string(initial);
  // Has to come before the kana rows, or a character from outside the kana would be given the
  // title of a row it merely sorts after.
  if (clauses.other && clause == *clauses.other) return "#";
  // A kana clause: the row of the initial's syllabary line. Kana that no row names (ゐ, ゑ,
  // ゕ, the iteration marks ...) sort between the rows and join the row before them, which
  // keeps every section one unbroken run of rows.
  const std::string key = OVUtility::indexKey(initial);
  if (OVUtility::charType(key) == 0) return key;
  std::string title = clauses.kanaRows.empty() ? std::string("#")
                                               : sectionTitleFromWhereItem(clauses.kanaRows[0]);
  // The rows rise, so the last match wins. For き the bounds ぁ and か are not above it but さ is,
  // which gives か; ゐ lies between わ and を and gives わ. Comparing UTF-8 bytes keeps code point
  // order.
  for (const std::string& row : clauses.kanaRows)
    if (kanaRowBound(row) <= initial) title = sectionTitleFromWhereItem(row);
  return title;
}

std::string AudioManagerRoot::sectionClauseExpression(const std::vector<std::string>& clauses,
                                                      std::string_view column) {
  // CASE takes the first clause that matches and has no ELSE, so a row that matches none gets
  // NULL. The list statements filter on that.
  std::string expression = "CASE";
  for (size_t i = 0; i < clauses.size(); ++i) {
    std::string clause = clauses[i];
    // Works on a copy of the clause. With the column c.initial_key, a Latin clause at index 2
    // becomes "WHEN (c.initial_key between 'A' and 'Z') THEN 2".
    if (column != "initial_key") OVUtility::replaceAll(clause, "initial_key", column);
    expression += " WHEN (" + clause + ") THEN " + std::to_string(i);
  }
  expression += " END";
  return expression;
}

AudioManagerResult AudioManagerRoot::selectSectionedData(
    const AudioSectionClauses& clauses, const std::string& sql, const SqlBindTypes& types,
    const SqlBindValues& values, const DatabaseRowFactory& resultClass, const char* initialColumn,
    bool countingRowsOnly) const {
  AudioManagerResult result;
  if (clauses.items.empty()) return result;
  // Holds a reference to the clauses, which therefore must outlive it.
  ListSections sections(clauses);
  database().executeSelect(sql, types, values, [&](sqlite3_stmt* stmt) {
    std::shared_ptr<DatabaseObjectRoot> row = resultClass();
    const bool counts = row->updateFromDataRow(stmt);
    // Leaves before the row is counted, so that a dropped row does not shift the sections against
    // the row list.
    if (countingRowsOnly && !counts) return;
    const int64_t clauseIndex = DatabaseObjectRoot::columnInt64WithStmt(stmt, "section_clause");
    const std::string initial =
        DatabaseObjectRoot::columnStringWithStmt(stmt, initialColumn).value_or(std::string());
    sections.add(static_cast<size_t>(clauseIndex), initial);
    result.audioManagerData.push_back(std::move(row));
  });
  result.audioManagerDataSection = sections.sections();
  return result;
}

std::vector<int64_t> AudioManagerRoot::idRangeStarts(bool* readFailed) const {
  // Starting at the lowest integer rather than at min(id) leaves the first range open downwards.
  std::vector<int64_t> starts{std::numeric_limits<int64_t>::min()};
  const size_t readers = DatabaseManager::parallelReaders();
  if (readers < 2) return starts;
  std::optional<int64_t> minID, maxID;
  // Two sub-selects, each answered from one end of the table; min and max side by side would
  // scan it.
  const std::string table = dbTableName();
  const bool read = database().executeSelect(
      "SELECT (SELECT min(id) FROM " + table + "), (SELECT max(id) FROM " + table + ")",
      [&](sqlite3_stmt* stmt) {
        // min and max over an empty table are NULL, which leaves the optionals unset and the table
        // in one range.
        if (sqlite3_column_type(stmt, 0) == SQLITE_INTEGER) minID = sqlite3_column_int64(stmt, 0);
        if (sqlite3_column_type(stmt, 1) == SQLITE_INTEGER) maxID = sqlite3_column_int64(stmt, 1);
      });
  if (readFailed) *readFailed = !read;
  if (!minID || !maxID || *minID >= *maxID) return starts;
  const size_t count = 2 * readers;
  // Subtracted as unsigned, because the distance from a negative id to a large one may not fit in
  // int64_t.
  const uint64_t span = static_cast<uint64_t>(*maxID) - static_cast<uint64_t>(*minID);
  // Rounded up so that the ranges reach the highest id. With ids 1 to 100 and 4 readers, count is
  // 8, span 99 and step 13, and the further starts are 14, 27, 40, 53, 66, 79 and 92.
  const uint64_t step = span / count + 1;
  for (size_t i = 1; i < count; ++i) {
    const uint64_t offset = step * i;
    // A short span runs out of ids early: ids 1 to 3 give step 1 and the starts 2 and 3, then
    // stop.
    if (offset > span) break;
    starts.push_back(static_cast<int64_t>(static_cast<uint64_t>(*minID) + offset));
  }
  return starts;
}

std::optional<AudioManagerResult> AudioManagerRoot::selectSectionedDataSideBySide(
    const AudioSectionClauses& clauses, const std::string& sql, const SqlBindTypes& types,
    const std::vector<SqlBindValues>& valuesOfShares,
    const std::function<std::shared_ptr<BaseDBItem>()>& resultClass, const char* initialColumn,
    const char* nameColumn, bool countingRowsOnly) const {
  AudioManagerResult result;
  if (clauses.items.empty()) return result;
  // A listed row with what orders it that the row itself does not keep: its clause and
  // whether its texts are NULL, numbers, text or blobs (SQLite orders the classes so).
  struct Listed {
    std::shared_ptr<BaseDBItem> row;
    int64_t clause = 0;
    int initialClass = 0, nameClass = 0;
  };
  const auto classOf = [](int type) {
    return type == SQLITE_NULL ? 0 : type == SQLITE_TEXT ? 2 : type == SQLITE_BLOB ? 3 : 1;
  };
  // Kept a cache line apart: each is written by its own reader.
  struct alignas(64) Share {
    std::vector<Listed> rows;
    int clauseColumn = -1, initialColumn = -1, nameColumn = -1;
  };
  // Sized once and not resized afterwards, because the callbacks below keep references to the
  // elements.
  std::vector<Share> shares(valuesOfShares.size());
  std::vector<std::vector<ParallelSelect>> phases(1);
  for (size_t i = 0; i < shares.size(); ++i)
    phases[0].push_back({sql, types, valuesOfShares[i], [&, &share = shares[i]](sqlite3_stmt* stmt) {
                           // Column positions are the same for all rows of a statement, so they
                           // are looked up by name at the share's first row and then reused.
                           if (share.clauseColumn < 0) {
                             share.clauseColumn =
                                 DatabaseObjectRoot::columnIndexWithStmt(stmt, "section_clause");
                             share.initialColumn =
                                 DatabaseObjectRoot::columnIndexWithStmt(stmt, initialColumn);
                             share.nameColumn =
                                 DatabaseObjectRoot::columnIndexWithStmt(stmt, nameColumn);
                           }
                           std::shared_ptr<BaseDBItem> row = resultClass();
                           if (!row->updateFromDataRow(stmt) && countingRowsOnly) return;
                           if (sqlite3_column_type(stmt, share.clauseColumn) == SQLITE_NULL)
                             return;
                           share.rows.push_back(
                               {std::move(row), sqlite3_column_int64(stmt, share.clauseColumn),
                                classOf(sqlite3_column_type(stmt, share.initialColumn)),
                                classOf(sqlite3_column_type(stmt, share.nameColumn))});
                         }});
  // A failure discards the rows already gathered, so a caller does not get a list with some ranges
  // absent.
  if (!database().executeSelectsInParallel(phases)) return std::nullopt;

  std::vector<Listed> listed;
  for (Share& share : shares)
    std::move(share.rows.begin(), share.rows.end(), std::back_inserter(listed));
  // Compares the row objects' own fields, so the row class must fill initial_key, name and itemID
  // from the columns named by the caller. The shares may be joined in any order, as the id settles
  // what is otherwise equal.
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    if (a.clause != b.clause) return a.clause < b.clause;
    if (a.initialClass != b.initialClass) return a.initialClass < b.initialClass;
    // std::string compares bytes as unsigned values, as SQLite's BINARY collation does.
    if (const int order = a.row->initial_key.compare(b.row->initial_key)) return order < 0;
    if (a.nameClass != b.nameClass) return a.nameClass < b.nameClass;
    if (const int order = a.row->name.compare(b.row->name)) return order < 0;
    return a.row->itemID < b.row->itemID;
  });
  ListSections sections(clauses);
  result.audioManagerData.reserve(listed.size());
  for (Listed& row : listed) {
    // The initial is read before the next line moves the row away.
    sections.add(static_cast<size_t>(row.clause), row.row->initial_key);
    result.audioManagerData.push_back(std::move(row.row));
  }
  result.audioManagerDataSection = sections.sections();
  return result;
}

int64_t AudioManagerRoot::addNameIfNotInDB(std::string_view name) const {
  const std::string table = dbTableName();
  const std::string text(name);
  const std::string tag(SQLBINDTYPE_TEXT);
  // Check and insert are one statement, so no row can slip in between them. For "カラ" the bound
  // values are "カラ", "か" and "カラ", the last one for the NOT EXISTS test.
  return database().executeUpdateGetIdentity(
      "INSERT INTO " + table + " (name, initial_key) SELECT ?,? WHERE NOT EXISTS (SELECT 1 FROM " +
          table + " WHERE name = ?)",
      {tag, tag, tag}, {text, sectionInitialOf(text), text});
}

std::optional<AudioManagerResult> AudioManagerRoot::selectWholeNameListSideBySide(
    const AudioSectionClauses& clauses, const std::string& sql,
    const std::function<std::shared_ptr<BaseDBItem>()>& resultClass, bool countingRowsOnly) const {
  bool readFailed = false;
  const std::vector<int64_t> lowest = idRangeStarts(&readFailed);
  if (readFailed) return AudioManagerResult{};
  if (lowest.size() < 2) return std::nullopt;
  // Each range ends one below the next start and the last is open upwards: starts at the lowest
  // integer, 14 and 27 give up to 13, 14 to 26, and 27 onwards. No id is read twice or skipped, so
  // the counts of one name come whole from one range and need no adding up.
  std::vector<SqlBindValues> ranges;
  for (size_t i = 0; i < lowest.size(); ++i)
    ranges.push_back({lowest[i], i + 1 < lowest.size() ? lowest[i + 1] - 1
                                                       : std::numeric_limits<int64_t>::max()});
  const std::string kLong(SQLBINDTYPE_LONG);
  auto result = selectSectionedDataSideBySide(clauses, sql, {kLong, kLong}, ranges, resultClass,
                                              "initial_key", "name", countingRowsOnly);
  if (!result) return AudioManagerResult{};
  return result;
}

std::string AudioManagerRoot::likeContainsPattern(std::string_view text) {
  std::string pattern = "%";
  for (char c : text) {
    // Testing single bytes is enough in UTF-8, where the bytes of longer characters never equal
    // these three. "5%_a" becomes "%5\%\_a%", and an empty text becomes "%%", which matches any
    // name that is not NULL.
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

std::optional<int64_t> AudioManagerRoot::integerItemValue(const QueryItem& item) {
  if (item.value().isInteger()) return item.value().toInt();
  std::fprintf(stderr, "Query item refused: its value is not an integer%s\n", item.description().c_str());
  return std::nullopt;
}

void ListSections::add(size_t clause, std::string_view initial, int64_t count) {
  // Sorted rows tend to repeat clause and initial, so the title is worked out again only when one
  // of them changes. The unset lastClause_ differs from any index, which covers the first row.
  if (clause != lastClause_ || initial != lastInitial_) {
    lastTitle_ = AudioManagerRoot::sectionTitleForRow(clauses_, clause, initial);
    lastClause_ = clause;
    lastInitial_ = initial;
  }
  addTitled(lastTitle_, count);
}

// Rows of one title make one section: a kana row whose names begin with several kana (か and
// き) would otherwise show its title twice, in the list and in its index, each holding a part of
// the row.
void ListSections::addTitled(const std::string& title, int64_t count) {
  // Only the latest section is compared, so a title that returns after another one opens a second
  // section. Rows therefore have to arrive in list order.
  if (!current_ || current_->key != title) {
    auto section = std::make_shared<SectionItemData>(title, 0);
    // rows_ owns the section. Its growth moves the shared pointers and not the objects, so this
    // plain pointer stays valid.
    current_ = section.get();
    rows_.push_back(std::move(section));
  }
  current_->count += count;
}

std::vector<std::shared_ptr<MediaQuerySection>> ListSections::sections() const {
  // Starts are worked out here from the counts so far, so call this after the last row. addTitled
  // puts nothing but SectionItemData into rows_, so the empty fallback is a formality.
  return AudioManagerRoot::exchangeSectionArrayToSectionData(rows_).value_or(
      std::vector<std::shared_ptr<MediaQuerySection>>{});
}

