// The external storage tab's top screen: its storage rows by what is present, the Wi-Fi storage
// opened off the main thread before its name shows, and the not-connected rows.
#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "storage/ui/top/OvExternalStorageViewController.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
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

}  // namespace
