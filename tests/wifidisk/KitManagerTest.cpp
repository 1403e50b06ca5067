// The kit object against the fake device: answers returned to the caller with their command
// numbers and records, failures without or with empty data, the connect's fallback texts and no
// login credential of its own, the Wi-Fi write's empty cipher, task numbers, device, copy and
// transfer events re-posted to the main queue (transfers at once each with their own progress),
// and the broadcast address choice.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fakes/wifidisk/FakeWifiDisk.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"
#include "wifidisk/kit/DMPMSDKManagerImplement.h"
#include "wifidisk/transport/WifiDiskTransport.h"

namespace {

using namespace std::chrono_literals;
using State = FakeWifiDisk::DeviceState;
namespace fs = std::filesystem;

int64_t codeOf(const KitDictionary& response) { return *kitEntry<int64_t>(response, "responseCode"); }
int64_t commandOf(const KitDictionary& response) { return *kitEntry<int64_t>(response, "DiskClientCommand"); }

size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The kit's state outlives a reboot: it is kept in the cache folder, and what an earlier version
// left below the temporary folder is taken over once (a state file already in the cache folder
// wins). The shared kit, the one the Wi-Fi storage opens, keeps its state there.
TEST(WifiDiskKitFolder, StateLivesInTheCacheFolderAndIsTakenOverOnce) {
  testsupport::ScopedEnv tmp("TMPDIR", testsupport::makeTempDir("tmp").c_str());
  const fs::path folder = testsupport::testHome() / "Caches" / "wifidisk";
  const fs::path old = platform::Paths::temporary() / "wifidisk-kit";
  fs::create_directories(old);
  fs::create_directories(folder);
  std::ofstream(old / "session.json") << R"({"session":"s-1","device":"|D|127.0.0.2"})";
  std::ofstream(old / "sort.json") << R"({"sort_type":2,"sort_reverse":1})";
  std::ofstream(old / "hide.json") << R"({"hide_type":0})";
  std::ofstream(folder / "hide.json") << R"({"hide_type":1})";
  std::ofstream(old / "notes.txt") << "not the kit's";

  GTEST_FLAG_SET(death_test_style, "fast");
  // In a process of its own: the shared kit lives as long as its process.
  EXPECT_EXIT(
      {
        const std::string kit = DMPMSDKLibrary::shareSdkManager().context().kitDirectory;
        std::exit(kit == folder.string() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readText(folder / "session.json"), R"({"session":"s-1","device":"|D|127.0.0.2"})");
  EXPECT_EQ(readText(folder / "sort.json"), R"({"sort_type":2,"sort_reverse":1})");
  EXPECT_EQ(readText(folder / "hide.json"), R"({"hide_type":1})");
  struct stat info {};
  ASSERT_EQ(::stat((folder / "session.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u) << "the session is readable by others";
  // What was not the kit's stays, and keeps the old folder.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(old)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});

  // Once: later starts find nothing to take over; the folder goes once it is empty.
  std::ofstream(folder / "session.json", std::ios::trunc) << R"({"session":"s-2"})";
  fs::remove(old / "notes.txt");
  EXPECT_EQ(DMPMSDKManagerImplement::userKitDirectory(), folder);
  EXPECT_EQ(readText(folder / "session.json"), R"({"session":"s-2"})");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(DMPMSDKManagerImplement::userKitDirectory(), folder);
}

TEST(WifiDiskKitBroadcast, ChoosesAnUpWirelessInterfaceFirstAndNeverLoopback) {
  const KitInterface loopback{"lo", true, true, false, "127.255.255.255"};
  const KitInterface cellular{"wwan0", true, false, false, std::nullopt};
  const KitInterface wired{"eth0", true, false, false, "192.168.1.255"};
  const KitInterface wireless{"wlan0", true, false, true, "10.10.10.255"};
  KitInterface wirelessDown = wireless;
  wirelessDown.up = false;
  struct Case {
    std::vector<KitInterface> interfaces;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{loopback, cellular}, std::nullopt},
      {{loopback, wired}, "192.168.1.255"},
      {{wired, wireless}, "10.10.10.255"},
      {{wirelessDown, wired}, "192.168.1.255"},
  };
  for (const Case& c : cases) EXPECT_EQ(DMPMSDKLibrary::broadcastAddressOf(c.interfaces), c.expected);

  const size_t before = openDescriptors();
  for (int i = 0; i < 50; ++i) DMPMSDKLibrary::getGatewayIPAddress();
  EXPECT_EQ(openDescriptors(), before);
}

class Recorder : public DMPMSDKManagerDelegate {
 public:
  void dmDiskClientDeviceAdd(const DMPMDeviceInfo& info) override { added.push_back(info); }
  void dmDiskCopyToTask(const DMPMCopyProgressInfo& info) override { copies.push_back(info); }
  void dmDiskDownloadTaskDidReceivedProgress(float bytes) override { downloaded.push_back(bytes); }
  void dmDiskUploadTaskDidReceivedProgress(float bytes) override { uploaded.push_back(bytes); }
  std::vector<DMPMDeviceInfo> added;
  std::vector<DMPMCopyProgressInfo> copies;
  std::vector<float> downloaded, uploaded;
};

class WifiDiskKit : public ::testing::Test {
 protected:
  void SetUp() override {
    WifiDiskConfig config;
    config.deviceCommandPort = fake.commandPort();
    config.deviceDiscoveryPort = fake.discoveryPort();
    config.phoneDiscoveryPort = 0;
    config.phoneStatusPort = 0;
    config.cycleMs = 100;
    config.listenTimeoutMs = 100;
    device = testsupport::makeTempDir("device");
    fs::create_directories(device / "SD");
    fake.withState([&](State& s) { s.root = device.string(); });
    kit = std::make_unique<DMPMSDKManagerImplement>(config, testsupport::makeTempDir("kit").string());
    DMPMTaskInfo start;
    start.requestDict["ipAddress"] = fake.address();
    ASSERT_EQ(codeOf(kit->dmStartServiceWithTask(start, &recorder)), 0);
    ASSERT_TRUE(start.responseDict);
    fake.setPhonePort(DM_SocketPort(kit->context().discovery.listenFd));
  }
  void TearDown() override {
    DMPMTaskInfo stop;
    EXPECT_EQ(commandOf(kit->dmStopServiceWithTask(stop)), kDMCmdStopService);
    kit.reset();
    platform::RunLoop::main().runFor(0ms);
  }
  KitDictionary run(KitDictionary (DMPMSDKManagerImplement::*method)(DMPMTaskInfo&), KitDictionary request = {}) {
    DMPMTaskInfo task;
    task.requestDict = std::move(request);
    KitDictionary response = (kit.get()->*method)(task);
    EXPECT_TRUE(task.responseDict.has_value());
    return response;
  }
  void connect() {
    DMPMDeviceInfo info;
    info.ip = fake.address();
    ASSERT_EQ(codeOf(run(&DMPMSDKManagerImplement::dmConnectDeviceWithTask, {{"data", info}})), 0);
    ASSERT_EQ(codeOf(run(&DMPMSDKManagerImplement::dmFGetStorageWithIp, {{"ipAddress", fake.address()}})), 0);
  }
  // Runs every message posted so far: the queue keeps their order, so a marker posted last runs last.
  void drainMainQueue() {
    bool drained = false;
    platform::MainQueue::async([&] { drained = true; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return drained; }, 30s));
  }
  std::string lastFrame(int cmd) const {
    std::string text;
    for (const auto& frame : fake.frames())
      if (frame.tcp && frame.cmd == cmd) text = frame.text;
    return text;
  }

  FakeWifiDisk fake;
  fs::path device;
  Recorder recorder;
  std::unique_ptr<DMPMSDKManagerImplement> kit;
};

TEST_F(WifiDiskKit, DeviceListAndAppearanceReachTheCallerAndTheMainQueue) {
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !recorder.added.empty(); }, 30s));
  EXPECT_EQ(recorder.added[0].ip, "127.0.0.2");
  EXPECT_EQ(recorder.added[0].dev_name, "Fake Disk");
  const KitDictionary list = run(&DMPMSDKManagerImplement::dmGetDeviceInfoListWithTask);
  EXPECT_EQ(codeOf(list), 0);
  EXPECT_EQ(commandOf(list), kDMCmdDeviceList);
  ASSERT_EQ(kitEntry<std::vector<DMPMDeviceInfo>>(list, "data")->size(), 1u);
}

TEST(WifiDiskKitAlone, EmptyDeviceListAnswersOneWithAnEmptyArray) {
  DMPMSDKManagerImplement kit(WifiDiskConfig{}, testsupport::makeTempDir("kit").string());
  DMPMTaskInfo task;
  const KitDictionary list = kit.dmGetDeviceInfoListWithTask(task);
  EXPECT_EQ(codeOf(list), 1);
  EXPECT_EQ(commandOf(list), kDMCmdDeviceList);
  ASSERT_NE(kitEntry<std::vector<DMPMDeviceInfo>>(list, "data"), nullptr);
  EXPECT_TRUE(kitEntry<std::vector<DMPMDeviceInfo>>(list, "data")->empty());
}

TEST_F(WifiDiskKit, ConnectSendsFallbackTextsButNoCredentialOfItsOwn) {
  connect();
  const std::string login = lastFrame(2);
  EXPECT_NE(login.find("\"deviceUuid\": \"DMPMKit\""), std::string::npos) << login;
  EXPECT_NE(login.find("\"deviceName\": \"DMPMKit\""), std::string::npos) << login;
  EXPECT_NE(login.find("\"password\": \"\""), std::string::npos) << login;
  EXPECT_EQ(codeOf(run(&DMPMSDKManagerImplement::dmGetConnectStatus)), 0);

  const KitDictionary functions = run(&DMPMSDKManagerImplement::dmRGetFuncListWithTask);
  EXPECT_EQ(commandOf(functions), kDMCmdFuncList);
  const auto* flags = kitEntry<DMPMFunctionInfo>(functions, "data");
  ASSERT_TRUE(flags);
  EXPECT_TRUE(flags->powerAccess && flags->asynchronousDeleteAccess);
  EXPECT_FALSE(flags->searchFileAccess);  // bit 10 is outside the fake's 0x3ff

  EXPECT_EQ(codeOf(run(&DMPMSDKManagerImplement::dmDisconnectDevice)), 0);
  EXPECT_EQ(codeOf(run(&DMPMSDKManagerImplement::dmGetConnectStatus)), -1);
}

TEST_F(WifiDiskKit, FileCommandsAnswerWithTheirOwnNumbersAndRecords) {
  std::ofstream(device / "SD" / "a.flac") << "flac bytes";
  std::ofstream(device / "SD" / ".hidden") << "x";
  connect();
  const KitDictionary storage = run(&DMPMSDKManagerImplement::dmFGetStorageWithIp, {{"ipAddress", fake.address()}});
  const auto* disks = kitEntry<DMPMDiskListInfo>(storage, "data");
  ASSERT_TRUE(disks && disks->diskList && disks->diskList->size() == 1);
  EXPECT_EQ(disks->diskList->front().path, "/SD");
  EXPECT_EQ(disks->diskList->front().fstype, "exfat");

  const KitDictionary listing = run(&DMPMSDKManagerImplement::dmFGetFileListWithTask, {{"searchPath", "/SD"}});
  EXPECT_EQ(commandOf(listing), kDMCmdFileList);
  const auto* files = kitEntry<DMPMFileListInfo>(listing, "data");
  ASSERT_TRUE(files && files->fileList);
  ASSERT_EQ(files->fileList->size(), 1u);
  EXPECT_EQ(files->fileList->front().name, "a.flac");

  struct Step {
    KitDictionary (DMPMSDKManagerImplement::*method)(DMPMTaskInfo&);
    KitDictionary request;
    int64_t command;
  };
  const std::vector<Step> steps = {
      {&DMPMSDKManagerImplement::dmFMkdirsWithTask, {{"dirPath", "/SD/New"}}, kDMCmdMkdir},
      {&DMPMSDKManagerImplement::dmFMoveWithTask, {{"fromPath", "/SD/a.flac"}, {"toPath", "/SD/New/b.flac"}}, kDMCmdMove},
      {&DMPMSDKManagerImplement::dmFIsExistedWithTask, {{"existPath", "/SD/New/b.flac"}}, kDMCmdExists},
      {&DMPMSDKManagerImplement::dmFCopyWithTask, {{"filePath", "/SD/New/b.flac"}, {"targetPath", "/SD/c.flac"}}, kDMCmdCopy},
  };
  for (const Step& step : steps) {
    const KitDictionary response = run(step.method, step.request);
    EXPECT_EQ(codeOf(response), 0) << step.command;
    EXPECT_EQ(commandOf(response), step.command);
    EXPECT_FALSE(response.count("data"));
  }
  EXPECT_TRUE(fs::exists(device / "SD" / "New" / "b.flac"));
  EXPECT_TRUE(fs::exists(device / "SD" / "c.flac"));

  const fs::path local = testsupport::makeTempDir("local");
  const KitDictionary download =
      run(&DMPMSDKManagerImplement::dmFDownloadWithTask, {{"localPath", local.string()}, {"downloadPath", "/SD/c.flac"}});
  EXPECT_EQ(codeOf(download), 0);
  EXPECT_EQ(commandOf(download), kDMCmdDownload);
  EXPECT_EQ(testsupport::readFile(local / "c.flac"), "flac bytes");

  const KitDictionary removed = run(&DMPMSDKManagerImplement::dmFDeleteWithTask, {{"deletePath", "/SD/New"}});
  EXPECT_EQ(commandOf(removed), kDMCmdDelete);
  EXPECT_FALSE(fs::exists(device / "SD" / "New"));

  const KitDictionary missing = run(&DMPMSDKManagerImplement::dmFIsExistedWithTask, {{"existPath", "/SD/none"}});
  EXPECT_NE(codeOf(missing), 0);
}

TEST_F(WifiDiskKit, CopyProgressCarriesTheCopyTaskNumberOnTheMainQueue) {
  std::ofstream(device / "SD" / "a.flac") << "flac bytes";
  fake.withState([](State& s) { s.copyProgressFirst = 2; });
  connect();
  EXPECT_EQ(codeOf(run(&DMPMSDKManagerImplement::dmFCopyWithTask, {{"filePath", "/SD/a.flac"}, {"targetPath", "/SD/b.flac"}})), 0);
  EXPECT_EQ(codeOf(run(&DMPMSDKManagerImplement::dmFCopyWithTask, {{"filePath", "/SD/a.flac"}, {"targetPath", "/SD/c.flac"}})), 0);
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] { return !recorder.copies.empty() && recorder.copies.back().copy_seq == 30722u; }, 30s));
  EXPECT_EQ(recorder.copies.front().copy_seq, 30721u);
  for (const auto& copy : recorder.copies) {
    EXPECT_EQ(copy.copy_status, 1);
    EXPECT_TRUE(copy.copy_seq == 30721u || copy.copy_seq == 30722u) << copy.copy_seq;
  }
}

// Two downloads, then two uploads, each pair started at once on threads of their own: every
// transfer reports its own progress up to its own size, and none reports past the larger file.
TEST_F(WifiDiskKit, TransfersAtOnceEachReportTheirOwnProgress) {
  const fs::path local = testsupport::makeTempDir("local");
  const std::vector<std::pair<std::string, size_t>> files = {{"small.bin", 50000}, {"large.bin", 90000}};
  for (const auto& [name, size] : files) {
    std::ofstream(device / "SD" / name) << std::string(size, 'd');
    std::ofstream(local / ("up-" + name)) << std::string(size, 'u');
  }
  connect();
  struct Kind {
    const char* what;
    KitDictionary (DMPMSDKManagerImplement::*method)(DMPMTaskInfo&);
    std::function<KitDictionary(const std::string&)> request;
    const std::vector<float>* progress;
  };
  const std::vector<Kind> kinds = {
      {"downloads", &DMPMSDKManagerImplement::dmFDownloadWithTask,
       [&](const std::string& name) {
         return KitDictionary{{"localPath", local.string()}, {"downloadPath", "/SD/" + name}};
       },
       &recorder.downloaded},
      {"uploads", &DMPMSDKManagerImplement::dmFUploadWithTask,
       [&](const std::string& name) {
         return KitDictionary{{"filePath", (local / ("up-" + name)).string()}, {"targetPath", "/SD/up-" + name}};
       },
       &recorder.uploaded},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    std::vector<int64_t> codes(files.size(), -100);
    std::vector<std::thread> transfers;
    for (size_t i = 0; i < files.size(); ++i)
      transfers.emplace_back([&, i] {
        DMPMTaskInfo task;
        task.requestDict = kind.request(files[i].first);
        codes[i] = codeOf((kit.get()->*kind.method)(task));
      });
    for (std::thread& transfer : transfers) transfer.join();
    EXPECT_EQ(codes, std::vector<int64_t>(files.size(), 0));
    const auto reported = [&](size_t size) {
      return std::find(kind.progress->begin(), kind.progress->end(), float(size)) != kind.progress->end();
    };
    drainMainQueue();
    EXPECT_TRUE(reported(50000) && reported(90000));
    for (float bytes : *kind.progress) EXPECT_LE(bytes, 90000.f);
  }
  EXPECT_EQ(testsupport::readFile(local / "small.bin"), std::string(50000, 'd'));
  EXPECT_EQ(testsupport::readFile(device / "SD" / "up-large.bin"), std::string(90000, 'u'));
}

// A copy and a delete started at once: the copy reports its progress, the delete (whose device
// sends progress too) reports none, whichever starts first.
TEST_F(WifiDiskKit, CopyAndDeleteAtOnceReportOnlyTheCopy) {
  std::ofstream(device / "SD" / "a.flac") << "flac bytes";
  fs::create_directories(device / "SD" / "Old");
  std::ofstream(device / "SD" / "Old" / "x.flac") << "x";
  fake.withState([](State& s) {
    s.copyProgressFirst = 2;
    s.deleteProgress = 3;
  });
  connect();
  int64_t copied = -100, deleted = -100;
  std::thread copy([&] {
    DMPMTaskInfo task;
    task.requestDict = {{"filePath", "/SD/a.flac"}, {"targetPath", "/SD/b.flac"}};
    copied = codeOf(kit->dmFCopyWithTask(task));
  });
  std::thread remove([&] {
    DMPMTaskInfo task;
    task.requestDict = {{"deletePath", "/SD/Old"}};
    deleted = codeOf(kit->dmFDeleteWithTask(task));
  });
  copy.join();
  remove.join();
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(deleted, 0);
  EXPECT_FALSE(fs::exists(device / "SD" / "Old"));
  drainMainQueue();
  EXPECT_FALSE(recorder.copies.empty());
  for (const auto& progress : recorder.copies) EXPECT_EQ(progress.copy_seq, 30721u);
}

TEST_F(WifiDiskKit, RouterCommandsAndTheirFailures) {
  connect();
  const KitDictionary wifi = run(&DMPMSDKManagerImplement::dmRGetWifiSettingTask);
  EXPECT_EQ(commandOf(wifi), kDMCmdWifiGet);
  const auto* own = kitEntry<DMPMWifiInfo>(wifi, "data");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->ssid, "FakeDisk-AP");

  DMPMWifiInfo change = *own;
  change.wifi_password = "new-secret-2";
  change.tkip_aes = "aes";
  EXPECT_EQ(codeOf(run(&DMPMSDKManagerImplement::dmRSetWifiSettingWithWifiTask, {{"data", change}})), 0);
  const std::string sent = lastFrame(22);
  EXPECT_NE(sent.find("\"tkip_aes\": \"\""), std::string::npos) << sent;
  EXPECT_NE(sent.find("\"new-secret-2\""), std::string::npos);

  const KitDictionary remote = run(&DMPMSDKManagerImplement::dmRGetRemoteAPWithTask);
  EXPECT_EQ(codeOf(remote), 0);
  const auto* upstream = kitEntry<DMPMRemoteAPInfo>(remote, "data");
  ASSERT_TRUE(upstream);
  EXPECT_FALSE(upstream->ssid.has_value());
  EXPECT_EQ(upstream->is_connect, 0);

  const KitDictionary scan = run(&DMPMSDKManagerImplement::dmRGetRemoteAPListWithTask);
  EXPECT_EQ(codeOf(scan), 0);
  EXPECT_NE(kitEntry<std::vector<DMPMScanApInfo>>(scan, "data"), nullptr);

  fake.withState([](State& s) { s.errors[21] = s.errors[28] = 5; });
  const KitDictionary failedRead = run(&DMPMSDKManagerImplement::dmRGetWifiSettingTask);
  EXPECT_EQ(codeOf(failedRead), 5);
  EXPECT_FALSE(failedRead.count("data"));
  const KitDictionary failedScan = run(&DMPMSDKManagerImplement::dmRGetRemoteAPListWithTask);
  EXPECT_EQ(codeOf(failedScan), 5);
  ASSERT_NE(kitEntry<std::vector<DMPMScanApInfo>>(failedScan, "data"), nullptr);
  EXPECT_TRUE(kitEntry<std::vector<DMPMScanApInfo>>(failedScan, "data")->empty());
}

}  // namespace
