// The search overlay over a small fake library: four result sections, album artists who are
// also artists shown once, sections closed as a search starts and the empty ones keeping their
// header, the header tap that turns the arrow and brings the rows in one batch, row-to-item mapping, what
// a tap does, and the search off the main thread with the last text typed winning. Over a real
// database of both sources: an overtaken select stopped in the middle while the new key and the
// main thread go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <future>
#include <set>

#include <QImage>
#include <QVariantAnimation>
#include <tuple>

#include "library/db/DatabaseManager.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/iTunesItem.h"
#include "library/model/iTunesMediaQuery.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "screens/cells/MediaCellData.h"
#include "screens/library/TitleInfoCell.h"
#include "screens/search/SearchResultView.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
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

// The search runs on a worker: the main loop runs until its results are shown.
void waitForResults(const SearchResults& results) {
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !results.isSearching(); }, std::chrono::seconds(30)));
}

std::string likeText(const BaseMediaQueryFilter& filter) {
  for (const auto& item : filter.queryArray())
    if (item->type() >= QueryItemTypeAlbumLike && item->type() <= QueryItemTypeTitleLike) return item->value().toString();
  return {};
}

// Holds every load of a text until the test lets that text through. A load asked for on the
// main thread is counted and let through at once: waiting there would hang the test.
struct SearchGate {
  std::mutex mutex;
  std::condition_variable opened;
  std::set<std::string> open;
  bool all = false;
  int loadsOnMainThread = 0;
  // The texts of the loads held and of those let through, off the main thread.
  std::multiset<std::string> held, passed;

  void pass(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex);
    if (platform::MainQueue::isMainThread()) {
      ++loadsOnMainThread;
      return;
    }
    held.insert(text);
    opened.wait(lock, [&] { return all || open.count(text) > 0; });
    held.erase(held.find(text));
    passed.insert(text);
  }
  size_t passes(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    return passed.count(text);
  }
  size_t holding(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    return held.count(text);
  }
  void let(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    open.insert(text);
    opened.notify_all();
  }
  void letAll() {
    std::lock_guard<std::mutex> lock(mutex);
    all = true;
    opened.notify_all();
  }
};

class GatedQuery : public FakeLibraryQuery {
 public:
  GatedQuery(std::shared_ptr<SearchGate> gate, std::vector<Song> songs) : FakeLibraryQuery(std::move(songs)), gate_(std::move(gate)) {}
  bool loadSongsWithFilter(const BaseMediaQueryFilter& filter) override {
    gate_->pass(likeText(filter));
    return FakeLibraryQuery::loadSongsWithFilter(filter);
  }
  bool loadAlbumsWithFilter(const BaseMediaQueryFilter& filter) override {
    gate_->pass(likeText(filter));
    return FakeLibraryQuery::loadAlbumsWithFilter(filter);
  }
  bool loadArtistsWithFilter(const BaseMediaQueryFilter& filter) override {
    gate_->pass(likeText(filter));
    return FakeLibraryQuery::loadArtistsWithFilter(filter);
  }

 private:
  std::shared_ptr<SearchGate> gate_;
};

TEST(SearchResults, OnlyTheLastTextTypedIsShownAndTheMainThreadNeverRunsTheSearch) {
  auto gate = std::make_shared<SearchGate>();
  {
    SearchResults results([gate] { return std::make_unique<GatedQuery>(gate, library()); });
    std::vector<std::string> shown;
    results.setResultsHandler([&] { shown.push_back(results.shownText()); });
    // Three keys typed while every search is held: typing goes on.
    for (const char* text : {"A", "Ar", "Ari"}) results.setText(text);
    EXPECT_EQ(gate->loadsOnMainThread, 0);
    EXPECT_TRUE(results.isSearching());
    EXPECT_EQ(results.itemCount(SearchResults::Songs), 0u) << "nothing is shown before its search is done";

    // The last search let through first, the earlier ones after it: theirs come too late.
    gate->let("Ari");
    gate->let("Ar");
    gate->let("A");
    waitForResults(results);
    // Whatever the earlier searches still hand over is behind this on the main queue.
    platform::RunLoop::main().performDueTasks();
    EXPECT_EQ(gate->loadsOnMainThread, 0);
    // Its sections come one by one, never one of an earlier text.
    ASSERT_FALSE(shown.empty());
    for (const std::string& text : shown) EXPECT_EQ(text, "Ari");
    EXPECT_EQ(results.shownText(), "Ari");
    ASSERT_EQ(results.itemCount(SearchResults::Songs), 2u);
    EXPECT_EQ(*results.itemAt({SearchResults::Songs, 1})->title(), "Aria one");
    EXPECT_EQ(results.itemCount(SearchResults::Albums), 1u);  // "Arias", not "Boats" of the "A" search
  }
  gate->letAll();
}

// Runs the main loop until `done`; the bound only ends a failing test instead of hanging it.
bool runUntil(const std::function<bool()>& done) {
  return platform::RunLoop::main().runUntil(done, std::chrono::seconds(10));
}

// Every search of `results` has left its thread and what it handed over has been seen to.
void waitForEverySearchToEnd(const SearchResults& results) {
  ASSERT_TRUE(runUntil([&] { return results.runningSearches() == 0; }));
  platform::RunLoop::main().performDueTasks();
}

TEST(SearchResults, ANewKeyIsSearchedAtOnceAndTheSearchItOvertookIsDroppedEvenWhenItEndsLast) {
  auto gate = std::make_shared<SearchGate>();
  {
    SearchResults results([gate] { return std::make_unique<GatedQuery>(gate, library()); });
    std::vector<std::string> shown;
    results.setResultsHandler([&] { shown.push_back(results.shownText()); });
    results.setText("A");
    // "A" is held in its first load; the next key's search does not wait for it.
    results.setText("Ar");
    gate->let("Ar");
    EXPECT_TRUE(runUntil([&] { return !results.isSearching(); })) << "the new key waited for the search it overtook";
    EXPECT_EQ(results.shownText(), "Ar");

    // The overtaken search ends last: what it finds never replaces the newer results.
    gate->let("A");
    waitForEverySearchToEnd(results);
    ASSERT_FALSE(shown.empty());
    for (const std::string& text : shown) EXPECT_EQ(text, "Ar");
    EXPECT_EQ(results.shownText(), "Ar");
    EXPECT_EQ(results.itemCount(SearchResults::Songs), 2u);  // "Aria one", "Aria two"; not "Barcarolle" of "A"
    EXPECT_EQ(gate->loadsOnMainThread, 0);
  }
  gate->letAll();
}

// What a search costs the first time is paid before the first key by a search that shows
// nothing: run through, or overtaken by the first key, which never waits for it.
TEST(SearchResults, APreparingSearchLoadsOffTheMainThreadShowsNothingAndTheFirstKeyOvertakesIt) {
  auto gate = std::make_shared<SearchGate>();
  {
    SearchResults results([gate] { return std::make_unique<GatedQuery>(gate, library()); });
    std::vector<std::string> shown;
    results.setResultsHandler([&] { shown.push_back(results.shownText()); });
    for (const bool overtaken : {true, false}) {
      SCOPED_TRACE(overtaken ? "overtaken" : "run through");
      shown.clear();
      results.setText("");
      results.prepare();
      EXPECT_FALSE(results.isSearching()) << "no search of the user's is under way";
      if (overtaken) {
        // Held in its loads (the songs' and the albums'): the first key is searched and shown
        // all the same.
        ASSERT_TRUE(runUntil([&] { return gate->holding("e") == 2; }));
        results.setText("Ar");
        gate->let("Ar");
        EXPECT_TRUE(runUntil([&] { return !results.isSearching(); }))
            << "the first key waited for the preparing search";
        EXPECT_EQ(results.shownText(), "Ar");
      }
      gate->let("e");
      waitForEverySearchToEnd(results);
      EXPECT_GT(gate->passes("e"), 0u) << "the preparing search loaded nothing";
      for (const std::string& text : shown) EXPECT_EQ(text, "Ar");
      EXPECT_EQ(results.shownText(), overtaken ? "Ar" : "");
      EXPECT_EQ(results.itemCount(SearchResults::Songs), overtaken ? 2u : 0u);  // "Aria one", "Aria two"
      EXPECT_EQ(results.itemCount(SearchResults::Albums), overtaken ? 1u : 0u);
    }
    EXPECT_EQ(gate->loadsOnMainThread, 0);
  }
  gate->letAll();
}

TEST(SearchResults, AlbumArtistsWhoAreArtistsShowOnceAndHeadersCountBoth) {
  SearchResults results(fakeMaker());
  results.setText("n");  // artists Anna; album artists Anna and Bon; songs with an "n"
  waitForResults(results);
  EXPECT_EQ(results.itemCount(SearchResults::Artists), 1u);
  ASSERT_EQ(results.itemCount(SearchResults::AlbumArtists), 1u);
  EXPECT_EQ(*results.query(SearchResults::AlbumArtists)->mediaItemAtIndex(0)->albumArtist(), "Bon");
  EXPECT_EQ(results.headerCount(SearchResults::Artists), 2u);
  EXPECT_EQ(results.itemCount(SearchResults::Songs), 2u);  // "Aria one", "Nocturne"
}

TEST(SearchResults, SectionsStartClosedAndThoseThatFoundNothingKeepTheirHeader) {
  SearchResults results(fakeMaker());
  struct Case {
    const char* text;
    std::array<int, 4> open;  // albums, artists, album artists, songs once opened
  };
  // Closed: a header each (the album artists have none: the artists' heads them). Open: the
  // header and the items, found or not.
  for (const Case& c : {Case{"a", {3, 3, 0, 4}},    // Arias, Boats; Anna, Carl (album artists too); 3 songs
                        Case{"Bon", {1, 1, 1, 1}},  // only an album artist: the artists' header heads it
                        Case{"Noc", {1, 1, 0, 2}},
                        Case{"zzz", {1, 1, 0, 1}}}) {
    results.allCloseSections();
    results.setText(c.text);
    waitForResults(results);
    ASSERT_EQ(results.numberOfSections(), 4) << c.text;
    const std::array<int, 4> closed{1, 1, 0, 1};
    for (int s = 0; s < 4; ++s) {
      EXPECT_FALSE(results.isOpen(s)) << c.text << " section " << s;
      EXPECT_EQ(results.numberOfRows(s), closed[size_t(s)]) << c.text << " section " << s;
    }
    for (int s : {SearchResults::Albums, SearchResults::Artists, SearchResults::Songs}) results.toggle(s);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(results.numberOfRows(s), c.open[size_t(s)]) << c.text << " open " << s;
  }

  // Artists open with their album artists and close with them; sections stay as they are while
  // the text changes, until a new search closes them all.
  results.allCloseSections();
  results.setText("a");
  waitForResults(results);
  results.toggle(SearchResults::Artists);
  EXPECT_TRUE(results.isOpen(SearchResults::AlbumArtists));
  results.toggle(SearchResults::AlbumArtists);  // it has no header to tap
  EXPECT_TRUE(results.isOpen(SearchResults::AlbumArtists));
  EXPECT_EQ(results.numberOfRows(SearchResults::Artists), 3);
  results.setText("Bon");
  waitForResults(results);
  EXPECT_EQ(results.numberOfRows(SearchResults::Artists), 1);
  EXPECT_EQ(results.numberOfRows(SearchResults::AlbumArtists), 1);
  results.toggle(SearchResults::Artists);
  EXPECT_EQ(results.numberOfRows(SearchResults::AlbumArtists), 0);
  results.toggle(SearchResults::Songs);
  EXPECT_TRUE(results.isOpen(SearchResults::Songs));
  results.allCloseSections();
  EXPECT_FALSE(results.isOpen(SearchResults::Songs));

  results.toggle(SearchResults::Songs);
  results.setText("Aria");
  waitForResults(results);
  EXPECT_EQ(results.dataSourceRow({SearchResults::Songs, 0}), std::nullopt);
  EXPECT_EQ(results.dataSourceRow({SearchResults::Songs, 1}), 0u);
  EXPECT_EQ(results.dataSourceRow({SearchResults::Songs, 99}), std::nullopt);
  EXPECT_EQ(*results.itemAt({SearchResults::Songs, 1})->title(), "Aria one");

  // An empty text empties every query at once.
  results.setText("");
  EXPECT_FALSE(results.isSearching());
  for (int s = 0; s < 4; ++s) EXPECT_EQ(results.itemCount(s), 0u) << s;
}

TEST(SearchResults, AlbumCountIsCountedWhenTheItemKnowsNone) {
  SearchResults results(fakeMaker());
  results.setText("Anna");
  waitForResults(results);
  ASSERT_EQ(results.itemCount(SearchResults::Artists), 1u);
  EXPECT_EQ(results.albumCountAt({SearchResults::Artists, 1}), 2u);  // Arias and Night
  EXPECT_EQ(results.albumCountAt({SearchResults::Artists, 2}), 0u) << "no row there";
  EXPECT_EQ(results.albumCountAt({SearchResults::Songs, 1}), 0u);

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
    waitForResults(view.results());
    EXPECT_EQ(view.cellData({SearchResults::Songs, 0}).toMap().value("title").toString(), "Songs (2)");
    EXPECT_FALSE(view.cellData({SearchResults::Songs, 0}).toMap().value("open").toBool());
    EXPECT_EQ(view.numberOfRows(SearchResults::Songs), 1) << "a new search starts closed";
    for (int s : {SearchResults::Albums, SearchResults::Songs}) view.didSelectRow({s, 0});
    ui::settle({.finishAnimations = true});

    view.didSelectRow({SearchResults::Songs, 2});
    ASSERT_EQ(recorder.played.size(), 2u);
    EXPECT_EQ(*recorder.start->title(), "Aria two");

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

// A library written straight into a database of the test's own: 2,000 songs "Song 1" to
// "Song 2000" by 20 artists, on 100 albums "Songbook 1" to "Songbook 100".
class SearchOverLibrary : public testing::TestWithParam<int64_t> {
 protected:
  static constexpr int64_t kSongs = 2000;

  SearchOverLibrary() {
    database = std::make_unique<DatabaseManager>(platform::Paths::documents(), DatabaseManager::templatePath());
    const std::string numbers = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                std::to_string(kSongs) + ") ";
    EXPECT_EQ(database->executeUpdate(numbers + "INSERT INTO tblArtist (id, name, initial_key) "
                                                "SELECT i, 'Singer ' || i, 'S' FROM n WHERE i <= 20"), 20);
    EXPECT_EQ(database->executeUpdate(numbers + "INSERT INTO tblAlbumArtist (id, name, initial_key) "
                                                "SELECT i, 'Band ' || i, 'B' FROM n WHERE i <= 20"), 20);
    EXPECT_EQ(database->executeUpdate(numbers + "INSERT INTO tblAlbum (id, name, initial_key, album_artist_id, "
                                                "samplingrate_group) SELECT i, 'Songbook ' || i, 'S', i % 20 + 1, 0 "
                                                "FROM n WHERE i <= 100"), 100);
    EXPECT_EQ(database->executeUpdate(numbers + "INSERT INTO tblSong (storage_type, path, title, title_initial_key, "
                                                "album_id, artist_id, compilation_id, samplingrate_group, duration) "
                                                "SELECT 1, '/music/' || i || '.flac', 'Song ' || i, 'S', i % 100 + 1, "
                                                "i % 20 + 1, 1, 0, 180 FROM n"),
              kSongs);
    DatabaseManager* db = database.get();
    if (GetParam() == 0) {
      auto source = std::make_shared<iTunesLibrarySource>();
      source->database = db;
      maker = [source] { return std::make_unique<iTunesMediaQuery>(source); };
    } else {
      maker = [db] { return std::make_unique<DocumentMediaQuery>(*db); };
    }
  }
  ~SearchOverLibrary() override { database->setStatementTrace(nullptr); }

  std::unique_ptr<DatabaseManager> database;
  SearchResults::QueryMaker maker;
};

// Holds the first statement off the main thread that names `pattern` until opened, and counts
// those that start after.
struct StatementGate {
  explicit StatementGate(std::string pattern) : pattern(std::move(pattern)) {}
  void started(const std::string& sql) {
    if (platform::MainQueue::isMainThread() || sql.find(pattern) == std::string::npos) return;
    std::unique_lock<std::mutex> lock(mutex);
    if (opened) {
      ++startedAfter;
      return;
    }
    held = true;
    changed.wait(lock, [&] { return opened; });
  }
  bool isHolding() {
    std::lock_guard<std::mutex> lock(mutex);
    return held;
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex);
    opened = true;
    changed.notify_all();
  }
  const std::string pattern;
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool opened = false;
  int startedAfter = 0;
};

TEST_P(SearchOverLibrary, AnOvertakenSelectStopsInTheMiddleWhileTheNewKeyAndTheMainThreadGoOn) {
  StatementGate gate("'%Son%'");
  database->setStatementTrace([&](const std::string& sql) { gate.started(sql); });
  SearchResults results(maker);
  std::vector<std::string> shown;
  results.setResultsHandler([&] { shown.push_back(results.shownText()); });

  results.setText("Son");
  ASSERT_TRUE(runUntil([&] { return gate.isHolding(); }));
  // The held search holds no read of the main thread's up.
  auto mainRead = std::async(std::launch::async, [&] { return database->executeSelectCount("SELECT count(*) FROM tblSong"); });
  EXPECT_EQ(mainRead.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a read waited for the search";

  // The next key is searched and shown while the one it overtook is still in its select.
  results.setText("Song 1");
  EXPECT_TRUE(runUntil([&] { return !results.isSearching(); })) << "the new key waited for the search it overtook";
  gate.open();
  EXPECT_EQ(mainRead.get(), kSongs);
  waitForEverySearchToEnd(results);

  // The overtaken select ended where it stood: none of its search's selects started after.
  EXPECT_EQ(gate.startedAfter, 0);
  ASSERT_FALSE(shown.empty());
  for (const std::string& text : shown) EXPECT_EQ(text, "Song 1");
  // "Song 1", "Song 10" to "Song 19", "Song 100" to "Song 199", "Song 1000" to "Song 1999".
  EXPECT_EQ(results.itemCount(SearchResults::Songs), 1111u);

  // The connections the stopped select used serve the next search whole.
  results.setText("Songbook 7");
  ASSERT_TRUE(runUntil([&] { return !results.isSearching(); }));
  EXPECT_EQ(results.shownText(), "Songbook 7");
  EXPECT_EQ(results.itemCount(SearchResults::Albums), 11u);  // "Songbook 7", "Songbook 70" to "Songbook 79"
  results.setText("");
  EXPECT_EQ(results.itemCount(SearchResults::Songs), 0u);
  waitForEverySearchToEnd(results);
  database->setStatementTrace(nullptr);
}

// Artist and album-artist rows are painted from what their search brought along: the main
// thread runs no library statement for them, not even for rows never shown before.
TEST_P(SearchOverLibrary, ArtistRowsArePaintedWithoutALibraryStatementOnTheMainThread) {
  shell::registerMediaQueryMaker(1, maker);
  {
    screens::SearchResultView view;
    view.resize(375, 667);
    view.setDeviceType(1);
    view.setText("n");  // every "Singer", every "Band"
    waitForResults(view.results());
    const SearchResults& results = view.results();
    ASSERT_EQ(results.itemCount(SearchResults::Artists), 20u);
    ASSERT_EQ(results.itemCount(SearchResults::AlbumArtists), 20u);
    view.didSelectRow({SearchResults::Artists, 0});  // the artists open, with the album artists

    std::vector<std::string> onMainThread;
    database->setStatementTrace([&](const std::string& sql) {
      if (platform::MainQueue::isMainThread()) onMainThread.push_back(sql);
    });
    QImage image(view.size(), QImage::Format_ARGB32);
    view.render(&image);
    // The rows are the library's artist rows (its title-and-info cell).
    std::vector<screens::TitleInfoCellData> rows;
    for (int section : {SearchResults::Artists, SearchResults::AlbumArtists})
      for (int row = 0; row < view.numberOfRows(section); ++row)
        if (!SearchResults::isHeaderRow({section, row}))
          rows.push_back(view.cellData({section, row}).value<screens::TitleInfoCellData>());
    database->setStatementTrace(nullptr);
    EXPECT_TRUE(onMainThread.empty()) << onMainThread.size() << " statements, the first: " << onMainThread.front();

    // Each singer and each band is on 5 albums of 100 songs.
    ASSERT_EQ(rows.size(), 40u);
    for (const screens::TitleInfoCellData& row : rows) {
      EXPECT_FALSE(row.title.isEmpty());
      EXPECT_EQ(row.info, ui::Strings::pluralIds("IDS_LBL_ALBUM_SONG", {5, 100})) << row.title.toStdString();
    }
  }
  shell::registerMediaQueryMaker(1, nullptr);
}

// The album rows of a first screen or two are painted from what their search brought along,
// though an album of the Music folder reads its songs to count them: the main thread runs no
// library statement for them.
TEST_P(SearchOverLibrary, AlbumRowsOfTheFirstScreensArePaintedWithoutALibraryStatementOnTheMainThread) {
  shell::registerMediaQueryMaker(1, maker);
  {
    screens::SearchResultView view;
    view.resize(375, 667);
    view.setDeviceType(1);
    view.setText("Songbook");  // all 100 albums: a first page, then the whole list
    waitForResults(view.results());
    ASSERT_EQ(view.results().itemCount(SearchResults::Albums), 100u);
    view.didSelectRow({SearchResults::Albums, 0});  // the albums open

    std::vector<std::string> onMainThread;
    database->setStatementTrace([&](const std::string& sql) {
      if (platform::MainQueue::isMainThread()) onMainThread.push_back(sql);
    });
    QImage image(view.size(), QImage::Format_ARGB32);
    view.render(&image);
    std::vector<mediacell::AlbumCellData> rows;
    for (int row = 1; row <= int(SearchResults::kFirstPageRows); ++row)
      rows.push_back(view.cellData({SearchResults::Albums, row}).value<mediacell::AlbumCellData>());
    database->setStatementTrace(nullptr);
    EXPECT_TRUE(onMainThread.empty()) << onMainThread.size() << " statements, the first: " << onMainThread.front();

    // Each album holds 20 songs of 3 minutes.
    for (const auto& row : rows) {
      ASSERT_TRUE(row.item);
      EXPECT_EQ(row.songCount, 20u) << *row.item->albumTitle();
      EXPECT_EQ(row.totalPlaybackDuration, 3600.0) << *row.item->albumTitle();
    }
  }
  shell::registerMediaQueryMaker(1, nullptr);
}

// Source 0 the Music-folder library, source 1 the imported files.
INSTANTIATE_TEST_SUITE_P(BothSources, SearchOverLibrary, testing::Values(int64_t{0}, int64_t{1}),
                         [](const testing::TestParamInfo<int64_t>& info) {
                           return info.param == 0 ? std::string("MusicFolder") : std::string("Imported");
                         });

TEST(SearchResultView, AnEmptyTextShowsTheWholeListUnderItEvenWhenAHeldSearchEndsAfter) {
  auto gate = std::make_shared<SearchGate>();
  shell::registerMediaQueryMaker(1, [gate] { return std::make_unique<GatedQuery>(gate, library()); });
  {
    QWidget list;
    list.resize(375, 667);
    auto* view = new screens::SearchResultView(&list);
    view->setGeometry(list.rect());
    view->setDeviceType(1);
    list.show();
    // What the overlay paints over the list: a marker colour left as it was is the list's.
    const auto paintsOverTheList = [&] {
      QImage image(view->size(), QImage::Format_ARGB32);
      image.fill(Qt::magenta);
      view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
      return image.pixelColor(image.width() / 2, image.height() / 2) != QColor(Qt::magenta);
    };
    gate->let("Aria");
    view->setText("Aria");
    waitForResults(view->results());
    EXPECT_TRUE(paintsOverTheList()) << "the results cover the list";

    // A key whose search is held, then the text emptied: the whole list is in sight at once,
    // and the held search coming back after changes nothing.
    view->setText("Ar");
    view->setText("");
    EXPECT_FALSE(paintsOverTheList());
    gate->let("Ar");
    waitForEverySearchToEnd(view->results());
    EXPECT_FALSE(paintsOverTheList());
    EXPECT_TRUE(view->tableView()->isHidden());
    EXPECT_EQ(view->results().shownText(), "");
    for (int s = 0; s < SearchResults::kSectionCount; ++s) EXPECT_EQ(view->results().itemCount(s), 0u) << s;
  }
  gate->letAll();
  shell::registerMediaQueryMaker(1, nullptr);
}

}  // namespace

// A header's tap turns its arrow a quarter in 0.3 s and brings the section's rows (the artists'
// with the album artists') in one batch, fading in; a second tap takes them out in one batch
// once they faded. A section that found nothing toggles its arrow and state, and no row comes.
TEST(SearchResultView, AHeaderTapTurnsTheArrowAndBringsTheRowsInOneBatch) {
  shell::registerMediaQueryMaker(1, [] { return std::make_unique<FakeLibraryQuery>(library()); });
  // Real animations for this test, instant ones again after it.
  struct RunningAnimations {
    RunningAnimations() { ui::Anim::setInstant(false); }
    ~RunningAnimations() {
      ui::Anim::finishAll();
      ui::Anim::setInstant(true);
    }
  } running;
  {
    screens::SearchResultView view;
    view.setDeviceType(1);
    view.resize(400, 800);
    view.show();
    view.setText("a");
    waitForResults(view.results());
    ui::settle({.finishAnimations = true});
    const QAbstractItemModel* model = view.tableView()->model();
    std::vector<std::tuple<int, int, int>> inserted, removed;  // section, first, last
    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex& parent, int first, int last) {
      inserted.emplace_back(parent.row(), first, last);
    });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex& parent, int first, int last) {
      removed.emplace_back(parent.row(), first, last);
    });
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    const auto angle = [&view](int section) { return view.cellData({section, 0}).toMap().value("angle").toDouble(); };
    const auto turns = [&view] {
      std::vector<int> durations;
      for (auto* animation : view.findChildren<QVariantAnimation*>())
        if (animation->state() == QAbstractAnimation::Running) durations.push_back(animation->duration());
      return durations;
    };
    EXPECT_EQ(angle(SearchResults::Artists), 0.0);

    view.didSelectRow({SearchResults::Artists, 0});
    // Artists Anna and Carl, who are their own album artists: two rows under the header.
    EXPECT_EQ(inserted, (std::vector<std::tuple<int, int, int>>{{SearchResults::Artists, 1, 2}}));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(turns(), (std::vector<int>{300, 300})) << "the arrow's turn and the rows' fade";
    EXPECT_LT(angle(SearchResults::Artists), 90.0);
    EXPECT_TRUE(view.cellKind({SearchResults::Artists, 1}).endsWith("fading"));
    ui::settle({.finishAnimations = true});
    EXPECT_EQ(angle(SearchResults::Artists), 90.0);
    EXPECT_FALSE(view.cellKind({SearchResults::Artists, 1}).endsWith("fading"));
    EXPECT_EQ(view.numberOfRows(SearchResults::Artists), 3);

    view.didSelectRow({SearchResults::Artists, 0});
    EXPECT_TRUE(removed.empty()) << "the rows fade first";
    EXPECT_EQ(view.numberOfRows(SearchResults::Artists), 3);
    ui::settle({.finishAnimations = true});
    EXPECT_EQ(removed, (std::vector<std::tuple<int, int, int>>{{SearchResults::Artists, 1, 2}}));
    EXPECT_EQ(view.numberOfRows(SearchResults::Artists), 1);
    EXPECT_EQ(angle(SearchResults::Artists), 0.0);
    EXPECT_EQ(resets, 0);

    view.setText("Bon");  // only an album artist: it comes with the artists' header
    waitForResults(view.results());
    ui::settle({.finishAnimations = true});
    inserted.clear();
    view.didSelectRow({SearchResults::Artists, 0});
    EXPECT_EQ(inserted, (std::vector<std::tuple<int, int, int>>{{SearchResults::AlbumArtists, 0, 0}}));
    ui::settle({.finishAnimations = true});

    inserted.clear();
    view.setText("zzz");
    waitForResults(view.results());
    ui::settle({.finishAnimations = true});
    ASSERT_EQ(view.numberOfRows(SearchResults::Songs), 1) << "the header of a section that found nothing";
    EXPECT_EQ(view.cellData({SearchResults::Songs, 0}).toMap().value("title").toString(), "Songs (0)");
    view.didSelectRow({SearchResults::Songs, 0});
    EXPECT_TRUE(view.results().isOpen(SearchResults::Songs));
    EXPECT_EQ(turns(), std::vector<int>{300}) << "the arrow turns; no row comes";
    ui::settle({.finishAnimations = true});
    EXPECT_EQ(angle(SearchResults::Songs), 90.0);
    EXPECT_EQ(view.numberOfRows(SearchResults::Songs), 1);
    EXPECT_TRUE(inserted.empty());
  }
  shell::registerMediaQueryMaker(1, nullptr);
}
