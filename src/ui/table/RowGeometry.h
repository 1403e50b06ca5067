// Where each section header and row of a sectioned table lies: one pass over the heights per
// reload, then positions and hit tests by arithmetic. A section whose rows are all of one
// height keeps only that height; a section of mixed heights keeps the running total of its
// rows, so finding a row is a binary search instead of a walk from the top.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/table/IndexPath.h"

namespace ui {

class RowGeometry {
 public:
  struct Heights {
    std::function<int(int section)> header;  // 0: no header shown
    std::function<int(int section)> rows;    // the section's row count
    std::function<int(IndexPath)> row;
  };

  void build(int sections, const Heights& heights);
  // The same after rows were added at the end only (to the last section, and sections after
  // it): sections before `fromSection` keep their places, the rest are measured again.
  void extend(int sections, const Heights& heights, int fromSection);
  void clear();

  int sectionCount() const { return int(sections_.size()); }
  int rowCount(int section) const;
  int64_t totalHeight() const { return total_; }

  // Top and height of a row, or of the header for row -1; -1 and 0 for a path outside.
  int64_t top(IndexPath path) const;
  int height(IndexPath path) const;
  bool contains(IndexPath path) const;

  // The header or row covering y (headers of height 0 cover nothing); {-1, -1} outside.
  IndexPath at(int64_t y) const;
  // The next / previous header or row in reading order that has a height; {-1, -1} at the end.
  IndexPath next(IndexPath path) const;
  IndexPath previous(IndexPath path) const;

 private:
  struct Section {
    int64_t top = 0;       // the header's top; the rows follow it
    int header = 0;
    int rows = 0;
    int uniform = 0;       // the rows' height when all are alike, else -1
    size_t tops = 0;       // mixed heights: where the section's rows + 1 tops start in rowTops_
    int64_t rowsTop() const { return top + header; }
  };
  int64_t rowTop(const Section& s, int row) const;
  int rowHeight(const Section& s, int row) const;

  std::vector<Section> sections_;
  std::vector<int64_t> rowTops_;  // from the section's first row, one past its last
  int64_t total_ = 0;
};

}  // namespace ui
