// The store screens' parts without a store: the months a listing asks for and the period rows,
// the download button's states and its ring, the purchase row's texts and taps, and the import
// settings dialog, which stores its choice only on OK.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "playback/control/MusicPlayManager.h"
#include "screens/home/HomeServices.h"
#include "settings/ui/playback/PCMPlayBalanceDialogView.h"
#include "shell/list/OvTableViewController.h"
#include "stores/ui/import/DownloadViews.h"
#include "stores/ui/import/ImportCells.h"
#include "stores/ui/import/ImportPeriods.h"
#include "stores/ui/StoreScreens.h"
#include "stores/ui/settings/ImportSettingDialogView.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace {

using storesui::DownloadActionView;
using storesui::DownloadProgressView;
using storesui::ImportSongCell;
using Months = std::vector<std::pair<int64_t, int64_t>>;

TEST(StorePeriods, MonthsOfAListing) {
  struct Case {
    const char* name;
    int64_t filterYear;
    storesui::YearMonth today;
    Months months;
  };
  const Case cases[] = {
      {"half year across the new year", 0, {2027, 1}, {{2027, 1}, {2026, 12}, {2026, 11}, {2026, 10}, {2026, 9}, {2026, 8}}},
      {"half year inside one year", 0, {2026, 9}, {{2026, 9}, {2026, 8}, {2026, 7}, {2026, 6}, {2026, 5}, {2026, 4}}},
      {"this year up to this month", 2026, {2026, 5}, {{2026, 5}, {2026, 4}, {2026, 3}, {2026, 2}, {2026, 1}}},
      {"an earlier year, all twelve", 2024, {2026, 5},
       {{2024, 12}, {2024, 11}, {2024, 10}, {2024, 9}, {2024, 8}, {2024, 7}, {2024, 6}, {2024, 5}, {2024, 4}, {2024, 3},
        {2024, 2}, {2024, 1}}},
      {"a year still to come: nothing to read", 2027, {2026, 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(storesui::filterDateList(c.filterYear, c.today), c.months);
  }
}

TEST(StorePeriods, PeriodRowsFollowTheYearAndTheStoresFirstYear) {
  EXPECT_EQ(storesui::filterYearRows(2026, 2012).size(), 16u);
  EXPECT_EQ(storesui::filterYearRows(2026, 2016).size(), 12u);
  EXPECT_EQ(storesui::filterYearRows(2026, 2016).front(), 0);
  EXPECT_EQ(storesui::filterYearRows(2026, 2016).back(), 2016);
  // A clock before the store's first year offers the half year alone.
  EXPECT_EQ(storesui::filterYearRows(2015, 2016), std::vector<int64_t>{0});
  EXPECT_EQ(storesui::filterYearOfRow(0, 2026), 0);
  EXPECT_EQ(storesui::filterYearOfRow(1, 2026), 2026);
  EXPECT_EQ(storesui::filterYearOfRow(2, 2026), 2025);
}

TEST(DownloadRing, GeometryOfBarsTrackAndArc) {
  DownloadProgressView view;
  view.setIsValidCancel(true);
  view.setCirculeLineWidth(3);
  struct Case {
    double percent, sweep;
  };
  for (const Case c : {Case{0, 0}, Case{37, 133.2}, Case{50, 180}, Case{100, 360}, Case{140, 360}, Case{-5, 0}}) {
    SCOPED_TRACE(c.percent);
    view.setProgressValue(c.percent);
    const auto g = view.geometry(48, 48);
    EXPECT_NEAR(g.progressSweep, c.sweep, 1e-9);
    // Two pause bars w/12 by w/4 from (w/2 - w/8) across and down, the second w/6 further right.
    EXPECT_EQ(g.pauseBars[0], QRectF(18, 18, 4, 12));
    EXPECT_EQ(g.pauseBars[1], QRectF(26, 18, 4, 12));
    EXPECT_EQ(g.centre, QPointF(24, 24));
    EXPECT_DOUBLE_EQ(g.radius, 24 - 1.5 - 6);
  }
}

// The ring as painted: the arc starts at the top and runs clockwise, so at 50 % the right half
// is dark and the left half light.
TEST(DownloadRing, HalfARingIsTheRightHalfFromTheTop) {
  DownloadProgressView view;
  view.setCirculeLineWidth(3);
  view.setProgressValue(50);
  QImage image(48, 48, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    view.paint(painter, QRectF(0, 0, 48, 48), Qt::white);
  }
  const double r = 24 - 1.5 - 6;
  const QColor right = image.pixelColor(int(24 + r), 24);
  const QColor left = image.pixelColor(int(24 - r), 24);
  EXPECT_LT(right.red(), 60) << "the progress colour on the right";
  EXPECT_GT(left.red(), 120) << "the light track on the left";
  // No cross without isValidCancel: the middle stays the background.
  EXPECT_EQ(image.pixelColor(24, 24), QColor(Qt::white));

  // A running download shows two pause bars in the ring's middle, in the progress colour, with
  // the background between and around them.
  view.setIsValidCancel(true);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    view.paint(painter, QRectF(0, 0, 48, 48), Qt::white);
  }
  for (const QPoint inked : {QPoint(19, 19), QPoint(21, 29), QPoint(27, 19), QPoint(29, 29)})
    EXPECT_EQ(image.pixelColor(inked), DownloadProgressView::barColor()) << inked.x() << "," << inked.y();
  for (const QPoint blank : {QPoint(24, 24), QPoint(23, 19), QPoint(20, 16), QPoint(28, 31), QPoint(18, 30), QPoint(31, 24)})
    EXPECT_EQ(image.pixelColor(blank), QColor(Qt::white)) << blank.x() << "," << blank.y();
}

TEST(DownloadButton, EachStateShowsOnePart) {
  struct Case {
    int64_t state;
    bool icon, spinner, ring;
  };
  for (const Case c : {Case{0, true, false, false}, Case{1, false, true, false}, Case{2, false, false, true},
                       Case{3, false, false, false}}) {
    SCOPED_TRACE(c.state);
    DownloadActionView button;
    button.setProgressStatus(c.state);
    EXPECT_EQ(button.isDownloadIVShown(), c.icon);
    EXPECT_EQ(button.isIndicatorAnimating(), c.spinner);
    EXPECT_EQ(button.isProgressViewShown(), c.ring);
  }
  DownloadActionView button;
  button.setProgressStatus(1);
  button.setProgressStatus(1);
  EXPECT_EQ(button.indicatorStarts(), 1) << "a second waiting does not restart the spinner";
  button.setProgressStatus(2);
  EXPECT_TRUE(button.progressView().isValidCancel());
  EXPECT_EQ(button.progressView().circuleLineWidth(), 3);
  button.setProgressValue(37);
  EXPECT_EQ(button.progressView().progressValue(), 37);
  // An unknown state changes nothing.
  button.setProgressStatus(9);
  EXPECT_EQ(button.progressStatus(), 2);
  EXPECT_TRUE(button.isProgressViewShown());
  button.setProgressStatus(0);
  EXPECT_TRUE(button.isDownloadIVShown());
  EXPECT_FALSE(button.isProgressViewShown());
}

struct TapLog final : storesui::ImportSongCellDelegate {
  std::vector<std::string> taps;
  void downloadViewDidTap(ImportSongCell&, int64_t id, int64_t row) override {
    taps.push_back("store " + std::to_string(id) + " " + std::to_string(row));
  }
  void eorvaloDownloadViewDidTap(ImportSongCell&, int64_t id, int64_t row) override {
    taps.push_back("e-orvalo " + std::to_string(id) + " " + std::to_string(row));
  }
};

TEST(ImportSongCellTest, TextsBadgesAndGreyTitle) {
  ImportSongCell cell;
  cell.setMetaData(5, 0, 0, false);
  EXPECT_EQ(cell.samplingText(), ui::Strings::ids("IDS_UNKNOWN_SAMPLING"));
  EXPECT_EQ(cell.badgeColor(cell.isHires()), QColor(159, 160, 160));
  cell.setMetaData(5, 24, 96000, true);
  EXPECT_EQ(cell.formatText(), "FLAC");
  EXPECT_EQ(cell.samplingText(), "24bit/96kHz");
  EXPECT_EQ(cell.badgeColor(cell.isHires()), QColor(0, 131, 255));

  // Downloaded: a track row greys its title, an album row does not.
  cell.setSongInfo("Song", "Artist", true);
  cell.setArrowHide(true);
  cell.setDownloadStatus(3);
  EXPECT_EQ(cell.titleColor(), ImportSongCell::invalidTitleColor());
  ImportSongCell album;
  album.setSongInfo("Album", "Artist", true);
  album.setArrowHide(false);
  album.setDownloadStatus(3);
  EXPECT_NE(album.titleColor(), ImportSongCell::invalidTitleColor());
}

TEST(ImportSongCellTest, ATapReachesTheDelegateByTheKindOfId) {
  TapLog log;
  ImportSongCell cell;
  cell.setDelegate(&log);
  cell.setRowIndex(4);
  cell.setPurchaseID(0);
  cell.setEorvaloPurchaseID(-77);
  cell.downloadActionView().touchesEnded();
  cell.setPurchaseID(12);
  cell.downloadActionView().touchesEnded();
  EXPECT_EQ(log.taps, (std::vector<std::string>{"e-orvalo -77 4", "store 12 4"}));
  // The button sits at the row's right end, inside the row.
  const QRect row(0, 100, 400, ImportSongCell::kHeight);
  const QRect button = ImportSongCell::downloadRect(row);
  EXPECT_TRUE(row.contains(button));
  EXPECT_GT(button.left(), 300);
}

class ImportSettingDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(400, 700);
    DialogBaseView::setHostWindow(window_.get());
    window_->show();
  }
  void TearDown() override {
    ui::settle();
    DialogBaseView::setHostWindow(nullptr);
    window_.reset();
  }
  std::unique_ptr<QWidget> window_;
};

TEST_F(ImportSettingDialogTest, OnlyOKStoresTheChoice) {
  MusicPlayManager& manager = shell::listPlayManager();
  manager.setImportStorageLocation(2);
  int handled = 0;
  auto* dialog = storesui::ImportSettingDialogView::showWithHandler([&](DialogBaseView&, int64_t) { ++handled; });
  ui::settle();
  EXPECT_TRUE(dialog->isRowOn(2));
  EXPECT_FALSE(dialog->isRowOn(0));
  EXPECT_EQ(dialog->itemCell(1)->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_IMPORT_SETTING_VX_Q20"));
  EXPECT_TRUE(dialog->itemCell(0)->oExplainLbl()->text().contains("Orvalo"));
  // Moved, then closed without OK: the stored choice stays.
  dialog->didSelectRow(0);
  EXPECT_TRUE(dialog->isRowOn(0));
  EXPECT_FALSE(dialog->isRowOn(2));
  dialog->dismissWithAnimated(false);
  ui::settle();
  EXPECT_EQ(manager.importStorageLocation(), 2);
  EXPECT_EQ(handled, 0);

  // Escape, the family's cancel, closes it storing nothing; Return means OK.
  for (const auto& [key, stored] : {std::pair{Qt::Key_Escape, 2}, std::pair{Qt::Key_Return, 1}}) {
    SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Return");
    manager.setImportStorageLocation(2);
    handled = 0;
    QPointer<storesui::ImportSettingDialogView> keyed =
        storesui::ImportSettingDialogView::showWithHandler([&](DialogBaseView&, int64_t) { ++handled; });
    ui::settle();
    keyed->didSelectRow(1);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(keyed.data(), &press);
    ui::settle();
    EXPECT_TRUE(!keyed || keyed->isDisimised()) << "the key closes the dialog";
    EXPECT_EQ(manager.importStorageLocation(), stored);
    EXPECT_EQ(handled, key == Qt::Key_Escape ? 0 : 1);
  }

  for (int choice : {1, 0}) {
    SCOPED_TRACE(choice);
    handled = 0;
    dialog = storesui::ImportSettingDialogView::showWithHandler([&](DialogBaseView&, int64_t) { ++handled; });
    ui::settle();
    dialog->didSelectRow(choice);
    dialog->oOKBtn()->click();
    dialog->oOKBtn()->click();
    ui::settle();
    EXPECT_EQ(manager.importStorageLocation(), choice);
    EXPECT_EQ(handled, 1);
  }
}

// The home screen's import button and the library settings' import row ask the home services for
// the dialog; the store screens, once registered as the program does at its start, show it.
TEST_F(ImportSettingDialogTest, TheProgramsImportActionShowsIt) {
  storesui::registerStoreScreens();
  shell::listPlayManager().setImportStorageLocation(1);
  screens::HomeServices::current().showImportSettingDialog();
  ui::settle();
  const auto dialogs = window_->findChildren<storesui::ImportSettingDialogView*>();
  ASSERT_EQ(dialogs.size(), 1);
  EXPECT_TRUE(dialogs.front()->isVisible());
  EXPECT_TRUE(dialogs.front()->isRowOn(1));
  dialogs.front()->didSelectRow(2);
  dialogs.front()->oOKBtn()->click();
  ui::settle();
  EXPECT_EQ(shell::listPlayManager().importStorageLocation(), 2);
}

}  // namespace
