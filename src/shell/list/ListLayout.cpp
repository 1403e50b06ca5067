/*
 * Translates between a media query's sections and items and the sections and rows of a table that
 * may start with an option section. The arithmetic works on a QueryShape, a snapshot that shapeOf
 * takes and clamps to the item count; the overloads taking a query snapshot it first. Separate
 * functions thin the section titles into an index strip for the table's height and lead a touched
 * index entry back to a table section. The rest decide from view types alone or work out the
 * bottom inset.
 */
#include "shell/list/ListLayout.h"

#include <algorithm>
#include <climits>

#include "library/db/MediaQuerySection.h"
#include "library/model/BaseMediaQuery.h"
#include "shell/vocabulary/ViewType.h"

namespace shell::listlayout {

namespace {

int clampToInt(uint64_t value) { return int(std::min<uint64_t>(value, INT_MAX)); }

}  // namespace

QueryShape shapeOf(BaseMediaQuery* query) {
  QueryShape shape;
  if (!query) return shape;
  shape.itemCount = query->mediaItemCount();
  const uint64_t n = query->mediaQuerySectionCount();
  // Sized up front so that a section the query returns as null keeps its place with exists unset,
  // and later section numbers still match the query's.
  shape.sections.resize(size_t(n));
  for (uint64_t i = 0; i < n; ++i) {
    auto section = query->mediaQuerySectionAtIndex(i);
    if (!section) continue;
    // A stale or wrong range never reaches past the item list.
    QueryShape::Section& s = shape.sections[size_t(i)];
    s.exists = true;
    // The location has to be clamped before the length, because itemCount - s.location is unsigned
    // and would wrap. With 10 items, a range of 5 at 8 becomes length 2, and one at 12 becomes
    // location 10, length 0.
    s.location = std::min(section->range().location, shape.itemCount);
    s.length = std::min(section->range().length, shape.itemCount - s.location);
    s.title = section->title();
  }
  return shape;
}

// Cuts a shape down to its first items: the section across the cut is shortened and the later ones
// dropped. Sections of 5 at 0 and 5 at 5, cut at 7, become lengths 5 and 2. The early break relies
// on sections being ordered by location.
QueryShape prefixOf(const QueryShape& shape, uint64_t items) {
  if (items >= shape.itemCount) return shape;
  QueryShape prefix;
  prefix.itemCount = items;
  for (const auto& section : shape.sections) {
    if (section.exists && section.location >= items) break;
    prefix.sections.push_back(section);
    auto& s = prefix.sections.back();
    s.length = std::min(s.length, items - s.location);
  }
  return prefix;
}

bool operator==(const QueryShape::Section& a, const QueryShape::Section& b) {
  return a.exists == b.exists && a.location == b.location && a.length == b.length && a.title == b.title;
}

bool operator==(const QueryShape& a, const QueryShape& b) {
  return a.itemCount == b.itemCount && a.sections == b.sections;
}

// The two flags go into the braces in the opposite order to the parameters, with the search flag
// negated.
OptionSection optionSection(bool showShuffleCell, bool hideSearchCell) {
  return OptionSection{!hideSearchCell, showShuffleCell};
}

int numberOfSections(const QueryShape& shape, OptionSection option) {
  const uint64_t n = shape.sections.size();
  // Without query sections the whole item list still counts as one section, even when it is empty,
  // so an offset of 1 gives 2.
  return n > 0 ? clampToInt(n + option.offset()) : option.offset() + 1;
}

std::optional<uint64_t> querySectionOf(const QueryShape& shape, OptionSection option, int section) {
  const int64_t querySection = int64_t(section) - option.offset();
  // Compared unsigned in effect: the option section (-1) never qualifies.
  if (querySection < 0 || uint64_t(querySection) >= shape.sections.size()) return std::nullopt;
  return uint64_t(querySection);
}

int numberOfRows(const QueryShape& shape, OptionSection option, int section) {
  if (section < 0) return 0;
  if (option.offset() == 1 && section == 0) return option.rowCount();
  if (shape.sections.empty()) {
    // The whole item list is the one section after the option section.
    return section == option.offset() ? clampToInt(shape.itemCount) : 0;
  }
  auto querySection = querySectionOf(shape, option, section);
  if (!querySection) return 0;
  const auto& s = shape.sections[size_t(*querySection)];
  return s.exists ? clampToInt(s.length) : 0;
}

// Rows outside the snapshot and option rows give no index. For a section at location 20 with
// length 5, row 3 is item 23 and row 5 is nothing.
std::optional<uint64_t> itemIndexAt(const QueryShape& shape, OptionSection option, ui::IndexPath path) {
  if (path.row < 0 || path.section < 0 || option.isOptionRow(path)) return std::nullopt;
  if (shape.sections.empty()) {
    if (path.section != option.offset() || uint64_t(path.row) >= shape.itemCount) return std::nullopt;
    return uint64_t(path.row);
  }
  auto querySection = querySectionOf(shape, option, path.section);
  if (!querySection) return std::nullopt;
  const auto& s = shape.sections[size_t(*querySection)];
  if (!s.exists || uint64_t(path.row) >= s.length) return std::nullopt;
  return s.location + uint64_t(path.row);
}

// These overloads walk all the query's sections again on each call, so repeated lookups are
// cheaper on one shape kept by the caller.
int numberOfSections(BaseMediaQuery* query, OptionSection option) { return numberOfSections(shapeOf(query), option); }
int numberOfRows(BaseMediaQuery* query, OptionSection option, int section) {
  return numberOfRows(shapeOf(query), option, section);
}
std::optional<uint64_t> querySectionOf(BaseMediaQuery* query, OptionSection option, int section) {
  return querySectionOf(shapeOf(query), option, section);
}
std::optional<uint64_t> itemIndexAt(BaseMediaQuery* query, OptionSection option, ui::IndexPath path) {
  if (!query) return std::nullopt;
  return itemIndexAt(shapeOf(query), option, path);
}

std::string removeNotNeedWordsOfSectionTitle(const std::string& title) {
  static const std::string word = " \u756B";
  std::string result = title;
  // The search resumes at the erased spot, since the text behind it has moved up to there.
  for (size_t at = result.find(word); at != std::string::npos; at = result.find(word, at)) result.erase(at, word.size());
  return result;
}

// Finds the smallest step between shown titles whose index fits the table, less two search cell
// heights. The result is at least 1 even for no sections, which the loop in
// buildSectionIndexTitles needs in order to advance.
uint64_t sectionIndexStep(double tableViewHeight, uint64_t sectionCount) {
  const double available = tableViewHeight - 2 * kSearchCellHeight;
  for (uint64_t k = 1; k < sectionCount; ++k) {
    // A bullet stands between neighbouring titles, so m titles take 2m - 1 entries: 26 sections at
    // step 2 count as 13 titles and 25 entries.
    const double entries = 2.0 * double(sectionCount / k) - 1.0;
    if (available >= entries * kIndexEntryHeight) return k;
  }
  // No step fits a very short table: one title, the index still ends with the last section.
  return std::max<uint64_t>(sectionCount, 1);
}

// Gives no index at all when a title it reads is missing or empty; titles passed over by the step
// are not checked.
std::optional<std::vector<std::string>> buildSectionIndexTitles(
    const std::vector<std::optional<std::string>>& titles, double tableViewHeight, bool searchRow) {
  const uint64_t n = titles.size();
  if (n == 0) return std::nullopt;
  auto cleaned = [&](uint64_t i) -> std::optional<std::string> {
    if (!titles[i] || titles[i]->empty()) return std::nullopt;
    return removeNotNeedWordsOfSectionTitle(*titles[i]);
  };
  const uint64_t k = sectionIndexStep(tableViewHeight, n);
  std::vector<std::string> list;
  if (searchRow) list.push_back(kIndexSearchSymbol);
  auto first = cleaned(0);
  if (!first) return std::nullopt;
  list.push_back(*first);
  // Section 0 is already in the list, so stepping starts at 1: seven sections at step 2 show 0, 1,
  // 3 and 5.
  for (uint64_t i = 1; i < n; i += k) {
    auto title = cleaned(i);
    if (!title) return std::nullopt;
    list.push_back(kIndexBullet);
    list.push_back(*title);
  }
  auto last = cleaned(n - 1);
  if (!last) return std::nullopt;
  // The final entry is overwritten rather than followed by another, which keeps the strip's
  // length. In the example of seven sections, 5 gives way to 6.
  if (list.back() != *last) list.back() = *last;
  return list;
}

int64_t sectionForSectionIndexTitle(const std::vector<std::string>& indexTitles,
                                    const std::vector<std::optional<std::string>>& sectionTitles,
                                    const std::string& title, int64_t position, int optionOffset) {
  const int64_t size = int64_t(indexTitles.size());
  if (size == 0) return position;
  // A bullet has no section of its own, so its two neighbours are looked up and the section midway
  // is taken; for a title, lower and upper are both its own position. In an index of A, bullet, D
  // over sections A to D, the bullet finds 0 and 3, hence 1, plus the option offset.
  const int64_t b = title == kIndexBullet ? 1 : 0;
  const int64_t lower = position - b, upper = position + b;
  if (lower < 0 || upper < 0 || lower >= size || upper >= size) return position;
  std::optional<int64_t> d, e;
  // The first section with a matching title wins when titles repeat. An entry that matches none,
  // such as the search symbol, falls back to the position itself.
  for (size_t s = 0; s < sectionTitles.size() && !(d && e); ++s) {
    if (!sectionTitles[s]) continue;
    const std::string cleaned = removeNotNeedWordsOfSectionTitle(*sectionTitles[s]);
    if (!d && cleaned == indexTitles[size_t(lower)]) d = int64_t(s);
    if (!e && cleaned == indexTitles[size_t(upper)]) e = int64_t(s);
  }
  if (!d || !e) return position;
  const int64_t middle = *d + (*e - *d) / 2;
  const int64_t section = middle + optionOffset;
  return section > 0 ? section : position;
}

bool isSettingViewType(int64_t viewType) {
  return viewType == ViewTypeSettings || (viewType >= ViewTypeSettingsPlayback && viewType <= ViewTypeSettingsExternalDeviceDetail) ||
         viewType == ViewTypeSettingsQuickPlay || viewType == ViewTypeSettingsQuickFunction ||
         viewType == ViewTypeSettingsQuickAction || viewType == ViewTypeSettingsQuickRepeatMode;
}

bool viewTypeHidesMiniPlayer(int64_t viewType) {
  // The ranges here and in isSettingViewType compare enum values, so renumbering view types or
  // adding one between two bounds changes the answer.
  return (viewType >= ViewTypeSettings && viewType <= ViewTypeEditHDMusicList) || viewType == ViewTypeSurroundEqualizer ||
         viewType == ViewTypeEqualizerContents || viewType == ViewTypeCheckType ||
         (viewType >= ViewTypeImportList && viewType <= ViewTypeImportOtotoyAlbumDetail) ||
         viewType == ViewTypeSettingsPlayback || viewType == ViewTypeSettingsExternalDevice ||
         viewType == ViewTypeStreamingView || (viewType >= ViewTypeSettingsQuickPlay && viewType <= ViewTypeSettingsQuickRepeatMode);
}

std::optional<int64_t> repeatShuffleModeFor(int64_t viewType, int64_t deviceType) {
  if (viewType == ViewTypeArtistAlbumList || viewType == ViewTypeAlbumsDetailList) return 1;
  if (viewType == ViewTypePlaylistMusicList) return deviceType == 1 ? 2 : 3;
  return std::nullopt;
}

bool optionRowHidesIndexTitles(int64_t viewType, bool showSectionHeader) {
  return viewType == ViewTypeAlbumMusicList || viewType == ViewTypeAlbumsDetailList || !showSectionHeader;
}

double wantedBottomInset(double tableHeight, double contentHeight, OptionSection option,
                         double repeatShuffleCellHeight) {
  // Leaves just enough scroll range to move the option rows off the top. With a table of 600,
  // content of 500 and only a shuffle row of 50, the inset is 150 and the content can scroll by
  // 50; content of 700 gives -50, which becomes 0.
  const double inset = tableHeight - contentHeight + (option.searchRow ? kSearchCellHeight : 0) +
                       (option.shuffleRow ? repeatShuffleCellHeight : 0);
  return std::max(0.0, inset);
}

}  // namespace shell::listlayout
