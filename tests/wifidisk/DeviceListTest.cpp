// The discovered-device list and the handling of one discovery answer, driven directly: the life
// counter's law, the modes of an update, and every malformed answer a device or a stranger sends.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "wifidisk/discovery/DeviceList.h"
#include "wifidisk/discovery/DiscoveryService.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

// The address is enough to find an entry in the list; the other fields keep their defaults.
DeviceRecord withIp(const std::string& ip) {
  DeviceRecord record;
  record.ip = ip;
  return record;
}

// The record is a throwaway, so whatever dm_dev_update writes back into it is lost. A test that
// needs to see known must call dm_dev_update with a record of its own, as describe does.
int update(DeviceList& list, const std::string& ip, int mode) {
  DeviceRecord record = withIp(ip);
  return dm_dev_update(list, &record, mode);
}

// A listed, described device as the listener leaves it after its first detail answer.
void describe(DeviceList& list, const std::string& ip) {
  // The result is ignored because the address may be listed already, which gives 1 instead of 0.
  update(list, ip, DM_DEV_ADD);
  DeviceRecord details = withIp(ip);
  details.device_name = "disk " + ip;
  details.type = 1;
  ASSERT_EQ(dm_dev_update(list, &details, DM_DEV_DESCRIBE), 0);
  // The list sets known in the caller's record only for a first description, so describe must not
  // be used twice on an address without a removal between. A failed assertion leaves only this
  // helper: the refresh is skipped and the calling test goes on.
  ASSERT_EQ(details.known, 1);
  update(list, ip, DM_DEV_REFRESH);
}

TEST(WifiDiskDeviceList, DeviceIsLostInThe21stCycleAfterItsLastAnswer) {
  DeviceList list;
  dm_dev_list_init(list);
  describe(list, "10.0.0.5");
  // A refreshed device has a life of 20. Twenty ticks use it up and still return 0; the 21st finds
  // nothing left and returns 1.
  for (int cycle = 1; cycle <= 20; ++cycle) ASSERT_EQ(update(list, "10.0.0.5", DM_DEV_TICK), 0) << cycle;
  EXPECT_EQ(update(list, "10.0.0.5", DM_DEV_TICK), 1);

  // An answer in between starts the count again.
  describe(list, "10.0.0.6");
  // Fifteen ticks leave a life of 5. Without the refresh the sixth tick of the next loop would
  // already return 1; with it, all twenty return 0.
  for (int cycle = 1; cycle <= 15; ++cycle) update(list, "10.0.0.6", DM_DEV_TICK);
  update(list, "10.0.0.6", DM_DEV_REFRESH);
  for (int cycle = 1; cycle <= 20; ++cycle) ASSERT_EQ(update(list, "10.0.0.6", DM_DEV_TICK), 0) << cycle;
  EXPECT_EQ(update(list, "10.0.0.6", DM_DEV_TICK), 1);
}

// Answers to a search from devices that never describe themselves: each is dropped after a
// heartbeat life, and only a bounded number are listed (and asked for details) at once.
TEST(WifiDiskDeviceList, UndescribedDevicesExpireAndAreBoundedInNumber) {
  DeviceList list;
  dm_dev_list_init(list);
  EXPECT_EQ(update(list, "10.0.0.7", DM_DEV_ADD), 0);
  for (int cycle = 1; cycle <= 20; ++cycle) ASSERT_EQ(update(list, "10.0.0.7", DM_DEV_TICK), 0) << cycle;
  EXPECT_EQ(update(list, "10.0.0.7", DM_DEV_TICK), 1);
  EXPECT_TRUE(dm_get_dev_detail_list(list).empty());

  // One that goes on answering the search of every second cycle, but never a detail request,
  // stays listed however long that lasts, and is never described.
  EXPECT_EQ(update(list, "10.0.0.8", DM_DEV_ADD), 0);
  // The add on each odd cycle returns 1 for a listed address and also renews its life, so at most
  // two ticks pass between renewals and 200 cycles never reach the end of it.
  for (int cycle = 1; cycle <= 200; ++cycle) {
    if (cycle % 2 == 1) {
      ASSERT_EQ(update(list, "10.0.0.8", DM_DEV_ADD), 1) << cycle;
    }
    ASSERT_EQ(update(list, "10.0.0.8", DM_DEV_TICK), 0) << cycle;
  }
  EXPECT_EQ(is_dev_exist(list, "10.0.0.8"), 1);
  EXPECT_TRUE(dm_get_dev_detail_list(list).empty());
  // Its answers stop: a heartbeat life after the last one it goes too.
  ASSERT_EQ(update(list, "10.0.0.8", DM_DEV_ADD), 1);
  for (int cycle = 1; cycle <= 20; ++cycle) ASSERT_EQ(update(list, "10.0.0.8", DM_DEV_TICK), 0) << cycle;
  EXPECT_EQ(update(list, "10.0.0.8", DM_DEV_TICK), 1);

  DeviceList flooded;
  dm_dev_list_init(flooded);
  describe(flooded, "10.1.0.1");
  int refused = 0;
  for (int i = 0; i < 5000; ++i)
    refused += update(flooded, "10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250), DM_DEV_ADD) < 0;
  // The one extra is the described device, which does not count towards the bound; the flood can
  // therefore fill the bound completely.
  EXPECT_EQ(dm_dev_count(flooded), int(kDmMaxUndescribedDevices) + 1);
  EXPECT_EQ(refused, 5000 - int(kDmMaxUndescribedDevices));
  // The described device is unaffected; once the flood expires, new answers are heard again.
  EXPECT_EQ(dm_get_dev_detail_list(flooded).size(), 1u);
  // Counting from 0 to 20 gives 21 ticks, one more than a full life. The described device gets
  // none, so it keeps its life.
  for (const DeviceRecord& r : dm_dev_snapshot(flooded))
    if (r.known != 1)
      for (int cycle = 0; cycle <= 20; ++cycle) update(flooded, r.ip, DM_DEV_TICK);
  // A second snapshot is needed to see the lives as the ticks left them.
  for (const DeviceRecord& r : dm_dev_snapshot(flooded))
    if (r.known != 1 && r.life == 0) update(flooded, r.ip, DM_DEV_REMOVE);
  EXPECT_EQ(dm_dev_count(flooded), 1);
  EXPECT_EQ(update(flooded, "10.3.0.1", DM_DEV_ADD), 0);
}

TEST(WifiDiskDeviceList, ModesChangeOnlyWhatTheyShould) {
  DeviceList list;
  dm_dev_list_init(list);
  EXPECT_EQ(dm_dev_update(list, nullptr, DM_DEV_ADD), -1);
  EXPECT_EQ(update(list, "10.0.0.1", DM_DEV_REMOVE), -1) << "an empty list";
  EXPECT_EQ(update(list, "10.0.0.1", DM_DEV_ADD), 0);
  EXPECT_EQ(update(list, "10.0.0.1", DM_DEV_ADD), 1);
  EXPECT_EQ(dm_dev_count(list), 1);
  EXPECT_EQ(update(list, "10.0.0.1", DM_DEV_REFRESH), 0);
  // Describing an address that is not listed reports no error but adds nothing, as the next check
  // shows. A device must first be added by its search answer.
  EXPECT_EQ(update(list, "10.0.0.9", DM_DEV_DESCRIBE), 0) << "not listed";
  EXPECT_EQ(is_dev_exist(list, "10.0.0.9"), 0);

  describe(list, "10.0.0.1");
  DeviceRecord again = withIp("10.0.0.1");
  again.device_name = "renamed";
  EXPECT_EQ(dm_dev_update(list, &again, DM_DEV_DESCRIBE), 0);
  EXPECT_EQ(again.known, 0) << "a second description is no first one";
  const auto described = dm_get_dev_detail_list(list);
  ASSERT_EQ(described.size(), 1u);
  EXPECT_EQ(described[0].device_name, "disk 10.0.0.1");
  EXPECT_EQ(described[0].life, 20);

  EXPECT_EQ(update(list, "10.0.0.1", DM_DEV_REMOVE), 0);
  // The debug switch and the sink outlive this test, so the old switch value is kept to be put
  // back.
  const bool debug = dm_log_debug();
  dm_set_log_debug(true);
  std::vector<std::string> lines;
  dm_set_log_sink([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(is_dev_exist(list, "10.0.0.1"), 0);
  // The sink refers to the local lines, so it has to be taken out before they go. Doing this ahead
  // of the assertions means that a failed one cannot leave it behind.
  dm_set_log_sink(nullptr);
  dm_set_log_debug(debug);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("] the 10.0.0.1 is not exist"), std::string::npos) << lines[0];
  // A null address gives -1, apart from the 0 of an address that is merely not listed.
  EXPECT_EQ(is_dev_exist(list, nullptr), -1);
}

TEST(WifiDiskDeviceList, DetailCopiesOutliveRemovalsOnOtherThreads) {
  DeviceList list;
  dm_dev_list_init(list);
  std::atomic<bool> done{false};
  // Fifty addresses are used in turn, 40 times each. The removal that ends a round lets the next
  // description of that address count as a first one, which describe insists on.
  std::thread churn([&] {
    for (int round = 0; round < 2000; ++round) {
      const std::string ip = "10.0.1." + std::to_string(round % 50);
      describe(list, ip);
      update(list, ip, DM_DEV_REMOVE);
    }
    done = true;
  });
  size_t read = 0;
  while (!done) {
    // Adding up the name lengths makes the reader touch each record while the other thread removes
    // devices.
    for (const DeviceRecord& record : dm_get_dev_detail_list(list)) read += record.device_name.size();
  }
  churn.join();
  // Each round removes the device it added, so nothing may remain after the join.
  EXPECT_EQ(dm_dev_count(list), 0);
  (void)read;
}

// The result and the described flag are separate because a well-formed detail with an unusable
// type is still handled with 0, although it describes nothing.
struct Answer {
  const char* what;
  std::string text;
  int result;
  bool described;
};

// The data is spliced in as given, so a case can supply any shape, such as an object where an
// array belongs.
std::string detailAnswer(const std::string& data) {
  return R"({"header":{"cmd":1025,"seq":0,"error":0},"data":)" + data + "}";
}

TEST(WifiDiskDiscoveryAnswer, OnlyAWellFormedDetailOfType0Or1DescribesADevice) {
  const std::vector<Answer> answers = {
      {"type 1", detailAnswer(R"([{"device_name":"A","mac":"m","type":1,"port":13111,"suppServ":3}])"), 0, true},
      {"type 0", detailAnswer(R"([{"device_name":"A","type":0}])"), 0, true},
      {"type 2", detailAnswer(R"([{"device_name":"A","type":2}])"), 0, false},
      {"no type", detailAnswer(R"([{"device_name":"A"}])"), 0, false},
      {"type as text", detailAnswer(R"([{"device_name":"A","type":"1"}])"), 0, false},
      {"empty data", detailAnswer("[]"), -1, false},
      {"data an object", detailAnswer(R"({"type":1})"), -1, false},
      {"data holds no object", detailAnswer("[1]"), -1, false},
      {"no data", R"({"header":{"cmd":1025}})", -1, false},
      {"cmd 1026", R"({"header":{"cmd":1026},"data":[{"type":1}]})", -1, false},
      {"unknown cmd", R"({"header":{"cmd":7},"data":[{"type":1}]})", -1, false},
      {"no header", R"({"data":[{"type":1}]})", -1, false},
      {"not JSON", "\xff\xfe{{", -1, false},
      {"empty", "", -1, false},
  };
  for (const Answer& answer : answers) {
    DeviceList list;
    dm_dev_list_init(list);
    // The address must be listed first, or even a good answer would describe nothing. A fresh list
    // for each case keeps an earlier description from hiding a later one.
    update(list, "127.0.0.2", DM_DEV_ADD);
    client_info info;
    info.ip = "127.0.0.2";
    info.rcv_buf = answer.text;
    DeviceRecord details;
    EXPECT_EQ(dis_handle_client_json_req(list, info, &details), answer.result) << answer.what;
    EXPECT_EQ(details.known, answer.described ? 1 : 0) << answer.what;
    EXPECT_EQ(dm_get_dev_detail_list(list).size(), answer.described ? 1u : 0u) << answer.what;
    // A bad answer does not drop the device either; it stays listed and undescribed.
    EXPECT_EQ(dm_dev_count(list), 1) << answer.what;
  }
}

TEST(WifiDiskDiscoveryAnswer, DeviceTextsAreBoundedToTheirFields) {
  DeviceList list;
  dm_dev_list_init(list);
  update(list, "127.0.0.2", DM_DEV_ADD);
  const std::string longName = std::string(600, 'n');
  // 31 ASCII bytes then a 3-byte character: the mac field (32 bytes) keeps the 31.
  const std::string mac = std::string(31, 'c') + "\xe4\xb8\xad";
  client_info info;
  info.ip = "127.0.0.2";
  info.rcv_buf = detailAnswer(R"([{"device_name":")" + longName + R"(","mac":")" + mac + R"(","device_id":")" +
                              std::string(100, 'd') + R"(","p2pUuid":")" + std::string(100, 'p') +
                              R"(","miscellaneous":")" + std::string(100, 'x') + R"(","type":1}])");
  DeviceRecord details;
  ASSERT_EQ(dis_handle_client_json_req(list, info, &details), 0);
  const auto described = dm_get_dev_detail_list(list);
  ASSERT_EQ(described.size(), 1u);
  // Longer texts are cut, not refused: the name keeps 511 of 600 bytes, device_id 47 of 100, and
  // p2pUuid and miscellaneous 31 of 100 each.
  EXPECT_EQ(described[0].device_name, std::string(511, 'n'));
  EXPECT_EQ(described[0].mac, std::string(31, 'c'));
  EXPECT_EQ(described[0].device_id.size(), 47u);
  EXPECT_EQ(described[0].p2pUuid.size(), 31u);
  EXPECT_EQ(described[0].miscellaneous.size(), 31u);
  // The answer carries no type name; it is derived from the number 1.
  EXPECT_EQ(described[0].typeName, dm_dev_type_name(1));
  EXPECT_FALSE(described[0].typeName.empty());
}

TEST(WifiDiskDiscoveryAnswer, SearchAndHeartbeatAnswersListAndRefresh) {
  DeviceList list;
  dm_dev_list_init(list);
  client_info info;
  info.ip = "127.0.0.4";
  info.rcv_buf = R"({"header":{"cmd":1024,"seq":0,"error":0}})";
  // Search and heartbeat answers need no record for details, so null is passed here.
  EXPECT_EQ(dis_handle_client_json_req(list, info, nullptr), 0);
  EXPECT_EQ(is_dev_exist(list, "127.0.0.4"), 1);
  info.rcv_buf = R"({"header":{"cmd":1024}})";
  EXPECT_EQ(dis_handle_client_json_req(list, info, nullptr), 0) << "a repeated search answer";
  EXPECT_EQ(dm_dev_count(list), 1);

  describe(list, "127.0.0.4");
  // Fifteen ticks bring the life down to 5, so the 20 found at the end can only come from the
  // heartbeat answer.
  for (int cycle = 0; cycle < 15; ++cycle) update(list, "127.0.0.4", DM_DEV_TICK);
  info.rcv_buf = R"({"header":{"cmd":1027}})";
  EXPECT_EQ(dis_handle_client_json_req(list, info, nullptr), 0);
  EXPECT_EQ(dm_get_dev_detail_list(list)[0].life, 20);
}

}  // namespace
