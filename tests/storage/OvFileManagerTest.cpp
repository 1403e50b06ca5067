/*
 * Checks that the exact spelling of a URL's scheme picks the storage: "storage" gives the external
 * one, "wireless" the Wi-Fi one, and other schemes, other capitals or no scheme at all fall back
 * to local.
 */
#include <gtest/gtest.h>

#include "storage/facade/OvFileManager.h"

namespace {

TEST(OvFileManager, StorageTypeForURLComparesTheSchemeExactly) {
  struct Case {
    const char* url;
    OvStorageType type;
  };
  const Case cases[] = {
      {"storage:///Music/a.flac", OvStorageTypeExternal},
      {"storage:///", OvStorageTypeExternal},
      {"wireless://192.168.0.7/Music/a.m4a", OvStorageTypeWireless},
      {"file:///home/u/Documents/a.flac", OvStorageTypeLocal},
      {"Storage:///a.flac", OvStorageTypeLocal},  // another spelling is not the storage's
      {"WIRELESS://h/a.mp3", OvStorageTypeLocal},
      {"storages:///a.flac", OvStorageTypeLocal},
      {"http://host/a.mp3", OvStorageTypeLocal},
      {"/no/scheme/a.flac", OvStorageTypeLocal},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OvFileManager::defaultManager().storageTypeForURL(platform::Url::parse(c.url)), c.type) << c.url;
  // A default-built Url never went through parse, and it has to come out as local too.
  EXPECT_EQ(OvFileManager::defaultManager().storageTypeForURL(platform::Url()), OvStorageTypeLocal);
}

}  // namespace
