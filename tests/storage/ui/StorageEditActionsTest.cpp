// The edit lists' copy, move and delete through the real storage manager: songs of a real
// imported library go to a folder standing in for the removable volume and to one standing in
// for the Wi-Fi storage device and come back, every file compared byte for byte or checked
// gone, and the library database read with SQL after each step.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>

#include <set>

#include "library/build/DocumentDataManager.h"
#include "library/build/DocumentEditManager.h"
#include "library/db/DatabaseManager.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/RunLoop.h"
#include "playback/control/ControllerTestSupport.h"
#include "shell/ShellServices.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/EditActions.h"
#include "shell/list/OvTableViewController.h"
#include "support/Waits.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/SingleSelectDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "../LibrarySongPaths.h"
#include "../manager/StorageManagerFixture.h"

namespace {

using platform::Url;
using testsupport::readFile;

// Drives the edit lists' actions from button to disk. The fixture imports three generated songs,
// puts its library, editor, player and storage manager into the shell's global hooks and presents
// containers in one host window. A test ticks files, through the editor for library songs or
// through a shared check status for storage files, and run() then walks the dialogs and answers
// the title of the last one. Folders and song rows are compared after that. In the longer test the
// steps build on the files left by earlier ones, so their order matters.
struct NamedStorages : shell::ShellServices {
  std::string externalStorageDeviceName() override { return "CARD"; }
  std::string wirelessStorageDeviceName() override { return "WIFI-DISK"; }
};

// The play controller of the edit flow, seen by the manager as the storage port.
struct ControllerPlayback : IStoragePlayback {
  MusicPlayManager* manager = nullptr;
  bool selectedItemIsStorageItem() override {
    auto item = manager->selectedMediaItem();
    return item && item->assetURL().scheme() != "file";
  }
  bool isPlaying() override { return manager->isPlaying(); }
  void stop() override { manager->stop(); }
  void clearPlaylist() override { manager->clearPlaylist(); }
};

class StorageEditActions : public StorageManagerTest {
 protected:
  void SetUp() override {
    StorageManagerTest::SetUp();
    // The songs have to be on disk before the library is built, as the reload below imports what
    // it finds in this folder.
    for (const char* name : {"a", "b", "c"}) wav(documents / (std::string(name) + ".wav"));
    database = std::make_unique<DatabaseManager>(documents, DatabaseManager::templatePath());
    DocumentLibraryConfig config;
    config.rootFolder = documents;
    config.database = database.get();
    config.readerThreads = 1;
    library = std::make_unique<DocumentDataManager>(config);
    // A failure here leaves SetUp before a hook is installed. GoogleTest then skips the test body
    // but still runs TearDown, which copes because it clears hooks and resets pointers that may be
    // null.
    ASSERT_TRUE(library->reloadWithDatas({}).completed);
    editor = std::make_unique<DocumentEditManager>(config);
    shell::installListDocumentEditor(editor.get());
    shell::installListDocumentLibrary(library.get());
    shell::installListPlayManager(controller.manager.get());
    // Tasks run at once on the calling thread, so an edit handed to this runner has finished when
    // the runner returns and run() need not wait for another thread to see its result.
    shell::setEditBackgroundRunner([](std::function<void()> task) { task(); });
    shell::ShellServices::install(&services);
    // The manager of the fixture, shared as the one the edit actions call.
    shared = std::shared_ptr<AppStorageFileManager>(manager.get(), [](AppStorageFileManager*) {});
    // The shared pointer has an empty deleter: the fixture's own `manager` keeps ownership.
    // TearDown must therefore take this pointer back before the base fixture is torn down.
    StorageFileManager::setSharedManager(shared);
    host.resize(375, 667);
    // run() finds the dialogs by searching the host's children, so the host must be their window
    // before the first action.
    DialogBaseView::setHostWindow(&host);
    host.show();
    host.beginAppearanceTransition(true, false);
    host.endAppearanceTransition();
  }
  void TearDown() override {
    // Dialogs left by a run that stopped halfway go first, while the hooks and the library are
    // still there. findChildren answers a list of its own, so deleting during the loop does not
    // disturb it.
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    ui::settle();
    DialogBaseView::setHostWindow(nullptr);
    StorageFileManager::setSharedManager(nullptr);
    shell::ShellServices::install(nullptr);
    shell::setEditBackgroundRunner(nullptr);
    shell::installListPlayManager(nullptr);
    shell::installListDocumentEditor(nullptr);
    shell::installListDocumentLibrary(nullptr);
    // The editor and the library were configured with a raw pointer to the database, so they go
    // before it.
    editor.reset();
    library.reset();
    database.reset();
    StorageManagerTest::TearDown();
  }

  // The content maker is overridden just while the container is constructed and then taken back,
  // so a plain table screen stands in for the view type's own list without affecting later
  // containers. Device type and filter are set before the container is presented.
  shell::ListContainerViewController* present(int64_t viewType, int64_t deviceType,
                                              std::shared_ptr<BaseMediaQueryFilter> filter = nullptr) {
    shell::overrideContentScreenMaker(viewType, [] { return new shell::OvTableViewController; });
    auto* container = new shell::ListContainerViewController(viewType);
    shell::overrideContentScreenMaker(viewType, nullptr);
    container->setDeviceType(deviceType);
    if (filter) container->setFilter(filter);
    host.present(new shell::RotateNavigationController(container), false);
    ui::settle();
    return container;
  }
  // Presses the edit button, picks the option with that title and confirms; answers the result's title.
  QString run(shell::ListContainerViewController* container, const QString& option) {
    // Callers tick files after the container was presented, so the navigation item is brought up
    // to date before its button is looked at.
    container->updateNavigationItemAnimated(false);
    auto& actions = container->navigationItem().rightActions;
    // The early returns answer phrases that are not dialog titles, so the caller's EXPECT_EQ fails
    // with the step at which the flow stopped.
    if (actions.size() != 1 || !actions.front()->isEnabled()) return "no edit button";
    actions.front()->trigger();
    // The choice shows once the Wi-Fi storage's session opened off the main thread.
    platform::RunLoop::main().runUntil(
        [&] {
          ui::settle();
          return !host.findChildren<SingleSelectDialogView*>().empty();
        },
        testsupport::kHangLimit);
    // The result of the wait is not looked at: if it ran out there is no choice dialog, the count
    // is 0 and "no choice" is answered.
    auto choices = host.findChildren<SingleSelectDialogView*>();
    if (choices.size() != 1) return "no choice";
    bool found = false;
    // An item without height counts as not offered, even if its title matches. Titles are compared
    // through the button's tool tip.
    for (const auto& item : choices[0]->items())
      if (item.height > 0 && item.button->toolTip() == option) {
        item.button->click();
        found = true;
        break;
      }
    if (!found) return "no option " + option;
    ui::settle();
    auto confirms = host.findChildren<OKCancelDialogView*>();
    if (confirms.size() != 1) return "no confirmation";
    // The same call confirms copies, moves and deletes alike.
    confirms[0]->deleteAction();
    ui::settle();
    // Confirmation and result are of the same class. Exactly one must be left here, so a
    // confirmation that stayed open beside the result would count as "no result".
    auto results = host.findChildren<OKCancelDialogView*>();
    const QString title = results.size() == 1 ? results[0]->oTitleLbl()->text() : QString("no result");
    // Removes the result dialog, since the next run counts dialogs and would stumble over a
    // leftover one.
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    ui::settle();
    return title;
  }
  // Starts a new round of editing and selects each song by its full path under the documents
  // folder, whereas songPaths() gives paths relative to that folder.
  void select(std::initializer_list<const char*> names) {
    editor->startEdittingWithDeviceStrage(0);
    for (const char* name : names) editor->selectDeleteFile(local(documents / name).string(), 1);
  }
  // The song rows' paths, read with SQL from the library's database file.
  std::set<std::string> songPaths() { return librarySongPaths(database->userDBPath()); }
  // Builds an option's title with the storage's name filled in. The name must be the one
  // NamedStorages answers, or run() finds no such option.
  static QString item(const char* key, const char* name) { return ui::Strings::formatIds(key, {QString(name)}); }

  controltest::Controller controller;
  std::unique_ptr<DatabaseManager> database;
  std::unique_ptr<DocumentDataManager> library;
  std::unique_ptr<DocumentEditManager> editor;
  std::shared_ptr<AppStorageFileManager> shared;
  // Installed by address, so TearDown uninstalls it before the fixture's members are destroyed.
  NamedStorages services;
  ui::PresentationHost host;
};

TEST_F(StorageEditActions, SongsGoToBothStoragesAndComeBackWithTheLibraryInStep) {
  // Read up front, because later steps move the sources away and the moved files are still
  // compared with these bytes.
  const std::string a = readFile(documents / "a.wav"), b = readFile(documents / "b.wav"),
                    c = readFile(documents / "c.wav");
  ASSERT_EQ(songPaths(), (std::set<std::string>{"a.wav", "b.wav", "c.wav"}));
  auto* songs = present(ViewTypeEditHDMusicList, 3);

  // Three songs copied to each storage: byte-identical there, the library unchanged.
  select({"a.wav", "b.wav", "c.wav"});
  EXPECT_EQ(run(songs, item("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM3", "CARD")),
            ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_COPY_SUCCESS"));
  select({"a.wav", "b.wav", "c.wav"});
  EXPECT_EQ(run(songs, item("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM3", "WIFI-DISK")),
            ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_COPY_SUCCESS"));
  for (const fs::path& folder : {card / "Orvalo", device / "Orvalo"}) {
    EXPECT_EQ(readFile(folder / "a.wav"), a);
    EXPECT_EQ(readFile(folder / "b.wav"), b);
    EXPECT_EQ(readFile(folder / "c.wav"), c);
  }
  EXPECT_EQ(songPaths(), (std::set<std::string>{"a.wav", "b.wav", "c.wav"}));

  // A song moved to the card leaves the library folder and its row.
  select({"c.wav"});
  EXPECT_EQ(run(songs, item("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM4", "CARD")),
            ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_MOVE_SUCCESS"));
  // The copy made above already holds the name c.wav on the card, so the moved song arrives as
  // c-1.wav and the earlier file is not overwritten.
  EXPECT_EQ(readFile(card / "Orvalo/c-1.wav"), c);
  EXPECT_FALSE(fs::exists(documents / "c.wav"));
  EXPECT_EQ(songPaths(), (std::set<std::string>{"a.wav", "b.wav"}));

  // From the card's edit list: one file moved back into the library joins it under Storage.
  auto checks = std::make_shared<OvEditStorageFileCheckStatus>();
  auto* cardFolder = present(ViewTypeEditStorageFileList, DeviceTypeStorage,
                             std::make_shared<StorageContentDirectoryFilter>(external("Orvalo"), checks));
  checks->setCheckFileURL(external("Orvalo/c-1.wav"), true);
  EXPECT_EQ(run(cardFolder, ui::Strings::formatIds("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM4", {ui::Strings::ids("IDS_LBL_HDLIBRARY")})),
            ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_MOVE_SUCCESS"));
  // The file keeps the name it had on the card, c-1.wav, and the finished move also clears its
  // tick.
  EXPECT_EQ(readFile(documents / "Storage/c-1.wav"), c);
  EXPECT_FALSE(fs::exists(card / "Orvalo/c-1.wav"));
  EXPECT_EQ(checks->checkCount(), 0u);
  EXPECT_EQ(songPaths(), (std::set<std::string>{"a.wav", "b.wav", "Storage/c-1.wav"}));

  // Deleting a card file that plays is refused whole; once it stops, it goes.
  checks->setCheckFileURL(external("Orvalo/a.wav"), true);
  checks->setCheckFileURL(external("Orvalo/b.wav"), true);
  auto playing = controltest::urlItem(external("Orvalo/b.wav").string());
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {playing}, playing));
  ASSERT_TRUE(controller->isPlaying());
  EXPECT_EQ(run(cardFolder, ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_DELETESONG")),
            ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"));
  EXPECT_EQ(readFile(card / "Orvalo/a.wav"), a);
  EXPECT_EQ(readFile(card / "Orvalo/b.wav"), b);
  EXPECT_EQ(checks->checkCount(), 2u);
  // After these two calls b.wav neither plays nor waits in the play list, so the same two ticks
  // can be tried again.
  controller->stop();
  controller->clearPlaylist();
  EXPECT_EQ(run(cardFolder, ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_DELETESONG")),
            ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_SUCCESS"));
  EXPECT_FALSE(fs::exists(card / "Orvalo/a.wav"));
  EXPECT_FALSE(fs::exists(card / "Orvalo/b.wav"));
  // This is the c.wav of the first copy. It was not ticked, so it shows that the delete took
  // nothing beyond the ticked files.
  EXPECT_TRUE(fs::exists(card / "Orvalo/c.wav"));
  // The library's own a.wav and b.wav keep their rows: deleting files of the same name on the card
  // does not touch them.
  EXPECT_EQ(songPaths(), (std::set<std::string>{"a.wav", "b.wav", "Storage/c-1.wav"}));

  // Wi-Fi files copied to the card pass through this machine and arrive whole.
  auto wirelessChecks = std::make_shared<OvEditStorageFileCheckStatus>();
  auto* wirelessFolder = present(ViewTypeEditStorageFileList, DeviceTypeWirelessStorage,
                                 std::make_shared<StorageContentDirectoryFilter>(wireless("Orvalo"), wirelessChecks));
  wirelessChecks->setCheckFileURL(wireless("Orvalo/a.wav"), true);
  EXPECT_EQ(run(wirelessFolder, item("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM3", "CARD")),
            ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_COPY_SUCCESS"));
  // The card's a.wav was deleted above, so the name is free again and the copy needs no number,
  // unlike c-1.wav.
  EXPECT_EQ(readFile(card / "Orvalo/a.wav"), a);
  EXPECT_EQ(readFile(device / "Orvalo/a.wav"), a);
}

// Songs of the play list, the playing one too, are moved and deleted like the others.
TEST_F(StorageEditActions, QueuedLibrarySongsAreMovedAndDeleted) {
  const std::string b = readFile(documents / "b.wav");
  auto* songs = present(ViewTypeEditHDMusicList, 3);
  auto playing = controltest::song("b.wav");
  auto next = controltest::song("c.wav");
  // b.wav plays, c.wav waits behind it and a.wav is not queued, so the move below takes a playing
  // song together with one outside the play list.
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {playing, next}, playing));
  select({"a.wav", "b.wav"});
  EXPECT_EQ(run(songs, item("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM4", "CARD")),
            ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_MOVE_SUCCESS"));
  EXPECT_EQ(readFile(card / "Orvalo/b.wav"), b);
  EXPECT_FALSE(fs::exists(documents / "b.wav"));
  EXPECT_FALSE(fs::exists(documents / "a.wav"));
  select({"c.wav"});
  EXPECT_EQ(run(songs, ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_DELETESONG")),
            ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_SUCCESS"));
  EXPECT_FALSE(fs::exists(documents / "c.wav"));
  // Two songs were moved out and the third deleted, so no row may remain.
  EXPECT_TRUE(songPaths().empty());
}

}  // namespace
