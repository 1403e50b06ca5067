// The storage status screen: its size texts, its sections by what is present and opens, its headers
// as written and the management row's highlight.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include "platform/RunLoop.h"
#include "storage/ui/status/OvStorageStatusViewController.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Settle.h"
#include "ui/table/TableView.h"
#include "ui/stores/Strings.h"
#include "../manager/StorageManagerFixture.h"

namespace {

using storageui::OvStorageStatusViewController;

TEST(StorageStatusSize, MegabytesBelowAGibibyteAndOneDecimalWhileItFits) {
  struct Case {
    double bytes;
    const char* text;
  } cases[] = {
      {1.5 * (1 << 30), "1.5 GB"},    {123.4 * (1 << 20), "123 MB"}, {99.94 * (1 << 20), "99.9 MB"},
      {1023.9 * (1 << 20), "1024 MB"}, {700.0 * (1 << 20), "700 MB"}, {20.0 * (1ull << 30), "20.0 GB"},
      {0, "0.0 MB"},                   {1024.0 * (1 << 20), "1.0 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(OvStorageStatusViewController::sizeStringFromSize(c.bytes), c.text) << c.bytes;
}

class StorageStatus : public StorageManagerTest {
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
  std::vector<int64_t> build(OvStorageStatusViewController& screen) {
    screen.updateStorageCapacity();
    platform::RunLoop::main().runUntil(
        [&] {
          ui::settle();
          return !screen.isBuilding();
        },
        std::chrono::seconds(60));
    std::vector<int64_t> types;
    for (const auto& section : screen.dataSource()) types.push_back(section.deviceType);
    return types;
  }
  std::shared_ptr<AppStorageFileManager> shared;
};

TEST_F(StorageStatus, SectionsFollowWhatIsPresentAndOpens) {
  OvStorageStatusViewController screen;
  screen.loadViewIfNeeded();
  // Nothing present: this machine's four rows at once, without a background build.
  unplugCard();
  session->discovered = false;
  screen.updateStorageCapacity();
  EXPECT_FALSE(screen.isBuilding());
  ASSERT_NE(screen.progressView(), nullptr);
  EXPECT_TRUE(screen.progressView()->isHidden()) << "nothing to open, nothing to wait for";
  ASSERT_EQ(screen.dataSource().size(), 1u);
  EXPECT_EQ(screen.dataSource()[0].data.size(), 4u);
  EXPECT_TRUE(screen.dataSource()[0].data[3].size.isEmpty());

  // Both present: the volume's and the Wi-Fi storage's space after this machine's.
  plugCard();
  session->discovered = true;
  // The indicator spins while the accessories are opened and measured, and goes when they are.
  screen.updateStorageCapacity();
  EXPECT_TRUE(screen.isBuilding());
  EXPECT_FALSE(screen.progressView()->isHidden());
  EXPECT_EQ(build(screen), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_TRUE(screen.progressView()->isHidden());
  const auto& wireless = screen.dataSource()[2];
  EXPECT_EQ(wireless.deviceName, "WIFI-DISK");
  EXPECT_EQ(wireless.data[0].size, OvStorageStatusViewController::sizeStringFromSize(600 * 1024));
  EXPECT_EQ(wireless.data[1].size, OvStorageStatusViewController::sizeStringFromSize(400 * 1024));
  EXPECT_EQ(screen.dataSource()[1].deviceName, "CARD");

  // A Wi-Fi storage that does not open leaves its section out; the closed volume opens again.
  manager->closeExternalStorageIfNeeds();
  session->close();
  session->opens = false;
  EXPECT_EQ(build(screen), (std::vector<int64_t>{0, 1}));
  // While the application may not open the volume (it is going away) a build shows nothing new.
  manager->closeExternalStorageIfNeeds();
  manager->applicationWillQuit();
  EXPECT_TRUE(build(screen).empty());
}

// A volume whose file system tells no sizes (0 blocks, as fusefat reports) shows its use and room
// as unknown, not as none.
TEST(StorageStatusSizes, AVolumeWithoutSizesSaysUnknown) {
  const QString unknown = ui::Strings::ids("IDS_LBL_STORAGESTATUS_SIZE_UNKNOWN");
  ASSERT_FALSE(unknown.isEmpty());
  ASSERT_NE(unknown, QStringLiteral("IDS_LBL_STORAGESTATUS_SIZE_UNKNOWN"));
  const storageui::StorageStatusSection none = OvStorageStatusViewController::accessorySection(1, QStringLiteral("USB"), 0, 0);
  ASSERT_EQ(none.data.size(), 3u);
  EXPECT_EQ(none.data[0].size, unknown);
  EXPECT_EQ(none.data[1].size, unknown);
  EXPECT_TRUE(none.data[2].size.isEmpty());
  const storageui::StorageStatusSection sized =
      OvStorageStatusViewController::accessorySection(1, QStringLiteral("USB"), 1024 * 1024, 0);
  EXPECT_EQ(sized.data[1].size, OvStorageStatusViewController::sizeStringFromSize(0)) << "a full volume has no room";
  EXPECT_EQ(sized.data[0].size, OvStorageStatusViewController::sizeStringFromSize(1024 * 1024));
}

// A section's header is its title as written: an accessory's name keeps its case.
TEST_F(StorageStatus, HeadersShowTheSectionTitleAsWritten) {
  OvStorageStatusViewController screen;
  screen.loadViewIfNeeded();
  const ui::CellRenderer& header = screen.tableView()->renderer(QStringLiteral("header"));
  EXPECT_EQ(header.height(), 30);
  const QString title = QStringLiteral("my wireless disk");
  QImage image(390, 30, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    header.paint(painter, image.rect(), title, ui::CellState{});
  }
  const QColor band = image.pixelColor(image.width() - 2, 2);
  int left = image.width(), right = -1;
  for (int y = 0; y < image.height() - 2; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).value() + 60 < band.value()) left = std::min(left, x), right = std::max(right, x);
  ASSERT_GE(right, left) << "no title painted";
  const QFontMetrics caption(ui::Appearance::font(QApplication::font(), ui::Appearance::TextStyle::Caption));
  ASSERT_GT(caption.horizontalAdvance(title.toUpper()) - caption.horizontalAdvance(title), 6) << "the case shows in the width";
  EXPECT_NEAR(right - left + 1, caption.boundingRect(title).width(), 3) << "the title in the case it is written";
}

// Only the management row (no size, an arrow) shows the highlight of a chosen row.
TEST_F(StorageStatus, OnlyTheManagementRowHighlightsWhenChosen) {
  OvStorageStatusViewController screen;
  screen.loadViewIfNeeded();
  unplugCard();
  session->discovered = false;
  screen.updateStorageCapacity();
  ASSERT_EQ(screen.numberOfRows(0), 4);
  const ui::CellRenderer& renderer = screen.tableView()->renderer(QStringLiteral("StorageStatusCell"));
  ui::CellState chosen;
  chosen.selected = true;
  for (int row = 0; row < 4; ++row) {
    QImage image(390, 44, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
      QPainter painter(&image);
      renderer.paint(painter, image.rect(), screen.cellData({0, row}), chosen);
    }
    const QColor ground = image.pixelColor(200, 3);
    EXPECT_EQ(ground == ui::Appearance::selectedRowFill(), row == 3) << "row " << row;
  }
}

}  // namespace
