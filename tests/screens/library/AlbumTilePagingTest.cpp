// Paging of the streaming album grids over a page source the test answers by hand: one request
// in flight however often the last tile shows again, nothing after the last page, a failed
// page asked for again, a refusal ending the paging, answers from before a reset dropped, and
// every grid with its own position.
#include <gtest/gtest.h>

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
    AlbumTilePage page;
    for (int k = 0; k < count; ++k) page.tiles.push_back({"id" + std::to_string(requests[i].offset + uint64_t(k))});
    page.total = total;
    page.nextOffset = next;
    requests[i].done(std::move(page));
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
