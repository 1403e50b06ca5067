// The demo songs' screen headless: its three sections, what a song's click leads to by the
// connection and the library folder, a download against the fake demo server under the
// progress dialog (the screen kept on meanwhile), and the dialog's percentages.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "fakes/ManualClock.h"
#include "fakes/stores/FakeDemoServer.h"
#include "platform/IdleTimer.h"
#include "platform/net/HttpWorker.h"
#include "stores/demo/DemoSongs.h"
#include "stores/net/DownloadHttpManager.h"
#include "stores/ui/demo/DemoCells.h"
#include "stores/ui/demo/DownloadProgressDialogView.h"
#include "stores/ui/demo/OvDemoViewController.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"
#include "support/Waits.h"
#include "ui/QtTestEnvironment.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace {

using storesui::OvDemoViewController;

// The pointer is kept just so that the registration runs during static initialisation, before the
// tests start. GoogleTest owns the environment and deletes it, so nothing here may.
const auto* const kStoresUiEnvironment = ::testing::AddGlobalTestEnvironment(
    new uitest::QtTestEnvironment("orvalo_stores_tests", {.instantAnimations = true, .english = true}));

// Holds one flag and no count, so the last call wins. A test can therefore tell a caller that puts
// the earlier state back from one that just switches the timer on again.
class RecordingIdleTimer final : public platform::IdleTimer {
 public:
  void setIdleTimerDisabled(bool disabled) override { disabled_ = disabled; }
  bool isIdleTimerDisabled() const override { return disabled_; }

 private:
  bool disabled_ = false;
};

QString ids(const char* key) { return ui::Strings::ids(key); }

// Members are destroyed in reverse order, and `screen_` is last: the callbacks given to it read
// `status_` and `added_` through `this`, so both must outlive it.
class DemoScreenTest : public ::testing::Test {
 protected:
  // The host window is set before any screen exists, because `notice()` and `progress()` look for
  // dialogs among its children.
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(375, 667);
    DialogBaseView::setHostWindow(window_.get());
    window_->show();
    platform::IdleTimer::install(idle_);
    folder_ = testsupport::makeTempDir("demo-screen");
    // Each served body is 1000 to 5999 bytes long: a size of 6524434 leaves 4434 after the modulo
    // and gives 5434. `items()` uses the same formula, and the two must stay equal, since a
    // finished download is compared with the item's size.
    for (const DemoSongs::Entry& entry : DemoSongs::kEntries)
      server_.setFile(entry.path, std::string(size_t(entry.fileSize % 5000 + 1000), 'd'));
  }
  // The order matters: the screen was built on `window_` and goes first, the settle runs what it
  // left queued while the host window still exists, and the host pointer is cleared before the
  // window it points to is destroyed.
  void TearDown() override {
    screen_.reset();
    ui::settle();
    DialogBaseView::setHostWindow(nullptr);
    window_.reset();
    platform::IdleTimer::install(nullptr);
  }

  // Songs of the fake's sizes (the real ones are hundreds of megabytes).
  std::vector<std::shared_ptr<OvDemoItem>> items() const {
    // Every call builds new objects, so an item taken by a test is not the one the screen holds.
    // They agree in their values, such as the file name, not in identity.
    std::vector<std::shared_ptr<OvDemoItem>> list;
    for (const DemoSongs::Entry& entry : DemoSongs::kEntries)
      list.push_back(OvDemoItem::itemWithDisplayName(ids(entry.displayNameKey).toStdString(), entry.displaySize,
                                                     entry.fileName, entry.fileSize % 5000 + 1000, entry.samplingRate,
                                                     entry.bitCount, platform::Url::parse(server_.baseUrl() + entry.path)));
    return list;
  }
  // Replaces the screen of an earlier call, so a reference returned before is dangling afterwards.
  // With `configured` false the screen gets an empty song list, which is how these tests express
  // that no server is set.
  OvDemoViewController& make(bool configured = true) {
    OvDemoViewController::Environment env;
    env.items = configured ? items() : std::vector<std::shared_ptr<OvDemoItem>>{};
    // Reads `status_` when asked, not when the screen is made, so a test may change the connection
    // after `make()`.
    env.reachabilityStatus = [this] { return status_; };
    env.download.folder = folder_;
    // This worker runs on `clock_`, so a transfer's time-out comes when a test advances that
    // clock, not after a real wait.
    env.download.worker = worker_;
    env.download.temporaryFolder = testsupport::makeTempDir("demo-screen-temporary");
    env.download.libraryDidAddFiles = [this](const std::vector<std::string>& paths) {
      added_.insert(added_.end(), paths.begin(), paths.end());
    };
    screen_ = std::make_unique<OvDemoViewController>(std::move(env), window_.get());
    screen_->resize(375, 600);
    screen_->loadViewIfNeeded();
    screen_->show();
    ui::settle();
    return *screen_;
  }
  // The confirmation or notice shown now (not being dismissed).
  static OKCancelDialogView* notice() {
    // A dialog on its way out can still be a child of the window. Without the two checks a test
    // could read or click the previous dialog instead of the new one.
    for (auto* dialog : DialogBaseView::hostWindow()->findChildren<OKCancelDialogView*>())
      if (!dialog->isDisimised() && dialog->isInWindow()) return dialog;
    return nullptr;
  }
  static DownloadProgressDialogView* progress() {
    for (auto* dialog : DialogBaseView::hostWindow()->findChildren<DownloadProgressDialogView*>())
      if (!dialog->isDisimised() && dialog->isInWindow()) return dialog;
    return nullptr;
  }
  // Runs the main queue and Qt until `done` (only a hang reaches the limit).
  static bool until(const std::function<bool()>& done) {
    // The limit is measured in real time, apart from `clock_`, so advancing the test's clock can't
    // use it up.
    const auto end = std::chrono::steady_clock::now() + testsupport::kHangLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // Callbacks are delivered on this thread, so without this call the loop would spin with
      // nothing changing.
      ui::settle();
    }
    return true;
  }

  std::unique_ptr<QWidget> window_;
  std::shared_ptr<RecordingIdleTimer> idle_ = std::make_shared<RecordingIdleTimer>();
  FakeDemoServer server_;
  ManualClock clock_;
  // Must stay below `clock_`: members are initialised in the order they are declared, and the
  // worker is created from the clock.
  std::shared_ptr<platform::HttpWorker> worker_ = platform::HttpWorker::create(clock_);
  std::filesystem::path folder_;
  // 0 is offline, 1 Wi-Fi and 2 a metered connection, as the cases of the click test use them.
  int status_ = 1;
  std::vector<std::string> added_;
  std::unique_ptr<OvDemoViewController> screen_;
};

TEST_F(DemoScreenTest, ThreeSectionsWithTheFiveSongs) {
  // Held in an optional so that the setting can be ended halfway through the test.
  std::optional<testsupport::ScopedEnv> page(std::in_place, "ORVALO_HIGH_RES_ABOUT_URL", "https://maker.test/hires/");
  OvDemoViewController& screen = make();
  ASSERT_EQ(screen.numberOfSections(), 3);
  EXPECT_EQ(screen.numberOfRows(0), 2);
  // One description row and five songs, so row n shows `kEntries[n - 1]`.
  EXPECT_EQ(screen.numberOfRows(1), 6);
  EXPECT_EQ(screen.numberOfRows(2), 1);
  EXPECT_EQ(screen.headerTitle(0), ids("IDS_LBL_DEMO_ROW_START"));
  EXPECT_EQ(screen.headerTitle(1), ids("IDS_LBL_DEMO_ROW_SONG"));
  EXPECT_EQ(screen.headerTitle(2), ids("IDS_LBL_DEMO_ROW_ARTIST"));
  EXPECT_EQ(screen.cellKind({0, 0}), storesui::kDemoIntroCell);
  EXPECT_EQ(screen.cellKind({0, 1}), storesui::kDemoAboutCell);
  EXPECT_EQ(screen.cellKind({1, 0}), storesui::kDemoSongDescriptionCell);
  EXPECT_EQ(screen.cellKind({2, 0}), storesui::kDemoArtistCell);
  // One past the section's single row: the answer is a fallback kind.
  EXPECT_EQ(screen.cellKind({2, 1}), "Default");
  EXPECT_TRUE(screen.cellData({0, 0}).toMap().value("second").toString().contains("Orvalo"));
  for (int row = 1; row <= 5; ++row) {
    EXPECT_EQ(screen.cellKind({1, row}), storesui::kDemoSongCell);
    const QVariantMap song = screen.cellData({1, row}).toMap();
    EXPECT_EQ(song.value("name").toString(), ids(DemoSongs::kEntries[row - 1].displayNameKey));
    EXPECT_EQ(song.value("size").toString(), DemoSongs::kEntries[row - 1].displaySize);
    // Just the last song, row 5, has the full separator.
    EXPECT_EQ(song.value("fullSeparator").toBool(), row == 5);
  }
  EXPECT_FALSE(screen.isRowEnabled({0, 0}));
  EXPECT_TRUE(screen.isRowEnabled({0, 1}));
  EXPECT_TRUE(screen.isRowEnabled({1, 3}));

  // The about row opens the maker's page outside the program; the others open nothing.
  std::vector<QString> opened;
  ui::installExternalUrlOpener([&](const QString& url) {
    opened.push_back(url);
    return true;
  });
  screen.didSelectRow({0, 1});
  screen.didSelectRow({0, 0});
  screen.didSelectRow({2, 0});
  // The opener refers to the local `opened`, so it is taken out before the test can end. The
  // second one below is likewise removed before the first ASSERT that could return early.
  ui::installExternalUrlOpener({});
  EXPECT_EQ(opened, std::vector<QString>{"https://maker.test/hires/"});
  EXPECT_FALSE(notice());
  EXPECT_TRUE(server_.requests().empty());

  // Without the page set, the link row stays and a tap says no page is set.
  page.reset();
  // Keeps a value set outside the test from reaching the second screen.
  testsupport::ScopedEnv unset("ORVALO_HIGH_RES_ABOUT_URL", nullptr);
  // The first screen is destroyed here, so `screen` must not be used any more.
  OvDemoViewController& bare = make();
  EXPECT_EQ(bare.numberOfRows(0), 2);
  EXPECT_EQ(bare.cellKind({0, 1}), storesui::kDemoAboutCell);
  EXPECT_TRUE(bare.isRowEnabled({0, 1}));
  opened.clear();
  ui::installExternalUrlOpener([&](const QString& url) {
    opened.push_back(url);
    return true;
  });
  bare.didSelectRow({0, 1});
  ui::installExternalUrlOpener({});
  EXPECT_TRUE(opened.empty());
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  EXPECT_EQ(notice()->oTitleLbl()->text(), ids("IDS_LBL_DIALOG_DEMO_ABOUT_NOT_CONFIGURED"));
  notice()->oOnlyBtn()->click();
  ui::settle();
}

// What a song's click leads to before any transfer: nothing reaches the server.
TEST_F(DemoScreenTest, ClickOnASongByConnectionAndLibrary) {
  struct Case {
    const char* name;
    bool configured;
    bool present;
    int status;
    const char* title;
    bool twoButtons;
  };
  const Case cases[] = {
      {"already downloaded", true, true, 1, "IDS_LBL_DIALOG_DEMO_DOWNLOAD_ALREADY", false},
      {"offline", true, false, 0, "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED", false},
      {"metered connection: the warning, cancelled", true, false, 2, "IDS_LBL_DIALOG_DEMO_WIFI_DOWNLOAD", true},
      {"Wi-Fi: the confirmation, cancelled", true, false, 1, "IDS_LBL_DIALOG_DEMO_DOWNLOAD", true},
      {"no server set", false, false, 1, "IDS_LBL_DIALOG_DEMO_NOT_CONFIGURED", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvDemoViewController& screen = make(c.configured);
    status_ = c.status;
    if (c.present) testsupport::writeFile(folder_ / DemoSongs::kEntries[2].fileName, "song");
    // Row 3 is `kEntries[2]`, the song whose file the first case has just written.
    screen.didSelectRow({1, 3});
    ASSERT_TRUE(until([] { return notice() != nullptr; }));
    OKCancelDialogView* dialog = notice();
    EXPECT_EQ(dialog->oTitleLbl()->text(), ids(c.title));
    // `isVisibleTo` asks about the button area relative to the dialog, whatever the state of the
    // windows above it.
    EXPECT_EQ(dialog->oOKCancelArea()->isVisibleTo(dialog), c.twoButtons);
    (c.twoButtons ? dialog->oCancelBtn() : dialog->oOnlyBtn())->click();
    ui::settle();
    EXPECT_FALSE(notice());
    EXPECT_FALSE(progress());
    EXPECT_FALSE(screen.progressDialog());
    // The server is shared by all the cases, so this also covers the ones before.
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(idle_->isIdleTimerDisabled());
    // Emptied for the next case: the song written for the first one would otherwise count as
    // already downloaded in the rest.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
}

TEST_F(DemoScreenTest, DownloadsUnderTheProgressDialogWithTheScreenKeptOn) {
  OvDemoViewController& screen = make();
  // The same entry as row 2, built anew for its name and size.
  const auto song = items()[1];
  screen.didSelectRow({1, 2});
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  EXPECT_EQ(notice()->oTitleLbl()->text(), ids("IDS_LBL_DIALOG_DEMO_DOWNLOAD"));
  // In this dialog `oDeleteBtn` is the button that accepts.
  notice()->oDeleteBtn()->click();
  // The dialog covers the screen from the start, and the screen stays on.
  ASSERT_TRUE(screen.progressDialog());
  // Nothing is settled between the click and these checks, so the dialog and the idle timer must
  // be set within the click itself.
  EXPECT_EQ(screen.progressDialog()->oProgressLbl()->text(), "0%");
  EXPECT_TRUE(idle_->isIdleTimerDisabled());
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  EXPECT_EQ(notice()->oTitleLbl()->text(), ids("IDS_LBL_DIALOG_DEMO_DOWNLOAD_FINISHED"));
  EXPECT_FALSE(progress());
  EXPECT_FALSE(screen.progressDialog());
  EXPECT_FALSE(idle_->isIdleTimerDisabled());
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(added_, std::vector<std::string>{(folder_ / song->fileName()).string()});
  EXPECT_EQ(testsupport::readFile(folder_ / song->fileName()), std::string(size_t(song->fileSize()), 'd'));
  notice()->oOnlyBtn()->click();
  ui::settle();

  // A server that stops half-way: the dialog shows 50 %, a second start does nothing, and the
  // transfer's idle time-out on the test's clock ends it as failed. An idle timer that was off
  // before stays off.
  idle_->setIdleTimerDisabled(true);
  const auto first = items()[0];
  fakehttp::Response held = fakehttp::Response::text(200, std::string(size_t(first->fileSize()), 'f'), "audio/mp4");
  // The half must be exact because percentages round down: 2717 of 5434 bytes are 50 %, but 2716
  // of 5433 would be 49 and the wait for 50 would never end well. The first song's size therefore
  // has to be even.
  held.stallAt = size_t(first->fileSize() / 2);
  server_.scriptResponse(DemoSongs::kEntries[0].path, held);
  screen.doDownload(first);
  ASSERT_TRUE(server_.server().waitForStalls(1, testsupport::kHangLimit));
  ASSERT_TRUE(until([&] { return progress() && progress()->currentValue() == 50; }));
  EXPECT_EQ(progress()->oProgressLbl()->text(), "50%");
  screen.doDownload(first);
  // One request for the finished song and one for the held one; the second start added none.
  EXPECT_EQ(server_.requests().size(), 2u);
  // Done once the server has stalled, so no further bytes come to restart the idle time.
  clock_.advance(DownloadHttpManager::kPlainTimeout + std::chrono::seconds(1));
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  // Released after the failure is seen; any sooner, the rest of the file could arrive and the
  // download succeed.
  server_.server().releaseStalls();
  EXPECT_EQ(notice()->oTitleLbl()->text(), ids("IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED"));
  EXPECT_FALSE(progress());
  EXPECT_TRUE(idle_->isIdleTimerDisabled());
  EXPECT_FALSE(std::filesystem::exists(folder_ / first->fileName()));
  // Still the one file of the first song.
  EXPECT_EQ(added_.size(), 1u);
}

// A failed download, whatever the server answered, says the one failure text and leaves
// nothing behind.
TEST_F(DemoScreenTest, AFailedDownloadSaysItFailed) {
  OvDemoViewController& screen = make();
  const auto song = items()[0];
  for (const int status : {404, 503}) {
    SCOPED_TRACE(status);
    server_.scriptResponse(DemoSongs::kEntries[0].path, fakehttp::Response::text(status, "no song here"));
    // Starts the transfer directly, without the confirmation that a click brings up.
    screen.doDownload(song);
    ASSERT_TRUE(until([] { return notice() != nullptr; }));
    EXPECT_EQ(notice()->oTitleLbl()->text(), ids("IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / song->fileName()));
    // Closed before the next status, or the wait there would find this notice at once and check
    // the old answer.
    notice()->oOnlyBtn()->click();
    ui::settle();
  }
  EXPECT_TRUE(added_.empty());
}

TEST_F(DemoScreenTest, ProgressDialogShowsWholePercentagesAndUpdatesOnlyOnChange) {
  const struct {
    // 64 bits are needed: 249422113 × 100 is about 24.9 billion, beyond a 32-bit integer.
    int64_t bytes, total, percent;
  } cases[] = {{0, -1, 0}, {0, 0, 0}, {5, 0, 0}, {6524433, 6524434, 99}, {6524434, 6524434, 100},
               {1, 3, 33}, {2, 3, 66}, {249422113, 249422113, 100}};
  // A total of zero or less gives 0 instead of a division, and fractions are cut off, so 6524433
  // of 6524434 is 99 and 100 appears when the last byte is in.
  for (const auto& c : cases) EXPECT_EQ(DownloadProgressDialogView::percentOf(c.bytes, c.total), c.percent) << c.bytes;

  DownloadProgressDialogView* dialog = DownloadProgressDialogView::show(false);
  ui::settle();
  EXPECT_EQ(dialog->oProgressLbl()->text(), "0%");
  EXPECT_TRUE(idle_->isIdleTimerDisabled());
  // The item's size stands for an unknown total: 0 of it is 0 %, no update.
  dialog->requestUpdateProgress(0, 6524434);
  // 100 bytes are about 0.0015 %, still 0, so there is nothing to redraw.
  dialog->requestUpdateProgress(100, 6524434);
  EXPECT_EQ(dialog->requestedUpdates(), 0);
  dialog->requestUpdateProgress(70000, 6524434);
  dialog->requestUpdateProgress(70001, 6524434);
  dialog->requestUpdateProgress(80000, 6524434);
  // 70000, 70001 and 80000 bytes are 1.07 to 1.23 %, all shown as 1, so three calls make one
  // update. The count rises with the request; the label is read after the settle.
  EXPECT_EQ(dialog->requestedUpdates(), 1);
  ui::settle();
  EXPECT_EQ(dialog->currentValue(), 1);
  EXPECT_EQ(dialog->oProgressLbl()->text(), "1%");
  dialog->requestUpdateProgress(6524433, 6524434);
  ui::settle();
  EXPECT_EQ(dialog->oProgressLbl()->text(), "99%");
  EXPECT_EQ(dialog->requestedUpdates(), 2);
  dialog->dismissWithAnimated(false);
  // Checked without a settle: the dismissal gives the idle timer back at once.
  EXPECT_FALSE(idle_->isIdleTimerDisabled());
}

}  // namespace
