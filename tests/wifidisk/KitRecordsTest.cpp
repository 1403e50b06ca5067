// The kit records built from the client core's records: texts (not UTF-8 → none), sizes kept in
// KiB, hidden and remembered flags from single bits, dot-names left out of listings with the
// device's counts kept, an empty upstream access point, the function mask, the device record's
// archive, and descriptions that show missing texts as empty, escape device texts and never
// carry a pass phrase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/KeyedArchive.h"
#include "wifidisk/records/DMPMTaskInfo.h"

namespace {

// Appended, so the list stands in the order written (the core's helper prepends).
void addEntry(FileNodeList& list, const std::string& name, uint64_t size, uint64_t time, int8_t folder, int hidden) {
  FileNodeList one;
  add_file_to_list(one, name, size, time, folder, "/SD/" + name, "", hidden);
  // An entry built alone has no order to lose; splice then moves its node to the tail without a
  // copy and leaves "one" empty.
  list.splice(list.end(), one);
}

TEST(WifiDiskKitRecords, CoreTextsBecomeTextsOnlyWhenTheyAreUtf8) {
  struct Case {
    std::string bytes;
    KitText expected;
  };
  // The three-byte sequences are valid and come back unchanged. The last two cases are not UTF-8:
  // a lead byte \xe9 with no continuation bytes after it, and \xc0\xaf, an overlong form of "/"
  // that the standard forbids.
  const std::vector<Case> cases = {
      {"", std::string()},
      {"Fake Disk", std::string("Fake Disk")},
      {"\xe9\x9f\xb3\xe6\xa5\xbd", std::string("\xe9\x9f\xb3\xe6\xa5\xbd")},
      {"caf\xe9", std::nullopt},
      {"\xc0\xaf", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(kitText(c.bytes), c.expected) << c.bytes;

  DeviceRecord core;
  core.ip = "127.0.0.2";
  // The byte \xff never occurs in UTF-8. A text that fails costs its own field alone: ip on the
  // same record still converts.
  core.device_name = "bad\xff";
  const DMPMDeviceInfo device = DMPMDeviceInfo::from(core);
  EXPECT_EQ(device.ip, "127.0.0.2");
  EXPECT_FALSE(device.dev_name.has_value());
  EXPECT_EQ(device.mac, "");  // empty in the core is the empty text, not none
}

// Takes a record through the whole round trip: from() copies the core record, encodeWithCoder()
// gives the properties, the archive turns them to bytes and back, and initWithCoder() rebuilds the
// record.
TEST(WifiDiskKitRecords, DeviceRecordArchivesItsPublicFieldsOnly) {
  DeviceRecord core;
  core.ip = "127.0.0.2";
  core.mac = "02:00:00:00:00:02";
  core.type = 7;
  core.device_name = "Fake Disk";
  core.port = 13111;
  core.suppServ = 5;
  core.miscellaneous = "misc";
  core.device_id = "FAKE-0001";
  core.typeName = "disk";
  DMPMDeviceInfo device = DMPMDeviceInfo::from(core);
  EXPECT_FALSE(device.dev_uuid || device.device_user || device.device_pwd);
  EXPECT_EQ(device.pri_port, 13111);
  EXPECT_EQ(device.support_serv, 5);
  EXPECT_EQ(device.device_type, "disk");

  // Set by hand because from() leaves both none; without values here the last check would pass
  // even if the archive wrote them.
  device.device_user = "admin";
  device.device_pwd = "login-secret-9";
  const auto bytes = platform::KeyedArchive::archiveObject("DMPMDeviceInfo", device.encodeWithCoder());
  ASSERT_TRUE(bytes);
  const auto object = platform::KeyedArchive::unarchiveObject(*bytes);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->className, "DMPMDeviceInfo");
  const DMPMDeviceInfo back = DMPMDeviceInfo::initWithCoder(object->properties);
  EXPECT_EQ(back.ip, device.ip);
  EXPECT_EQ(back.mac, device.mac);
  EXPECT_EQ(back.type, 7);
  EXPECT_FALSE(back.dev_uuid.has_value());
  EXPECT_EQ(back.dev_name, device.dev_name);
  EXPECT_EQ(back.pri_port, 13111);
  EXPECT_EQ(back.support_serv, 5);
  EXPECT_EQ(back.miscellaneous, "misc");
  EXPECT_EQ(back.device_id, "FAKE-0001");
  EXPECT_EQ(back.device_type, "disk");
  EXPECT_FALSE(back.device_user || back.device_pwd);
}

TEST(WifiDiskKitRecords, DisksKeepKiBAndTheFileSystemOnlyFromTheStorageCommand) {
  DiskList disks;
  disks.push_back(DiskNode{1048576, 2048, "SD", "/SD", "exfat", 1, 0});
  disks.push_back(DiskNode{10, 5, "USB", "/USB", "vfat", 2, 1});
  const DMPMDiskListInfo answer = DMPMDiskListInfo::from(disks, 1, true);
  EXPECT_EQ(answer.diskDirState, 1);
  ASSERT_TRUE(answer.diskList);
  ASSERT_EQ(answer.diskList->size(), 2u);
  const DMPMDiskInfo& sd = answer.diskList->front();
  EXPECT_EQ(sd.name, "SD");
  EXPECT_EQ(sd.path, "/SD");
  EXPECT_EQ(sd.total_size, 1048576u);  // 1 GiB once the storage layer multiplies by 1024
  EXPECT_EQ(sd.free_size, 2048u);
  EXPECT_EQ(sd.fstype, "exfat");
  EXPECT_EQ(sd.diskType, 1);
  EXPECT_EQ(answer.diskList->back().name, "USB");
  EXPECT_EQ(answer.diskList->back().auth, 1);
  EXPECT_FALSE(sd.dev || sd.pid || sd.vid || sd.uuid || sd.spath);

  // The nodes still hold "exfat" and "vfat", so it is the false flag, not a missing text, that
  // drops the file system.
  const DMPMDiskListInfo event = DMPMDiskListInfo::from(disks, 0, false);
  EXPECT_FALSE(event.diskList->front().fstype.has_value());

  const DMPMDiskListInfo none = DMPMDiskListInfo::from(DiskList(), 0, true);
  ASSERT_TRUE(none.diskList);  // no disks is an empty list, not a failed command
  EXPECT_TRUE(none.diskList->empty());
}

TEST(WifiDiskKitRecords, ListingsDropDotNamesAndKeepTheDevicesCounts) {
  // The numbers agree with each other: 40 entries at 4 to a page make 10 pages. They describe the
  // device's listing, so from() has to pass them on even though two of this page's four entries
  // are dropped.
  FileListRecord record;
  record.count = 4;
  record.totalCount = 40;
  record.pageTotal = 10;
  record.pageSize = 4;
  // The name decides, not the hidden flag: ".hidden" has the flag clear and is dropped, while
  // "a.flac" has it set and stays. Dropped names stand first and in the middle, so the kept ones
  // must also close up in order.
  addEntry(record.nodes, ".hidden", 1, 1, 0, 0);
  addEntry(record.nodes, "Music", 0, 1700000000, 1, 0);
  addEntry(record.nodes, "..", 0, 1, 1, 0);
  addEntry(record.nodes, "a.flac", 12345, 1700000001, 0, 1);
  const DMPMFileListInfo list = DMPMFileListInfo::from(record);
  EXPECT_EQ(list.count, 4);
  EXPECT_EQ(list.totalCount, 40);
  EXPECT_EQ(list.totalPage, 10);
  EXPECT_EQ(list.pageSize, 4);
  ASSERT_TRUE(list.fileList);
  ASSERT_EQ(list.fileList->size(), 2u);
  const DMPMFileInfo& folder = (*list.fileList)[0];
  EXPECT_EQ(folder.name, "Music");
  EXPECT_TRUE(folder.isFolder);
  EXPECT_EQ(folder.date, 1700000000u);
  const DMPMFileInfo& file = (*list.fileList)[1];
  EXPECT_EQ(file.name, "a.flac");
  EXPECT_EQ(file.path, "/SD/a.flac");
  EXPECT_EQ(file.size, 12345u);
  EXPECT_FALSE(file.isFolder);
  EXPECT_FALSE(file.topImagePaths.has_value());

  FileListRecord onlyDots;
  onlyDots.count = onlyDots.totalCount = 2;
  addEntry(onlyDots.nodes, ".a", 1, 1, 0, 0);
  addEntry(onlyDots.nodes, ".b", 1, 1, 0, 0);
  const DMPMFileListInfo empty = DMPMFileListInfo::from(onlyDots);
  // A page of nothing but dot-names gives a present, empty list with count still 2, so count
  // cannot serve as the length of fileList.
  ASSERT_TRUE(empty.fileList);
  EXPECT_TRUE(empty.fileList->empty());
  EXPECT_EQ(empty.count, 2);
}

TEST(WifiDiskKitRecords, SingleBitsDecideHiddenRememberedAndFunctionFlags) {
  // The lowest bit decides: 3 is binary 11 and hidden, while 2 and 0x80 are nonzero with that bit
  // clear. A plain nonzero test would get both wrong.
  for (const auto& [hidden, expected] : std::vector<std::pair<uint8_t, bool>>{{0, false}, {1, true}, {2, false}, {3, true}, {0x80, false}}) {
    FileNode node;
    node.name = "x";
    node.hidden = hidden;
    EXPECT_EQ(DMPMFileInfo::from(node).attrState, expected) << int(hidden);
  }
  // Of these values 1 alone means remembered. -1 has its lowest bit set too and still gives false,
  // so the mask used for hidden would not do here.
  for (const auto& [value, expected] : std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, false}, {-1, false}}) {
    DmScanEntry entry;
    entry.record = value;
    EXPECT_EQ(DMPMScanApInfo::from(entry).record, expected) << value;
  }

  const DMPMFunctionInfo blank;
  const DMPMFunctionInfo onlySix = DMPMFunctionInfo::fromMask(1u << 6);  // the core's own bit
  // Comparing bytes covers the flags no line here names, so bit 6 is shown to set nothing at all.
  // It needs a struct without padding, whose bytes could differ between equal records.
  EXPECT_EQ(std::memcmp(&blank, &onlySix, sizeof blank), 0);
  struct Bit {
    int bit;
    bool DMPMFunctionInfo::*flag;
  };
  // Bits 5 and 7 stand on both sides of bit 6, which sets no flag, so a mapping that closed the
  // gap would put bit 7 on the wrong flag.
  const std::vector<Bit> bits = {{0, &DMPMFunctionInfo::powerAccess},         {1, &DMPMFunctionInfo::wifiAccess},
                                 {2, &DMPMFunctionInfo::remoteapAccess},      {5, &DMPMFunctionInfo::copyToAccess},
                                 {7, &DMPMFunctionInfo::retreatSafelyAccess}, {9, &DMPMFunctionInfo::asynchronousDeleteAccess},
                                 {12, &DMPMFunctionInfo::hideFileAccess},     {17, &DMPMFunctionInfo::deleteListAccess}};
  for (const Bit& b : bits) {
    const DMPMFunctionInfo one = DMPMFunctionInfo::fromMask(1u << b.bit);
    EXPECT_TRUE(one.*b.flag) << b.bit;
    DMPMFunctionInfo others = one;
    others.*b.flag = false;
    EXPECT_EQ(std::memcmp(&blank, &others, sizeof blank), 0) << "bit " << b.bit << " set another flag";
  }
  // 0x3ffff has bits 0 to 17 all set.
  const DMPMFunctionInfo all = DMPMFunctionInfo::fromMask(0x3ffff);
  EXPECT_TRUE(all.powerAccess && all.advancedSetAccess && all.deleteListAccess && all.controlMountAccess);
}

TEST(WifiDiskKitRecords, AccessPointRecords) {
  DmWifiInfo wifi;
  wifi.wifi_type = 1;
  wifi.ssid = "FakeDisk-AP";
  wifi.encrypt = "WPA2";
  wifi.tkip_aes = "aes";
  wifi.wifi_password = "ap-secret-1";
  wifi.channel = 6;
  wifi.addr = "10.10.10.254";
  const DMPMWifiInfo own = DMPMWifiInfo::from(wifi);
  EXPECT_EQ(own.ssid, "FakeDisk-AP");
  EXPECT_EQ(own.wifi_password, "ap-secret-1");
  EXPECT_EQ(own.channel, 6);
  EXPECT_EQ(own.addr, "10.10.10.254");
  EXPECT_FALSE(own.tkip_aes.has_value());

  // With no ssid the record counts as unjoined: the left-over password, channel 11 and is_connect
  // 1 are dropped for none and 0.
  DmRemoteApInfo unjoined;
  unjoined.password = "left-over";
  unjoined.channel = 11;
  unjoined.is_connect = 1;
  const DMPMRemoteAPInfo empty = DMPMRemoteAPInfo::from(unjoined);
  EXPECT_FALSE(empty.ssid || empty.password || empty.mac);
  EXPECT_EQ(empty.channel, 0);
  EXPECT_EQ(empty.is_connect, 0);

  // The same left-overs pass through once the record has an ssid.
  DmRemoteApInfo joined = unjoined;
  joined.ssid = "Home";
  joined.gateway = "192.168.1.1";
  const DMPMRemoteAPInfo upstream = DMPMRemoteAPInfo::from(joined);
  EXPECT_EQ(upstream.ssid, "Home");
  EXPECT_EQ(upstream.password, "left-over");
  EXPECT_EQ(upstream.gateway, "192.168.1.1");
  EXPECT_EQ(upstream.is_connect, 1);
}

TEST(WifiDiskKitRecords, DescriptionsShowMissingTextsEmptyAndNoPassPhrase) {
  DMPMWifiInfo wifi;
  wifi.ssid = "Net";
  wifi.wifi_password = "secret-own";
  DMPMRemoteAPInfo remote;
  remote.ssid = "Up";
  remote.password = "secret-remote";
  DMPMScanApInfo scan;
  scan.ssid = "Seen";
  scan.password = "secret-scan";
  DMPMDeviceInfo device;
  device.ip = "127.0.0.2";
  device.device_user = "secret-user";
  device.device_pwd = "secret-login";
  DMPMFileInfo file;
  file.name = "a\"b\nc;\n    x = 1";
  // The credentials above all contain "secret", the device's user name included, so one search
  // serves for every record.
  for (const std::string& text : {wifi.description(), remote.description(), scan.description(), device.description(),
                                  file.description()})
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;

  const std::string own = wifi.description();
  // rfind with position 0 can match at the start alone, so this is a prefix test that leaves the
  // address after 0x open.
  EXPECT_EQ(own.rfind("<DMPMWifiInfo : 0x", 0), 0u) << own;
  EXPECT_NE(own.find("ssid = \"Net\";"), std::string::npos) << own;
  EXPECT_NE(own.find("encrypt = \"\";"), std::string::npos) << own;  // none shown as the empty text
  EXPECT_NE(own.find("channel = 0;"), std::string::npos) << own;
  EXPECT_LT(own.find("wifi_type"), own.find("mac ="));  // declaration order

  // A device-sent name cannot add lines or fields of its own.
  const std::string entry = file.description();
  EXPECT_NE(entry.find("name = \"a\\\"b\\012c;\\012    x = 1\";"), std::string::npos) << entry;
  // The 8 are the description's own line breaks. The name's two are written as \012; left raw they
  // would make 10.
  EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 8) << entry;
}

}  // namespace
