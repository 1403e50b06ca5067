// The album list, an album and the albums-with-songs list over a library longer than a screen:
// their loads run off the main thread, the first page (the rows in sight) shows before the rest
// of the query has run, and the whole list that follows equals the single load of the query
// the screen made before, order included. The loads wait on a gate the test opens, one at a time.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/db/AlbumArtistItemDataManager.h"
#include "library/db/AlbumItemDataManager.h"
#include "library/db/ArtistItemDataManager.h"
#include "library/db/ComposerItemDataManager.h"
#include "library/db/DatabaseManager.h"
#include "library/db/GenreItemDataManager.h"
#include "library/db/QueryItem.h"
#include "library/db/SongItemDataManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "screens/library/LibraryFixture.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/OvAlbumListDetailViewController.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvAlbumViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/table/TableView.h"

namespace {

constexpr int kAlbums = 150;     // one song each, more than two screens of rows
constexpr int kBigAlbumSongs = 150;  // the album "Zz Long", whose songs fill more than two screens

class ListFirstRows : public testing::Test {
 protected:
  ListFirstRows() {
    screens::registerLibraryScreens();
    shell::installListLoadExecutor([this](std::function<void()> task) { loads.push_back(std::move(task)); });
    db = std::make_unique<DatabaseManager>(platform::Paths::documents(), DatabaseManager::templatePath());
    fill();
    DatabaseManager* library = db.get();
    shell::registerMediaQueryMaker(1, [library] { return std::make_unique<DocumentMediaQuery>(*library); });
  }
  ~ListFirstRows() override {
    stack.reset();
    // Loads still waiting finish after their screen (one may queue the next).
    for (size_t i = 0; i < loads.size(); ++i) std::exchange(loads[i], [] {})();
    librarytest::settle();
    shell::installListLoadExecutor({});
    shell::registerMediaQueryMaker(1, {});
    db.reset();
  }

  void fill() {
    GenreItemDataManager genres(*db);
    ArtistItemDataManager artists(*db);
    AlbumArtistItemDataManager albumArtists(*db);
    AlbumItemDataManager albums(*db);
    ComposerItemDataManager composers(*db);
    SongItemDataManager songs(*db);
    const auto add = [&](const std::string& path, const std::string& title, const std::string& album, int track) {
      SongRecord record;
      record.relativePath = path;
      record.size = 1000;
      record.modDate = 1700000000;
      SongRecordMedia& m = record.media;
      m.visibleTitle = title;
      m.visibleAlbum = album;
      m.visibleAlbumArtist = "Band";
      m.visibleArtist = "Artist";
      m.visibleComposer = "Composer";
      m.visibleGenre = "Rock";
      m.visibleCompilation = 1;
      m.trackNumber = track;
      m.durationMilliSeconds = 60000;
      m.bitCount = 16;
      m.samplingRate = 44100;
      m.audioFormat = 5;
      genres.addDataIfNotInDBFromDocumentData(m.visibleGenre);
      artists.addDataIfNotInDBFromDocumentData(m.visibleArtist);
      albumArtists.addDataIfNotInDBFromDocumentData(m.visibleAlbumArtist);
      albums.addDataInfotInDBFromDocumentData(record);
      composers.addDataIfNotInDBFromDocumentData(m.visibleComposer);
      return songs.addDataFromDocumentData(record) > 0;
    };
    ASSERT_TRUE(db->executeInTransaction([&] {
      bool ok = true;
      // Names in every section class, out of insertion order.
      const char* starts[] = {"m", "B", "7", "#", "a", "Q", "é", "z"};
      for (int i = 0; i < kAlbums; ++i) {
        const std::string name = std::string(starts[(i * 5) % 8]) + "album " + std::to_string((i * 37) % kAlbums);
        ok = ok && add("/a/" + std::to_string(i) + ".flac", "Song " + std::to_string(i), name, 1);
      }
      for (int t = 0; t < kBigAlbumSongs; ++t)
        ok = ok && add("/big/" + std::to_string(t) + ".flac", "Track " + std::to_string(t), "Zz Long",
                       (t * 7) % kBigAlbumSongs);
      return ok;
    }));
  }

  // Shows the screen's container in a tab's stack; its load waits at the gate.
  shell::OvTableViewController* show(ViewType type, std::shared_ptr<BaseMediaQueryFilter> filter) {
    platform::UserDefaults::standard().setInteger(TabTypeLibrary, kSelectedTabTypeKey);
    auto* container = new shell::ListContainerViewController(type);
    container->setFilter(std::move(filter));
    container->setDeviceType(1);
    stack = std::make_unique<shell::TabContentsNavigationController>(container);
    stack->resize(390, 700);
    stack->show();
    container->beginAppearanceTransition(true, false);
    container->endAppearanceTransition();
    librarytest::settle();
    return qobject_cast<shell::OvTableViewController*>(container->contentVC());
  }

  // Opens the gates of the loads waiting now (not of those they queue), then shows what they
  // posted. A screen may have asked twice as it appeared; the older load's rows are dropped.
  void openGates() {
    ASSERT_FALSE(loads.empty()) << "no load is waiting";
    std::vector<std::function<void()>> now;
    now.swap(loads);
    for (auto& load : now) load();
    librarytest::settle();
  }

  // A row as the screen holds it: what identifies it and what it shows.
  static std::string keyOf(const std::shared_ptr<BaseMediaItem>& item) {
    if (!item) return "none";
    return std::to_string(item->albumID().value_or(-1)) + "|" + item->title().value_or("") + "|" +
           item->albumTitle().value_or("") + "|" + std::to_string(item->songItemCount());
  }
  static std::vector<std::string> keysOf(BaseMediaQuery& query) {
    std::vector<std::string> keys;
    for (uint64_t i = 0; i < query.mediaItemCount(); ++i) keys.push_back(keyOf(query.mediaItemAtIndex(i)));
    return keys;
  }

  std::unique_ptr<DatabaseManager> db;
  std::vector<std::function<void()>> loads;
  std::unique_ptr<shell::TabContentsNavigationController> stack;
};

std::shared_ptr<BaseMediaQueryFilter> bigAlbumFilter(DatabaseManager& db) {
  DocumentMediaQuery albums(db);
  albums.loadAlbumsWithFilter({});
  auto filter = BaseMediaQueryFilter::filter();
  for (const auto& album : albums.allMediaItems())
    if (album->albumTitle() == std::optional<std::string>("Zz Long"))
      filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeAlbumID, platform::Value(*album->albumID())));
  filter->setGroupingType(QueryItemTypeGroupingTrackOrder);
  return filter;
}

TEST_F(ListFirstRows, TheFirstPageShowsBeforeTheRestAndTheWholeListEqualsTheSingleLoad) {
  const struct Case {
    const char* label;
    ViewType type;
    std::function<std::shared_ptr<BaseMediaQueryFilter>()> filter;
    std::function<void(BaseMediaQuery&, const BaseMediaQueryFilter&)> singleLoad;
    size_t wholeRows;
  } cases[] = {
      {"album list", ViewTypeAlbumList, [] { return BaseMediaQueryFilter::filter(); },
       [](BaseMediaQuery& q, const BaseMediaQueryFilter& f) { q.loadAlbumsWithFilter(f); }, kAlbums + 1},
      {"album", ViewTypeAlbumMusicList, [this] { return bigAlbumFilter(*db); },
       [](BaseMediaQuery& q, const BaseMediaQueryFilter& f) { q.loadSongsWithFilter(f); }, kBigAlbumSongs},
      {"albums with their songs", ViewTypeAlbumsDetailList, [] { return BaseMediaQueryFilter::filter(); },
       [](BaseMediaQuery& q, const BaseMediaQueryFilter& f) { q.loadAlbumsDeitalWithFilter(f); }, kAlbums + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto filter = c.filter();
    DocumentMediaQuery single(*db);
    c.singleLoad(single, *filter);
    const std::vector<std::string> expected = keysOf(single);
    ASSERT_EQ(expected.size(), c.wholeRows);

    shell::OvTableViewController* screen = show(c.type, filter);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isLoadingDataSource()) << "the load ran on the main thread";
    EXPECT_FALSE(screen->query() && screen->query()->mediaItemCount() > 0) << "rows before any load was let go";

    openGates();
    ASSERT_NE(screen->query(), nullptr);
    EXPECT_TRUE(screen->isShowingFirstPage());
    const std::vector<std::string> page = keysOf(*screen->query());
    ASSERT_GE(page.size(), shell::OvTableViewController::kMinFirstPageRows);
    ASSERT_LT(page.size(), expected.size());
    EXPECT_EQ(page, std::vector<std::string>(expected.begin(), expected.begin() + long(page.size())));
    EXPECT_GT(screen->numberOfSections(), 0);

    openGates();
    EXPECT_FALSE(screen->isLoadingDataSource());
    EXPECT_FALSE(screen->isShowingFirstPage());
    EXPECT_EQ(keysOf(*screen->query()), expected);
    EXPECT_TRUE(loads.empty());
  }
}

TEST_F(ListFirstRows, PlayingWhileTheFirstPageShowsQueuesTheWholeAlbum) {
  auto* screen = qobject_cast<screens::OvAlbumViewController*>(show(ViewTypeAlbumMusicList, bigAlbumFilter(*db)));
  ASSERT_NE(screen, nullptr);
  openGates();
  ASSERT_TRUE(screen->isShowingFirstPage());
  const auto shown = screen->songs();
  ASSERT_LT(shown.size(), size_t(kBigAlbumSongs));
  const auto whole = screen->wholeListMediaItems();
  ASSERT_EQ(whole.size(), size_t(kBigAlbumSongs));
  // The rows shown keep their items, so the tapped one is found in the queue.
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(whole[i], shown[i]) << i;
  DocumentMediaQuery single(*db);
  single.loadSongsWithFilter(*bigAlbumFilter(*db));
  for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(keyOf(whole[i]), keyOf(single.mediaItemAtIndex(i))) << i;
}

TEST_F(ListFirstRows, ANewerLoadReplacesAnOlderOneWhicheverEndsFirst) {
  shell::OvTableViewController* screen = show(ViewTypeAlbumList, BaseMediaQueryFilter::filter());
  ASSERT_NE(screen, nullptr);
  // The library changed before its load was let go: a newer load waits behind the older ones.
  const size_t older = loads.size();
  ASSERT_GE(older, 1u);
  platform::NotificationCenter::defaultCenter().post("DocumentDataDidUpdateNotification");
  librarytest::settle();
  ASSERT_EQ(loads.size(), older + 1);
  // The older first pages come in first and are dropped, and ask for no whole list.
  for (size_t i = 0; i < older; ++i) std::exchange(loads[i], [] {})();
  librarytest::settle();
  EXPECT_FALSE(screen->query() && screen->query()->mediaItemCount() > 0);
  EXPECT_EQ(loads.size(), older + 1);
  loads.erase(loads.begin(), loads.begin() + long(older));
  openGates();  // the newer first page
  EXPECT_TRUE(screen->isShowingFirstPage());
  openGates();  // its whole list
  EXPECT_TRUE(loads.empty());
  EXPECT_FALSE(screen->isLoadingDataSource());
  EXPECT_EQ(screen->query()->mediaItemCount(), size_t(kAlbums + 1));
}

// A song-list query that holds the rows read after the list is shown until the test lets
// them in.
class HeldRowsQuery : public DocumentMediaQuery {
 public:
  using DocumentMediaQuery::DocumentMediaQuery;
  void adoptReadRows(DatabaseRows rows) override { held = std::move(rows); }
  void letRowsIn() { DocumentMediaQuery::adoptReadRows(std::move(held)); }
  DatabaseRows held;
};

std::string addressOf(const std::shared_ptr<BaseMediaItem>& item) {
  return item && item->assetURL().isValid() ? item->assetURL().string() : "stand-in " + item->title().value_or("");
}

TEST_F(ListFirstRows, TheSongListKeepsItsPageAndReadsTheReadersPlaceBeforeTheRest) {
  DatabaseManager* library = db.get();
  shell::registerMediaQueryMaker(1, [library] { return std::make_unique<HeldRowsQuery>(*library); });
  DocumentMediaQuery single(*db);
  single.loadSongsWithFilter({});
  std::vector<std::string> expected;
  for (uint64_t i = 0; i < single.mediaItemCount(); ++i) expected.push_back(addressOf(single.mediaItemAtIndex(i)));
  ASSERT_EQ(expected.size(), size_t(kAlbums + kBigAlbumSongs));
  const auto shown = [](BaseMediaQuery& query, uint64_t begin, uint64_t end) {
    std::vector<std::string> addresses;
    for (uint64_t i = begin; i < end; ++i) addresses.push_back(addressOf(query.shownItemAtIndex(i)));
    return addresses;
  };
  const auto part = [&](uint64_t begin, uint64_t end) {
    return std::vector<std::string>(expected.begin() + long(begin), expected.begin() + long(end));
  };

  shell::OvTableViewController* screen = show(ViewTypeMusicList, BaseMediaQueryFilter::filter());
  ASSERT_NE(screen, nullptr);
  openGates();
  ASSERT_TRUE(screen->isShowingFirstPage());
  const uint64_t page = screen->query()->mediaItemCount();
  openGates();
  auto* whole = dynamic_cast<HeldRowsQuery*>(screen->query());
  ASSERT_NE(whole, nullptr);
  ASSERT_EQ(whole->mediaItemCount(), expected.size());
  ASSERT_TRUE(whole->hasUnreadRows());
  // The page's rows stay as shown; the last ones show their titles until the rest is read.
  EXPECT_EQ(shown(*whole, 0, page), part(0, page));
  const auto last = whole->shownItemAtIndex(expected.size() - 1);
  EXPECT_FALSE(last->assetURL().isValid());
  EXPECT_EQ(last->title(), single.mediaItemAtIndex(expected.size() - 1)->title());
  whole->letRowsIn();
  EXPECT_FALSE(whole->hasUnreadRows());
  EXPECT_EQ(shown(*whole, 0, expected.size()), expected);

  // Read at the end of the list, a change of the library lays it out anew: the rows in sight
  // are read before it is shown, the rows between wait for the rest.
  QScrollBar* bar = screen->tableView()->view()->verticalScrollBar();
  bar->setValue(bar->maximum());
  librarytest::settle();
  platform::NotificationCenter::defaultCenter().post("DocumentDataDidUpdateNotification");
  librarytest::settle();
  openGates();
  openGates();
  auto* again = dynamic_cast<HeldRowsQuery*>(screen->query());
  ASSERT_NE(again, nullptr);
  ASSERT_NE(again, whole);
  EXPECT_TRUE(again->hasUnreadRows());
  EXPECT_EQ(shown(*again, expected.size() - 20, expected.size()), part(expected.size() - 20, expected.size()));
  EXPECT_EQ(bar->value(), bar->maximum());
  again->letRowsIn();
  EXPECT_EQ(shown(*again, 0, expected.size()), expected);
}

TEST_F(ListFirstRows, ASongListClosedBeforeItsRowsAreReadReadsNoMore) {
  shell::OvTableViewController* screen = show(ViewTypeMusicList, BaseMediaQueryFilter::filter());
  ASSERT_NE(screen, nullptr);
  openGates();
  ASSERT_TRUE(screen->isShowingFirstPage());
  ASSERT_EQ(loads.size(), 1u);
  // The screen goes while its whole list waits; the list is still laid out and the rows at the
  // reader's place read, but no statement of the rest's read starts.
  stack.reset();
  librarytest::settle();
  std::vector<std::string> statements;
  db->setStatementTrace([&statements](const std::string& sql) { statements.push_back(sql); });
  openGates();
  db->setStatementTrace({});
  EXPECT_TRUE(std::none_of(statements.begin(), statements.end(), [](const std::string& sql) {
    return sql.find("tblSong.id BETWEEN") != std::string::npos;
  })) << statements.size() << " statements";
  EXPECT_FALSE(statements.empty());
}

}  // namespace
