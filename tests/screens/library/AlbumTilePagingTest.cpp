// Paging of the streaming album grids over a page source the test answers by hand: one request
// in flight however often the last tile shows again, nothing after the last page, a failed
// page asked for again, a refusal ending the paging, answers from before a reset dropped,
// every grid with its own position, and pages whose items are received but not shown.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/library/AlbumTilePaging.h"
#include "ui/table/ScrollPager.h"

using screens::AlbumTile;
using screens::AlbumTilePage;
using screens::AlbumTilePaging;

namespace {

struct ManualPageSource : screens::AlbumTileSource {
  struct Request {
    uint64_t offset;
    std::function<void(AlbumTilePage)> done;
  };
  bool isAvailable() const override { return available; }
  void requestAlbumPage(uint64_t offset, std::function<void(AlbumTilePage)> done) override {
    requests.push_back({offset, std::move(done)});
  }
  // Answers request `i` with `count` tiles numbered from its offset.
  void answer(size_t i, int count, std::optional<int64_t> total, std::optional<uint64_t> next = std::nullopt) {
    answerHolding(i, count, 0, total, next);
  }
  // Answers request `i` with `shown` tiles of `received` items the page held.
  void answerHolding(size_t i, int shown, uint64_t received, std::optional<int64_t> total,
                     std::optional<uint64_t> next) {
    AlbumTilePage page;
    for (int k = 0; k < shown; ++k) {
      AlbumTile tile;
      tile.playListID = "id" + std::to_string(requests[i].offset + uint64_t(k));
      page.tiles.push_back(std::move(tile));
    }
    page.received = received;
    page.total = total;
    page.nextOffset = next;
    requests[i].done(std::move(page));
  }
  std::vector<uint64_t> offsets() const {
    std::vector<uint64_t> asked;
    for (const Request& request : requests) asked.push_back(request.offset);
    return asked;
  }
  bool available = true;
  std::vector<Request> requests;
};

struct Grid {
  explicit Grid(std::shared_ptr<screens::AlbumTileSource> source) : paging(std::move(source), pager) {}
  // The grid shows its last tile again (a scroll to the end, or a layout's reload).
  void showLast() { pager.willDisplay(int(paging.tiles().size()) - 1, int(paging.tiles().size())); }
  ui::ScrollPager pager;
  AlbumTilePaging paging;
};

TEST(AlbumTilePaging, OneRequestInFlightAndNoneAfterTheTotal) {
  auto source = std::make_shared<ManualPageSource>();
  Grid grid(source);
  grid.paging.start();
  ASSERT_EQ(source->requests.size(), 1u);
  EXPECT_EQ(source->requests[0].offset, 0u);
  // The grid lays out again and again before the page comes: still one request.
  for (int i = 0; i < 5; ++i) grid.paging.start();
  EXPECT_EQ(source->requests.size(), 1u);

  source->answer(0, 50, 120);
  EXPECT_EQ(grid.paging.tiles().size(), 50u);
  EXPECT_EQ(grid.paging.nextOffset(), 50u);
  // Showing tiles short of the last asks for nothing.
  grid.pager.willDisplay(10, 50);
  EXPECT_EQ(source->requests.size(), 1u);
  grid.showLast();
  grid.showLast();
  ASSERT_EQ(source->requests.size(), 2u);
  EXPECT_EQ(source->requests[1].offset, 50u);
  source->answer(1, 50, 120);
  grid.showLast();
  ASSERT_EQ(source->requests.size(), 3u);
  source->answer(2, 20, 120);
  EXPECT_EQ(grid.paging.tiles().size(), 120u);
  EXPECT_EQ(grid.paging.tiles().back().playListID, "id119");
  // The total is reached: however often the last tile shows, nothing more is asked for.
  for (int i = 0; i < 5; ++i) grid.showLast();
  EXPECT_EQ(source->requests.size(), 3u);
  EXPECT_TRUE(grid.pager.noMore());
}

TEST(AlbumTilePaging, AFirstPageOfOnlyHiddenItemsMovesOnToTheNext) {
  auto source = std::make_shared<ManualPageSource>();
  Grid grid(source);
  grid.paging.start();
  // The grid stays empty, so no tile will ever show to ask for more: the paging asks at once.
  source->answerHolding(0, 0, 20, 45, std::nullopt);
  ASSERT_EQ(source->requests.size(), 2u);
  EXPECT_EQ(source->requests[1].offset, 20u);
  source->answerHolding(1, 25, 25, 45, std::nullopt);
  EXPECT_EQ(grid.paging.tiles().size(), 25u);
  EXPECT_EQ(grid.paging.received(), 45u);
  grid.showLast();
  EXPECT_EQ(source->requests.size(), 2u);
  EXPECT_TRUE(grid.pager.noMore());
}

// Pages answered in turn, the grid showing its last tile after each: which offsets are asked
// for, and that nothing more is once paging ended.
TEST(AlbumTilePaging, WhenPagingMovesOnAndWhenItEnds) {
  struct Answer {
    int shown;
    uint64_t received;
    std::optional<int64_t> total;
    std::optional<uint64_t> next;
  };
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    std::vector<uint64_t> offsets;
    size_t tiles;
  };
  const std::optional<int64_t> noTotal;
  const std::optional<uint64_t> noNext;
  const Case cases[] = {
      {"an empty first page ends paging", {{0, 0, 45, noNext}}, {0}, 0},
      {"a page of only hidden items between shown ones",
       {{15, 20, 45, noNext}, {0, 20, 45, noNext}, {5, 5, 45, noNext}},
       {0, 20, 40},
       20},
      {"the service's next offset skips what it hid",
       {{0, 0, 45, 30}, {15, 15, 45, noNext}, {0, 0, 45, noNext}},
       {0, 30, 45},
       15},
      {"a next offset that does not move ends paging", {{0, 0, 45, 0}}, {0}, 0},
      {"without a total, until a page receives nothing",
       {{0, 20, noTotal, noNext}, {5, 5, noTotal, noNext}, {0, 0, noTotal, noNext}},
       {0, 20, 25},
       5},
      {"a total of zero ends paging", {{3, 3, 0, noNext}}, {0}, 3},
      {"a source that counts only what it shows", {{50, 0, 70, noNext}, {20, 0, 70, noNext}}, {0, 50}, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = std::make_shared<ManualPageSource>();
    Grid grid(source);
    grid.paging.start();
    for (size_t i = 0; i < c.answers.size() && i < source->requests.size(); ++i) {
      const Answer& a = c.answers[i];
      source->answerHolding(i, a.shown, a.received, a.total, a.next);
      grid.showLast();
    }
    for (int i = 0; i < 3; ++i) grid.showLast();
    EXPECT_EQ(source->offsets(), c.offsets);
    EXPECT_EQ(grid.paging.tiles().size(), c.tiles);
  }
}

TEST(AlbumTilePaging, ATotalTheTilesNeverReachEndsWithAnEmptyPage) {
  auto source = std::make_shared<ManualPageSource>();
  Grid grid(source);
  grid.paging.start();
  source->answer(0, 3, 10);  // the service claims 10 but has 3
  grid.showLast();
  ASSERT_EQ(source->requests.size(), 2u);
  source->answer(1, 0, 10);
  for (int i = 0; i < 5; ++i) grid.showLast();
  EXPECT_EQ(source->requests.size(), 2u);
  EXPECT_EQ(grid.paging.tiles().size(), 3u);
}

TEST(AlbumTilePaging, TheServicesNextOffsetLeadsAndAPageWithoutOneEndsPaging) {
  auto source = std::make_shared<ManualPageSource>();
  Grid grid(source);
  grid.paging.start();
  source->answer(0, 25, std::nullopt, 25);
  grid.showLast();
  ASSERT_EQ(source->requests.size(), 2u);
  EXPECT_EQ(source->requests[1].offset, 25u);
  source->answer(1, 10, std::nullopt);
  grid.showLast();
  EXPECT_EQ(grid.paging.tiles().size(), 35u);
  // No total and a short page: the next scroll asks for the page after it, which is empty.
  ASSERT_EQ(source->requests.size(), 3u);
  source->answer(2, 0, std::nullopt);
  grid.showLast();
  EXPECT_EQ(source->requests.size(), 3u);
}

TEST(AlbumTilePaging, AFailedPageIsAskedForAgainAndARefusalEndsPaging) {
  auto source = std::make_shared<ManualPageSource>();
  Grid grid(source);
  grid.paging.start();
  source->answer(0, 50, 200);
  grid.showLast();
  ASSERT_EQ(source->requests.size(), 2u);
  AlbumTilePage failed;
  failed.failed = true;
  source->requests[1].done(failed);
  EXPECT_FALSE(grid.pager.inFlight());
  grid.showLast();
  ASSERT_EQ(source->requests.size(), 3u);
  EXPECT_EQ(source->requests[2].offset, 50u);

  AlbumTilePage refused;
  refused.errorText = "Token expired";
  source->requests[2].done(refused);
  EXPECT_EQ(grid.paging.errorText(), "Token expired");
  EXPECT_EQ(grid.paging.tiles().size(), 50u);
  grid.showLast();
  EXPECT_EQ(source->requests.size(), 3u);
}

TEST(AlbumTilePaging, AnAnswerFromBeforeAResetIsDropped) {
  auto source = std::make_shared<ManualPageSource>();
  Grid grid(source);
  grid.paging.start();
  grid.paging.reset();  // the service's session changed
  source->answer(0, 50, 100);
  EXPECT_TRUE(grid.paging.tiles().empty());
  grid.paging.start();
  ASSERT_EQ(source->requests.size(), 2u);
  EXPECT_EQ(source->requests[1].offset, 0u);
  source->answer(1, 50, 100);
  EXPECT_EQ(grid.paging.tiles().size(), 50u);
}

TEST(AlbumTilePaging, APagingMadeInPlaceOfAnotherOnTheSamePagerAsksFromTheStart) {
  // A grid switched to another service makes its new paging before the old one goes, and the
  // old one's first page may still be on its way.
  auto oldSource = std::make_shared<ManualPageSource>();
  auto newSource = std::make_shared<ManualPageSource>();
  ui::ScrollPager pager;
  auto old = std::make_unique<AlbumTilePaging>(oldSource, pager);
  old->start();
  ASSERT_EQ(oldSource->requests.size(), 1u);
  auto replacement = std::make_unique<AlbumTilePaging>(newSource, pager);
  old.reset();
  replacement->start();
  ASSERT_EQ(newSource->requests.size(), 1u) << "the new paging asks although the old page never came";
  EXPECT_EQ(newSource->requests[0].offset, 0u);
  oldSource->answer(0, 50, 100);
  EXPECT_TRUE(replacement->tiles().empty()) << "the old service's page is dropped";
  newSource->answer(0, 50, 100);
  ASSERT_EQ(replacement->tiles().size(), 50u);
  pager.willDisplay(49, 50);
  ASSERT_EQ(newSource->requests.size(), 2u);
  EXPECT_EQ(newSource->requests[1].offset, 50u);
}

TEST(AlbumTilePaging, EachGridKeepsItsOwnPosition) {
  auto source = std::make_shared<ManualPageSource>();
  Grid first(source);
  first.paging.start();
  source->answer(0, 50, 200);
  first.showLast();
  // A second grid (another tab, or pushed) starts at the beginning and leaves the first alone.
  Grid second(source);
  second.paging.start();
  ASSERT_EQ(source->requests.size(), 3u);
  EXPECT_EQ(source->requests[1].offset, 50u);
  EXPECT_EQ(source->requests[2].offset, 0u);
  source->answer(2, 50, 200);
  source->answer(1, 50, 200);
  EXPECT_EQ(first.paging.tiles().size(), 100u);
  EXPECT_EQ(first.paging.tiles()[50].playListID, "id50");
  EXPECT_EQ(second.paging.tiles().size(), 50u);
  EXPECT_EQ(second.paging.nextOffset(), 50u);
}

TEST(AlbumTilePaging, NothingIsAskedOfAServiceThatIsAway) {
  auto source = std::make_shared<ManualPageSource>();
  source->available = false;
  Grid grid(source);
  grid.paging.start();
  EXPECT_TRUE(source->requests.empty());
  // The built-in source of a service nobody registered is away.
  EXPECT_FALSE(screens::albumTileSource(5)->isAvailable());
  EXPECT_FALSE(screens::albumTileSource(6)->isAvailable());
}

}  // namespace
