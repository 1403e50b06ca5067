// The arithmetic of the base list screen, kept apart from its widgets so it is tested as plain
// functions: the option section (search row, repeat/shuffle row) that shifts every table
// section by one, the mapping of table rows to the query's items, the thinned section index
// and the mapping of a touched index entry back to a section, and the per-screen-type rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/table/IndexPath.h"

class BaseMediaQuery;

namespace shell::listlayout {

// The first table section holding the search row and the repeat/shuffle row.
struct OptionSection {
  bool searchRow = false;
  bool shuffleRow = false;

  // The offset of every query section in the table: 1 while the option section exists.
  int offset() const { return searchRow || shuffleRow ? 1 : 0; }
  int rowCount() const { return int(searchRow) + int(shuffleRow); }
  // The row of each option row in section 0, or -1 when it is not shown.
  int searchRowIndex() const { return searchRow ? 0 : -1; }
  int shuffleRowIndex() const { return shuffleRow ? (searchRow ? 1 : 0) : -1; }
  bool isOptionRow(ui::IndexPath path) const { return offset() == 1 && path.section == 0; }
};

OptionSection optionSection(bool showShuffleCell, bool hideSearchCell);

// The query's item count and section ranges (clamped to the items) and titles, read once per
// reload so the table's many questions are answered by arithmetic.
struct QueryShape {
  uint64_t itemCount = 0;
  struct Section {
    bool exists = false;  // the query gave a section object
    uint64_t location = 0, length = 0;
    std::optional<std::string> title;
  };
  std::vector<Section> sections;
};
QueryShape shapeOf(BaseMediaQuery* query);
// The first `items` items of a shape: the sections that start among them, the last one cut
// where they end (the whole shape when `items` reaches its end).
QueryShape prefixOf(const QueryShape& shape, uint64_t items);
bool operator==(const QueryShape::Section& a, const QueryShape::Section& b);
bool operator==(const QueryShape& a, const QueryShape& b);

int numberOfSections(const QueryShape& shape, OptionSection option);
int numberOfRows(const QueryShape& shape, OptionSection option, int section);
std::optional<uint64_t> querySectionOf(const QueryShape& shape, OptionSection option, int section);
std::optional<uint64_t> itemIndexAt(const QueryShape& shape, OptionSection option, ui::IndexPath path);

// The same asked of a query directly. A missing query counts as an empty one.
int numberOfSections(BaseMediaQuery* query, OptionSection option);
int numberOfRows(BaseMediaQuery* query, OptionSection option, int section);
// The query section a table section shows, or none (the option section, a section past the
// query's).
std::optional<uint64_t> querySectionOf(BaseMediaQuery* query, OptionSection option, int section);
// The item index of a row outside the option section; none for an option row and for a row
// that the query's sections and item count do not hold (ranges are clamped to the items).
std::optional<uint64_t> itemIndexAt(BaseMediaQuery* query, OptionSection option, ui::IndexPath path);

// The title of a query section with the stroke-count word " 畫" removed.
std::string removeNotNeedWordsOfSectionTitle(const std::string& title);

// Each index entry is this high; a title is followed by a bullet entry before the next one.
inline constexpr double kIndexEntryHeight = 18;
inline constexpr double kSearchCellHeight = 34;
inline constexpr const char* kIndexBullet = "\u2022";
// The index entry that stands for the search row (the phone's search symbol).
inline constexpr const char* kIndexSearchSymbol = "\u2315";

// The step k of the thinned index: the smallest k >= 1 whose floor(n / k) titles fit the table
// height less two search rows. Bounded at n (one title) for a table too short for any.
uint64_t sectionIndexStep(double tableViewHeight, uint64_t sectionCount);

// The index of `titles` (the query sections' titles; none for a section without one), or none
// when there is none: no sections, or a shown section without a title.
std::optional<std::vector<std::string>> buildSectionIndexTitles(
    const std::vector<std::optional<std::string>>& titles, double tableViewHeight, bool searchRow);

// The table section a touched entry (title at position `position`) leads to.
int64_t sectionForSectionIndexTitle(const std::vector<std::string>& indexTitles,
                                    const std::vector<std::optional<std::string>>& sectionTitles,
                                    const std::string& title, int64_t position, int optionOffset);

// Screen types with the settings look.
bool isSettingViewType(int64_t viewType);
// Screen types that never show the mini player.
bool viewTypeHidesMiniPlayer(int64_t viewType);
// The repeat/shuffle row's mode for a screen, or none to leave the cell's default.
std::optional<int64_t> repeatShuffleModeFor(int64_t viewType, int64_t deviceType);
// Whether an option row leaves out the room of the section index.
bool optionRowHidesIndexTitles(int64_t viewType, bool showSectionHeader);
// The bottom inset that lets a short list scroll its option rows out of sight.
double wantedBottomInset(double tableHeight, double contentHeight, OptionSection option,
                         double repeatShuffleCellHeight);

}  // namespace shell::listlayout
