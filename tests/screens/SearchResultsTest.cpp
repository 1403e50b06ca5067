// The search overlay over a small fake library: four result sections, album artists who are
// also artists shown once, collapsible sections, row-to-item mapping, and what a tap does.
#include <gtest/gtest.h>

#include <algorithm>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/RunLoop.h"
#include "screens/search/SearchResultView.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/table/TableView.h"

using screens::SearchResults;

namespace {

struct Song {
  std::string title, album, artist, albumArtist;
  int64_t artistID, albumArtistID, albumID;
};

// A library of a few songs; each load keeps the rows whose field contains the filter's text.
class FakeLibraryQuery : public BaseMediaQuery {
 public:
  explicit FakeLibraryQuery(std::vector<Song> songs) : songs_(std::move(songs)) {}

  bool loadSongsWithFilter(const BaseMediaQueryFilter& filter) override {
    return load(filter, [](const Song& s) { return s.title; }, false);
  }
  bool loadAlbumsWithFilter(const BaseMediaQueryFilter& filter) override {
    if (auto id = filter.queryItemOfQueryType(QueryItemTypeArtistID)) {
      rows_.clear();
      std::vector<int64_t> albums;
      for (const Song& s : songs_)
        if (s.artistID == id->value().toInt() && std::find(albums.begin(), albums.end(), s.albumID) == albums.end()) {
          albums.push_back(s.albumID);
          rows_.push_back(make(s));
        }
      return true;
    }
    return load(filter, [](const Song& s) { return s.album; }, true);
  }
  bool loadArtistsWithFilter(const BaseMediaQueryFilter& filter) override {
    if (filter.queryItemOfQueryType(QueryItemTypeAlbumArtistLike))
      return load(filter, [](const Song& s) { return s.albumArtist; }, true);
    return load(filter, [](const Song& s) { return s.artist; }, true);
  }
  void initialize() override {
    BaseMediaQuery::initialize();
    rows_.clear();
  }
  uint64_t mediaItemCount() const override { return rows_.size(); }
  std::shared_ptr<BaseMediaItem> mediaItemAtIndex(uint64_t index) override {
    return index < rows_.size() ? rows_[index] : nullptr;
  }
  std::vector<std::shared_ptr<BaseMediaItem>> allMediaItems() override { return rows_; }
  void removeMediaItemAtIndex(uint64_t index) override {
    if (index < rows_.size()) rows_.erase(rows_.begin() + int64_t(index));
  }

 private:
  static std::shared_ptr<BaseMediaItem> make(const Song& s) {
    auto item = std::make_shared<BaseMediaItem>();
    item->setTitle(s.title);
    item->setAlbumTitle(s.album);
    item->setArtist(s.artist);
    item->setAlbumArtist(s.albumArtist);
    item->setArtistID(s.artistID);
    item->setAlbumArtistID(s.albumArtistID);
    item->setAlbumID(s.albumID);
    item->setAssetURL(platform::Url::parse("file:///music/" + s.title + ".flac"));
    return item;
  }
  template <typename Field>
  bool load(const BaseMediaQueryFilter& filter, Field field, bool distinct) {
    rows_.clear();
    std::string text;
    for (const auto& item : filter.queryArray())
      if (item->type() >= QueryItemTypeAlbumLike && item->type() <= QueryItemTypeTitleLike) text = item->value().toString();
    std::vector<std::string> seen;
    for (const Song& s : songs_) {
      const std::string value = field(s);
      if (value.empty() || value.find(text) == std::string::npos) continue;
      if (distinct && std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
      seen.push_back(value);
      rows_.push_back(make(s));
    }
    return true;
  }

  std::vector<Song> songs_;
  std::vector<std::shared_ptr<BaseMediaItem>> rows_;
};

std::vector<Song> library() {
  return {
      {"Aria one", "Arias", "Anna", "Anna", 1, 1, 10},
      {"Aria two", "Arias", "Anna", "Anna", 1, 1, 10},
      {"Nocturne", "Night", "Anna", "Bon", 1, 2, 11},
      {"Barcarolle", "Boats", "Carl", "Carl", 3, 3, 12},
  };
}

SearchResults::QueryMaker fakeMaker() {
  return [] { return std::make_unique<FakeLibraryQuery>(library()); };
}

TEST(SearchResults, AlbumArtistsWhoAreArtistsShowOnceAndHeadersCountBoth) {
  SearchResults results(fakeMaker());
  results.setText("n");  // artists Anna; album artists Anna and Bon; songs with an "n"
  EXPECT_EQ(results.itemCount(SearchResults::Artists), 1u);
  ASSERT_EQ(results.itemCount(SearchResults::AlbumArtists), 1u);
  EXPECT_EQ(*results.query(SearchResults::AlbumArtists)->mediaItemAtIndex(0)->albumArtist(), "Bon");
  EXPECT_EQ(results.headerCount(SearchResults::Artists), 2u);
  EXPECT_EQ(results.itemCount(SearchResults::Songs), 2u);  // "Aria one", "Nocturne"
}

TEST(SearchResults, SectionsOpenAndCloseAndRowsMapToItems) {
  SearchResults results(fakeMaker());
  results.setText("a");
  ASSERT_EQ(results.numberOfSections(), 4);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(results.numberOfRows(s), s == SearchResults::AlbumArtists ? 0 : 1) << s;

  // Artists open with their album artists and close with them.
  results.toggle(SearchResults::Artists);
  EXPECT_TRUE(results.isOpen(SearchResults::AlbumArtists));
  EXPECT_EQ(results.numberOfRows(SearchResults::Artists), int(results.itemCount(SearchResults::Artists)) + 1);
  EXPECT_EQ(results.numberOfRows(SearchResults::AlbumArtists), int(results.itemCount(SearchResults::AlbumArtists)));
  results.toggle(SearchResults::AlbumArtists);  // it has no header to tap
  EXPECT_TRUE(results.isOpen(SearchResults::AlbumArtists));
  results.toggle(SearchResults::Artists);
  EXPECT_EQ(results.numberOfRows(SearchResults::AlbumArtists), 0);

  results.toggle(SearchResults::Songs);
  EXPECT_EQ(results.dataSourceRow({SearchResults::Songs, 0}), std::nullopt);
  EXPECT_EQ(results.dataSourceRow({SearchResults::Songs, 1}), 0u);
  EXPECT_EQ(results.dataSourceRow({SearchResults::Songs, 99}), std::nullopt);
  EXPECT_EQ(results.dataSourceRow({SearchResults::AlbumArtists, 0}), results.itemCount(SearchResults::AlbumArtists) ? std::optional<uint64_t>(0) : std::nullopt);
  EXPECT_EQ(*results.itemAt({SearchResults::Songs, 1})->title(), "Aria one");

  // Open sections stay open while the text changes; an empty section toggles without rows.
  results.setText("zzz");
  EXPECT_TRUE(results.isOpen(SearchResults::Songs));
  EXPECT_EQ(results.numberOfRows(SearchResults::Songs), 1);
  results.toggle(SearchResults::Albums);
  EXPECT_TRUE(results.isOpen(SearchResults::Albums));
  EXPECT_EQ(results.numberOfRows(SearchResults::Albums), 1);
  results.allCloseSections();
  EXPECT_FALSE(results.isOpen(SearchResults::Songs));

  // An empty text empties every query.
  results.setText("a");
  results.setText("");
  for (int s = 0; s < 4; ++s) EXPECT_EQ(results.itemCount(s), 0u) << s;
}

TEST(SearchResults, AlbumCountIsCountedWhenTheItemKnowsNone) {
  SearchResults results(fakeMaker());
  results.setText("Anna");
  auto artist = results.query(SearchResults::Artists)->mediaItemAtIndex(0);
  ASSERT_TRUE(artist);
  EXPECT_EQ(results.albumCountOf(*artist, false), 2u);  // Arias and Night

  SearchResults none([] { return std::unique_ptr<BaseMediaQuery>(); });
  none.setText("a");
  EXPECT_EQ(none.numberOfSections(), 0);
  EXPECT_EQ(none.numberOfRows(0), 0);
}

struct OverlayRecorder : shell::SearchReultViewDelegate {
  std::vector<std::unique_ptr<shell::ListContainerViewController>> containers;
  std::vector<std::shared_ptr<BaseMediaItem>> played;
  std::shared_ptr<BaseMediaItem> start;
  void searchResultViewDidSelectWithViewController(shell::SearchOverlay&, shell::ListContainerViewController* c) override {
    containers.emplace_back(c);
  }
  void searchResultViewDidSelectPlayWithMediaItems(shell::SearchOverlay&, const std::vector<std::shared_ptr<BaseMediaItem>>& items,
                                                  const std::shared_ptr<BaseMediaItem>& startItem, int64_t) override {
    played = items;
    start = startItem;
  }
  void searchResultViewDidSelectAddPlaylistToMediaItem(shell::SearchOverlay&, const std::shared_ptr<BaseMediaItem>&) override {}
};

TEST(SearchResultView, TapsOpenScreensAndPlayTheFoundSongs) {
  shell::registerMediaQueryMaker(1, [] { return std::make_unique<FakeLibraryQuery>(library()); });
  OverlayRecorder recorder;
  {
    screens::SearchResultView view;
    view.setDelegate(&recorder);
    view.setDeviceType(1);
    view.setText("");
    EXPECT_TRUE(view.tableView()->isHidden());
    view.setText("Aria");
    EXPECT_FALSE(view.tableView()->isHidden());
    EXPECT_EQ(view.cellData({SearchResults::Songs, 0}).toMap().value("title").toString(), "Songs (2)");

    view.didSelectRow({SearchResults::Songs, 0});  // opens the songs
    view.didSelectRow({SearchResults::Songs, 2});
    ASSERT_EQ(recorder.played.size(), 2u);
    EXPECT_EQ(*recorder.start->title(), "Aria two");

    view.didSelectRow({SearchResults::Albums, 0});
    view.didSelectRow({SearchResults::Albums, 1});
    ASSERT_EQ(recorder.containers.size(), 1u);
    auto& album = *recorder.containers[0];
    EXPECT_EQ(album.viewType(), ListViewDefine::nextViewType(ViewTypeAlbumList));
    EXPECT_EQ(album.headerTitle(), "Arias");
    EXPECT_EQ(album.filter()->queryItemOfQueryType(QueryItemTypeAlbumID)->value().toInt(), 10);
    EXPECT_EQ(album.vcMode(), VCModeNormal);

    view.didSelectRow({SearchResults::Albums, 5});  // no item there: nothing
    EXPECT_EQ(recorder.containers.size(), 1u);
  }
  shell::registerMediaQueryMaker(1, nullptr);
}

}  // namespace
