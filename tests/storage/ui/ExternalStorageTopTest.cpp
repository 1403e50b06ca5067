// The external storage tab's top screen: the line above its sections saying what it lists, its
// storage rows by what is present, the Wi-Fi storage opened off the main thread before its name
// shows, a click on a lone Wi-Fi storage opening its root over the band's ground, and the grey
// not-connected rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "library/model/OVUtilityMediaItem.h"
#include "platform/RunLoop.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/vocabulary/ViewType.h"
#include "storage/ui/StorageScreens.h"
#include "storage/ui/top/OvExternalStorageViewController.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"
#include "ui/kit/Settle.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "../manager/StorageManagerFixture.h"

namespace {

using storageui::OvExternalStorageViewController;

class ExternalStorageTop : public StorageManagerTest {
 protected:
  void SetUp() override {
    StorageManagerTest::SetUp();
    shared = std::shared_ptr<AppStorageFileManager>(manager.get(), [](AppStorageFileManager*) {});
    StorageFileManager::setSharedManager(shared);
  }
  void TearDown() override {
    StorageFileManager::setSharedManager(nullptr);
    StorageManagerTest::TearDown();
  }
  std::shared_ptr<AppStorageFileManager> shared;
};

// A left click in the middle of a row, as the window system delivers it.
void clickRow(OvExternalStorageViewController& screen, ui::IndexPath path) {
  ui::SectionListView* view = screen.tableView()->view();
  const QPoint at = view->visualRect(screen.tableView()->model()->indexFor(path)).center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
  }
}

TEST_F(ExternalStorageTop, StorageRowsFollowWhatIsPresent) {
  OvExternalStorageViewController screen;
  screen.loadViewIfNeeded();
  // Nothing present: one grey not-connected row in each section.
  unplugCard();
  session->discovered = false;
  EXPECT_EQ(screen.numberOfRows(0), 1);
  EXPECT_TRUE(screen.storageNameList().isEmpty());
  EXPECT_EQ(screen.cellData({0, 0}).toMap()["title"].toString(),
            ui::Strings::ids("IDS_LBL_EXTERNAL_STORAGE_DEVICE_NOT_CONNECTED"));
  EXPECT_EQ(screen.numberOfRows(1), 1);
  EXPECT_FALSE(screen.isRowEnabled({0, 0}));
  EXPECT_FALSE(screen.isRowEnabled({1, 0}));
  screen.didSelectRow({0, 0});  // does nothing
  // Both not-connected titles are written in the named grey.
  ASSERT_TRUE(ui::ColorStore::contains(QStringLiteral("GrayText")));
  const QColor grey = ui::ColorStore::named(QStringLiteral("GrayText"));
  for (int section : {0, 1}) {
    QImage row(390, 47, QImage::Format_RGB32);
    row.fill(Qt::white);
    {
      QPainter painter(&row);
      screen.tableView()->renderer(screen.cellKind({section, 0})).paint(painter, row.rect(), screen.cellData({section, 0}),
                                                                       ui::CellState{});
    }
    int darkest = 255;
    for (int y = 2; y < row.height() - 3; ++y)
      for (int x = 15; x < 300; ++x) darkest = std::min(darkest, row.pixelColor(x, y).value());
    EXPECT_NEAR(darkest, grey.value(), 12) << "section " << section;
  }

  // The volume at once; the Wi-Fi storage once it has been opened off the main thread.
  plugCard();
  session->discovered = true;
  EXPECT_GE(screen.numberOfRows(0), 1);
  ASSERT_FALSE(screen.storageNameList().isEmpty());
  EXPECT_EQ(screen.storageNameList().front(), "CARD");
  platform::RunLoop::main().runUntil(
      [&] {
        ui::settle();
        return session->isOpened();
      },
      std::chrono::seconds(60));
  ui::settle();
  EXPECT_EQ(screen.numberOfRows(0), 2);
  EXPECT_EQ(screen.storageNameList(), (QStringList{"CARD", "WIFI-DISK"}));
  EXPECT_TRUE(screen.isRowEnabled({0, 0}));
  EXPECT_TRUE(screen.isRowEnabled({0, 1}));

  // Each storage row greys as soon as its storage goes, before the rows are counted again.
  unplugCard();
  EXPECT_FALSE(screen.isRowEnabled({0, 0}));
  EXPECT_TRUE(screen.isRowEnabled({0, 1}));
  session->discovered = false;
  EXPECT_FALSE(screen.isRowEnabled({0, 1}));
}

// The sections' headers: the title as it is written (never upper-cased), in the 10-point size of
// the type scale. With no media server the section's one row keeps its line.
TEST_F(ExternalStorageTop, SectionHeadersKeepTheirCaseAtTheirSmallSize) {
  OvExternalStorageViewController screen;
  screen.loadViewIfNeeded();
  const ui::CellRenderer& header = screen.tableView()->renderer(QStringLiteral("header"));
  EXPECT_EQ(header.height(), 40);
  const QString title = QStringLiteral("media servers");
  QImage image(390, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    header.paint(painter, image.rect(), title, ui::CellState{});
  }
  // The ink of the title: darker than the band by a clear step.
  const QColor band = image.pixelColor(image.width() - 2, 2);
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height() - 2; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).value() + 60 < band.value()) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, left) << "no title painted";
  const QFontMetrics small(ui::TypeScale::font(10));
  EXPECT_NEAR(right - left + 1, small.boundingRect(title).width(), 3) << "the title in normal case, 10 points";
  EXPECT_LE(bottom - top + 1, small.height()) << "ink no taller than a line of the 10-point size";
  EXPECT_EQ(screen.headerTitle(1), ui::Strings::ids("IDS_LBL_EXTERNAL_STORAGE_SECTION_HEADER_2"));

  ASSERT_EQ(screen.numberOfRows(1), 1);
  EXPECT_FALSE(screen.cellData({1, 0}).toMap().value("separatorHidden").toBool()) << "the not-connected row keeps its line";
}

// The tab as it opens: a line above the sections says what the tab lists. With only the Wi-Fi
// storage present its one row opens the device's root as the Wi-Fi storage by a click.
TEST_F(ExternalStorageTop, ALoneWifiStorageOpensItsRootByAClickBelowTheTabsDescription) {
  storageui::registerStorageScreens();
  unplugCard();
  session->discovered = true;
  auto* container = new shell::ListContainerViewController(ViewTypeExternalStorageView);
  shell::TabContentsNavigationController stack(container);
  stack.resize(390, 600);
  stack.show();
  container->beginAppearanceTransition(true, false);
  container->endAppearanceTransition();
  ui::settle();
  auto* screen = qobject_cast<OvExternalStorageViewController*>(container->contentVC());
  ASSERT_NE(screen, nullptr);

  ASSERT_NE(screen->infoLabel(), nullptr);
  EXPECT_TRUE(screen->infoLabel()->isVisible());
  EXPECT_EQ(screen->infoLabel()->text(), ui::Strings::ids("IDS_ONLY_BREVANT_STORAGE_INFO"));
  EXPECT_FALSE(screen->infoLabel()->text().startsWith("IDS_"));
  // The band stands above the sections, the whole line inside it.
  const QRect band(screen->topView()->mapTo(screen, QPoint(0, 0)), screen->topView()->size());
  const QRect table(screen->tableView()->mapTo(screen, QPoint(0, 0)), screen->tableView()->size());
  EXPECT_GE(band.height(), 31);
  EXPECT_LE(band.bottom(), table.top());
  EXPECT_GE(screen->infoLabel()->height(), screen->infoLabel()->heightForWidth(screen->infoLabel()->width()));
  // Below the rows the list stands on the band's colour.
  const QImage ground = screen->tableView()->view()->viewport()->grab().toImage();
  EXPECT_EQ(ground.pixelColor(ground.width() / 2, ground.height() - 4).rgb(),
            ui::ColorStore::named(QStringLiteral("ExternalStorageBackGround")).rgb());

  platform::RunLoop::main().runUntil(
      [&] {
        ui::settle();
        return screen->storageNameList() == QStringList{"WIFI-DISK"};
      },
      std::chrono::seconds(60));
  ASSERT_EQ(screen->storageNameList(), QStringList{"WIFI-DISK"});
  ASSERT_EQ(screen->numberOfRows(0), 1);
  clickRow(*screen, {0, 0});
  ui::settle();
  ASSERT_EQ(stack.screens().size(), 2u);
  auto* opened = qobject_cast<shell::ListContainerViewController*>(stack.screens().back());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->viewType(), ViewTypeStorageFileList);
  EXPECT_EQ(opened->deviceType(), DeviceTypeWirelessStorage);
  EXPECT_EQ(opened->headerTitle(), QStringLiteral("WIFI-DISK"));
  EXPECT_EQ(opened->filter(), nullptr) << "the device's root";
}

}  // namespace
