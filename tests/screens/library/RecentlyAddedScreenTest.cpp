// The recently added screen over the fixture library with added dates set by SQL: the songs
// newest first in sections titled by the day text in English and Japanese (en_US_POSIX), the
// other sources' empty table or empty-list text, the song menu only outside the selection
// modes and never on the option rows; and the new-release grid of the streaming source through
// a page source the test answers: nothing asked while signed out, each screen paging on its
// own, a tile opening the service's album, a session change emptying the grid.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QLabel>
#include <QStandardItemModel>
#include <filesystem>

#include "library/db/DatabaseManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/LocalizedString.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/cells/MediaCellData.h"
#include "screens/library/NewReleaseTilePaging.h"
#include "screens/library/OvRecentlyAddedListViewController.h"
#include "screens/library/SongListScreenTestSupport.h"
#include "screens/library/StreamingSongPaging.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "ui/stores/Strings.h"
#include "ui/table/GridView.h"
#include "ui/table/TableView.h"

using screens::OvRecentlyAddedListViewController;
using songlisttest::pathOf;
using songlisttest::rowTitles;

namespace {

using Titles = std::vector<std::string>;
using Sections = std::vector<std::pair<std::string, Titles>>;

class Streaming final : public OvSpotifyRemoteManager {
 public:
  explicit Streaming(bool loggedIn) : loggedIn_(loggedIn) {}
  bool isLoggedIn() const override { return loggedIn_; }
  std::optional<std::string> getCountryCode() const override { return std::nullopt; }
  void login(LoginHandler handler) override {
    if (handler) handler(std::nullopt, std::nullopt);
  }
  void logout(std::function<void()> completion) override {
    if (completion) completion();
  }
  bool handleUrlOpen(const platform::Url&) override { return false; }
  void applicationWillResignActive() override {}
  void applicationDidBecomeActive() override {}
  void setEventDelegate(OvSpotifyAppEventDelegate*) override {}

 private:
  bool loggedIn_;
};

struct ManualReleases : screens::NewReleaseTileSource {
  struct Request {
    uint64_t offset;
    std::function<void(screens::NewReleaseTilePage)> done;
  };
  bool isAvailable() const override { return true; }
  void requestNewReleasePage(uint64_t offset, std::function<void(screens::NewReleaseTilePage)> done) override {
    requests.push_back({offset, std::move(done)});
  }
  void answer(size_t i, int count, int64_t total) {
    screens::NewReleaseTilePage page;
    for (int k = 0; k < count; ++k)
      page.tiles.push_back({"id" + std::to_string(requests[i].offset + uint64_t(k)),
                            "Album " + std::to_string(requests[i].offset + uint64_t(k)), "", "Artist", ""});
    page.total = total;
    requests[i].done(std::move(page));
    librarytest::settle();
  }
  std::vector<Request> requests;
};

// A service's saved songs, counting what is asked of it.
struct RecentCountingSongs final : screens::StreamingSongSource {
  bool isAvailable() const override { return true; }
  void requestSongPage(uint64_t, std::function<void(screens::StreamingSongPage)>) override { ++requests; }
  int requests = 0;
};

class RecentlyAdded : public songlisttest::ListScreenTest {
 protected:
  RecentlyAdded() {
    // Noon UTC, so that the day is the same in every time zone within eleven hours.
    setAdded("Thaw", 1709640000);         // 2024-03-05 12:00
    setAdded("Frost", 1709636400);        // 2024-03-05 11:00
    setAdded("Northward", 1705752000);    // 2024-01-20
    setAdded("First Light", 1704024030);  // 2023-12-31
    setAdded("Low Tide", 1704024020);
    setAdded("Night Ferry", 1704024010);
  }
  ~RecentlyAdded() override {
    screens::registerNewReleaseTileSource(5, nullptr);
    OvSpotifyRemoteManager::setSharedManager(nullptr);
    platform::setPreferredLanguage("");
  }
  void setAdded(const std::string& title, int64_t seconds) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(fixture.database->userDBPath().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE tblSong SET date_added = ? WHERE path = ?", -1, &stmt, nullptr),
              SQLITE_OK);
    const std::string path = stored(title);
    sqlite3_bind_int64(stmt, 1, seconds);
    sqlite3_bind_text(stmt, 2, path.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    EXPECT_EQ(sqlite3_changes(db), 1) << title;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  OvRecentlyAddedListViewController* open(int64_t source, int64_t vcMode = VCModeNormal, bool shuffleRow = false) {
    shown = show(ViewTypeRecentlyAdded, source, BaseMediaQueryFilter::filter(), nullptr, vcMode, shuffleRow);
    return qobject_cast<OvRecentlyAddedListViewController*>(shown.container->contentVC());
  }
  static Sections sections(OvRecentlyAddedListViewController& screen) {
    Sections out;
    for (int s = screen.optionSection().offset(); s < screen.numberOfSections(); ++s) {
      Titles rows;
      for (int r = 0; r < screen.numberOfRows(s); ++r)
        if (auto item = screen.mediaItemAtIndexPath({s, r})) rows.push_back(item->title().value_or(""));
      out.emplace_back(screen.headerTitle(s).toStdString(), rows);
    }
    return out;
  }
};

TEST_F(RecentlyAdded, SongsNewestFirstInSectionsByTheDayText) {
  const struct {
    const char* language;
    const char* days[3];
  } cases[] = {
      // Section titles are upper-cased as every list's are.
      {"en", {"MAR 5, 2024", "JAN 20, 2024", "DEC 31, 2023"}},
      {"ja", {"2024/03/05", "2024/01/20", "2023/12/31"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    platform::setPreferredLanguage(c.language);
    auto* screen = open(1);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(sections(*screen), (Sections{{c.days[0], {"Thaw", "Frost"}},
                                           {c.days[1], {"Northward"}},
                                           {c.days[2], {"First Light", "Low Tide", "Night Ferry"}}}));
    EXPECT_EQ(screen->optionSection().offset(), 0) << "no search row";
    EXPECT_FALSE(screen->errorLabel()->isVisible());
    EXPECT_FALSE(screen->collectionView()->isVisible());
  }
}

TEST_F(RecentlyAdded, EachSourceShowsItsTableOrTheEmptyListText) {
  const struct {
    int64_t source;
    bool errorLabel;
    bool emptyLabel;
  } cases[] = {{0, true, false}, {6, true, false}, {2, false, true}, {3, false, true}, {4, false, true}};
  // Where the error label shows it covers the whole screen, the empty list's label included.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto* screen = open(c.source);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->errorLabel()->isVisible(), c.errorLabel);
    if (c.errorLabel) {
      EXPECT_EQ(screen->errorLabel()->text(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
    }
    if (!c.errorLabel) {
      EXPECT_EQ(screen->emptyLabel()->isVisible(), c.emptyLabel);
    }
    EXPECT_FALSE(screen->tableView()->isVisible());
    EXPECT_FALSE(screen->collectionView()->isVisible());
  }
}

// The services' screens ask for the new releases only (Spotify) or for nothing (Apple Music),
// never for the saved songs the song list pages; the song list's words never stand over them.
TEST_F(RecentlyAdded, TheServicesSavedSongsAreNeverAskedFor) {
  auto songs = std::make_shared<RecentCountingSongs>();
  // The services' own sources come back after the test.
  const auto spotify = screens::streamingSongSource(5), appleMusic = screens::streamingSongSource(6);
  for (int64_t service : {5, 6}) screens::registerStreamingSongSource(service, songs);
  OvSpotifyRemoteManager::setSharedManager(std::make_shared<Streaming>(true));
  auto releases = std::make_shared<ManualReleases>();
  screens::registerNewReleaseTileSource(5, releases);
  for (int64_t service : {5, 6}) {
    SCOPED_TRACE(service);
    auto* screen = open(service);
    ASSERT_NE(screen, nullptr);
    if (service == 6) {
      EXPECT_TRUE(screen->errorLabel()->isVisible());
    }
    for (QLabel* label : screen->findChildren<QLabel*>(QStringLiteral("oErrorLabel")))
      if (label != screen->errorLabel()) {
        EXPECT_FALSE(label->isVisible()) << label->text().toStdString();
      }
  }
  EXPECT_EQ(songs->requests, 0);
  EXPECT_FALSE(releases->requests.empty()) << "Spotify's grid asks for its releases";
  screens::registerStreamingSongSource(5, spotify);
  screens::registerStreamingSongSource(6, appleMusic);
}

// Unlike the other song lists, also while songs are being chosen.
TEST_F(RecentlyAdded, TheSongMenuOpensOnSongRowsOfTheImportedFilesInEveryMode) {
  const struct {
    int64_t source;
    int64_t vcMode;
    size_t actions;
  } cases[] = {{1, VCModeNormal, 1}, {1, VCModeAddSong, 1}, {1, VCModeAlarmSong, 1}, {1, VCModeQuickLocation, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vcMode);
    auto* screen = open(c.source, c.vcMode, true);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->editActions(pathOf(*screen, "Thaw")).size(), c.actions);
    // The repeat/shuffle row is no song: no menu, also not by a long press.
    ASSERT_TRUE(screen->optionSection().isOptionRow({0, 0}));
    EXPECT_TRUE(screen->editActions({0, 0}).empty());
    screen->commitEditAction({0, 0}, 0);
    screen->commitEditAction(pathOf(*screen, "Thaw"), 0);
    EXPECT_EQ(songlisttest::openDialogCount(), int(c.actions));
    if (songlisttest::openDialogCount() > 0) {
      DialogBaseView::hostWindow()->findChildren<DialogBaseView*>().back()->dismissWithAnimated(false);
      librarytest::settle();
    }
  }
}

TEST_F(RecentlyAdded, ATapPlaysTheListFromTheSongAndTicksWhileChoosing) {
  auto* screen = open(1);
  controller->setPrefPlayMode(MusicPlayModeNormal);
  screen->didSelectRow(pathOf(*screen, "Northward"));
  librarytest::settle();
  ASSERT_EQ(controller->playListCount(), 6u);
  EXPECT_EQ(controller->selectedMediaItem()->title(), "Northward");
  EXPECT_TRUE(screen->cellData(pathOf(*screen, "Northward")).value<mediacell::SongCellData>().playing);
  controller->stop();

  const int64_t id = makePlaylist("Pick", {stored("Thaw")});
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  screen = open(1, VCModeAddSong);
  screen->didSelectRow(pathOf(*screen, "Thaw"));
  screen->didSelectRow(pathOf(*screen, "Frost"));
  librarytest::settle();
  const auto thaw = screen->cellData(pathOf(*screen, "Thaw")).value<mediacell::SongCellData>();
  EXPECT_TRUE(thaw.checkOn && !thaw.checkEnabled) << "a member stays as it is";
  EXPECT_TRUE(screen->cellData(pathOf(*screen, "Frost")).value<mediacell::SongCellData>().checkOn);
  ASSERT_TRUE(editor->finishPlaylistEdit());
  EXPECT_EQ(memberPaths(id), (Titles{stored("Thaw"), stored("Frost")}));
}

TEST_F(RecentlyAdded, SignedOutTheGridAsksForNothing) {
  auto releases = std::make_shared<ManualReleases>();
  screens::registerNewReleaseTileSource(5, releases);
  auto* screen = open(5);
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(releases->requests.empty());
  EXPECT_TRUE(screen->collectionView()->isVisible());
  EXPECT_FALSE(screen->tableView()->isVisible());
  EXPECT_TRUE(screen->errorLabel()->isVisible());
  // Signed out is no network fault: the label has no words.
  EXPECT_EQ(screen->errorLabel()->text().toStdString(), "");
}

TEST_F(RecentlyAdded, EachGridPagesOnItsOwnAndATileOpensItsAlbum) {
  auto releases = std::make_shared<ManualReleases>();
  screens::registerNewReleaseTileSource(5, releases);
  OvSpotifyRemoteManager::setSharedManager(std::make_shared<Streaming>(true));
  auto* first = open(5);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(releases->requests.size(), 1u);
  EXPECT_EQ(releases->requests[0].offset, 0u);
  releases->answer(0, 3, 3);
  EXPECT_EQ(first->paging()->tiles().size(), 3u);
  EXPECT_EQ(first->collectionView()->model()->rowCount(), 3);
  EXPECT_FALSE(first->errorLabel()->isVisible());
  // The total is reached: the last tile showing again asks for nothing.
  first->collectionView()->pager().willDisplay(2, 3);
  EXPECT_EQ(releases->requests.size(), 1u);

  // A second screen starts from its own first page and leaves the first one's alone.
  auto second = std::make_unique<OvRecentlyAddedListViewController>();
  second->setViewType(ViewTypeRecentlyAdded);
  second->setDeviceType(5);
  second->resize(390, 420);
  second->show();
  librarytest::settle();
  ASSERT_EQ(releases->requests.size(), 2u);
  EXPECT_EQ(releases->requests[1].offset, 0u);
  EXPECT_EQ(first->paging()->tiles().size(), 3u);
  EXPECT_EQ(first->paging()->nextOffset(), 3u);
  releases->answer(1, 2, 10);
  EXPECT_EQ(second->paging()->tiles().size(), 2u);
  EXPECT_EQ(first->paging()->tiles().size(), 3u);
  second.reset();
  librarytest::settle();

  first->didSelectTile(1);
  librarytest::settle();
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("spotifyAlbumID"), "id1");
  auto* pushed = qobject_cast<shell::ListContainerViewController*>(shown.stack->topScreen());
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->viewType(), ViewTypeSpotifyAlbumListDetailView);
  EXPECT_EQ(pushed->deviceType(), 5);
  EXPECT_EQ(pushed->headerTitle(), QStringLiteral("Album 1"));
}

TEST_F(RecentlyAdded, ASessionChangeEmptiesTheGridAndStartsAgainFromTheFirstPage) {
  auto releases = std::make_shared<ManualReleases>();
  screens::registerNewReleaseTileSource(5, releases);
  OvSpotifyRemoteManager::setSharedManager(std::make_shared<Streaming>(true));
  auto* screen = open(5);
  ASSERT_EQ(releases->requests.size(), 1u);
  releases->answer(0, 3, 3);
  ASSERT_EQ(screen->paging()->tiles().size(), 3u);
  platform::NotificationCenter::defaultCenter().post("sessionUpdatedForSpotify", nullptr, {});
  librarytest::settle();
  EXPECT_TRUE(screen->paging()->tiles().empty());
  EXPECT_EQ(screen->collectionView()->model()->rowCount(), 0);
  EXPECT_FALSE(screen->errorLabel()->isVisible());
  // The empty grid asks for the new session's first page, never for a page after the old tiles.
  for (size_t i = 1; i < releases->requests.size(); ++i) EXPECT_EQ(releases->requests[i].offset, 0u);
  EXPECT_LE(releases->requests.size(), 2u);
}

}  // namespace
