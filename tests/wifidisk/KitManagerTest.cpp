// The kit object against the fake device: answers returned to the caller with their command
// numbers and records, failures without or with empty data, the connect's fallback texts and no
// login credential of its own, the Wi-Fi write's empty cipher, task numbers, device, copy and
// transfer events re-posted to the main queue (transfers at once each with their own progress),
// and the broadcast address choice.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <memory>
#include <cstring>
#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fakes/wifidisk/FakeWifiDisk.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"
#include "wifidisk/kit/DMPMSDKManagerImplement.h"
#include "wifidisk/session/DmClient.h"
#include "wifidisk/transport/WifiDiskLog.h"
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

// What the shared kit of a start took: its folder and the session it read there.
struct SharedKitStart {
  fs::path folder;
  std::string session;
};

// Starts the shared kit in a process of its own (it lives as long as its process) as the Wi-Fi
// storage does, its own ports any free ones.
SharedKitStart startSharedKit() {
  const fs::path report = testsupport::testHome() / "kit-report.txt";
  fs::remove(report);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        defaults.setInteger(0, kWifiDiskPhoneDiscoveryPortKey);
        defaults.setInteger(0, kWifiDiskPhoneStatusPortKey);
        DMPMSDKManagerImplement& kit = DMPMSDKLibrary::shareSdkManager();
        DMPMTaskInfo start;
        start.requestDict["ipAddress"] = std::string("127.0.0.1");
        const bool started = codeOf(kit.dmStartServiceWithTask(start, nullptr)) == 0;
        std::string session;
        {
          std::lock_guard lock(kit.context().connectionMutex);
          session = kit.context().connection.session;
        }
        std::ofstream(report) << kit.context().kitDirectory << '\n' << session;
        std::_Exit(started ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(report);
  SharedKitStart out;
  std::string folder;
  std::getline(in, folder);
  std::getline(in, out.session);
  out.folder = folder;
  return out;
}

// A small disk of its own at `at` (a tmpfs, which only root may mount), unmounted with the object.
class SmallDisk {
 public:
  SmallDisk(fs::path at, const char* options) : at_(std::move(at)) {
    fs::create_directories(at_);
    if (::mount("orvalo-test", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (why_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // Empty once mounted.
  const std::string& unavailable() const { return why_; }
  // Takes what room is left.
  void fill() const {
    std::FILE* file = std::fopen((at_ / "filler").c_str(), "wb");
    if (!file) return;
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
    }
    std::fclose(file);
  }
  void empty() const { fs::remove(at_ / "filler"); }

 private:
  fs::path at_;
  std::string why_;
};

const std::map<std::string, std::string> kOldState = {
    {"session.json", R"({"session":"s-ours","device":"|D|127.0.0.2"})"},
    {"sort.json", R"({"sort_type":2,"sort_reverse":1})"},
    {"hide.json", R"({"hide_type":1})"},
};

// The state an earlier version left below the temporary folder; that folder.
fs::path writeOldState() {
  const fs::path old = platform::Paths::temporary() / "wifidisk-kit";
  fs::create_directories(old);
  for (const auto& [name, text] : kOldState) std::ofstream(old / name) << text;
  return old;
}

std::map<std::string, std::string> stateIn(const fs::path& folder) {
  std::map<std::string, std::string> state;
  for (const auto& [name, text] : kOldState)
    if (fs::exists(fs::symlink_status(folder / name))) state[name] = readText(folder / name);
  return state;
}

// The cache folder's disk is full when the state moves there from another file system: nothing
// of it is lost, no empty or partial copy is left, and the kit keeps its sign-in from where the
// state still is; once there is room, the next start moves it whole.
TEST(WifiDiskKitFolder, AFullCacheDiskKeepsTheStateWhereItWas) {
  testsupport::ScopedEnv tmp("TMPDIR", testsupport::makeTempDir("tmp").c_str());
  const fs::path folder = testsupport::testHome() / "Caches" / "wifidisk";
  SmallDisk disk(folder, "size=64k,mode=0700");
  if (!disk.unavailable().empty()) GTEST_SKIP() << "cannot mount a small disk here: " << disk.unavailable();
  const fs::path old = writeOldState();
  disk.fill();

  const SharedKitStart full = startSharedKit();
  EXPECT_EQ(stateIn(old), kOldState) << "the state was lost";
  EXPECT_TRUE(stateIn(folder).empty()) << "a copy was left in part";
  EXPECT_EQ(full.session, "s-ours");
  EXPECT_EQ(full.folder, old);

  disk.empty();
  const SharedKitStart roomy = startSharedKit();
  EXPECT_EQ(roomy.folder, folder);
  EXPECT_EQ(roomy.session, "s-ours");
  EXPECT_EQ(stateIn(folder), kOldState);
  EXPECT_FALSE(fs::exists(old));
}

// What a start killed at each step of the move leaves: a part of a copy beside the state, the
// state in both places (whole in each), or only some of it moved; or the empty copies an earlier
// version left beside it. The next start ends the move:
// each file whole in the cache folder once, no part left, the old folder gone.
TEST(WifiDiskKitFolder, AStartKilledAtAnyStepOfTheMoveLosesNothing) {
  const fs::path folder = testsupport::testHome() / "Caches" / "wifidisk";
  struct Case {
    const char* what;
    std::function<void(const fs::path& old)> leave;
  };
  const Case cases[] = {
      {"a part of a copy", [&](const fs::path&) { std::ofstream(folder / ".session.json.a1B2c3") << R"({"sess)"; }},
      {"every file in both places", [&](const fs::path& old) {
         for (const auto& [name, text] : kOldState) fs::copy_file(old / name, folder / name);
       }},
      {"one file moved", [&](const fs::path& old) { fs::rename(old / "sort.json", folder / "sort.json"); }},
      // What an earlier version's copy left on a full disk when it could not remove the original.
      {"empty copies beside the state", [&](const fs::path&) {
         for (const auto& [name, text] : kOldState) std::ofstream{folder / name};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    testsupport::ScopedEnv tmp("TMPDIR", testsupport::makeTempDir(std::string("tmp-") + c.what).c_str());
    const fs::path old = writeOldState();
    c.leave(old);
    const SharedKitStart started = startSharedKit();
    EXPECT_EQ(started.folder, folder);
    EXPECT_EQ(started.session, "s-ours");
    EXPECT_EQ(stateIn(folder), kOldState);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"hide.json", "session.json", "sort.json"}));
    EXPECT_FALSE(fs::exists(old));
  }
}

// A cache folder that is not the user's own, or cannot be written: the kit keeps its state in
// the private temporary folder instead (where the user's old state is, untouched), never in a
// folder another user holds or reaches, and never through a link.
TEST(WifiDiskKitFolder, ACacheFolderNotOursOrUnwritableIsNeverUsed) {
  const bool root = ::getuid() == 0;
  const fs::path home = testsupport::testHome();
  const fs::path caches = home / "Caches";
  const fs::path elsewhere = home / "elsewhere";
  const fs::path victim = home / "victim";
  struct Case {
    const char* what;
    bool needsRoot;
    std::function<void()> arrange;
  };
  // Another user's state, and links out to the user's own files.
  const auto theirs = [&](const fs::path& kit) {
    std::ofstream(kit / "session.json") << R"({"session":"s-theirs"})";
    fs::create_symlink(victim / "sort-target", kit / "sort.json");
    fs::create_symlink(victim / "hide-target", kit / "hide.json");
  };
  std::unique_ptr<SmallDisk> readOnly;
  const std::vector<Case> cases = {
      {"the kit's folder is a link", false,
       [&] {
         fs::create_directories(elsewhere);
         fs::create_directories(caches);
         fs::create_symlink(elsewhere, caches / "wifidisk");
       }},
      {"the cache folder is a file", false, [&] { std::ofstream(caches) << "not a folder"; }},
      {"the cache folder is another user's", true,
       [&] {
         fs::create_directories(caches / "wifidisk");
         theirs(caches / "wifidisk");
         for (const fs::path& p : {caches, caches / "wifidisk"}) {
           ASSERT_EQ(::chown(p.c_str(), 4242, 4242), 0);
           ASSERT_EQ(::chmod(p.c_str(), 0777), 0);
         }
       }},
      {"the kit's folder is another user's in the user's cache folder", true,
       [&] {
         fs::create_directories(caches / "wifidisk");
         theirs(caches / "wifidisk");
         ASSERT_EQ(::chown((caches / "wifidisk").c_str(), 4242, 4242), 0);
       }},
      {"the cache folder is on a read-only disk", true,
       [&] {
         readOnly = std::make_unique<SmallDisk>(caches, "size=64k,mode=0700");
         ASSERT_EQ(readOnly->unavailable(), "");
         ASSERT_EQ(::mount(nullptr, caches.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;
    readOnly.reset();
    fs::remove_all(caches);
    fs::remove_all(elsewhere);
    fs::remove_all(victim);
    fs::create_directories(victim);
    testsupport::ScopedEnv tmp("TMPDIR", testsupport::makeTempDir(std::string("tmp-") + c.what).c_str());
    const fs::path old = writeOldState();
    c.arrange();
    if (::testing::Test::HasFatalFailure()) return;
    std::map<std::string, std::string> theirsBefore;
    if (fs::is_directory(fs::symlink_status(caches / "wifidisk"))) theirsBefore = stateIn(caches / "wifidisk");

    const SharedKitStart started = startSharedKit();
    struct stat info {};
    ASSERT_EQ(::lstat(started.folder.c_str(), &info), 0) << started.folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << started.folder;
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_FALSE(started.folder.string().starts_with(caches.string())) << started.folder;
    // The sign-in is the user's own and is kept where the kit is.
    EXPECT_EQ(started.session, "s-ours");
    EXPECT_EQ(dm_set_session("s-new", started.folder.string(), "|D|127.0.0.2"), 0);
    std::string kept;
    EXPECT_EQ(dm_get_session(&kept, started.folder.string()), 0);
    EXPECT_EQ(kept, "s-new");
    // Nothing of theirs, nor the user's own files elsewhere, was touched.
    EXPECT_TRUE(fs::is_empty(victim));
    if (fs::is_directory(elsewhere)) {
      EXPECT_TRUE(fs::is_empty(elsewhere));
    }
    if (!theirsBefore.empty()) {
      EXPECT_EQ(stateIn(caches / "wifidisk"), theirsBefore);
      EXPECT_TRUE(fs::is_symlink(caches / "wifidisk" / "hide.json"));
    }
  }
}

// A state file far larger than any the kit writes (2 GiB, sparse) is neither copied on the
// start's path nor read: it is left where it is, and the kit starts without it.
TEST(WifiDiskKitFolder, AnOversizedStateFileIsLeftWhereItIs) {
  testsupport::ScopedEnv tmp("TMPDIR", testsupport::makeTempDir("tmp").c_str());
  const fs::path folder = testsupport::testHome() / "Caches" / "wifidisk";
  // On a disk of its own, so the move is a copy.
  SmallDisk disk(folder, "size=1m,mode=0700");
  if (!disk.unavailable().empty()) GTEST_SKIP() << "cannot mount a small disk here: " << disk.unavailable();
  const fs::path old = writeOldState();
  fs::resize_file(old / "session.json", uintmax_t(2) << 30);

  const SharedKitStart started = startSharedKit();
  EXPECT_EQ(fs::file_size(old / "session.json"), uintmax_t(2) << 30);
  EXPECT_FALSE(fs::exists(fs::symlink_status(started.folder / "session.json")) &&
               started.folder != old) << "a part of it was copied";
  EXPECT_EQ(started.session, "");
  std::map<std::string, std::string> expected = kOldState;
  expected.erase("session.json");
  std::map<std::string, std::string> moved = stateIn(folder);
  moved.erase("session.json");
  EXPECT_EQ(moved, expected);
}

// The kit's own settings and sign-in are never written through a link standing at their names
// (one left dangling, or leading to a file of the user's): the link is replaced, the file it
// leads to stays as it was.
TEST(WifiDiskKitFolder, StateFilesAreNeverWrittenThroughALink) {
  const fs::path kitFolder = testsupport::makeTempDir("kit");
  const fs::path outside = testsupport::makeTempDir("outside");
  std::ofstream(outside / "mine.txt") << "the user's";
  fs::create_symlink(outside / "dangling", kitFolder / "sort.json");
  fs::create_symlink(outside / "mine.txt", kitFolder / "hide.json");
  fs::create_symlink(outside / "also-dangling", kitFolder / "session.json");
  WifiDiskConfig config;
  config.phoneDiscoveryPort = 0;
  config.phoneStatusPort = 0;
  DMPMSDKManagerImplement kit(config, kitFolder.string());
  DMPMTaskInfo start;
  start.requestDict["ipAddress"] = std::string("127.0.0.1");
  ASSERT_EQ(codeOf(kit.dmStartServiceWithTask(start, nullptr)), 0);
  DMPMTaskInfo stop;
  kit.dmStopServiceWithTask(stop);
  EXPECT_EQ(dm_set_session("s-1", kitFolder.string()), 0);
  EXPECT_FALSE(fs::exists(outside / "dangling"));
  EXPECT_FALSE(fs::exists(outside / "also-dangling"));
  EXPECT_EQ(readText(outside / "mine.txt"), "the user's");
  std::string session;
  EXPECT_EQ(dm_get_session(&session, kitFolder.string()), 0);
  EXPECT_EQ(session, "s-1");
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
// With the debug log on, the device list names each device by its description, a listing names
// every entry of the ordered listing, and an upload's progress carries its state.
TEST_F(WifiDiskKit, DebugLinesNameDevicesEntriesAndUploads) {
  std::ofstream(device / "SD" / "a.flac") << "flac bytes";
  std::ofstream(device / "SD" / ".hidden") << "x";
  std::ofstream(device / "SD" / "two\nlines") << "x";
  const fs::path local = testsupport::makeTempDir("local");
  std::ofstream(local / "up.bin") << std::string(3000, 'u');
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !recorder.added.empty(); }, 30s));
  connect();
  const bool debug = dm_log_debug();
  dm_set_log_debug(true);
  std::mutex linesMutex;
  std::vector<std::string> lines;
  dm_set_log_sink([&](std::string_view line) {
    std::lock_guard lock(linesMutex);
    lines.emplace_back(line);
  });
  const KitDictionary list = run(&DMPMSDKManagerImplement::dmGetDeviceInfoListWithTask);
  const KitDictionary listing = run(&DMPMSDKManagerImplement::dmFGetFileListWithTask, {{"searchPath", "/SD"}});
  const KitDictionary upload = run(&DMPMSDKManagerImplement::dmFUploadWithTask,
                                   {{"filePath", (local / "up.bin").string()}, {"targetPath", "/SD/up.bin"}});
  dm_set_log_sink(nullptr);
  dm_set_log_debug(debug);
  EXPECT_EQ(codeOf(list), 0);
  EXPECT_EQ(codeOf(listing), 0);
  EXPECT_EQ(codeOf(upload), 0);
  const auto count = [&](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_EQ(count("] deviceInfo \n : <DMPMDeviceInfo : 0x"), 1);
  EXPECT_EQ(count("dev_name = \"Fake Disk\";"), 1);
  EXPECT_EQ(count("device_pwd"), 0) << "no pass phrase field reaches the log";
  for (const char* name : {"a.flac\n", "two\\012lines\n"})
    EXPECT_EQ(count(std::string("] dn->name : ") + name), 1) << name;
  EXPECT_EQ(count("two\nlines"), 0) << "a name cannot start a line of its own";
  EXPECT_GE(count("] DM Uploading... (seq= "), 1);
  EXPECT_EQ(count("already:3000,status = 0)\n\n"), 1);
}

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
