// The edit lists' bulk actions over a real imported library of WAV files and a scripted
// storage: the options by the storages present, deleting with the outcome told (a batch with a
// file of the play list kept), and copies and moves with partial results, for imported songs
// and for the files ticked in a storage folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <fstream>

#include "library/build/DocumentDataManager.h"
#include "library/build/DocumentEditManager.h"
#include "library/db/DatabaseManager.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "playback/control/ControllerTestSupport.h"
#include "platform/IdleTimer.h"
#include "platform/Paths.h"
#include "shell/ShellTestSupport.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/EditActions.h"
#include "shell/list/OvTableViewController.h"
#include "storage/facade/StorageFileManager.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/dialogs/SingleSelectDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace fs = std::filesystem;

namespace {

void writeWav(const fs::path& path) { testsupport::writeWav(path, 4410); }

// A card reader that takes the first `completes` files of each request; files it copies into
// the library land in `documents`.
struct ScriptedStorage : StorageFileManager {
  // Tests flip this while a dialog is open or a copy runs, and then post the notification
  // themselves; changing it tells nobody.
  bool external = true;
  // An upper limit for each request, not a running total. With two files, 1 completes the first
  // and makes the request return false, while 5 completes both and returns true. The default 0
  // completes none. Deletions don't look at it.
  size_t completes = 0;
  fs::path documents;
  // One line for each request, written before its outcome is known, such as "move 2 to 1". Tests
  // compare these texts literally, so a change of wording here breaks them.
  std::vector<std::string> calls;
  bool isConnectedExternalStorage() const override { return external; }
  bool wireless = false;
  bool isDiscoveredWirelessStorage() const override { return wireless; }
  // Opening succeeds exactly when the storage is discovered, so one flag decides both whether it
  // is there and whether it can be used.
  int openWirelessStorageIfNeeds() override { return wireless ? kWirelessStorageOpen : kWirelessStorageOpenFailed; }
  // Fills `to` and `done` side by side, so that entry i of one belongs to entry i of the other.
  // The return value compares sizes, which is right only if `done` arrives empty. No file on disk
  // is touched here: when a moved song disappears from the library folder, the code under test has
  // removed it.
  bool take(const char* what, const std::vector<platform::Url>& urls, std::vector<platform::Url>& to,
            std::vector<platform::Url>& done, OvStorageType type) {
    calls.push_back(std::string(what) + " " + std::to_string(urls.size()) + " to " + std::to_string(type));
    for (size_t i = 0; i < urls.size() && i < completes; ++i) {
      done.push_back(urls[i]);
      to.push_back(platform::Url::parse("storage:///Orvalo/" + urls[i].lastPathComponent()));
    }
    return done.size() == urls.size();
  }
  // Runs while a copy from the library is under way.
  std::function<void()> duringCopy;
  bool copyFromHDLibraryFileURLs(const std::vector<platform::Url>& urls, std::vector<platform::Url>& to,
                                 std::vector<platform::Url>& done, OvStorageType type) override {
    // Runs before the request is recorded and before any file counts as done, so a test can change
    // the storage in the middle of a copy. take() doesn't ask whether the card is still there, so
    // the copy completes all the same.
    if (duringCopy) duringCopy();
    return take("copy", urls, to, done, type);
  }
  bool moveFromHDLibraryFileURLs(const std::vector<platform::Url>& urls, std::vector<platform::Url>& to,
                                 std::vector<platform::Url>& done, OvStorageType type) override {
    return take("move", urls, to, done, type);
  }
  bool copyFromStorageFileURLs(const std::vector<platform::Url>& urls, std::vector<platform::Url>& to,
                               std::vector<platform::Url>& done, OvStorageType from, OvStorageType type) override {
    // Written out instead of going through take(), because this line also names the source storage
    // ("copy 2 from 1 to 0") and the files have to land on disk.
    calls.push_back("copy " + std::to_string(urls.size()) + " from " + std::to_string(from) + " to " +
                    std::to_string(type));
    for (size_t i = 0; i < urls.size() && i < completes; ++i) {
      const fs::path landed = documents / urls[i].lastPathComponent();
      // A real WAV file is written because the library imports it afterwards; a bare address in
      // `to` would leave nothing to read.
      writeWav(landed);
      done.push_back(urls[i]);
      to.push_back(platform::Url::fileUrl(landed));
    }
    return done.size() == urls.size();
  }
  bool moveFromStorageFileURLs(const std::vector<platform::Url>& urls, std::vector<platform::Url>& to,
                               std::vector<platform::Url>& done, OvStorageType, OvStorageType type) override {
    // The source storage is left out of the recorded line, and unlike the copy above nothing lands
    // in `documents`.
    return take("move", urls, to, done, type);
  }
  // Removes every file and reports the folder they leave empty too.
  std::vector<platform::Url> removeFileURLs(const std::vector<platform::Url>& urls, OvStorageType type) override {
    calls.push_back("remove " + std::to_string(urls.size()) + " from " + std::to_string(type));
    std::vector<platform::Url> removed = urls;
    // Two files asked for give three entries back. Code that judged success by comparing the two
    // sizes would take this complete deletion for a failure, so it has to look for the ticked
    // files in the reply.
    removed.push_back(platform::Url::parse("storage:///Music"));
    return removed;
  }
};

struct CardServices : shell::ShellServices {
  // The name turns up in the option titles and questions, which is how the tests know that a
  // dialog speaks of the card.
  std::string externalStorageDeviceName() override { return "Card"; }
};

// The desktop's screen-saver inhibit as the program sees it.
struct RecordingIdleTimer final : platform::IdleTimer {
  // True means that the screen is kept awake. The setter just overwrites it and doesn't count
  // holders, so giving back an earlier state is up to the code that sets it.
  bool disabled = false;
  void setIdleTimerDisabled(bool value) override { disabled = value; }
  bool isIdleTimerDisabled() const override { return disabled; }
};

// Installs `timer` and a runner that notes, as each batch's file work starts, whether the
// screen is kept awake and the progress dialog shows; then runs the work in place.
struct AwakeWatch {
  // The runner keeps `this` and a reference to the host, so the watch must stay where it was built
  // and must not outlive the host.
  AwakeWatch(ui::PresentationHost& host) : timer(std::make_shared<RecordingIdleTimer>()) {
    platform::IdleTimer::install(timer);
    shell::setEditBackgroundRunner([this, &host](std::function<void()> task) {
      bool progress = false;
      // A dismissed dialog can still be a child of the host until its deletion is handled, so
      // being found is not enough to count as showing.
      for (auto* dialog : host.findChildren<ProgressDialogView*>()) progress = progress || !dialog->isDisimised();
      // Noted before the task runs, one entry for each batch: true needs both the screen held and
      // the progress dialog up at that moment. An empty list therefore means that no batch went
      // through the runner at all.
      atWork.push_back(timer->disabled && progress);
      task();
    });
  }
  ~AwakeWatch() {
    // Goes back to the plain runner that the fixture installed, not to none, so the rest of the
    // test still runs its work in place.
    shell::setEditBackgroundRunner([](std::function<void()> task) { task(); });
    platform::IdleTimer::install(nullptr);
  }
  std::shared_ptr<RecordingIdleTimer> timer;
  std::vector<bool> atWork;
};

// Puts the edit screen of imported songs on a real library, database and editor, with only the
// storage and services scripted. A test selects songs, taps through the dialogs with choose() and
// reads the outcome with result(). The shell reaches these objects through global hooks, so two of
// these fixtures can't be alive at once.
class EditHDSongs : public testing::Test {
 protected:
  EditHDSongs() {
    documents = platform::Paths::documents();
    // The files must be there before the reload below, which imports them; that is where the three
    // songs come from that later counts start with.
    for (const char* name : {"a", "b", "c"}) writeWav(documents / (std::string(name) + ".wav"));
    database = std::make_unique<DatabaseManager>(documents, DatabaseManager::templatePath());
    DocumentLibraryConfig config;
    config.rootFolder = documents;
    config.database = database.get();
    config.readerThreads = 1;
    library = std::make_unique<DocumentDataManager>(config);
    // EXPECT and not ASSERT, because the fatal form returns from the function and can't be used in
    // a constructor.
    EXPECT_TRUE(library->reloadWithDatas({}).completed);
    editor = std::make_unique<DocumentEditManager>(config);
    shell::installListDocumentEditor(editor.get());
    shell::installListPlayManager(controller.manager.get());
    // Work meant for the background runs inside the call, so a drain of the event loop is enough
    // to reach the result and no test has to wait for this runner.
    shell::setEditBackgroundRunner([](std::function<void()> task) { task(); });
    shell::ShellServices::install(&services);
    storage = std::make_shared<ScriptedStorage>();
    storage->documents = documents;
    shell::installListDocumentLibrary(library.get());
    StorageFileManager::setSharedManager(storage);
    host.resize(375, 667);
    // Makes the dialogs children of this host, where the tests look for them with findChildren.
    DialogBaseView::setHostWindow(&host);
    host.show();
    host.beginAppearanceTransition(true, false);
    host.endAppearanceTransition();
    // The replacement content is in place just while the container is constructed, and is
    // withdrawn on the line after it.
    shell::overrideContentScreenMaker(ViewTypeEditHDMusicList, [] { return new shell::OvTableViewController; });
    container = new shell::ListContainerViewController(ViewTypeEditHDMusicList);
    shell::overrideContentScreenMaker(ViewTypeEditHDMusicList, nullptr);
    container->setDeviceType(3);
    host.present(new shell::RotateNavigationController(container), false);
    shelltest::drain();
  }
  // The order matters. Dialogs go first, while the objects their actions use still exist. Then the
  // global hooks are emptied, so that none is left pointing at a destroyed object. The editor and
  // the library come down before the database, which they were given as a raw pointer.
  ~EditHDSongs() override {
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    shelltest::drain();
    DialogBaseView::setHostWindow(nullptr);
    StorageFileManager::setSharedManager(nullptr);
    shell::ShellServices::install(nullptr);
    shell::setEditBackgroundRunner(nullptr);
    shell::installListPlayManager(nullptr);
    shell::installListDocumentEditor(nullptr);
    shell::installListDocumentLibrary(nullptr);
    editor.reset();
    library.reset();
    database.reset();
  }

  // Builds the address from the path in the same form as the library's own, as the comparison with
  // a playing item's assetURL() in the deletion test confirms. `name` comes without its extension.
  std::string url(const char* name) { return platform::Url::fileUrl(documents / (std::string(name) + ".wav")).string(); }
  void select(std::initializer_list<const char*> names) {
    // Starts a new edit each time, so the selection afterwards holds the given names and nothing
    // from an earlier call.
    editor->startEdittingWithDeviceStrage(0);
    for (const char* name : names) editor->selectDeleteFile(url(name), 1);
    // The selection was changed directly on the editor and not by a tap in the list, so the bar
    // has to be refreshed by hand before the button's enabled state can be trusted.
    container->updateNavigationItemAnimated(false);
  }
  // Null unless the bar has exactly one action on the right. choose() uses the result without
  // looking, so a test that is unsure of the button checks it first.
  QAction* editButton() {
    auto& actions = container->navigationItem().rightActions;
    return actions.size() == 1 ? actions.front() : nullptr;
  }
  // Taps the edit button, the choice `option` and the confirmation's OK; returns the choice's
  // titles and the confirmation's title.
  std::pair<QStringList, QString> choose(int option, shell::ListContainerViewController* on = nullptr) {
    if (on) container = on;
    editButton()->trigger();
    shelltest::drain();
    auto choices = host.findChildren<SingleSelectDialogView*>();
    if (choices.size() != 1) return {};
    QStringList titles;
    // Rows of zero height are left out of the titles but still count for `option`, so a title's
    // place in the list need not be its option number.
    for (const auto& item : choices[0]->items())
      if (item.height > 0) titles << item.button->toolTip();
    choices[0]->items()[size_t(option)].button->click();
    shelltest::drain();
    auto confirms = host.findChildren<OKCancelDialogView*>();
    if (confirms.size() != 1) return {titles, {}};
    // Read before the tap, since the dialog may be gone once its action has run.
    const QString question = confirms[0]->oTitleLbl()->text();
    // The OK of a copy or move confirmation is this same action, whatever its name says.
    confirms[0]->deleteAction();
    shelltest::drain();
    return {titles, question};
  }
  // The outcome is told in the same kind of dialog as the confirmation, so this makes sense only
  // after choose() has confirmed. No dialog, or more than one, gives an empty string, which is why
  // tests delete the old dialogs before the next round.
  QString result() {
    shelltest::drain();
    auto dialogs = host.findChildren<OKCancelDialogView*>();
    return dialogs.size() == 1 ? dialogs[0]->oTitleLbl()->text() : QString();
  }

  controltest::Controller controller;
  fs::path documents;
  std::unique_ptr<DatabaseManager> database;
  std::unique_ptr<DocumentDataManager> library;
  std::unique_ptr<DocumentEditManager> editor;
  std::shared_ptr<ScriptedStorage> storage;
  CardServices services;
  ui::PresentationHost host;
  // Not owned by the fixture: it is handed to the host inside its navigation controller. The
  // derived fixture points it at its own container, so that the helpers above work there
  // unchanged.
  shell::ListContainerViewController* container = nullptr;
};

TEST_F(EditHDSongs, OptionsFollowTheStoragesPresent) {
  using O = shell::EditOption;
  // The first number of an option is the action, 0 copy, 1 move and 2 delete; the second is the
  // storage it concerns, 0 the library, 1 the card and 2 the Wi-Fi storage. The deletion comes
  // last and names the place where the files are now, here the library.
  EXPECT_EQ(shell::editHDSongsOptions(false, false), (std::vector<O>{O{2, 0}}));
  EXPECT_EQ(shell::editHDSongsOptions(true, false), (std::vector<O>{{0, 1}, {1, 1}, {2, 0}}));
  EXPECT_EQ(shell::editHDSongsOptions(false, true), (std::vector<O>{{0, 2}, {1, 2}, {2, 0}}));
  EXPECT_EQ(shell::editHDSongsOptions(true, true), (std::vector<O>{{0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 0}}));
  // The button is enabled by the selection; nothing opens without one.
  select({});
  ASSERT_NE(editButton(), nullptr);
  EXPECT_FALSE(editButton()->isEnabled());
  // Called directly, past the disabled button, to show that the action itself also refuses an
  // empty selection.
  shell::editHDSongs(*container);
  shelltest::drain();
  EXPECT_TRUE(host.findChildren<SingleSelectDialogView*>().isEmpty());
  select({"a"});
  EXPECT_TRUE(editButton()->isEnabled());
}

// Imported songs go whether or not the play list holds one, at once and with no progress
// dialog; the question carries the delete-song key.
TEST_F(EditHDSongs, DeleteRemovesQueuedSongsTooInPlace) {
  // Without a card the deletion is the one option left, so it is option 0 below.
  storage->external = false;
  for (bool queued : {true, false}) {
    SCOPED_TRACE(queued ? "queued" : "free");
    // The round before has deleted both files; they are written and imported again so that each
    // round starts from the same library.
    for (const char* name : {"a", "b"})
      if (!fs::exists(documents / (std::string(name) + ".wav"))) writeWav(documents / (std::string(name) + ".wav"));
    ASSERT_TRUE(library->reloadWithDatas({}).completed);
    controller->clearPlaylist();
    if (queued) {
      auto song = controltest::song("b.wav");
      ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {song}, song));
      // Makes sure that the play list really holds the file about to be deleted. Were it another
      // b.wav, the queued round would be no different from the free one.
      ASSERT_EQ(controller->playingMediaItems()[0]->assetURL().string(), url("b"));
    }
    AwakeWatch watch(host);
    select({"a", "b"});
    const auto [titles, question] = choose(0);
    EXPECT_EQ(titles, QStringList{ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_DELETESONG")});
    EXPECT_EQ(question, ui::Strings::formatIds("IDS_LBL_DIALOG_DELETESONG_TITLE", {ui::Strings::ids("IDS_LBL_HDLIBRARY")}));
    EXPECT_TRUE(watch.atWork.empty()) << "deleted in place, not as background work";
    EXPECT_TRUE(host.findChildren<ProgressDialogView*>().isEmpty()) << "no progress dialog";
    EXPECT_EQ(result(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_SUCCESS"));
    EXPECT_FALSE(fs::exists(documents / "a.wav"));
    EXPECT_FALSE(fs::exists(documents / "b.wav"));
    // The song that was not selected is untouched.
    EXPECT_TRUE(fs::exists(documents / "c.wav"));
    EXPECT_EQ(editor->selectedFileCount(), 0u);
    // The result dialog is still open, and a second one in the next round would make result()
    // return an empty string.
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    shelltest::drain();
  }
}

TEST_F(EditHDSongs, CopiesAndMovesToTheStorageKeepWhatWasNotDone) {
  // Move two of which the card takes one: the moved song leaves the library and the selection.
  storage->completes = 1;
  select({"a", "b"});
  auto [titles, question] = choose(1);
  EXPECT_EQ(titles, (QStringList{ui::Strings::formatIds("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM3", {"Card"}),
                                 ui::Strings::formatIds("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM4", {"Card"}),
                                 ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_DELETESONG")}));
  EXPECT_EQ(question, ui::Strings::formatIds("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_MOVE2", {"Card"}));
  EXPECT_EQ(result(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_MOVE_FAILED"));
  // Both songs go out in one request; which of them were done is known only from the storage's
  // answer.
  EXPECT_EQ(storage->calls, std::vector<std::string>{"move 2 to 1"});
  // The scripted storage deletes nothing, so it is the edit flow that took the moved song out of
  // the library folder, and just the one reported as done.
  EXPECT_FALSE(fs::exists(documents / "a.wav"));
  EXPECT_TRUE(fs::exists(documents / "b.wav"));
  // What was not done stays selected, so pressing the button again retries b alone and does not
  // ask for a, which is gone.
  EXPECT_EQ(editor->selectPaths(), std::vector<std::string>{url("b")});
  EXPECT_TRUE(host.findChildren<ProgressDialogView*>().isEmpty());
  for (auto* d : host.findChildren<DialogBaseView*>()) delete d;

  // Copy what is left: every file done, the library keeps it, the selection empties.
  storage->completes = 5;
  // No select() before this: the copy works on the b left over from the failed move, which also
  // shows that the flow can run twice on one edit.
  std::tie(titles, question) = choose(0);
  EXPECT_EQ(question, ui::Strings::formatIds("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_COPY2", {"Card"}));
  EXPECT_EQ(result(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_COPY_SUCCESS"));
  EXPECT_TRUE(fs::exists(documents / "b.wav"));
  // A song copied in full leaves the selection although it stays in the library, and the empty
  // selection disables the button below.
  EXPECT_EQ(editor->selectedFileCount(), 0u);
  EXPECT_FALSE(editButton()->isEnabled());
}

// Adds the edit screen of a storage folder on top of everything the base fixture has built. Files
// are chosen here by ticks in `checks`, not by the editor's selection, so tests use tick() where
// the others use select().
class EditStorageFiles : public EditHDSongs {
 protected:
  EditStorageFiles() {
    shell::overrideContentScreenMaker(ViewTypeEditStorageFileList, [] { return new shell::OvTableViewController; });
    folder = new shell::ListContainerViewController(ViewTypeEditStorageFileList);
    shell::overrideContentScreenMaker(ViewTypeEditStorageFileList, nullptr);
    folder->setDeviceType(3);
    // The filter and the fixture share one `checks`, so a tick set by a test is what the screen
    // sees, and ticks cleared by the flow are seen by the test.
    folder->setFilter(std::make_shared<StorageContentDirectoryFilter>(platform::Url::parse("storage:///Music"), checks));
    host.present(new shell::RotateNavigationController(folder), false);
    shelltest::drain();
    container = folder;
  }
  // Replaces the earlier ticks. Names carry their extension, unlike those of select(), and no file
  // has to exist behind them, since the storage is scripted and sees just addresses.
  void tick(std::initializer_list<const char*> names) {
    checks->reset();
    for (const char* name : names) checks->setCheckFileURL(platform::Url::parse(std::string("storage:///Music/") + name), true);
    folder->updateNavigationItemAnimated(false);
  }
  size_t librarySongs() {
    // A new query for each count, so that songs imported since the last one are included.
    DocumentMediaQuery query(*database);
    query.loadSongsWithFilter(*BaseMediaQueryFilter::filter());
    return query.mediaItemCount();
  }

  std::shared_ptr<OvEditStorageFileCheckStatus> checks = std::make_shared<OvEditStorageFileCheckStatus>();
  shell::ListContainerViewController* folder = nullptr;
};

TEST_F(EditStorageFiles, OptionsStartWithTheLibraryAndOfferTheOtherStorage) {
  using O = shell::EditOption;
  // The first argument is the storage that holds the files, followed by whether the card and the
  // Wi-Fi storage are there. That storage is never offered as a target: files on 1 can go to 0 and
  // 2, files on 2 to 0 and 1. The deletion again names the source.
  EXPECT_EQ(shell::editStorageFilesOptions(1, true, false), (std::vector<O>{{0, 0}, {1, 0}, {2, 1}}));
  EXPECT_EQ(shell::editStorageFilesOptions(1, true, true), (std::vector<O>{{0, 0}, {1, 0}, {0, 2}, {1, 2}, {2, 1}}));
  EXPECT_EQ(shell::editStorageFilesOptions(2, true, true), (std::vector<O>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}}));
  EXPECT_EQ(shell::editStorageFilesOptions(2, false, true), (std::vector<O>{{0, 0}, {1, 0}, {2, 2}}));
  tick({});
  ASSERT_NE(editButton(), nullptr);
  EXPECT_FALSE(editButton()->isEnabled());
  tick({"x.wav"});
  EXPECT_TRUE(editButton()->isEnabled());
}

TEST_F(EditStorageFiles, DeleteCountsTheTickedFilesOnlyAndKeepsABatchWithAFilePlaying) {
  // The folder left empty comes back with the files: still every ticked file was deleted.
  tick({"x.wav", "y.wav"});
  // With just the card there the options are copy to the library, move to the library and delete,
  // so 2 is the deletion.
  auto [titles, question] = choose(2);
  EXPECT_EQ(titles.size(), 3);
  EXPECT_EQ(question, ui::Strings::formatIds("IDS_LBL_DIALOG_DELETESONG_TITLE", {"Card"}));
  EXPECT_EQ(result(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_SUCCESS"));
  EXPECT_EQ(storage->calls, std::vector<std::string>{"remove 2 from 1"});
  EXPECT_EQ(checks->checkCount(), 0u);
  EXPECT_FALSE(editButton()->isEnabled());
  for (auto* d : host.findChildren<DialogBaseView*>()) delete d;

  storage->calls.clear();
  tick({"x.wav", "y.wav"});
  auto queued = controltest::urlItem("storage:///Music/y.wav");
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {queued}, queued));
  // The refusal hangs on the song playing, not on its being in the play list, as the paused round
  // further down shows; so the state is made certain first.
  ASSERT_TRUE(controller->isPlaying());
  choose(2);
  EXPECT_EQ(result(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"));
  // One playing file holds back the whole batch: x.wav is free, yet no request reaches the
  // storage, and both ticks stay for another try.
  EXPECT_TRUE(storage->calls.empty());
  EXPECT_EQ(checks->checkCount(), 2u);
  for (auto* d : host.findChildren<DialogBaseView*>()) delete d;

  // Paused, the queued file goes with the others.
  controller->pause();
  shelltest::drain();
  ASSERT_FALSE(controller->isPlaying());
  tick({"x.wav", "y.wav"});
  choose(2);
  EXPECT_EQ(result(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_SUCCESS"));
  EXPECT_EQ(storage->calls, std::vector<std::string>{"remove 2 from 1"});
}

TEST_F(EditStorageFiles, CopiesIntoTheLibraryJoinItAndStayTickedWhenNotDone) {
  // The base fixture's three songs; the count after the copy is measured against them.
  ASSERT_EQ(librarySongs(), 3u);
  storage->completes = 1;
  tick({"x.wav", "y.wav"});
  auto [titles, question] = choose(0);
  EXPECT_EQ(question, ui::Strings::formatIds("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_COPY2", {ui::Strings::ids("IDS_LBL_HDLIBRARY")}));
  EXPECT_EQ(result(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_COPY_FAILED"));
  EXPECT_EQ(storage->calls, std::vector<std::string>{"copy 2 from 1 to 0"});
  // x.wav was the one file completed, and it is in the database by the time the result shows: 3 +
  // 1 = 4. The failed y.wav neither joins nor loses its tick.
  EXPECT_EQ(librarySongs(), 4u);
  EXPECT_EQ(checks->checkURLs(), std::vector<platform::Url>{platform::Url::parse("storage:///Music/y.wav")});
}

}  // namespace

// A storage that goes while the choice or the confirmation is open closes it without running
// anything; a choice that offers only the deletion stays, and so does anything while the card
// reader is still there.
TEST_F(EditHDSongs, AStorageThatGoesClosesTheOpenChoiceOrConfirmation) {
  // One row: what is there when the dialog opens, how far the user has gone, the notification
  // posted, what is there afterwards, and whether the dialog must close.
  struct Case {
    const char* name;
    bool cardAtOpen;
    bool confirming;  // the choice was made: the confirmation is open
    const char* notification;
    bool cardAfter;
    bool closes;
    bool wifi = false;  // the Wi-Fi storage is open: its copy and move are offered
  };
  const char* disconnect = "OvFileManagerDidDisconnectExternalStorageNotification";
  const char* connect = "OvFileManagerDidConnectExternalStorageNotification";
  const char* closed = "StorageFileManagerDidCloseStorageNotification";
  // What closes depends on the dialog as well as on the event. A storage closing shuts a choice
  // that offers the card, even with the card still in, and each confirmation here, that of a
  // deletion included. A choice opened without the card stays, with or without the Wi-Fi rows. A
  // connect event with the card in place changes nothing.
  for (const Case& c : {Case{"card leaves, choice open", true, false, disconnect, false, true},
                        Case{"card leaves, confirmation open", true, true, disconnect, false, true},
                        Case{"a storage closes, confirmation open", true, true, closed, true, true},
                        Case{"a storage closes, choice of the card open", true, false, closed, true, true},
                        Case{"another card event, card still there", true, false, connect, true, false},
                        Case{"deletion-only choice, a storage closes", false, false, closed, false, false},
                        Case{"deletion-only confirmation, a storage closes", false, true, closed, false, true},
                        Case{"Wi-Fi choice without the card, a storage closes", false, false, closed, false, false, true},
                        Case{"Wi-Fi confirmation, a storage closes", false, true, closed, false, true, true}}) {
    SCOPED_TRACE(c.name);
    storage->external = c.cardAtOpen;
    storage->wireless = c.wifi;
    storage->calls.clear();
    select({"a"});
    // The Wi-Fi storage opens off the main thread before the choice shows.
    const auto openChoice = [this] {
      editButton()->trigger();
      // The limit ends the loop if the choice never appears; the size check after the call then
      // fails the test instead of letting it hang. The loop drains at least once, which is enough
      // when no storage has to be opened.
      const auto limit = std::chrono::steady_clock::now() + testsupport::kHangLimit;
      do shelltest::drain();
      while (host.findChildren<SingleSelectDialogView*>().isEmpty() && std::chrono::steady_clock::now() < limit);
    };
    openChoice();
    auto choices = host.findChildren<SingleSelectDialogView*>();
    ASSERT_EQ(choices.size(), 1);
    if (c.confirming) {
      // Item 0 is the copy when the card or the Wi-Fi storage is there and the deletion when
      // neither is, so the same tap serves both kinds of row.
      choices[0]->items()[0].button->click();
      shelltest::drain();
      ASSERT_EQ(host.findChildren<OKCancelDialogView*>().size(), 1);
    }
    // Set before the post, because a handler that asks whether the card is connected must already
    // get the new answer.
    storage->external = c.cardAfter;
    platform::NotificationCenter::defaultCenter().post(c.notification);
    shelltest::drain();
    // Counts dialogs of every kind, so a confirmation that closes must not leave the choice behind
    // it or put up a result.
    const size_t open = host.findChildren<DialogBaseView*>().size();
    EXPECT_EQ(open, c.closes ? 0u : 1u);
    EXPECT_TRUE(storage->calls.empty()) << "nothing of the batch ran";
    // Closing the dialog costs the user no selection; the same song can be sent elsewhere.
    EXPECT_EQ(editor->selectedFileCount(), 1u);
    EXPECT_TRUE(fs::exists(documents / "a.wav"));
    if (c.closes) {
      // The flow is free again: the button opens a new choice.
      openChoice();
      EXPECT_EQ(host.findChildren<SingleSelectDialogView*>().size(), 1);
    }
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    shelltest::drain();
  }
}

TEST_F(EditStorageFiles, AStorageThatGoesClosesTheOpenChoice) {
  tick({"one.flac"});
  QAction* edit = editButton();
  ASSERT_NE(edit, nullptr);
  edit->trigger();
  shelltest::drain();
  ASSERT_EQ(host.findChildren<SingleSelectDialogView*>().size(), 1);
  // The card stays connected throughout; the notification alone closes the choice.
  platform::NotificationCenter::defaultCenter().post("StorageFileManagerDidCloseStorageNotification");
  shelltest::drain();
  EXPECT_TRUE(host.findChildren<DialogBaseView*>().isEmpty());
  EXPECT_TRUE(storage->calls.empty());
}

// The card leaves, twice, while a copy already runs: the running copy is not closed under the
// user and ends with its own result, after which the flow takes a new press.
TEST_F(EditHDSongs, TheCardLeavingTwiceDuringARunningCopyLetsItEndWithItsResult) {
  storage->completes = 5;
  // Called from inside the copy, when the confirmation is gone and the work has begun. The second
  // post checks that a repeated event does no harm to the running batch either.
  storage->duringCopy = [this] {
    storage->external = false;
    for (int i = 0; i < 2; ++i)
      platform::NotificationCenter::defaultCenter().post("OvFileManagerDidDisconnectExternalStorageNotification");
  };
  select({"a"});
  const auto [titles, question] = choose(0);
  EXPECT_EQ(question, ui::Strings::formatIds("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_COPY2", {"Card"}));
  EXPECT_EQ(result(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_COPY_SUCCESS"));
  // One song to storage 1, asked for once: the lost card neither stopped the copy nor started it
  // again.
  EXPECT_EQ(storage->calls, std::vector<std::string>{"copy 1 to 1"});
  EXPECT_TRUE(host.findChildren<ProgressDialogView*>().isEmpty());
  EXPECT_TRUE(fs::exists(documents / "a.wav"));
  for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
  shelltest::drain();
  storage->duringCopy = nullptr;
  select({"a"});
  // The card is still gone here, so the choice that opens has just the deletion to offer. That it
  // opens at all shows that the two disconnects left no state behind.
  editButton()->trigger();
  shelltest::drain();
  EXPECT_EQ(host.findChildren<SingleSelectDialogView*>().size(), 1) << "the flow is free again";
}

// The screen is kept awake from the confirmation's OK until the result is told, whatever the
// outcome; a batch refused before any work, or a confirmation cancelled, never touches it; an
// alarm that kept the screen awake before keeps it so after.
TEST_F(EditHDSongs, TheScreenStaysAwakeWhileTheFilesAreWorkedOn) {
  struct Case {
    const char* name;
    int option;  // with the card: 0 copy, 1 move, 2 delete
    size_t completes;
    bool queued;        // a selected song is in the play list
    bool heldBefore;    // an alarm keeps the screen awake already
    const char* result;
    // Whether the batch goes through the background runner. Deleting imported songs doesn't, so
    // that row expects no entry and an untouched screen.
    bool worked;
  };
  // The number after the option is the storage's limit for the two selected songs: 5 does both, 1
  // does half and 0 none, and anything short of both counts as failed. The queued song moves
  // without objection, since being in the play list doesn't hold imported songs back.
  const Case cases[] = {
      {"copy done", 0, 5, false, false, "IDS_LBL_EDITCOMMON_DIALOG_COPY_SUCCESS", true},
      {"move half done", 1, 1, false, false, "IDS_LBL_EDITCOMMON_DIALOG_MOVE_FAILED", true},
      {"move of a queued song", 1, 5, true, false, "IDS_LBL_EDITCOMMON_DIALOG_MOVE_SUCCESS", true},
      {"delete, in place", 2, 5, false, false, "IDS_LBL_EDITCOMMON_DIALOG_DELETE_SUCCESS", false},
      {"copy while an alarm holds the screen", 0, 0, false, true, "IDS_LBL_EDITCOMMON_DIALOG_COPY_FAILED", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier rows move or delete these files, so whatever is missing is written again and
    // imported before the next one.
    for (const char* name : {"a", "b"})
      if (!fs::exists(documents / (std::string(name) + ".wav"))) writeWav(documents / (std::string(name) + ".wav"));
    ASSERT_TRUE(library->reloadWithDatas({}).completed);
    controller->clearPlaylist();
    if (c.queued) {
      auto queued = controltest::song("b.wav");
      ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {queued}, queued));
    }
    AwakeWatch watch(host);
    // Set after the watch has installed its new timer, which starts with the screen free, and
    // before the batch, which has to remember this state.
    watch.timer->disabled = c.heldBefore;
    storage->completes = c.completes;
    select({"a", "b"});
    choose(c.option);
    EXPECT_EQ(result(), ui::Strings::ids(c.result));
    // Exactly one entry and a true one: a batch split into two tasks would fail here, and so would
    // work begun before the screen was held or the dialog shown.
    EXPECT_EQ(watch.atWork, c.worked ? std::vector<bool>{true} : std::vector<bool>{});
    EXPECT_EQ(watch.timer->disabled, c.heldBefore) << "the screen's state before the batch is not given back";
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    shelltest::drain();
  }

  // Cancelled at the confirmation: nothing runs, the screen is left as it was.
  AwakeWatch watch(host);
  select({"a"});
  editButton()->trigger();
  shelltest::drain();
  auto choices = host.findChildren<SingleSelectDialogView*>();
  ASSERT_EQ(choices.size(), 1);
  choices[0]->items()[0].button->click();
  shelltest::drain();
  auto confirms = host.findChildren<OKCancelDialogView*>();
  ASSERT_EQ(confirms.size(), 1);
  // The song is selected and the action chosen, so the cancel is the one thing that keeps the
  // batch from starting.
  confirms[0]->oCancelBtn()->click();
  shelltest::drain();
  EXPECT_TRUE(watch.atWork.empty());
  EXPECT_FALSE(watch.timer->disabled);
}

TEST_F(EditStorageFiles, TheScreenStaysAwakeWhileTheFilesAreWorkedOn) {
  struct Case {
    const char* name;
    int option;  // 0 copy, 1 move to the library, 2 delete
    bool queued;
    const char* result;
  };
  const Case cases[] = {
      {"copy of which none is done", 0, false, "IDS_LBL_EDITCOMMON_DIALOG_COPY_FAILED"},
      {"delete", 2, false, "IDS_LBL_EDITCOMMON_DIALOG_DELETE_SUCCESS"},
      {"move of a queued file, refused", 1, true, "IDS_LBL_EDITCOMMON_DIALOG_MOVE_FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller->clearPlaylist();
    if (c.queued) {
      auto queued = controltest::urlItem("storage:///Music/y.wav");
      ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {queued}, queued));
    }
    AwakeWatch watch(host);
    // No file of a copy completes, which gives the first row its failure. The deletion ignores
    // this limit and still succeeds.
    storage->completes = 0;
    tick({"x.wav", "y.wav"});
    choose(c.option);
    EXPECT_EQ(result(), ui::Strings::ids(c.result));
    // The storage's batch is checked for the play list on the worker, behind the progress dialog.
    EXPECT_EQ(watch.atWork, std::vector<bool>{true});
    // Released after a failure just as after a success, since the timer began this round free.
    EXPECT_FALSE(watch.timer->disabled);
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    shelltest::drain();
  }
}
