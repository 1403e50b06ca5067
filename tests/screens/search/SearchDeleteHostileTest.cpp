// Deleting a song from the search overlay's song menu while the imported-song edit list holds
// ticks of its own, and when the system keeps the file. Over a real imported library.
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
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using screens::SearchResults;

namespace {

void writeWav(const fs::path& path) { testsupport::writeWav(path, 441); }

// Fixture over a library imported from three WAV files, with the search set to "Aria" and its
// songs section open. Song row 0 is the header, rows 1 and 2 are the two Aria songs, and
// "Barcarolle" is in the library but outside the results.
class SearchDelete : public testing::Test {
 protected:
  SearchDelete() {
    documents = platform::Paths::documents();
    for (const char* name : {"Aria one", "Aria two", "Barcarolle"}) writeWav(documents / (std::string(name) + ".wav"));
    database = std::make_unique<DatabaseManager>(documents, DatabaseManager::templatePath());
    DocumentLibraryConfig config;
    config.rootFolder = documents;
    config.database = database.get();
    config.readerThreads = 1;
    library = std::make_unique<DocumentDataManager>(config);
    editor = std::make_unique<DocumentEditManager>(config);
    // EXPECT rather than ASSERT: a fatal assertion returns from its function, which GoogleTest
    // does not allow in a constructor. The files are written before this, so that the import finds
    // them.
    EXPECT_TRUE(library->reloadWithDatas({}).completed);
    // The maker keeps this raw pointer, so the destructor takes the maker back while the database
    // still exists.
    DatabaseManager* db = database.get();
    shell::registerMediaQueryMaker(1, [db] { return std::make_unique<DocumentMediaQuery>(*db); });
    shell::installListPlayManager(controller.manager.get());
    host.resize(375, 667);
    DialogBaseView::setHostWindow(&host);
    view = std::make_unique<screens::SearchResultView>();
    view->setDocumentManagers(editor.get(), library.get());
    view->setDeviceType(1);
    view->setText("Aria");
    settle();
    // A search starts with its sections closed: the songs' header opens them.
    view->didSelectRow({SearchResults::Songs, 0});
    settle();
  }
  // The view goes first, while the managers, the query maker and the host it was set up with still
  // exist. Dialogs left open by a test are then deleted from under the host before it stops being
  // the host window.
  ~SearchDelete() override {
    view.reset();
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    settle();
    DialogBaseView::setHostWindow(nullptr);
    shell::installListPlayManager(nullptr);
    shell::registerMediaQueryMaker(1, nullptr);
  }

  // The search runs off the main thread: its results are waited for too.
  void settle() {
    ui::settle({.finishAnimations = true});
    // With the view already reset the condition holds at once, which lets the destructor call this
    // too. The second settle below handles what the arriving results changed on screen.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([this] { return !view || !view->results().isSearching(); },
                                                   std::chrono::seconds(30)));
    ui::settle({.finishAnimations = true});
  }
  std::string url(const char* name) { return platform::Url::fileUrl(documents / name).string(); }
  // The header counts as a row: three rows mean two songs.
  int songRows() { return view->numberOfRows(SearchResults::Songs) - 1; }
  // Deletes song row `row` through its menu and the confirmation.
  void deleteRow(int row) {
    view->commitEditAction({SearchResults::Songs, row}, 0);
    settle();
    auto menus = host.findChildren<EditSongDialogView*>();
    // A failed ASSERT here ends only this helper; the test that called it runs on.
    ASSERT_EQ(menus.size(), 1u);
    menus[0]->button(2)->click();
    settle();
    auto confirms = host.findChildren<OKCancelDialogView*>();
    ASSERT_EQ(confirms.size(), 1u);
    confirms[0]->oDeleteBtn()->click();
    settle();
  }
  // Title of the one confirmation-style dialog open under the host; empty when there is none, and
  // also when there are several.
  QString told() {
    auto dialogs = host.findChildren<OKCancelDialogView*>();
    return dialogs.size() == 1 ? dialogs[0]->oTitleLbl()->text() : QString();
  }

  controltest::Controller controller;
  fs::path documents;
  std::unique_ptr<DatabaseManager> database;
  std::unique_ptr<DocumentDataManager> library;
  std::unique_ptr<DocumentEditManager> editor;
  QWidget host;
  std::unique_ptr<screens::SearchResultView> view;
};

TEST_F(SearchDelete, TheEditListsTicksStayButTheDeletedSongsOwn) {
  editor->startEdittingWithDeviceStrage(0);
  for (const char* name : {"Barcarolle.wav", "Aria one.wav", "Aria two.wav"}) editor->selectDeleteFile(url(name), 1);
  // Guards the premise: row 1 must be the song ticked second, or the list expected below would be
  // wrong.
  ASSERT_EQ(view->results().itemAt({SearchResults::Songs, 1})->assetURL().string(), url("Aria one.wav"));
  deleteRow(1);
  EXPECT_FALSE(fs::exists(documents / "Aria one.wav"));
  EXPECT_EQ(songRows(), 1);
  // Three ticks less the deleted song's leave two, still in the order they were ticked.
  EXPECT_EQ(editor->selectPaths(), (std::vector<std::string>{url("Barcarolle.wav"), url("Aria two.wav")}));
  EXPECT_TRUE(told().isEmpty()) << "a done deletion says nothing";
}

TEST_F(SearchDelete, AFileTheSystemKeepsIsToldAndStaysListed) {
  // A folder with something in it where the song was: its removal cannot succeed.
  fs::remove(documents / "Aria one.wav");
  // The folder takes the song's exact name, so the library's entry for the song now points at it.
  fs::create_directory(documents / "Aria one.wav");
  writeWav(documents / "Aria one.wav" / "inner.wav");
  deleteRow(1);
  // A match also means the confirmation has closed, as told() needs exactly one dialog.
  EXPECT_EQ(told(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"));
  EXPECT_EQ(songRows(), 2);
}

}  // namespace
