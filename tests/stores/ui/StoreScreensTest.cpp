// The store screens against the fake mora store (and the e-orvalo client's tables): signing in
// with its one request and one dialog at a time, the purchase list of a period with its empty
// and offline states, a track's download button through waiting, downloading, cancel and
// download, the delete of a downloaded track, an album's tracks in numeric order with the
// download-all button, and the period choice with its sign-out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <ctime>
#include <memory>
#include <tuple>

#include "fakes/stores/FakeMoraStore.h"
#include "fakes/stores/FakeOtotoyStore.h"
#include "platform/SecretStore.h"
#include "platform/NotificationCenter.h"
#include "playback/control/MusicPlayManager.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/list/OvTableViewController.h"
#include "stores/StoreTestSupport.h"
#include "stores/account/StoreAccounts.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "stores/net/StoreNotifications.h"
#include "stores/ototoy/OtotoyManager.h"
#include "stores/ui/StoreScreens.h"
#include "stores/ui/import/ImportAlbumDetailViewController.h"
#include "stores/ui/import/ImportCells.h"
#include "stores/ui/import/ImportFilterViewController.h"
#include "stores/ui/import/ImportListViewController.h"
#include "stores/ui/import/StoreScreenEnvironment.h"
#include "stores/ui/import/StoreSignInViewController.h"
#include "support/TestSupport.h"
#include "support/Waits.h"
#include "ui/controls/TickerLabel.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

using namespace storesui;

using storetest::kMail;
using storetest::kToken;
const std::string kPassword = "secret";
constexpr YearMonth kToday{2026, 3};

QString storeIds(const char* key) { return ui::Strings::ids(key); }

std::string bytesOf(int64_t purchase, int64_t track, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = char((purchase * 7 + track * 3 + i) & 0xFF);
  return out;
}

// The rows of a period choice painted by the renderer its table draws them with, whose pixels
// show a colour (a check in the accent, a title in red): the rows are plain titles on white.
std::vector<ui::IndexPath> markedFilterRows(ImportFilterBase& filter) {
  std::vector<ui::IndexPath> marked;
  for (int section = 0; section < filter.numberOfSections(); ++section)
    for (int row = 0; row < filter.numberOfRows(section); ++row) {
      const ui::IndexPath path{section, row};
      QImage image(400, ImportSettingCellRenderer::kHeight, QImage::Format_ARGB32);
      image.fill(Qt::white);
      {
        QPainter painter(&image);
        filter.tableView()->renderer(filter.cellKind(path)).paint(painter, image.rect(), filter.cellData(path), {});
      }
      bool coloured = false;
      for (int y = 0; y < image.height() && !coloured; ++y)
        for (int x = 0; x < image.width() && !coloured; ++x) {
          const QColor c = image.pixelColor(x, y);
          coloured = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 40;
        }
      if (coloured) marked.push_back(path);
    }
  return marked;
}

class StoreScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(420, 720);
    DialogBaseView::setHostWindow(window_.get());
    host_ = new ui::PresentationHost(window_.get());
    host_->resize(window_->size());
    stack_ = new ui::NavStack(new ui::Screen);
    host_->setRoot(stack_);
    window_->show();
    // Shown as the window shows it: the screens that come and go get their appearance calls.
    host_->beginAppearanceTransition(true, false);
    host_->endAppearanceTransition();
    registerStoreScreens();
    folder_ = testsupport::makeTempDir("store-screens");
    mora_ = std::make_unique<MoraManager>();
    mora_->setHttpWorker(worker_);
    mora_->setReachabilityStatus([this] { return status_; });
    mora_->setDownloadFolder(folder_);
    mora_->setImportPorts(ports_);
    eOrvalo_ = std::make_unique<EOrvaloManager>();
    installStoreScreenEnvironment({.mora = mora_.get(),
                                   .eOrvalo = eOrvalo_.get(),
                                   .reachabilityStatus = [this] { return status_; },
                                   .today = [] { return kToday; }});
    shell::listPlayManager().setImportFilterYear(0);
    // A single track and a three-track album this month, an album two months back.
    store_.addPurchase(purchase(501, 2026, 3, 1, "Single"));
    store_.addPurchase(purchase(502, 2026, 3, 3, "Album"));
    store_.addPurchase(purchase(503, 2026, 1, 2, "Older"));
  }
  void TearDown() override {
    // A test that stopped early must not leave a request at the gate for the manager to wait on.
    store_.openHistoryGate();
    close();
    ui::settle();
    mora_->moraSignout();
    installStoreScreenEnvironment({});
    DialogBaseView::setHostWindow(nullptr);
    window_.reset();
    ui::settle();
    mora_.reset();
    eOrvalo_.reset();
    StoreAccounts::clearEOrvaloToken();
  }

  FakeMoraStore::Purchase purchase(int64_t id, int year, int month, int tracks, const std::string& title,
                                   std::optional<fakehttp::Response> fault = std::nullopt) {
    FakeMoraStore::Purchase p;
    p.purchaseId = id;
    p.year = year;
    p.month = month;
    p.title = title;
    p.artistName = "Artist";
    for (int t = 1; t <= tracks; ++t) p.tracks.push_back({t, title + " " + std::to_string(t), id * 10 + t, bytesOf(id, t, 30000), fault});
    return p;
  }

  // Runs the main queue and Qt until `done` (only a hang reaches the limit).
  static bool until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + testsupport::kHangLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      ui::settle();
    }
    return true;
  }
  static OKCancelDialogView* notice() {
    for (auto* dialog : DialogBaseView::hostWindow()->findChildren<OKCancelDialogView*>())
      if (!dialog->isDisimised() && dialog->isInWindow()) return dialog;
    return nullptr;
  }
  static size_t openNotices() {
    size_t n = 0;
    for (auto* dialog : DialogBaseView::hostWindow()->findChildren<OKCancelDialogView*>())
      n += !dialog->isDisimised() && dialog->isInWindow();
    return n;
  }
  static void answer(bool ok) {
    OKCancelDialogView* dialog = notice();
    ASSERT_TRUE(dialog);
    if (dialog->oOKCancelArea()->isVisibleTo(dialog))
      (ok ? dialog->oDeleteBtn() : dialog->oCancelBtn())->click();
    else
      dialog->oOnlyBtn()->click();
    ui::settle();
  }

  void signIn() {
    mora_->moraSignin(kMail, kPassword);
    ASSERT_TRUE(until([&] { return mora_->isSignedIn(); }));
  }

  // A container of `viewType` pushed on the stack (as the screens push them); its content.
  template <class Screen>
  Screen& push(int64_t viewType, const QString& title = QString()) {
    auto* container = new shell::ListContainerViewController(viewType);
    container->setHeaderTitle(title);
    stack_->push(container, false);
    ui::settle();
    auto* screen = dynamic_cast<Screen*>(container->contentVC());
    EXPECT_TRUE(screen);
    return *screen;
  }
  void close() {
    if (stack_) stack_->popToRoot(false);
    if (host_) while (!host_->presented().empty()) host_->dismiss(false);
  }

  std::unique_ptr<QWidget> window_;
  ui::PresentationHost* host_ = nullptr;
  ui::NavStack* stack_ = nullptr;
  FakeMoraStore store_{kToken, kMail, kPassword};
  storetest::ScopedEnv base_{"ORVALO_MORA_BASE_URL", store_.baseUrl()};
  storetest::ScopedEnv token_{"ORVALO_MORA_CLIENT_TOKEN", kToken};
  std::shared_ptr<platform::HttpWorker> worker_ = platform::HttpWorker::create();
  std::shared_ptr<storetest::FolderImportPorts> ports_ = std::make_shared<storetest::FolderImportPorts>();
  std::filesystem::path folder_;
  int status_ = 1;
  std::unique_ptr<MoraManager> mora_;
  std::unique_ptr<EOrvaloManager> eOrvalo_;
};

TEST_F(StoreScreensTest, SignInSendsOneRequestShowsEachFailureAndClosesOnSuccess) {
  auto* container = new shell::ListContainerViewController(ViewTypeMoraSignin);
  container->setHeaderTitle(storeIds("IDS_LBL_PURCHASE_SECTION"));
  host_->present(container, false);
  ui::settle();
  auto* form = dynamic_cast<MoraSignInViewController*>(container->contentVC());
  ASSERT_TRUE(form);
  ASSERT_TRUE(form->passwordTF());
  EXPECT_EQ(form->passwordTF()->echoMode(), QLineEdit::Password);
  // The form keeps the title it was opened with.
  EXPECT_EQ(container->headerTitle(), storeIds("IDS_LBL_PURCHASE_SECTION"));
  EXPECT_EQ(form->mailAddressTF()->placeholderText(), storeIds("IDS_LBL_SIGNIN_MAIL_ADDRESS"));
  int closed = 0;
  auto observer = platform::NotificationCenter::defaultCenter().addObserver(
      MoraSigninDidCloseNotification, nullptr, [&](const platform::Notification&) { ++closed; });

  // Offline: the network text, and nothing is sent.
  status_ = 0;
  form->signinAction();
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  EXPECT_EQ(notice()->oTitleLbl()->text(), storeIds("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
  answer(true);
  EXPECT_TRUE(store_.requests().empty());
  status_ = 1;

  // A wrong password: the button waits for the answer, a second press sends nothing more, the
  // store's message shows once and the form stays with its texts.
  form->mailAddressTF()->setText(QString::fromStdString(kMail));
  form->passwordTF()->setText("wrong");
  form->signinAction();
  EXPECT_FALSE(form->signInBtn()->isEnabled());
  form->signinAction();
  ASSERT_TRUE(until([&] { return form->signInBtn()->isEnabled() && notice(); }));
  EXPECT_EQ(store_.requests().size(), 1u);
  EXPECT_EQ(openNotices(), 1u);
  // The client's message is the title, whole: the store's code stays at its end, nothing is added.
  const QString wrongPassword = QString::fromStdString(*MoraManager::errorMessageFromCode("EM0301101"));
  ASSERT_TRUE(wrongPassword.endsWith(" [EM0301101]"));
  EXPECT_EQ(notice()->oTitleLbl()->text(), wrongPassword);
  EXPECT_FALSE(notice()->oMessageLbl()->isVisibleTo(notice()) && !notice()->oMessageLbl()->text().isEmpty());
  EXPECT_EQ(form->passwordTF()->text(), "wrong");
  EXPECT_EQ(host_->presented().size(), 1u);
  answer(true);

  form->passwordTF()->setText(QString::fromStdString(kPassword));
  form->signinAction();
  ASSERT_TRUE(until([&] { return closed == 1; }));
  EXPECT_TRUE(host_->presented().empty());
  EXPECT_TRUE(mora_->isSignedIn());
  EXPECT_FALSE(notice());

  // The next form offers the address that signed in.
  auto* again = new shell::ListContainerViewController(ViewTypeMoraSignin);
  host_->present(again, false);
  ui::settle();
  EXPECT_EQ(dynamic_cast<MoraSignInViewController*>(again->contentVC())->mailAddressTF()->text().toStdString(), kMail);
}

// The e-orvalo and OTOTOY forms guide in the headline style (the scale's title size, bold), the
// OTOTOY remarks under it in body text; mora has no guide.
TEST_F(StoreScreensTest, TheSignInGuidesAreHeadlines) {
  const QFont headline = ui::Appearance::font(ui::Appearance::TextStyle::Title, true);
  const struct {
    int64_t viewType;
    bool guide;
  } cases[] = {{ViewTypeEOrvaloSignin, true}, {ViewTypeOtotoySignin, true}, {ViewTypeMoraSignin, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "view type " << c.viewType);
    auto* container = new shell::ListContainerViewController(c.viewType);
    host_->present(container, false);
    ui::settle();
    auto* form = dynamic_cast<StoreSignInViewController*>(container->contentVC());
    ASSERT_TRUE(form);
    ASSERT_EQ(form->guideTextView()->isVisibleTo(form), c.guide);
    if (c.guide) {
      EXPECT_FALSE(form->guideTextView()->text().isEmpty());
      const QFontInfo shown(form->guideTextView()->font());
      EXPECT_EQ(shown.pixelSize(), QFontInfo(headline).pixelSize());
      EXPECT_EQ(shown.bold(), true);
      EXPECT_GT(shown.pixelSize(), QFontInfo(ui::Appearance::font(ui::Appearance::TextStyle::Body)).pixelSize());
    }
    if (form->remarks()->isVisibleTo(form)) {
      EXPECT_EQ(QFontInfo(form->remarks()->font()).pixelSize(),
                QFontInfo(ui::Appearance::font(ui::Appearance::TextStyle::Body)).pixelSize());
      // The secrets go to the private file here: the remark says so, not the desktop's secret store.
      ASSERT_TRUE(platform::SecretStore::shared().keepsInFileOnly());
      EXPECT_TRUE(form->remarks()->text().contains(storeIds("IDS_LBL_DEMO_MESSAGE5_FILE")));
      EXPECT_FALSE(form->remarks()->text().contains(storeIds("IDS_LBL_DEMO_MESSAGE5")));
    }
    host_->dismiss(false);
    ui::settle();
  }
}

TEST_F(StoreScreensTest, ErrorsShowOneDialogAtATime) {
  auto* container = new shell::ListContainerViewController(ViewTypeMoraSignin);
  host_->present(container, false);
  ui::settle();
  auto* form = dynamic_cast<MoraSignInViewController*>(container->contentVC());
  form->moraResultError("");
  ui::settle();
  EXPECT_FALSE(notice()) << "an empty message shows nothing";
  form->moraResultError("first");
  form->moraResultError("second");
  ui::settle();
  EXPECT_EQ(openNotices(), 1u);
  EXPECT_EQ(notice()->oTitleLbl()->text(), "first");
  answer(true);
  EXPECT_FALSE(form->isShowMessage());
  form->moraResultError("third");
  ui::settle();
  ASSERT_TRUE(notice());
  EXPECT_EQ(notice()->oTitleLbl()->text(), "third");
  answer(true);
}

TEST_F(StoreScreensTest, ThePurchaseListShowsThePeriodAndSaysWhenItIsEmptyOrOffline) {
  signIn();
  auto& list = push<ImportListViewController>(ViewTypeImportList, storeIds("IDS_LBL_PURCHASE_SECTION"));
  ASSERT_TRUE(until([&] { return !list.isRequestIndicatorShown() && list.purchaseRowCount() == 3; }));
  EXPECT_EQ(dynamic_cast<shell::ListContainerViewController*>(stack_->topScreen())->headerTitle(),
            storeIds("IDS_LBL_PURCHASE_SECTION"));
  EXPECT_EQ(list.headerTitle(1), storeIds("IDS_LBL_IMPORT_FILTER_HALF_YEAR"));
  {
    // The period header, 35 high, lies on the list's own white.
    ui::SectionListView* view = list.tableView()->view();
    const QModelIndex header = list.tableView()->model()->headerIndex(1);
    ASSERT_TRUE(header.isValid());
    const QRect box = view->visualRect(header);
    EXPECT_EQ(box.height(), 35);
    const QImage shot = view->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(box.center().x(), box.top() + 2), QColor(Qt::white));
  }
  EXPECT_EQ(list.cellData({0, 0}).toMap().value("title").toString(), storeIds("IDS_LBL_IMPORT_FILTER"));
  EXPECT_FALSE(list.isEmptyNoteShown());
  // The single is a track with its button; the albums lead on.
  const ImportSongCell* single = list.purchaseCell(*list.indexOfPurchaseID(501));
  const ImportSongCell* album = list.purchaseCell(*list.indexOfPurchaseID(502));
  EXPECT_TRUE(single->isArrowHidden());
  EXPECT_FALSE(single->isDownloadActionHidden());
  EXPECT_FALSE(album->isArrowHidden());
  EXPECT_TRUE(album->isDownloadActionHidden());
  EXPECT_EQ(single->title(), "Single");
  EXPECT_EQ(single->samplingText(), "24bit/96kHz");

  // A year without purchases says so in words.
  shell::listPlayManager().setImportFilterYear(2025);
  mora_->clearPurchases();
  list.refresh();
  ASSERT_TRUE(until([&] { return !list.isRequestIndicatorShown(); }));
  EXPECT_EQ(list.purchaseRowCount(), 0);
  EXPECT_TRUE(list.isEmptyNoteShown());
  EXPECT_EQ(list.emptyNote()->text(), storeIds("IDS_LBL_NOTHING_SELECTED_PERIOD"));
  EXPECT_EQ(list.headerTitle(1), ui::Strings::formatIds("IDS_LBL_IMPORT_FILTER_YEAR", {"2025"}));

  // Offline: no rows even with purchases held, and the network text.
  shell::listPlayManager().setImportFilterYear(0);
  list.refresh();
  ASSERT_TRUE(until([&] { return !list.isRequestIndicatorShown() && list.purchaseRowCount() == 3; }));
  status_ = 0;
  list.refresh();
  EXPECT_EQ(list.purchaseRowCount(), 0);
  EXPECT_TRUE(list.isEmptyNoteShown());
  EXPECT_EQ(list.emptyNote()->text(), storeIds("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
  EXPECT_FALSE(list.isRequestIndicatorShown());
}

TEST_F(StoreScreensTest, ATracksButtonWaitsDownloadsCancelsDownloadsAgainAndDeletes) {
  // The single's file holds after 10000 bytes until released: its ring can be seen and cancelled.
  fakehttp::Response hold;
  hold.stallAt = 10000;
  store_.addPurchase(purchase(504, 2026, 2, 1, "Held", hold));
  signIn();
  auto& list = push<ImportListViewController>(ViewTypeImportList);
  ASSERT_TRUE(until([&] { return list.purchaseRowCount() == 4; }));
  const int row = *list.indexOfPurchaseID(504);
  ImportSongCell* cell = list.purchaseCell(row);
  cell->downloadActionView().touchesEnded();
  EXPECT_EQ(cell->downloadActionView().progressStatus(), 1);
  EXPECT_EQ(mora_->purchase(504)->downloadStatus(), 1);
  // A second tap while waiting does nothing.
  cell->downloadActionView().touchesEnded();
  ASSERT_TRUE(until([&] { return list.purchaseCell(row)->downloadActionView().progressStatus() == 2; }));
  cell = list.purchaseCell(row);
  EXPECT_TRUE(cell->downloadActionView().isProgressViewShown());
  EXPECT_GT(cell->progressValue(), 0);
  EXPECT_LT(cell->progressValue(), 100);
  // A tap on the ring cancels.
  cell->downloadActionView().touchesEnded();
  ASSERT_TRUE(until([&] { return list.purchaseCell(row)->downloadActionView().progressStatus() == 0; }));
  store_.server().releaseStalls();
  EXPECT_EQ(mora_->purchase(504)->downloadStatus(), 0);

  // The single without a hold downloads whole: the file is in, the row greys and can be deleted.
  const int singleRow = *list.indexOfPurchaseID(501);
  list.purchaseCell(singleRow)->downloadActionView().touchesEnded();
  ASSERT_TRUE(until([&] { return list.purchaseCell(singleRow)->isDownloadActionHidden(); }));
  const auto track = mora_->purchase(501)->track(1);
  ASSERT_TRUE(track);
  EXPECT_TRUE(track->downloadComplete());
  EXPECT_EQ(testsupport::readFile(folder_ / track->fileName()), bytesOf(501, 1, 30000));
  EXPECT_EQ(list.purchaseCell(singleRow)->titleColor(), ImportSongCell::invalidTitleColor());
  // Grey, and nothing where its button was, as it is painted: no mark, no word, no icon.
  EXPECT_TRUE(list.purchaseCell(singleRow)->isDownloaded());
  EXPECT_FALSE(list.purchaseCell(*list.indexOfPurchaseID(502))->isDownloaded()) << "an album row stays black";
  {
    ui::SectionListView* view = list.tableView()->view();
    view->viewport()->repaint();
    const QImage painted = view->viewport()->grab().toImage();
    auto inkAtButton = [&](int row) {
      const QRect button = ImportSongCell::downloadRect(view->visualRect(list.tableView()->model()->indexFor({1, row})));
      int count = 0;
      for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x) {
          const QColor c = painted.pixelColor(x * painted.width() / view->viewport()->width(), y * painted.height() / view->viewport()->height());
          count += c.red() < 230 || c.green() < 230 || c.blue() < 230;
        }
      return count;
    };
    EXPECT_EQ(inkAtButton(singleRow), 0) << "a downloaded track shows nothing on the right";
    EXPECT_GT(inkAtButton(*list.indexOfPurchaseID(504)), 20) << "a track not in shows its download icon";
  }
  ASSERT_EQ(list.editActions({1, singleRow}).size(), 1u);
  EXPECT_TRUE(list.editActions({1, *list.indexOfPurchaseID(504)}).empty());

  // Delete asks first; cancel keeps the file, delete removes it.
  list.commitEditAction({1, singleRow}, 0);
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  EXPECT_EQ(notice()->oTitleLbl()->text(), storeIds("IDS_LBL_DIALOG_DELETEDOWNLOAD_TITLE"));
  EXPECT_EQ(notice()->oDeleteBtn()->property("variant").toString(), "destructive");
  answer(false);
  EXPECT_TRUE(std::filesystem::exists(folder_ / track->fileName()));
  list.commitEditAction({1, singleRow}, 0);
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  answer(true);
  EXPECT_FALSE(std::filesystem::exists(folder_ / track->fileName()));
  ASSERT_TRUE(until([&] { return list.purchaseRowCount() == 4 && !list.isRequestIndicatorShown(); }));
  EXPECT_FALSE(list.purchaseCell(*list.indexOfPurchaseID(501))->isDownloadActionHidden());
}

// A left click on a track's download button is the button's; a right click there, or a click
// elsewhere on the row, starts nothing.
TEST_F(StoreScreensTest, OnlyALeftClickOnTheDownloadButtonStartsTheTrack) {
  signIn();
  auto& list = push<ImportListViewController>(ViewTypeImportList);
  ASSERT_TRUE(until([&] { return !list.isRequestIndicatorShown() && list.purchaseRowCount() == 3; }));
  ui::SectionListView* view = list.tableView()->view();
  const int row = *list.indexOfPurchaseID(501);
  const QRect rect = view->visualRect(list.tableView()->model()->indexFor({1, row}));
  ASSERT_FALSE(rect.isEmpty());
  const QPoint button = ImportSongCell::downloadRect(rect).center();
  auto click = [&](QPoint at, Qt::MouseButton which) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), which,
                        type == QEvent::MouseButtonPress ? which : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(view->viewport(), &event);
    }
  };
  click(button, Qt::RightButton);
  click(QPoint(rect.left() + 40, rect.center().y()), Qt::LeftButton);
  EXPECT_EQ(mora_->purchase(501)->downloadStatus(), 0);
  click(button, Qt::LeftButton);
  EXPECT_NE(mora_->purchase(501)->downloadStatus(), 0);
  ASSERT_TRUE(until([&] { return list.purchaseCell(row)->isDownloadActionHidden(); }));
}

TEST_F(StoreScreensTest, AMeteredConnectionAsksBeforeAHiResFileAndOfflineStartsNothing) {
  signIn();
  auto& list = push<ImportListViewController>(ViewTypeImportList);
  ASSERT_TRUE(until([&] { return list.purchaseRowCount() == 3; }));
  const int row = *list.indexOfPurchaseID(501);
  status_ = 2;
  list.purchaseCell(row)->downloadActionView().touchesEnded();
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  EXPECT_EQ(notice()->oTitleLbl()->text(), storeIds("IDS_LBL_NON_WIFI_DOWNLOAD"));
  answer(false);
  EXPECT_EQ(list.purchaseCell(row)->downloadActionView().progressStatus(), 0);
  status_ = 0;
  list.purchaseCell(row)->downloadActionView().touchesEnded();
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  EXPECT_EQ(notice()->oTitleLbl()->text(), storeIds("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
  answer(true);
  EXPECT_EQ(mora_->purchase(501)->downloadStatus(), 0);
}

TEST_F(StoreScreensTest, AnAlbumListsTracksInNumberOrderAndDownloadsAll) {
  // Tracks 2 and 10: the rows follow the numbers, not their texts ("10" sorts before "2").
  FakeMoraStore::Purchase p = purchase(600, 2026, 3, 0, "Numbers");
  for (int64_t n : {10, 2}) p.tracks.push_back({n, "Numbers " + std::to_string(n), 6000 + n, bytesOf(600, n, 30000), {}});
  store_.addPurchase(p);
  signIn();
  auto& list = push<ImportListViewController>(ViewTypeImportList);
  ASSERT_TRUE(until([&] { return list.purchaseRowCount() == 4; }));
  list.didSelectRow({1, *list.indexOfPurchaseID(600)});
  ui::settle();
  auto* container = dynamic_cast<shell::ListContainerViewController*>(stack_->topScreen());
  ASSERT_TRUE(container);
  auto* album = dynamic_cast<ImportAlbumDetailViewController*>(container->contentVC());
  ASSERT_TRUE(album);
  EXPECT_EQ(container->headerTitle(), "Numbers");
  ASSERT_TRUE(until([&] { return album->numberOfRows(0) == 2 && !album->isRequestIndicatorShown(); }));
  EXPECT_EQ(album->trackCell(0)->title(), "Numbers 2");
  EXPECT_EQ(album->trackCell(1)->title(), "Numbers 10");
  EXPECT_EQ(album->headerView()->oTitleLbl()->text(), "Numbers");
  EXPECT_TRUE(album->headerView()->oAllDownloadBtn()->isEnabled());
  // Download all: every track arrives, then the button is disabled; deleting one enables it.
  album->headerView()->oAllDownloadBtn()->click();
  const bool allIn = until([&] {
    for (int row = 0; row < 2; ++row)
      if (!album->trackCell(row) || !album->trackCell(row)->isDownloadActionHidden()) return false;
    return true;
  });
  ASSERT_TRUE(allIn);
  album->reloadList();
  EXPECT_FALSE(album->albumDownloadEnable());
  EXPECT_FALSE(album->headerView()->oAllDownloadBtn()->isEnabled());
  for (int64_t track : {2, 10})
    EXPECT_TRUE(std::filesystem::exists(folder_ / mora_->purchase(600)->track(track)->fileName()));
  album->commitEditAction({0, 0}, 0);
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  answer(true);
  ASSERT_TRUE(until([&] { return !album->isRequestIndicatorShown() && album->albumDownloadEnable(); }));
  EXPECT_TRUE(album->headerView()->oAllDownloadBtn()->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(folder_ / mora_->purchase(600)->track(2)->fileName()));
  // Progress of track 10 reaches the second row only.
  album->downloadProgress(600, 10, 50, 100);
  EXPECT_EQ(album->trackCell(1)->downloadActionView().progressStatus(), 2);
  EXPECT_EQ(album->trackCell(1)->progressValue(), 50);
  EXPECT_NE(album->trackCell(0)->downloadActionView().progressStatus(), 2);
  // Events of another album change nothing.
  album->downloadProgress(502, 2, 50, 100);
  EXPECT_NE(album->trackCell(0)->downloadActionView().progressStatus(), 2);
  album->downloadDidCancel(600, 10);
  EXPECT_EQ(album->trackCell(1)->downloadActionView().progressStatus(), 0);
}

// A track whose file is already in the library starts nothing: the user hears why, and its row
// does not stay "waiting" but can be tapped again, as after a cancel.
TEST_F(StoreScreensTest, AnAlbumTrackAlreadyInTheLibraryIsNotLeftWaiting) {
  signIn();
  auto& list = push<ImportListViewController>(ViewTypeImportList);
  ASSERT_TRUE(until([&] { return list.purchaseRowCount() == 3; }));
  list.didSelectRow({1, *list.indexOfPurchaseID(502)});
  ui::settle();
  auto* container = dynamic_cast<shell::ListContainerViewController*>(stack_->topScreen());
  ASSERT_TRUE(container);
  auto* album = dynamic_cast<ImportAlbumDetailViewController*>(container->contentVC());
  ASSERT_TRUE(album);
  ASSERT_TRUE(until([&] { return album->numberOfRows(0) == 3 && !album->isRequestIndicatorShown(); }));
  // The file came another way after the album was read.
  testsupport::writeFile(folder_ / mora_->purchase(502)->track(2)->fileName(), "in already");
  album->trackCell(1)->downloadActionView().touchesEnded();
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  EXPECT_EQ(notice()->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_DEMO_DOWNLOAD_ALREADY"));
  EXPECT_EQ(album->trackCell(1)->downloadActionView().progressStatus(), 0);
  EXPECT_EQ(mora_->purchase(502)->track(2)->downloadStatus(), 0);
  EXPECT_TRUE(album->albumDownloadEnable());
  answer(true);
}

TEST_F(StoreScreensTest, ThePeriodChoiceStoresTheYearAndSignOutForgetsTheSession) {
  signIn();
  auto& list = push<ImportListViewController>(ViewTypeImportList);
  ASSERT_TRUE(until([&] { return list.purchaseRowCount() == 3; }));
  list.didSelectRow({0, 0});
  ui::settle();
  auto* filterContainer = dynamic_cast<shell::ListContainerViewController*>(stack_->topScreen());
  ASSERT_TRUE(filterContainer);
  auto* filter = dynamic_cast<ImportFilterViewController*>(filterContainer->contentVC());
  ASSERT_TRUE(filter);
  ASSERT_EQ(filter->numberOfRows(0), 16);
  EXPECT_EQ(filter->cellData({0, 0}).toMap().value("title").toString(), storeIds("IDS_LBL_IMPORT_FILTER_HALF_YEAR"));
  EXPECT_EQ(filter->cellData({0, 15}).toMap().value("title").toString(),
            ui::Strings::formatIds("IDS_LBL_IMPORT_FILTER_YEAR", {"2012"}));
  EXPECT_EQ(filter->cellData({1, 0}).toMap().value("title").toString(), storeIds("IDS_BTN_SIGNOUT"));
  // Every row is its title alone in the text colour: no mark on the stored period, no red
  // sign-out, no arrow.
  auto marked = [&] { return markedFilterRows(*filter); };
  EXPECT_EQ(marked(), std::vector<ui::IndexPath>{});
  EXPECT_EQ(dynamic_cast<shell::ListContainerViewController*>(stack_->topScreen())->headerTitle(),
            storeIds("IDS_LBL_IMPORT_FILTER"));

  // The stored period again: the lists stay and the screen goes.
  filter->didSelectRow({0, 0});
  ui::settle();
  EXPECT_EQ(mora_->purchaseIDList().size(), 3u);
  EXPECT_EQ(stack_->count(), 2u);
  // The second row is this year: stored, the lists emptied, and the list loads it afresh.
  list.didSelectRow({0, 0});
  ui::settle();
  filter = dynamic_cast<ImportFilterViewController*>(
      dynamic_cast<shell::ListContainerViewController*>(stack_->topScreen())->contentVC());
  ASSERT_TRUE(filter);
  // The store's answers wait at a gate meanwhile, so the emptied list is seen before any arrives.
  EXPECT_EQ(marked(), std::vector<ui::IndexPath>{});
  store_.closeHistoryGate();
  filter->didSelectRow({0, 1});
  EXPECT_EQ(shell::listPlayManager().importFilterYear(), 2026);
  EXPECT_TRUE(mora_->purchaseIDList().empty());
  EXPECT_TRUE(list.isRequestIndicatorShown());
  store_.openHistoryGate();
  ASSERT_TRUE(until([&] { return stack_->count() == 2 && !list.isRequestIndicatorShown() && list.purchaseRowCount() == 3; }));
  EXPECT_EQ(list.headerTitle(1), ui::Strings::formatIds("IDS_LBL_IMPORT_FILTER_YEAR", {"2026"}));

  // Sign-out: the session and the period go, a notice says so, then back to the opener.
  list.didSelectRow({0, 0});
  ui::settle();
  filter = dynamic_cast<ImportFilterViewController*>(
      dynamic_cast<shell::ListContainerViewController*>(stack_->topScreen())->contentVC());
  EXPECT_EQ(marked(), std::vector<ui::IndexPath>{}) << "the year chosen carries no mark either";
  filter->didSelectRow({1, 0});
  EXPECT_FALSE(mora_->isSignedIn());
  EXPECT_EQ(shell::listPlayManager().importFilterYear(), 0);
  EXPECT_TRUE(mora_->purchaseIDList().empty());
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  EXPECT_EQ(notice()->oTitleLbl()->text(), storeIds("IDS_BTN_DID_SIGNOUT_MESSAGE"));
  answer(true);
  ASSERT_TRUE(until([&] { return stack_->count() == 1; }));
}

TEST_F(StoreScreensTest, AnEOrvaloTrackWithoutADownloadAddressNeverStarts) {
  StoreAccounts::setEOrvaloToken("token");
  auto record = EOrvaloPurchaseItem::initWithTitle("Track", "Artist", 5, 24, 96000, "", std::nullopt);
  record->setPurchaseID(-11);
  record->setGoodsTypeInfo("Track");
  record->setTrackCount(1);
  auto track = std::make_shared<PurchaseTrackItem>();
  track->setTrackNo(1);
  record->setTrackDownloadProgressInfo({{1, track}});
  eOrvalo_->setPurchasedData({{-11, record}});
  eOrvalo_->setPurchaseIDList({-11});
  // A listing runs already (the device check is on its way): the list shows what it holds.
  eOrvalo_->setNowDownloading(true);
  auto& list = push<ImportEOrvaloListViewController>(ViewTypeImportEOrvaloList);
  ASSERT_EQ(list.purchaseRowCount(), 1);
  ImportSongCell* cell = list.purchaseCell(0);
  EXPECT_EQ(cell->purchaseID(), 0);
  EXPECT_EQ(cell->eorvaloPurchaseID(), -11);
  cell->downloadActionView().touchesEnded();
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  EXPECT_EQ(notice()->oTitleLbl()->text().toStdString(), EOrvaloManager::errorMessageFromCode("CannotDownload"));
  EXPECT_EQ(record->downloadStatus(), 0);
  answer(true);
  eOrvalo_->setNowDownloading(false);

  // Signed out while another screen showed: coming back pops the list.
  list.didSelectRow({0, 0});
  ui::settle();
  EXPECT_EQ(stack_->count(), 3u);
  StoreAccounts::clearEOrvaloToken();
  stack_->pop(true);
  ui::settle();
  EXPECT_EQ(stack_->count(), 1u);
}

}  // namespace

namespace {

// The OTOTOY list draws every purchase as an album; a one-track purchase whose track is
// downloaded still offers Delete, which removes the file after the confirmation.
class OtotoyListTest : public StoreScreensTest {
 protected:
  void SetUp() override {
    StoreScreensTest::SetUp();
    ototoy_ = std::make_unique<OtotoyManager>();
    ototoy_->setHttpWorker(worker_);
    ototoy_->setDownloadFolder(folder_);
    ototoy_->setImportPorts(ports_);
    ototoy_->setNow([] { return std::time_t(1796000000); });  // 2026-11-30
    installStoreScreenEnvironment({.mora = mora_.get(),
                                   .eOrvalo = eOrvalo_.get(),
                                   .ototoy = ototoy_.get(),
                                   .reachabilityStatus = [this] { return status_; },
                                   .today = [] { return kToday; }});
    shell::listPlayManager().setOtotoyImportFilterYear(0);
    ototoyStore_.addArtist({"1", "Artist One", "artist one"});
    // A single (one track) and an album of two, both bought within the last six months.
    for (const auto& [code, pcode, title] : {std::tuple("7101", "71", "Single"), std::tuple("7201", "72", "Album"),
                                             std::tuple("7202", "72", "Album")}) {
      FakeOtotoyStore::Track t;
      t.code = code;
      t.pcode = pcode;
      t.acode = "1";
      t.title = std::string(title) + " " + code;
      t.ptitle = title;
      t.purchaseDate = "2026-11-02 10:00:00";
      t.content = std::string(3000, 'x');
      ototoyStore_.addTrack(t);
    }
  }
  void TearDown() override {
    close();
    ui::settle();
    ototoy_->ototoySignoutInBackground();
    StoreScreensTest::TearDown();
    ototoy_.reset();
  }

  FakeOtotoyStore ototoyStore_{kMail, kPassword};
  storetest::ScopedEnv ototoyBase_{"ORVALO_OTOTOY_BASE_URL", ototoyStore_.apiBase()};
  std::unique_ptr<OtotoyManager> ototoy_;
};

TEST_F(OtotoyListTest, ADownloadedOneTrackPurchaseCanBeDeletedFromItsRow) {
  ototoy_->ototoySignin(kMail, kPassword);
  ASSERT_TRUE(until([&] { return ototoy_->isSignedIn(); }));
  auto& list = push<ImportOtotoyListViewController>(ViewTypeImportOtotoyList);
  ASSERT_TRUE(until([&] { return !list.isRequestIndicatorShown() && list.purchaseRowCount() == 2; }));
  std::shared_ptr<OtotoyPurchaseItem> single, album;
  for (int64_t id : ototoy_->purchaseIDList()) {
    auto record = ototoy_->purchase(id);
    ASSERT_TRUE(record);
    (record->trackCount() == 1 ? single : album) = record;
  }
  ASSERT_TRUE(single && album);
  const int singleRow = *list.indexOfPurchaseID(single->purchaseID());
  const int albumRow = *list.indexOfPurchaseID(album->purchaseID());
  EXPECT_TRUE(list.purchaseCell(singleRow)->isDownloadActionHidden()) << "drawn as an album";
  EXPECT_TRUE(list.editActions({1, singleRow}).empty()) << "nothing downloaded yet";

  // Its track downloaded: Delete is offered on its row only.
  const auto track = single->track(1);
  ASSERT_TRUE(track);
  track->setFileName("Single 7101.flac");
  testsupport::writeFile(folder_ / track->fileName(), "downloaded");
  track->setDownloadComplete(true);
  ASSERT_EQ(list.editActions({1, singleRow}).size(), 1u);
  EXPECT_TRUE(list.editActions({1, albumRow}).empty());

  list.commitEditAction({1, singleRow}, 0);
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  EXPECT_EQ(notice()->oTitleLbl()->text(), storeIds("IDS_LBL_DIALOG_DELETEDOWNLOAD_TITLE"));
  answer(false);
  EXPECT_TRUE(std::filesystem::exists(folder_ / track->fileName()));
  list.commitEditAction({1, singleRow}, 0);
  ASSERT_TRUE(until([] { return notice() != nullptr; }));
  answer(true);
  EXPECT_TRUE(until([&] { return !std::filesystem::exists(folder_ / track->fileName()); }));
}

}  // namespace
