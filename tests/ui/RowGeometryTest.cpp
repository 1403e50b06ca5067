/*
 * Checks the placing of headers and rows in a sectioned table against a plain walk that adds up
 * heights from the top. A Shape holds the heights, hands them to the geometry through callbacks
 * and also produces the reference places. The tests compare tops, heights, lookup by y and
 * stepping both ways, then cover paths outside the table, a rebuild and growth at the end. In a
 * path, row -1 means the section's header, and {-1, -1} means no place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ui/table/RowGeometry.h"

namespace {

// Sections as header height plus row heights; the reference answers walk them from the top.
struct Shape {
  struct Section {
    int header;
    std::vector<int> rows;
  };
  std::vector<Section> sections;

  ui::RowGeometry build() const {
    ui::RowGeometry geometry;
    ui::RowGeometry::Heights heights;
    // The callbacks read this Shape through its pointer, so they may be called only while it
    // lives.
    heights.header = [this](int s) { return sections[size_t(s)].header; };
    heights.rows = [this](int s) { return int(sections[size_t(s)].rows.size()); };
    heights.row = [this](ui::IndexPath p) { return sections[size_t(p.section)].rows[size_t(p.row)]; };
    geometry.build(int(sections.size()), heights);
    return geometry;
  }

  // Every header and row with its top, in reading order (those of no height included).
  struct Place {
    ui::IndexPath path;
    int64_t top;
    int height;
  };
  // Each place gets the y reached before its own height is added, so a place of no height shares
  // its top with the next one. In the first shape the rows 34 and 50 start at 0 and 34, the next
  // header at 84, and the one after the empty section at 112.
  std::vector<Place> walk() const {
    std::vector<Place> places;
    int64_t y = 0;
    for (int s = 0; s < int(sections.size()); ++s) {
      places.push_back({{s, -1}, y, sections[size_t(s)].header});
      y += sections[size_t(s)].header;
      for (int r = 0; r < int(sections[size_t(s)].rows.size()); ++r) {
        places.push_back({{s, r}, y, sections[size_t(s)].rows[size_t(r)]});
        y += sections[size_t(s)].rows[size_t(r)];
      }
    }
    return places;
  }
};

// The option section of a list (search row 34, repeat row 50, no header), an empty section,
// sections of alike rows under 28-point headers, a section of mixed rows, and rows of no height.
const std::vector<Shape> kShapes = {
    {{{0, {34, 50}}, {28, {}}, {28, {44, 44, 44}}, {28, {44, 80, 44}}, {0, {44}}}},
    {{{0, {}}, {0, {}}, {28, {44}}}},
    {{{28, {0, 44, 0}}, {0, {0, 0}}, {28, {10}}}},
    {{{0, {44}}}},
};

}  // namespace

TEST(RowGeometry, PlacesEveryHeaderAndRowAsAWalkFromTheTopWould) {
  for (size_t c = 0; c < kShapes.size(); ++c) {
    SCOPED_TRACE(c);
    const Shape& shape = kShapes[c];
    const ui::RowGeometry geometry = shape.build();
    const auto places = shape.walk();
    int64_t total = 0;
    for (const auto& place : places) {
      EXPECT_EQ(geometry.top(place.path), place.top) << place.path.section << "," << place.path.row;
      EXPECT_EQ(geometry.height(place.path), place.height);
      total += place.height;
    }
    EXPECT_EQ(geometry.totalHeight(), total);

    // Every y lands on the one place of some height covering it.
    for (int64_t y = 0; y < total; ++y) {
      const ui::IndexPath at = geometry.at(y);
      // The range leaves out its lower edge, so one place at most can match: with a row of 34 at
      // the top, y 33 is in that row and y 34 in the next.
      const auto covering = std::find_if(places.begin(), places.end(), [&](const auto& p) {
        return p.height > 0 && p.top <= y && y < p.top + p.height;
      });
      ASSERT_NE(covering, places.end());
      ASSERT_EQ(at, covering->path) << "y " << y;
    }
    EXPECT_EQ(geometry.at(-1), (ui::IndexPath{-1, -1}));
    // The last y inside the table is total - 1, so total itself already has no place.
    EXPECT_EQ(geometry.at(total), (ui::IndexPath{-1, -1}));

    // Stepping forward and back visits the places of some height, in order.
    std::vector<ui::IndexPath> shown;
    for (const auto& place : places)
      if (place.height > 0) shown.push_back(place.path);
    // front() and back() below need at least one element.
    if (shown.empty()) continue;
    std::vector<ui::IndexPath> forward{shown.front()}, backward{shown.back()};
    // The step past the last place gives section -1, which is what ends this loop and the one
    // going back.
    for (ui::IndexPath p = geometry.next(shown.front()); p.section >= 0; p = geometry.next(p)) forward.push_back(p);
    for (ui::IndexPath p = geometry.previous(shown.back()); p.section >= 0; p = geometry.previous(p))
      backward.insert(backward.begin(), p);
    EXPECT_EQ(forward, shown);
    EXPECT_EQ(backward, shown);
  }
}

TEST(RowGeometry, PathsOutsideTheTableHaveNoPlace) {
  const ui::RowGeometry geometry = kShapes[0].build();
  // In turn: before the first section, past the last of five, past the third row of three, below
  // the header's -1, and a row in a section without rows.
  for (ui::IndexPath path : {ui::IndexPath{-1, 0}, {5, -1}, {2, 3}, {2, -2}, {1, 0}}) {
    EXPECT_FALSE(geometry.contains(path)) << path.section << "," << path.row;
    EXPECT_EQ(geometry.top(path), -1);
    EXPECT_EQ(geometry.height(path), 0);
    EXPECT_EQ(geometry.next(path), (ui::IndexPath{-1, -1}));
  }
  ui::RowGeometry empty;
  EXPECT_EQ(empty.totalHeight(), 0);
  EXPECT_EQ(empty.at(0), (ui::IndexPath{-1, -1}));
}

TEST(RowGeometry, ARebuildForgetsThePreviousTable) {
  Shape shape = kShapes[0];
  ui::RowGeometry geometry = shape.build();
  // One section with a single row of 44 replaces five, so the path {0, 1}, good in the first
  // build, must be unknown after the second.
  shape.sections.resize(1);
  shape.sections[0].rows = {44};
  ui::RowGeometry::Heights heights;
  heights.header = [&](int s) { return shape.sections[size_t(s)].header; };
  heights.rows = [&](int s) { return int(shape.sections[size_t(s)].rows.size()); };
  heights.row = [&](ui::IndexPath p) { return shape.sections[size_t(p.section)].rows[size_t(p.row)]; };
  geometry.build(1, heights);
  EXPECT_EQ(geometry.sectionCount(), 1);
  EXPECT_EQ(geometry.totalHeight(), 44);
  EXPECT_EQ(geometry.at(43), (ui::IndexPath{0, 0}));
  EXPECT_FALSE(geometry.contains({0, 1}));
}

TEST(RowGeometry, GrowingAtTheEndPlacesRowsAsABuildOfTheWholeTable) {
  for (size_t which = 0; which < kShapes.size(); ++which) {
    const Shape& whole = kShapes[which];
    // Every prefix: the first sections, the last of them with only its first rows.
    for (size_t sections = 1; sections <= whole.sections.size(); ++sections) {
      // The bound is inclusive: 0 leaves the last section with its header only, and the full size
      // leaves it whole.
      for (size_t rows = 0; rows <= whole.sections[sections - 1].rows.size(); ++rows) {
        SCOPED_TRACE(testing::Message() << "shape " << which << ", " << sections << " sections, " << rows << " rows");
        Shape shown{{whole.sections.begin(), whole.sections.begin() + long(sections)}};
        shown.sections.back().rows.resize(rows);
        ui::RowGeometry::Heights heights;
        heights.header = [&shown](int s) { return shown.sections[size_t(s)].header; };
        heights.rows = [&shown](int s) { return int(shown.sections[size_t(s)].rows.size()); };
        heights.row = [&shown](ui::IndexPath p) { return shown.sections[size_t(p.section)].rows[size_t(p.row)]; };
        ui::RowGeometry geometry;
        geometry.build(int(shown.sections.size()), heights);
        // The callbacks hold shown by reference, so this assignment makes the same heights object
        // describe the whole table. It has to come after build(), which must see only the prefix.
        shown = whole;
        // The last argument is the section the prefix ended in, the first one that may have gained
        // rows. With 3 sections shown it is 2; sections 0 and 1 are the same in both tables.
        geometry.extend(int(whole.sections.size()), heights, int(sections) - 1);
        const auto places = whole.walk();
        EXPECT_EQ(geometry.totalHeight(), places.back().top + places.back().height);
        for (const auto& place : places) {
          EXPECT_EQ(geometry.top(place.path), place.top) << place.path.section << "," << place.path.row;
          EXPECT_EQ(geometry.height(place.path), place.height) << place.path.section << "," << place.path.row;
        }
      }
    }
  }
}
