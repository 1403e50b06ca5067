// The imported-song edit list's actions under abuse: awkward file names, a file the system will
// not remove, a storage that reports songs it was never asked for, and a second press while the
// first flow is still open or running (the choice closes once answered or tapped beside). Over
// a real imported library of WAV files.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "library/build/DocumentDataManager.h"
#include "library/build/DocumentEditManager.h"
#include "library/db/DatabaseManager.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "playback/control/ControllerTestSupport.h"
#include "platform/Paths.h"
#include "shell/ShellTestSupport.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/EditActions.h"
#include "shell/list/OvTableViewController.h"
#include "storage/facade/StorageFileManager.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/SingleSelectDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

void writeWav(const fs::path& path) { testsupport::writeWav(path, 441); }

// A card reader that takes every file asked for; `extra` is reported done besides them.
struct Card : StorageFileManager {
  std::vector<platform::Url> extra;
  bool isConnectedExternalStorage() const override { return true; }
  bool isDiscoveredWirelessStorage() const override { return false; }
  int openWirelessStorageIfNeeds() override { return kWirelessStorageOpenFailed; }
  // A move deletes the source files right here, so a test that finds a moved file gone sees the
  // card's work. Every URL asked for is reported done and gets the same made-up target, and the
  // answer is always success.
  bool take(const std::vector<platform::Url>& urls, std::vector<platform::Url>& to, std::vector<platform::Url>& done,
            bool move) {
    for (const auto& url : urls) {
      if (move) fs::remove(url.filePath());
      done.push_back(url);
      to.push_back(platform::Url::parse("storage:///Orvalo/x"));
    }
    // The extra URLs get no target and their files are not touched, so `done` can outgrow `to`:
    // one chosen song and one extra give two done entries and one target.
    done.insert(done.end(), extra.begin(), extra.end());
    return true;
  }
  bool copyFromHDLibraryFileURLs(const std::vector<platform::Url>& urls, std::vector<platform::Url>& to,
                                 std::vector<platform::Url>& done, OvStorageType) override {
    return take(urls, to, done, false);
  }
  bool moveFromHDLibraryFileURLs(const std::vector<platform::Url>& urls, std::vector<platform::Url>& to,
                                 std::vector<platform::Url>& done, OvStorageType) override {
    return take(urls, to, done, true);
  }
  bool copyFromStorageFileURLs(const std::vector<platform::Url>&, std::vector<platform::Url>&,
                               std::vector<platform::Url>&, OvStorageType, OvStorageType) override {
    return false;
  }
  bool moveFromStorageFileURLs(const std::vector<platform::Url>&, std::vector<platform::Url>&,
                               std::vector<platform::Url>&, OvStorageType, OvStorageType) override {
    return false;
  }
  // An empty answer, whatever was asked: this card never claims to have removed a file.
  std::vector<platform::Url> removeFileURLs(const std::vector<platform::Url>&, OvStorageType) override { return {}; }
};

struct CardServices : shell::ShellServices {
  std::string externalStorageDeviceName() override { return "Card"; }
};

// Choice indexes with a card present.
constexpr int kCopy = 0, kMove = 1, kDelete = 2;

class HostileEdit : public testing::Test {
 protected:
  HostileEdit() {
    documents = platform::Paths::documents();
    database = std::make_unique<DatabaseManager>(documents, DatabaseManager::templatePath());
    config.rootFolder = documents;
    // The config holds a bare pointer, so the database is created before it and has to outlive the
    // library and the editor built from it.
    config.database = database.get();
    config.readerThreads = 1;
    library = std::make_unique<DocumentDataManager>(config);
    editor = std::make_unique<DocumentEditManager>(config);
    shell::installListDocumentEditor(editor.get());
    shell::installListDocumentLibrary(library.get());
    shell::installListPlayManager(controller.manager.get());
    // By default a task runs inside the call that hands it over, so a flow needs no real thread.
    // With holdJobs set it is parked in `held` until the test runs it. The lambda captures the
    // fixture, which is why the destructor uninstalls it.
    shell::setEditBackgroundRunner([this](std::function<void()> task) {
      if (holdJobs)
        held.push_back(std::move(task));
      else
        task();
    });
    shell::ShellServices::install(&services);
    StorageFileManager::setSharedManager(card);
    host.resize(375, 667);
    // The helpers look for dialogs among the host's children, so the host window is set before any
    // flow can open one.
    DialogBaseView::setHostWindow(&host);
    host.show();
    host.beginAppearanceTransition(true, false);
    host.endAppearanceTransition();
    // The replaced screen maker stands only around the container's construction and is cleared
    // straight after, so that it does not carry over into other tests.
    shell::overrideContentScreenMaker(ViewTypeEditHDMusicList, [] { return new shell::OvTableViewController; });
    container = new shell::ListContainerViewController(ViewTypeEditHDMusicList);
    shell::overrideContentScreenMaker(ViewTypeEditHDMusicList, nullptr);
    host.present(new shell::RotateNavigationController(container), false);
    shelltest::drain();
  }
  // This body runs before any member is destroyed, so the globals let go of the services, editor,
  // library and controller while those still exist. Open dialogs go first, while their host window
  // is still set.
  ~HostileEdit() override {
    closeDialogs();
    DialogBaseView::setHostWindow(nullptr);
    StorageFileManager::setSharedManager(nullptr);
    shell::ShellServices::install(nullptr);
    shell::setEditBackgroundRunner(nullptr);
    shell::installListPlayManager(nullptr);
    shell::installListDocumentEditor(nullptr);
    shell::installListDocumentLibrary(nullptr);
  }

  // Files already in the folder stay, so a later call adds to the library rather than starting
  // afresh. The ASSERT leaves only this helper; the test itself goes on after a failed reload.
  void build(std::initializer_list<std::string> names) {
    for (const auto& name : names) writeWav(documents / name);
    ASSERT_TRUE(library->reloadWithDatas({}).completed);
  }
  std::string url(const std::string& name) { return platform::Url::fileUrl(documents / name).string(); }
  // Songs are chosen on the editor itself, by file URL, and not by tapping rows, so the navigation
  // item is refreshed by hand before editButton() reads its actions.
  void select(std::initializer_list<std::string> names) {
    editor->startEdittingWithDeviceStrage(0);
    for (const auto& name : names) editor->selectDeleteFile(url(name), 1);
    container->updateNavigationItemAnimated(false);
  }
  // Gives null unless there is exactly one action on the right. The callers trigger the result
  // unchecked, so a selection has to be in place and the bar refreshed first.
  QAction* editButton() {
    auto& actions = container->navigationItem().rightActions;
    return actions.size() == 1 ? actions.front() : nullptr;
  }
  void closeDialogs() {
    // findChildren returns a list of its own, so deleting the dialogs does not disturb the loop.
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    shelltest::drain();
  }
  // Taps the choice `option` and the confirmation's OK of the open flow.
  void answer(int option) {
    auto choices = host.findChildren<SingleSelectDialogView*>();
    ASSERT_EQ(choices.size(), 1);
    choices[0]->items()[size_t(option)].button->click();
    shelltest::drain();
    auto confirms = host.findChildren<OKCancelDialogView*>();
    // The result is shown in the same dialog class as the confirmation, so one left over from an
    // earlier flow would make two here. Call closeDialogs() between flows.
    ASSERT_EQ(confirms.size(), 1);
    // This is the OK of the confirmation for copy and move as well, despite its name.
    confirms[0]->deleteAction();
    shelltest::drain();
  }
  void press(int option) {
    editButton()->trigger();
    shelltest::drain();
    answer(option);
  }
  QString result() {
    shelltest::drain();
    auto dialogs = host.findChildren<OKCancelDialogView*>();
    // With no dialog, or with a confirmation still open beside the result, the text is empty and
    // the comparison with the expected message fails.
    return dialogs.size() == 1 ? dialogs[0]->oTitleLbl()->text() : QString();
  }
  std::vector<std::string> librarySongs() {
    // A new query reads the database on each call, so this tells what the library holds and not
    // what the list on screen shows. The names are sorted, so expected lists must be written in
    // that order.
    DocumentMediaQuery query(*database);
    query.loadSongsWithFilter(*BaseMediaQueryFilter::filter());
    std::vector<std::string> names;
    for (uint64_t i = 0; i < query.mediaItemCount(); ++i)
      names.push_back(query.mediaItemAtIndex(i)->assetURL().lastPathComponent());
    std::sort(names.begin(), names.end());
    return names;
  }

  controltest::Controller controller;
  fs::path documents;
  DocumentLibraryConfig config;
  // Members are destroyed from the last to the first: the host and its screens go before the
  // editor and the library, and those before the database they were built on.
  std::unique_ptr<DatabaseManager> database;
  std::unique_ptr<DocumentDataManager> library;
  std::unique_ptr<DocumentEditManager> editor;
  std::shared_ptr<Card> card = std::make_shared<Card>();
  CardServices services;
  ui::PresentationHost host;
  shell::ListContainerViewController* container = nullptr;
  // Looked at when a task is handed over, so changing it does not release tasks already held.
  bool holdJobs = false;
  std::vector<std::function<void()>> held;
};

TEST_F(HostileEdit, AwkwardNamesAreDeletedAndMovedWhole) {
  const std::string longName = std::string(251, 'n') + ".wav";  // 255 bytes, the longest name
  struct Case {
    const char* what;
    std::string name;
  };
  // Each name breaks a careless step between path and URL. Decoded once too often, "100%25 %.wav"
  // becomes "100% %.wav", another file. Left unescaped, "a#b?c.wav" ends at "a", as the rest reads
  // as a fragment. "...wav" has the stem "..", which alone would mean the parent folder.
  const std::vector<Case> cases = {{"space", "two words.wav"},   {"percent", "100%25 %.wav"},
                                   {"hash and query", "a#b?c.wav"}, {"newline", "line\nbreak.wav"},
                                   {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC.wav"}, {"longest", longName},
                                   {"dots", "...wav"}};
  // All rounds share one fixture: the move pass imports again the names that the delete pass
  // removed, and keep.wav is rewritten every time.
  for (int option : {kDelete, kMove}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (option == kDelete ? " delete" : " move"));
      build({c.name, "keep.wav"});
      select({c.name});
      press(option);
      EXPECT_EQ(result(), ui::Strings::ids(option == kDelete ? "IDS_LBL_EDITCOMMON_DIALOG_DELETE_SUCCESS"
                                                             : "IDS_LBL_EDITCOMMON_DIALOG_MOVE_SUCCESS"));
      EXPECT_FALSE(fs::exists(documents / c.name));
      EXPECT_EQ(librarySongs(), std::vector<std::string>{"keep.wav"});
      EXPECT_EQ(editor->selectedFileCount(), 0u) << "the done song leaves the selection";
      closeDialogs();
    }
  }
}

// Imported songs are deleted in place: the result follows at once, with the library and the
// selection already trimmed.
TEST_F(HostileEdit, ADeleteRunsInPlaceAndTellsTheScreenWhenDone) {
  build({"a.wav", "b.wav", "keep.wav"});
  select({"a.wav", "b.wav"});
  // Set before the press, so that a delete handed to the runner would be caught in `held` and show
  // up in the next check.
  holdJobs = true;
  press(kDelete);
  EXPECT_TRUE(held.empty()) << "nothing waits for the worker";
  EXPECT_EQ(result(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_SUCCESS"));
  EXPECT_FALSE(fs::exists(documents / "a.wav"));
  EXPECT_EQ(librarySongs(), std::vector<std::string>{"keep.wav"});
  EXPECT_EQ(editor->selectedFileCount(), 0u);
  holdJobs = false;
}

TEST_F(HostileEdit, AFileTheSystemKeepsIsToldAndKeepsItsSong) {
  // Both songs are imported while they are still files, so b.wav already has its row when the
  // folder takes its place.
  build({"a.wav", "b.wav"});
  // b.wav turns into a folder with something in it: no removal of it can succeed (a folder
  // without write permission does the same to anyone but root).
  fs::remove(documents / "b.wav");
  fs::create_directory(documents / "b.wav");
  writeWav(documents / "b.wav" / "inner.wav");
  select({"a.wav", "b.wav"});
  press(kDelete);
  EXPECT_EQ(result(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"));
  // One failure makes the whole result a failure, yet the other chosen song is still deleted.
  EXPECT_FALSE(fs::exists(documents / "a.wav"));
  EXPECT_TRUE(fs::exists(documents / "b.wav" / "inner.wav"));
  EXPECT_EQ(librarySongs(), std::vector<std::string>{"b.wav"}) << "its row stays while its file does";
}

TEST_F(HostileEdit, AMoveNeverTakesASongThatWasNotChosen) {
  build({"a.wav", "b.wav", "c.wav"});
  // A faulty storage reports c done besides the chosen a.
  card->extra = {platform::Url::parse(url("c.wav"))};
  select({"a.wav"});
  press(kMove);
  EXPECT_FALSE(fs::exists(documents / "a.wav"));
  EXPECT_TRUE(fs::exists(documents / "c.wav"));
  // The extra parentheses are needed because the macro would take the comma inside the braces as
  // the start of another argument.
  EXPECT_EQ(librarySongs(), (std::vector<std::string>{"b.wav", "c.wav"}));
}

TEST_F(HostileEdit, ASecondPressWaitsForTheFlowUnderway) {
  build({"a.wav", "b.wav"});
  select({"a.wav", "b.wav"});
  // Pressed twice before the choice shows: one choice.
  editButton()->trigger();
  editButton()->trigger();
  shelltest::drain();
  EXPECT_EQ(host.findChildren<SingleSelectDialogView*>().size(), 1);

  // Pressed again while the move runs: nothing more starts.
  holdJobs = true;
  // With jobs held, the confirmed move stops at the runner: the flow is underway but its task has
  // not run.
  answer(kMove);
  ASSERT_EQ(held.size(), 1u);
  // The first choice must be gone already, so that one found after the next press could only come
  // from that press.
  ASSERT_TRUE(host.findChildren<SingleSelectDialogView*>().isEmpty()) << "the choice has gone";
  editButton()->trigger();
  shelltest::drain();
  EXPECT_TRUE(host.findChildren<SingleSelectDialogView*>().isEmpty());
  // Runs the parked move here, which lets the flow finish and show its result.
  held.front()();
  held.clear();
  EXPECT_EQ(result(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_MOVE_SUCCESS"));
  closeDialogs();

  // Once it has ended, and after a cancelled choice, the button works again.
  holdJobs = false;
  // The move took a.wav and b.wav out of the folder, so a new song is needed for the next flow.
  build({"c.wav"});
  select({"c.wav"});
  editButton()->trigger();
  shelltest::drain();
  auto choices = host.findChildren<SingleSelectDialogView*>();
  ASSERT_EQ(choices.size(), 1);
  choices[0]->buttonDidTap(choices[0]->oBackgroundView());  // a tap beside the rows: no choice
  shelltest::drain();
  ASSERT_TRUE(host.findChildren<SingleSelectDialogView*>().isEmpty()) << "the choice closes unanswered";
  // The song is not selected again, so this also relies on the selection outlasting the cancelled
  // choice.
  press(kCopy);
  EXPECT_EQ(result(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_COPY_SUCCESS"));
}

}  // namespace
