/*
 * Checks that the storage facade and the shared file manager give harmless answers with nothing
 * installed, and that they pass calls on to fakes once these are installed. Both are reached
 * through static accessors and keep what a test installs, so each test that uses them sets its own
 * starting state. The last test works on a local set of checked URLs and needs neither.
 */
#include <gtest/gtest.h>

#include <memory>

#include "fakes/FakeStorageServices.h"
#include "storage/facade/OvEditStorageFileCheckStatus.h"
#include "storage/facade/OvFileManager.h"
#include "storage/facade/StorageFileManager.h"

namespace {

TEST(StorageServices, WithoutAccessoriesNothingIsConnectedAndCallsAreHarmless) {
  OvFileManager& facade = OvFileManager::defaultManager();
  facade.setAccessories(nullptr);
  facade.setSupportedProtocols({"com.example.reader"});
  facade.startDiscoverService();
  facade.stopDiscoverService();
  EXPECT_FALSE(facade.externalStorageDeviceName());
  EXPECT_FALSE(facade.wirelessStorageDeviceName());

  StorageFileManager::setSharedManager(nullptr);
  // Installing null still leaves an object to call, so callers need no null check; its copies and
  // moves return false and its lists stay empty.
  auto none = StorageFileManager::sharedManager();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->isConnectedExternalStorage());
  EXPECT_FALSE(none->isDiscoveredWirelessStorage());
  EXPECT_EQ(none->openWirelessStorageIfNeeds(), StorageFileManager::kWirelessStorageOpenFailed);
  std::vector<platform::Url> to, done;
  const std::vector<platform::Url> files{platform::Url::parse("file:///m/a.flac")};
  // Nothing can be copied anywhere, and the answer says so.
  EXPECT_FALSE(none->copyFromHDLibraryFileURLs(files, to, done, OvStorageTypeExternal));
  EXPECT_FALSE(none->moveFromStorageFileURLs(files, to, done, OvStorageTypeExternal, OvStorageTypeLocal));
  EXPECT_TRUE(to.empty());
  EXPECT_TRUE(done.empty());
  EXPECT_TRUE(none->removeFileURLs(files, OvStorageTypeExternal).empty());
}

TEST(StorageServices, TheFacadeAndTheSharedManagerReachWhatIsInstalled) {
  auto accessories = std::make_shared<FakeStorageAccessories>();
  accessories->wirelessName = "Wi-Fi Disk";
  OvFileManager& facade = OvFileManager::defaultManager();
  facade.setAccessories(accessories);
  facade.setSupportedProtocols({"com.example.reader", "com.example.dac"});
  facade.startDiscoverService();
  EXPECT_TRUE(accessories->discovering);
  EXPECT_EQ(accessories->protocols.size(), 2u);
  EXPECT_EQ(facade.supportedProtocols().size(), 2u);
  EXPECT_EQ(facade.wirelessStorageDeviceName(), "Wi-Fi Disk");
  // The name is asked for again after the fake is taken out, so an answer kept from before would
  // fail.
  facade.setAccessories(nullptr);
  EXPECT_FALSE(facade.wirelessStorageDeviceName());

  auto fake = std::make_shared<FakeStorageFileManager>();
  fake->externalConnected = true;
  StorageFileManager::setSharedManager(fake);
  EXPECT_TRUE(StorageFileManager::sharedManager()->isConnectedExternalStorage());
  // Taking the fake out also keeps it from reaching tests that run later.
  StorageFileManager::setSharedManager(nullptr);
  EXPECT_FALSE(StorageFileManager::sharedManager()->isConnectedExternalStorage());
}

TEST(StorageServices, CheckStatusKeepsEachFileOnceAndIgnoresInvalidURLs) {
  OvEditStorageFileCheckStatus status;
  const auto b = platform::Url::parse("storage:///Music/b.flac");
  const auto a = platform::Url::parse("storage:///Music/a%20b.flac");
  status.setCheckFileURL(b, true);
  status.setCheckFileURL(a, true);
  status.setCheckFileURL(a, true);
  // A default-made URL is invalid and must not raise the count: four calls with b, a, a and this
  // one leave 2.
  status.setCheckFileURL(platform::Url(), true);
  EXPECT_EQ(status.checkCount(), 2u);
  EXPECT_TRUE(status.isCheckFileURL(a));
  // b was added first but a is listed first, so the order does not follow insertion.
  const auto urls = status.checkURLs();
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0], a);  // stable order
  EXPECT_EQ(urls[1], b);
  status.setCheckFileURL(a, false);
  EXPECT_FALSE(status.isCheckFileURL(a));
  EXPECT_EQ(status.checkCount(), 1u);
  status.reset();
  EXPECT_EQ(status.checkCount(), 0u);
}

}  // namespace
