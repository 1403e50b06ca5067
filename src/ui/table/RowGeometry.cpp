/*
 * Stacks sections downwards, each a header followed by its rows, and answers where a row lies and
 * what covers a height. build() and extend() ask the callbacks for heights; the queries then read
 * only the stored sections and row tops, so the geometry must be built again or extended when
 * heights or counts change. Positions are 64-bit, so long tables do not overflow them.
 */
#include "ui/table/RowGeometry.h"

#include <algorithm>

namespace ui {

void RowGeometry::clear() {
  sections_.clear();
  rowTops_.clear();
  total_ = 0;
}

void RowGeometry::build(int sections, const Heights& heights) {
  // Without this, extend() would take the old first section's equal rows as already measured.
  clear();
  extend(sections, heights, 0);
}

void RowGeometry::extend(int sections, const Heights& heights, int fromSection) {
  // A start beyond the known sections is pulled back to their count, so no section is left
  // unmeasured.
  fromSection = std::clamp(fromSection, 0, std::min(sectionCount(), std::max(0, sections)));
  int64_t y = 0;
  // A section of alike rows that grew measures only its new rows.
  int knownRows = 0, knownHeight = 0;
  if (fromSection < sectionCount()) {
    const Section& first = sections_[size_t(fromSection)];
    y = first.top;
    // Only a positive uniform height is reused: 0 may mean an empty section, and -1 means mixed
    // heights. The old rows must not have changed, since they are not asked for again.
    if (first.uniform > 0) knownRows = first.rows, knownHeight = first.uniform;
    // Mixed-height sections keep their row tops in order: the measured-again ones' go.
    size_t keep = rowTops_.size();
    for (int s = fromSection; s < sectionCount(); ++s)
      if (sections_[size_t(s)].uniform < 0) keep = std::min(keep, sections_[size_t(s)].tops);
    rowTops_.resize(keep);
  } else {
    y = total_;
  }
  sections_.resize(size_t(std::max(0, sections)));
  std::vector<int> scratch;
  for (int s = fromSection; s < int(sections_.size()); ++s) {
    Section& section = sections_[size_t(s)];
    section.top = y;
    section.header = std::max(0, heights.header(s));
    section.rows = std::max(0, heights.rows(s));
    scratch.resize(size_t(section.rows));
    bool alike = true;
    // If 3 rows of 44 px grew to 5, the first three are filled in with 44 and only rows 3 and 4
    // are asked for.
    const int known = s == fromSection ? std::min(knownRows, section.rows) : 0;
    std::fill_n(scratch.begin(), known, knownHeight);
    for (int r = known; r < section.rows; ++r) {
      scratch[size_t(r)] = std::max(0, heights.row({s, r}));
      alike = alike && scratch[size_t(r)] == scratch[0];
    }
    y += section.header;
    if (alike) {
      section.uniform = section.rows > 0 ? scratch[0] : 0;
      y += int64_t(section.uniform) * section.rows;
    } else {
      // Heights 44, 60, 44 store the tops 0, 44, 104 and the end 148; the extra entry gives the
      // last row its height by subtraction.
      section.uniform = -1;
      section.tops = rowTops_.size();
      int64_t offset = 0;
      for (int h : scratch) {
        rowTops_.push_back(offset);
        offset += h;
      }
      rowTops_.push_back(offset);
      y += offset;
    }
  }
  total_ = y;
}

int RowGeometry::rowCount(int section) const {
  return section >= 0 && section < sectionCount() ? sections_[size_t(section)].rows : 0;
}

bool RowGeometry::contains(IndexPath path) const {
  // Row -1 stands for the header and counts as inside even when the header has no height.
  return path.section >= 0 && path.section < sectionCount() && path.row >= -1 &&
         path.row < sections_[size_t(path.section)].rows;
}

int64_t RowGeometry::rowTop(const Section& s, int row) const {
  return s.uniform >= 0 ? int64_t(s.uniform) * row : rowTops_[s.tops + size_t(row)];
}

int RowGeometry::rowHeight(const Section& s, int row) const {
  return s.uniform >= 0 ? s.uniform : int(rowTops_[s.tops + size_t(row) + 1] - rowTops_[s.tops + size_t(row)]);
}

int64_t RowGeometry::top(IndexPath path) const {
  if (!contains(path)) return -1;
  const Section& s = sections_[size_t(path.section)];
  return path.row < 0 ? s.top : s.rowsTop() + rowTop(s, path.row);
}

int RowGeometry::height(IndexPath path) const {
  if (!contains(path)) return 0;
  const Section& s = sections_[size_t(path.section)];
  return path.row < 0 ? s.header : rowHeight(s, path.row);
}

IndexPath RowGeometry::at(int64_t y) const {
  if (y < 0 || y >= total_) return {-1, -1};
  // The last section starting at or above y; sections of no height share their top with the
  // next one and are passed over.
  auto it = std::upper_bound(sections_.begin(), sections_.end(), y,
                             [](int64_t value, const Section& s) { return value < s.top; });
  // There is a section before `it`, because the first one starts at 0 and y is not negative.
  const Section& s = *(it - 1);
  const int section = int(it - 1 - sections_.begin());
  int64_t offset = y - s.top;
  if (offset < s.header) return {section, -1};
  offset -= s.header;
  // With a 28 px header and 44 px rows, 100 px into the section is row (100 - 28) / 44 = 1. A
  // section whose uniform height is 0 spans only its header, so the return above has already taken
  // it.
  if (s.uniform > 0) return {section, int(std::min<int64_t>(offset / s.uniform, s.rows - 1))};
  const auto first = rowTops_.begin() + long(s.tops);
  // The last top not beyond the offset wins: with tops 0, 44, 104 an offset of 50 finds 104 and
  // steps back to row 1. Rows of no height share their top with the next and are passed over.
  const auto row = std::upper_bound(first, first + s.rows, offset) - first - 1;
  return {section, int(row)};
}

IndexPath RowGeometry::next(IndexPath path) const {
  if (!contains(path)) return {-1, -1};
  for (;;) {
    if (path.row + 1 < sections_[size_t(path.section)].rows) {
      ++path.row;
    } else if (path.section + 1 < sectionCount()) {
      path = {path.section + 1, -1};
    } else {
      return {-1, -1};
    }
    if (height(path) > 0) return path;
  }
}

IndexPath RowGeometry::previous(IndexPath path) const {
  if (!contains(path)) return {-1, -1};
  for (;;) {
    if (path.row >= 0) {
      --path.row;
    } else if (path.section > 0) {
      // For an empty section this gives row -1, its header.
      path = {path.section - 1, sections_[size_t(path.section - 1)].rows - 1};
    } else {
      return {-1, -1};
    }
    if (height(path) > 0) return path;
  }
}

}  // namespace ui
