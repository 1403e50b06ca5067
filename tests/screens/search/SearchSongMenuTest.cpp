// The song menu of the search overlay over a real imported library of a few WAV files: which
// rows offer it, adding to a playlist and playing next, the delete confirmation (a queued song
// is kept), and the favourite mark going on and off.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "library/build/DocumentDataManager.h"
#include "library/build/DocumentEditManager.h"
#include "library/db/DatabaseManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/DocumentMediaQuery.h"
#include "playback/control/ControllerTestSupport.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "screens/dialogs/EditSongDialogView.h"
#include "screens/search/SearchResultView.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using screens::SearchResults;

namespace {

// A tenth of a second of 16-bit stereo silence.
void writeWav(const fs::path& path) { testsupport::writeWav(path, 4410); }

// Stands in for the screen that owns the search overlay. It records the add-to-playlist requests
// and does nothing on a play request.
struct Requests : shell::SearchReultViewDelegate {
  std::vector<std::shared_ptr<BaseMediaItem>> addToPlaylist;
  void searchResultViewDidSelectWithViewController(shell::SearchOverlay&, shell::ListContainerViewController* c) override {
    // The controller comes as a raw pointer and nothing here shows it, so it is deleted at once.
    delete c;
  }
  void searchResultViewDidSelectPlayWithMediaItems(shell::SearchOverlay&, const std::vector<std::shared_ptr<BaseMediaItem>>&,
                                                  const std::shared_ptr<BaseMediaItem>&, int64_t) override {}
  void searchResultViewDidSelectAddPlaylistToMediaItem(shell::SearchOverlay&,
                                                      const std::shared_ptr<BaseMediaItem>& item) override {
    addToPlaylist.push_back(item);
  }
};

// Fixture with the search on "Aria" and the songs section open: row 0 is the header, rows 1 and 2
// are the two songs found. Tests act through menu(), whose entry numbers here are 1 add to
// playlist, 2 delete, 3 favourite and 4 play next.
class SearchSongMenu : public testing::Test {
 protected:
  SearchSongMenu() {
    documents = platform::Paths::documents();
    for (const char* name : {"Aria one", "Aria two", "Barcarolle"}) writeWav(documents / (std::string(name) + ".wav"));
    database = std::make_unique<DatabaseManager>(documents, DatabaseManager::templatePath());
    DocumentLibraryConfig config;
    config.rootFolder = documents;
    // The library and the editor are both built from this config with its raw database pointer, so
    // the database has to outlive them.
    config.database = database.get();
    config.readerThreads = 1;
    library = std::make_unique<DocumentDataManager>(config);
    editor = std::make_unique<DocumentEditManager>(config);
    EXPECT_TRUE(library->reloadWithDatas({}).completed);
    DatabaseManager* db = database.get();
    // Both sources read the same database. A search under source 0 therefore finds the same songs,
    // and a missing menu there is due to the source, not to empty results.
    for (int64_t source : {0, 1})
      shell::registerMediaQueryMaker(source, [db] { return std::make_unique<DocumentMediaQuery>(*db); });
    shell::installListPlayManager(controller.manager.get());
    host.resize(375, 667);
    DialogBaseView::setHostWindow(&host);
    view = std::make_unique<screens::SearchResultView>();
    view->setDelegate(&requests);
    view->setDocumentManagers(editor.get(), library.get());
    view->setDeviceType(1);
    view->setText("Aria");
    settle();
    // A search starts with its sections closed: the songs' header opens them.
    view->didSelectRow({SearchResults::Songs, 0});
    settle();
  }
  // Order matters: the view goes while its delegate and managers exist, the dialogs while the host
  // is still set, and the query makers are taken back before the database they point to is
  // destroyed.
  ~SearchSongMenu() override {
    view.reset();
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    settle();
    DialogBaseView::setHostWindow(nullptr);
    shell::installListPlayManager(nullptr);
    for (int64_t source : {0, 1}) shell::registerMediaQueryMaker(source, nullptr);
    // Editor and library before the database whose pointer they were configured with.
    editor.reset();
    library.reset();
    database.reset();
  }

  // The search runs off the main thread: its results are waited for too.
  void settle() {
    ui::settle({.finishAnimations = true});
    // Passes at once when the view is gone, as in the destructor. A search still running after 30
    // seconds fails the test instead of hanging it.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([this] { return !view || !view->results().isSearching(); },
                                                   std::chrono::seconds(30)));
    ui::settle({.finishAnimations = true});
  }

  // Row `row` of the songs section (1: the first song).
  std::shared_ptr<BaseMediaItem> song(int row) { return view->results().itemAt({SearchResults::Songs, row}); }
  // Starts at 1 to skip the header: with two songs there are three rows, and r takes 1 and 2.
  std::vector<std::string> songTitles() {
    std::vector<std::string> titles;
    for (int r = 1; r < view->numberOfRows(SearchResults::Songs); ++r) titles.push_back(*song(r)->title());
    return titles;
  }
  // Opens the menu of song row `row` and taps entry `index`.
  void menu(int row, int64_t index) {
    view->commitEditAction({SearchResults::Songs, row}, 0);
    settle();
    auto menus = host.findChildren<EditSongDialogView*>();
    // Exactly one menu may be open, so a menu left over from an earlier call fails here. The
    // ASSERTs end only this helper, not the calling test.
    ASSERT_EQ(menus.size(), 1u);
    // The title shows that the menu was opened for the row asked for, not for its neighbour.
    EXPECT_EQ(menus[0]->oTitleLbl()->text().toStdString(), *song(row)->title());
    ASSERT_NE(menus[0]->button(index), nullptr);
    menus[0]->button(index)->click();
    settle();
  }
  // Null when no such dialog is open and also when several are, so callers check it before use.
  // The failure message is the same dialog type and is found here too.
  OKCancelDialogView* onlyConfirmation() {
    auto dialogs = host.findChildren<OKCancelDialogView*>();
    return dialogs.size() == 1 ? dialogs[0] : nullptr;
  }

  controltest::Controller controller;
  fs::path documents;
  std::unique_ptr<DatabaseManager> database;
  std::unique_ptr<DocumentDataManager> library;
  std::unique_ptr<DocumentEditManager> editor;
  QWidget host;
  Requests requests;
  std::unique_ptr<screens::SearchResultView> view;
};

TEST_F(SearchSongMenu, OnlySongRowsOfTheImportedLibraryOutsideTheChoosingModesOfferIt) {
  ASSERT_EQ(songTitles(), (std::vector<std::string>{"Aria one", "Aria two"}));
  EXPECT_EQ(view->editActions({SearchResults::Songs, 1}).size(), 1u);
  EXPECT_EQ(view->editActions({SearchResults::Songs, 1})[0].title, ui::Strings::ids("IDS_BTN_EDIT"));
  EXPECT_TRUE(view->editActions({SearchResults::Songs, 0}).empty()) << "the header row";
  // Two songs and the header take rows 0 to 2, so 3 is the first row past the end.
  EXPECT_TRUE(view->editActions({SearchResults::Songs, 3}).empty()) << "past the songs";
  EXPECT_TRUE(view->editActions({SearchResults::Albums, 1}).empty());
  struct Case {
    int64_t source, vcMode;
  };
  // The first two cases keep the imported source and change the mode; the third keeps the normal
  // mode and changes the source. Either one alone must withdraw the menu.
  for (const Case& c : {Case{1, VCModeAddSong}, Case{1, VCModeAlarmSong}, Case{0, VCModeNormal}}) {
    SCOPED_TRACE(testing::Message() << "source " << c.source << " mode " << c.vcMode);
    view->setVcMode(c.vcMode);
    view->setDeviceType(c.source);
    view->setText("Aria");
    settle();
    // The songs are still found, so the empty action list below is not just an empty result.
    EXPECT_EQ(view->results().itemCount(SearchResults::Songs), 2u);
    EXPECT_TRUE(view->editActions({SearchResults::Songs, 1}).empty());
    // Invoking the action directly must open nothing either; leaving it out of the offered actions
    // is not enough.
    view->commitEditAction({SearchResults::Songs, 1}, 0);
    settle();
    EXPECT_TRUE(host.findChildren<EditSongDialogView*>().isEmpty());
  }
  // Quick mode (recording a location) is not a choosing mode.
  view->setVcMode(VCModeQuickLocation);
  // The last case left source 0, so the imported source is put back and only the mode differs from
  // the normal state.
  view->setDeviceType(1);
  settle();
  EXPECT_EQ(view->editActions({SearchResults::Songs, 1}).size(), 1u);
}

TEST_F(SearchSongMenu, AddToPlaylistAsksTheListAndPlayNextQueuesBehindThePlayingSong) {
  auto x = controltest::song("x"), y = controltest::song("y");
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {x, y}, x));
  // Held before the menu opens, so that the request and the queue can be compared with this very
  // item by pointer.
  const auto second = song(2);
  menu(2, 1);
  ASSERT_EQ(requests.addToPlaylist.size(), 1u);
  EXPECT_EQ(requests.addToPlaylist[0], second);
  menu(2, 4);
  const auto& queue = controller->playingMediaItems();
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[0], x);
  // The queue was x, y with x playing: the new song takes index 1 and y moves from 1 to 2.
  EXPECT_EQ(queue[1], second);
  EXPECT_EQ(queue[2], y);
}

TEST_F(SearchSongMenu, DeleteAsksFirstThenRemovesTheFileAndItsRow) {
  const fs::path file = documents / "Aria one.wav";
  menu(1, 2);
  OKCancelDialogView* confirm = onlyConfirmation();
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_DELETESONG"));
  // Cancelling first shows that choosing delete in the menu removes nothing by itself: the file
  // and both rows are still there.
  confirm->oCancelBtn()->click();
  settle();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(songTitles().size(), 2u);

  menu(1, 2);
  // Looked up afresh, as this is a new dialog. It is found only if the cancelled one has gone,
  // since two would give null.
  confirm = onlyConfirmation();
  ASSERT_NE(confirm, nullptr);
  confirm->oDeleteBtn()->click();
  settle();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(songTitles(), std::vector<std::string>{"Aria two"});
}

TEST_F(SearchSongMenu, AQueuedSongIsNotDeleted) {
  const fs::path file = documents / "Aria two.wav";
  // The very item from the search results goes into the queue, behind x.
  auto queued = song(2);
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {controltest::song("x"), queued},
                                       nullptr));
  // Paused, so the song has to be kept for being in the queue, not for being heard.
  controller->pause();
  menu(2, 2);
  ASSERT_NE(onlyConfirmation(), nullptr);
  // The question is asked for a queued song as well; the refusal comes only after delete is
  // confirmed.
  onlyConfirmation()->oDeleteBtn()->click();
  settle();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(songTitles().size(), 2u);
  // A second dialog of the same type, now telling of the failure. It is the only one, so the
  // confirmation has closed.
  OKCancelDialogView* told = onlyConfirmation();
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(told->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"));
}

TEST_F(SearchSongMenu, FavouriteGoesOnAndOff) {
  ASSERT_EQ(song(1)->favorite(), 0);
  menu(1, 3);
  // The song is read from the results again after the menu closes, so this checks what the list
  // now holds. The next line checks that the neighbouring song was left alone.
  EXPECT_EQ(song(1)->favorite(), 1);
  EXPECT_EQ(song(2)->favorite(), 0);
  // The same entry works as a toggle: 0 to 1 the first time, back to 0 now.
  menu(1, 3);
  EXPECT_EQ(song(1)->favorite(), 0);
}

}  // namespace
