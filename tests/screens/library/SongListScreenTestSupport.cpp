/*
 * Sets up what a song list needs and shows it in a small window for the tests. The constructor
 * imports the fixture library, builds the managers on its database and installs them where the
 * screens look for them; the destructor undoes this in reverse dependence, screens first. show
 * wraps a list in a container, a navigation stack and a host. The other helpers read rows through
 * the screen, and playlists straight from the database file, so that what was written can be
 * checked apart from what is displayed.
 */
#include "screens/library/SongListScreenTestSupport.h"

#include <sqlite3.h>

#include "library/build/DocumentEditManager.h"
#include "library/build/DocumentLibraryConfig.h"
#include "library/db/DatabaseManager.h"
#include "library/model/BaseMediaItem.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/PlaylistActions.h"
#include "shell/list/EditActions.h"
#include "shell/list/OvTableViewController.h"
#include "screens/cells/MediaCellData.h"

namespace songlisttest {

namespace {

// Returns the first column of each row as text. A failure is recorded in the test and whatever was
// read so far is returned; the one parameter is bound only when bind is set.
std::vector<std::string> selectTexts(const std::filesystem::path& db, const char* sql, int64_t bound, bool bind) {
  std::vector<std::string> out;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db;
    // SQLite can hand back a handle even when opening fails, and it must still be closed; closing
    // null does nothing.
    sqlite3_close(handle);
    return out;
  }
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(handle);
  if (bind) sqlite3_bind_int64(stmt, 1, bound);
  // A statement that failed to prepare stays null, so the loop is skipped and the finalize below
  // has nothing to do.
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    out.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
  }
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return out;
}

}  // namespace

ListScreenTest::ListScreenTest() {
  screens::registerLibraryScreens();
  shell::installListPlayManager(controller.manager.get());
  // Background loads run where they are asked for: the rows are in when the list shows.
  shell::installListLoadExecutor([](std::function<void()> task) { task(); });
  fixture.importDocuments();
  fixture.indexMusicFolder();
  DatabaseManager& db = *fixture.database;
  playlistTable = std::make_unique<PlaylistItemDataManager>(db);
  memberTable = std::make_unique<PlaylistMemberItemDataManager>(db);
  songTable = std::make_unique<SongItemDataManager>(db);
  editor = std::make_unique<PlaylistEditManager>(*playlistTable, *memberTable, *songTable);
  screens::playlists::installPlaylistManagers(editor.get(), playlistTable.get());
  DocumentLibraryConfig config;
  config.rootFolder = fixture.documents;
  config.database = fixture.database.get();
  documentEditor = std::make_unique<DocumentEditManager>(config);
  shell::installListDocumentEditor(documentEditor.get());
  shell::installListDocumentLibrary(fixture.documentsLibrary.get());
}

// The screens go while their managers are still installed. The installed raw pointers are then
// cleared before the members they point to are destroyed.
ListScreenTest::~ListScreenTest() {
  shown = {};
  librarytest::settle();
  DialogBaseView::setHostWindow(nullptr);
  shell::installListDocumentEditor(nullptr);
  shell::installListDocumentLibrary(nullptr);
  screens::playlists::installPlaylistManagers(nullptr, nullptr);
  shell::installListLoadExecutor({});
  shell::installListPlayManager(nullptr);
}

Shown ListScreenTest::show(int64_t viewType, int64_t source, std::shared_ptr<BaseMediaQueryFilter> filter,
                           std::shared_ptr<BaseMediaItem> item, int64_t vcMode, bool shuffleRow, int height) {
  // The old screens are torn down and their pending events run before new ones are built, so two
  // lists never work on the shared managers at once.
  shown = {};
  librarytest::settle();
  Shown out;
  out.container = new shell::ListContainerViewController(viewType);
  out.container->setFilter(std::move(filter));
  out.container->setDeviceType(source);
  out.container->setMediaItem(std::move(item));
  out.container->setVcMode(vcMode);
  out.container->setShowSuffleCell(shuffleRow);
  out.stack = new shell::TabContentsNavigationController(out.container);
  out.host = std::make_unique<ui::PresentationHost>();
  out.host->setRoot(out.stack);
  out.host->resize(390, height);
  out.host->show();
  // Dialogs open over this window, which is also where openDialogCount searches for them.
  DialogBaseView::setHostWindow(out.host.get());
  // The appearance calls are made by hand so that the list loads as it would on screen; the settle
  // then leaves it ready to read.
  out.container->beginAppearanceTransition(true, false);
  out.container->endAppearanceTransition();
  librarytest::settle();
  return out;
}

int64_t ListScreenTest::makePlaylist(const std::string& name, const std::vector<std::string>& storedPaths) {
  EXPECT_TRUE(editor->startEdittingWithNewPlaylist(name, ""));
  const int64_t id = editor->edittingPlaylistItem()->itemID;
  // Duplicates and paths without a file are passed on as given, which the tests use for repeated
  // and missing members.
  for (const auto& path : storedPaths) editor->addPlaylistMember(editor->memberURL(path, 1), 1.0, 1);
  EXPECT_TRUE(editor->finishPlaylistEdit());
  return id;
}

std::vector<std::string> ListScreenTest::memberPaths(int64_t playlistID) {
  // Reads through a separate connection, so an edit still in progress is not seen until it is
  // written.
  return selectTexts(fixture.database->userDBPath(),
                     "SELECT path FROM tblPlaylistMember WHERE playlist_id = ? ORDER BY play_order, id", playlistID,
                     true);
}

std::vector<std::string> ListScreenTest::playlistNames() {
  return selectTexts(fixture.database->userDBPath(), "SELECT name FROM tblPlaylist ORDER BY id", 0, false);
}

std::string ListScreenTest::stored(const std::string& title) {
  for (const auto& song : librarytest::fixtureSongs())
    if (song.title == title) return "/" + song.file;
  ADD_FAILURE() << "no fixture song " << title;
  return {};
}

// Starts at the option section's offset, which leaves out a search or shuffle row; an offset of 0
// means there is none.
std::vector<std::string> rowTitles(shell::OvTableViewController& screen) {
  std::vector<std::string> titles;
  const int first = screen.optionSection().offset();
  for (int s = first; s < screen.numberOfSections(); ++s)
    for (int r = 0; r < screen.numberOfRows(s); ++r) {
      const auto cell = screen.cellData({s, r}).value<mediacell::SongCellData>();
      titles.push_back(cell.item ? cell.item->title().value_or("") : "(none)");
    }
  return titles;
}

// Gives the first match in display order. When nothing matches it records a failure and returns -1
// for both parts, which is no valid row.
ui::IndexPath pathOf(shell::OvTableViewController& screen, const std::string& title) {
  const int first = screen.optionSection().offset();
  for (int s = first; s < screen.numberOfSections(); ++s)
    for (int r = 0; r < screen.numberOfRows(s); ++r) {
      const auto cell = screen.cellData({s, r}).value<mediacell::SongCellData>();
      if (cell.item && cell.item->title() == title) return {s, r};
    }
  ADD_FAILURE() << "no row " << title;
  return {-1, -1};
}

int openDialogCount() {
  librarytest::settle();
  return int(DialogBaseView::hostWindow()->findChildren<DialogBaseView*>().size());
}

}  // namespace songlisttest
