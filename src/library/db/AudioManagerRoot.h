// Base of the library table managers, and the section index that every sectioned list shares.
// A name is filed under its section initial (first character, katakana turned hiragana,
// upper-cased, full-width turned half-width). Which initials form which section depends on
// the active string table: the Japanese table adds the kana rows あ か さ た な は ま や ら わ を ん
// before the Latin letters, the digits and "#". The sections of a list are derived from the
// listed rows themselves, so a section always covers exactly the rows that carry its title.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/db/BaseDBItem.h"
#include "library/db/DataManagerRoot.h"
#include "library/db/MediaQuerySection.h"
#include "library/db/QueryItem.h"
#include "library/db/SectionItemData.h"

// Keys of the sectioned select result.
inline constexpr const char* AudioManagerData = "AudioManagerData";
inline constexpr const char* AudioManagerDataSection = "AudioManagerDataSection";

// The sectioned select result: the rows in list order and the sections over them.
struct AudioManagerResult {
  DatabaseRows audioManagerData;
  std::vector<std::shared_ptr<MediaQuerySection>> audioManagerDataSection;
};

// The section clauses of one string table, taken together so that a list never mixes tables.
struct AudioSectionClauses {
  std::vector<std::string> items;     // audioTitleSectionQueryArray
  std::vector<std::string> kanaRows;  // audioTitleSectionJPQueryArray
  std::optional<std::string> other;   // audioTItlesSectionOtherQuery
};

class AudioManagerRoot : public DataManagerRoot {
 public:
  using DataManagerRoot::DataManagerRoot;

  static constexpr const char* kLatinSectionQuery = "initial_key between 'A' and 'Z'";
  static constexpr const char* kDigitSectionQuery = "initial_key between '0' and '9'";

  // Steps 2-4 of the section initial: katakana → hiragana, upper case, full-width → half-width.
  static std::string stringToSectionHeaderString(std::string_view text);
  // The section initial of a display name: its first character through the steps above
  // ("" for an empty or malformed name, which files it under "#").
  static std::string sectionInitialOf(std::string_view displayName);

  // The clauses of the active string table (OVUtility::localize: 1 Japanese; 0, 2, 3 Latin).
  static std::vector<std::string> audioTitleSectionQueryArray();
  static std::vector<std::string> audioTitleSectionJPQueryArray();
  static std::optional<std::string> audioTItlesSectionOtherQuery();
  static AudioSectionClauses sectionClauses();

  // Title of a kana-row clause: the character after "initial_key between '" or
  // "initial_key LIKE '", with ぁ shown as あ and ゃ as や.
  static std::string sectionTitleFromWhereItem(std::string_view clause);

  // Section rows (in list order) to sections over the rows: zero counts are skipped and do not
  // advance the running start. Nothing when an element is not a SectionItemData.
  static std::optional<std::vector<std::shared_ptr<MediaQuerySection>>>
  exchangeSectionArrayToSectionData(const DatabaseRows& sectionRows);
  static DatabaseRows exchangeSectionDataToSectionArray(
      const std::vector<std::shared_ptr<MediaQuerySection>>& sections);

  // The title of the section a row belongs to, from the clause that listed it and its initial.
  static std::string sectionTitleForRow(const AudioSectionClauses& clauses, size_t clauseIndex,
                                        std::string_view initial);

 protected:
  // "CASE WHEN (clause 0) THEN 0 WHEN (clause 1) THEN 1 ... END", with the column initial_key
  // renamed to `column`: the clause that lists a row, for one statement over all clauses.
  static std::string sectionClauseExpression(const std::vector<std::string>& clauses,
                                             std::string_view column);

  // Runs a list statement that yields a "section_clause" column (sectionClauseExpression) and
  // is ordered by it, then by initial; makes a row per result row and derives the sections.
  // `countingRowsOnly` drops the rows whose updateFromDataRow answers false.
  AudioManagerResult selectSectionedData(const AudioSectionClauses& clauses,
                                         const std::string& sql, const SqlBindTypes& types,
                                         const SqlBindValues& values,
                                         const DatabaseRowFactory& resultClass,
                                         const char* initialColumn, bool countingRowsOnly) const;

  // The first id of each of the ranges that a side-by-side read of the manager's table cuts
  // its ids into (the first range starting at the lowest integer): one range when the table
  // has fewer than two rows or one reader serves, else twice as many as there are readers, so
  // that readers taking the next range left finish together. `readFailed`, when given, tells
  // whether the table's ends could not be read (one range then).
  std::vector<int64_t> idRangeStarts(bool* readFailed = nullptr) const;

  // A list statement like selectSectionedData's but unordered, run once per entry of
  // `valuesOfShares` side by side on the parallel readers (each run binding its own values and
  // yielding its own part of the rows), the rows then sorted as "ORDER BY section_clause,
  // <initialColumn>, <nameColumn>, id" sorts them (SQLite's BINARY collation) and sectioned.
  // Nothing when the read failed.
  std::optional<AudioManagerResult> selectSectionedDataSideBySide(
      const AudioSectionClauses& clauses, const std::string& sql, const SqlBindTypes& types,
      const std::vector<SqlBindValues>& valuesOfShares,
      const std::function<std::shared_ptr<BaseDBItem>()>& resultClass, const char* initialColumn,
      const char* nameColumn, bool countingRowsOnly) const;

  // "INSERT INTO <table> (name, initial_key) SELECT ?,? WHERE NOT EXISTS (... name = ?)" for the
  // name tables: the new row id, 0 when the name is present, -1 on failure.
  int64_t addNameIfNotInDB(std::string_view name) const;

  // A whole name list side by side: `sql` (a statement for selectSectionedDataSideBySide whose
  // first two bound values are the lowest and highest id of the manager's table it counts) run
  // once per range of idRangeStarts. Nothing when one statement should make the list (one reader,
  // or a table of one row). A failed read answers an empty list: the statement run again would
  // only wait out a held database a second time.
  std::optional<AudioManagerResult> selectWholeNameListSideBySide(
      const AudioSectionClauses& clauses, const std::string& sql,
      const std::function<std::shared_ptr<BaseDBItem>()>& resultClass, bool countingRowsOnly) const;

  // LIKE pattern "%text%" for `column LIKE ? ESCAPE '\'`: the text's own "%", "_" and "\"
  // match themselves.
  static std::string likeContainsPattern(std::string_view text);

  // The integer value of an id, format, group or bit item; nothing (and one log line) when the
  // value is not an integer, in which case the list is refused.
  static std::optional<int64_t> integerItemValue(const QueryItem& item);
};

// The sections of a list, made as its rows come in list order: consecutive rows of one
// section title form one section.
class ListSections {
 public:
  explicit ListSections(const AudioSectionClauses& clauses) : clauses_(clauses) {}

  // `count` rows listed by the clause with that index, under the initial.
  void add(size_t clause, std::string_view initial, int64_t count = 1);
  // `count` rows under a title of their own.
  void addTitled(const std::string& title, int64_t count = 1);
  std::vector<std::shared_ptr<MediaQuerySection>> sections() const;

 private:
  const AudioSectionClauses& clauses_;
  DatabaseRows rows_;
  SectionItemData* current_ = nullptr;
  // The title of the last clause and initial, worked out once for a run of rows.
  std::optional<size_t> lastClause_;
  std::string lastInitial_, lastTitle_;
};

