// The root URL of each storage, as the storage items use it to name a file's folder.
#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "storage/facade/OvFileManager.h"

namespace {

TEST(OvFileManagerRoot, EachStorageHasItsRoot) {
  OvFileManager& files = OvFileManager::defaultManager();
  const platform::Url documents = files.URLForUserDirectory(OvStorageTypeLocal);
  ASSERT_TRUE(documents.isFileUrl());
  EXPECT_EQ(documents.string().back(), '/');
  EXPECT_EQ(documents.filePath().lexically_normal(), (platform::Paths::documents() / "").lexically_normal());
  EXPECT_EQ(files.URLForUserDirectory(OvStorageTypeExternal).string(), "storage:///");
  EXPECT_FALSE(files.URLForUserDirectory(3).isValid());
  EXPECT_FALSE(files.URLForUserDirectory(-1).isValid());

  // The Wi-Fi storage's root is what it registered, until it goes away.
  EXPECT_FALSE(files.URLForUserDirectory(OvStorageTypeWireless).isValid());
  files.setWirelessStorageTopURL(platform::Url::parse("wireless://192.0.2.7/"));
  EXPECT_EQ(files.URLForUserDirectory(OvStorageTypeWireless).string(), "wireless://192.0.2.7/");
  files.setWirelessStorageTopURL({});
  EXPECT_FALSE(files.URLForUserDirectory(OvStorageTypeWireless).isValid());
}

}  // namespace
