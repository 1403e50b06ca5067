// The storage settings list: its rows by the accessories present when it is made, and a volume
// that leaves greying its row and making it inert.
#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "storage/ui/settings/OvSettingStorageViewController.h"
#include "support/Waits.h"
#include "ui/kit/Settle.h"
#include "../manager/StorageManagerFixture.h"

namespace {

using storageui::OvSettingStorageViewController;

std::vector<int64_t> rowIds(const SettingsTable& table) {
  std::vector<int64_t> ids;
  for (const auto& row : table.sections().at(0).rows) ids.push_back(row ? row->settingRow : -99);
  return ids;
}

TEST(StorageSettingsRows, RowsFollowTheAccessoriesPresentAtCreation) {
  using S = OvSettingStorageViewController;
  struct Case {
    std::optional<std::string> external, wireless;
    std::vector<int64_t> rows;
  } cases[] = {
      {std::nullopt, std::nullopt, {S::kRowCaption, S::kRowStatus}},
      {"CARD", std::nullopt, {S::kRowCaption, S::kRowExternal, S::kRowStatus}},
      {std::string(), std::nullopt, {S::kRowCaption, S::kRowStatus}},  // a volume without a name has no row
      {"CARD", "WIFI-DISK", {S::kRowCaption, S::kRowExternal, S::kRowWireless, S::kRowPassword, S::kRowNetwork, S::kRowStatus}},
  };
  for (const Case& c : cases) {
    const SettingsTable table = S::initList(c.external, c.wireless);
    EXPECT_EQ(rowIds(table), c.rows);
    // The row before the status ends its group with a separator at 15; the status row spans the width.
    const auto& rows = table.sections()[0].rows;
    EXPECT_EQ(rows[rows.size() - 2]->separatorLeft, 15);
    EXPECT_EQ(rows.back()->separatorLeft, 0);
  }
  const SettingsTable both = S::initList("CARD", "WIFI-DISK");
  EXPECT_EQ(both.sections()[0].rows[1]->titleKey, "CARD");
  EXPECT_EQ(both.sections()[0].rows[2]->separatorLeft, 30);
  EXPECT_EQ(both.sections()[0].rows[3]->separatorLeft, 45);
}

class StorageSettings : public StorageManagerTest {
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

TEST_F(StorageSettings, AVolumeThatLeavesGreysItsRowAndTheRowsStay) {
  OvSettingStorageViewController screen;
  screen.loadViewIfNeeded();
  // The Wi-Fi storage's rows join once its session opened off the main thread.
  EXPECT_TRUE(platform::RunLoop::main().runUntil(
      [&] {
        ui::settle();
        return screen.dataSource().numberOfRows(0) == 6;
      },
      testsupport::kHangLimit));
  const auto external = screen.indexPathFromSettingRow(OvSettingStorageViewController::kRowExternal);
  ASSERT_TRUE(external);
  EXPECT_TRUE(screen.isRowEnabled(*external));
  EXPECT_EQ(screen.cellMap(*external)["title"].toString(), "CARD");
  unplugCard();
  ui::settle();
  EXPECT_EQ(screen.dataSource().numberOfRows(0), 6);
  EXPECT_FALSE(screen.isRowEnabled(*external));
}

}  // namespace
