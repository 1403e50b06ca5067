// The firmware update against the fake firmware server: the four-part update through a scripted
// earphone library (part order, the file handed over, progress, the polls on a clock the test
// drives, the version and start commands), the new-type placeholder that refuses, the single
// image written to the fake old-type earphone chip, and every way a download or the device can
// fail, each ending in its failure message with nothing handed to the device.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "earphones/avnera/AvneraModel.h"
#include "earphones/avnera/EarphoneChipSettings.h"
#include "earphones/library/OvEarphoneLibrary.h"
#include "earphones/library/OvOldEarphoneLibrary.h"
#include "fakes/ManualClock.h"
#include "fakes/ManualWaitClock.h"
#include "fakes/earphone/FakeEarphoneChip.h"
#include "fakes/firmware/FakeFirmwareServer.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/accessory/AccessoryManager.h"
#include "settings/firmware/FirmwareUpdater.h"
#include "support/Waits.h"

namespace {

using namespace std::chrono_literals;
using platform::RunLoop;
using UpdateEvent = FirmwareUpdateEvent;

constexpr const char* kK84VersionPath = "VX-K84/version.json";
constexpr const char* kUpdateFailedTitle = "IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_UPDATE_FAILED";
constexpr const char* kUpdateSucceededTitle = "IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_UPDATE_SUCCESS";
constexpr const char* kDownloadFailedTitle = "IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_DOWNLOAD_FAILED";

// An earphone library whose update steps and completion answers the test scripts. Every call
// comes on the main thread.
class ScriptedPartsLibrary : public OvEarphoneLibrary {
 public:
  bool updateFirmware(const std::vector<uint8_t>& path, int type, std::function<void(bool)>) override {
    const std::string file(path.begin(), path.end());
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    handed.push_back({type, bytes.str()});
    paths.push_back(file);
    return !refuse;
  }
  bool updateVersion(uint32_t v) override {
    version = v;
    calls.push_back("version");
    return true;
  }
  bool startUpdate() override {
    calls.push_back("start");
    return true;
  }
  bool isPersistCompleted() const override { return answer(4); }
  bool isParamCompleted() const override { return answer(2); }
  bool isFWCompleted() const override { return answer(1); }
  bool isDataCompleted() const override { return answer(3); }
  bool isSucceeded() const override {
    ++resultPolls;
    return succeededAtPoll > 0 && resultPolls >= succeededAtPoll;
  }
  void statusRefresh() override { calls.push_back("refresh"); }

  bool answer(int type) const {
    const int n = ++polls[type];
    const auto it = completeAtPoll.find(type);
    return it == completeAtPoll.end() ? n >= 1 : (it->second > 0 && n >= it->second);
  }

  bool refuse = false;
  std::map<int, int> completeAtPoll;  // type -> the poll that answers yes (0: never); default the first
  int succeededAtPoll = 1;
  mutable std::map<int, int> polls;
  mutable int resultPolls = 0;
  std::vector<std::pair<int, std::string>> handed;
  std::vector<std::string> paths;
  std::vector<std::string> calls;
  uint32_t version = 0;
};

class FirmwareUpdate : public ::testing::Test {
 protected:
  void publish(const FakeFirmwareServer::Model& model) {
    server.setModel(kK84VersionPath, model);
    for (const auto& [part, bytes] : model.parts)
      files[part] = FirmwarePartFile{server.partUrl(kK84VersionPath, part), bytes.size(), FakeFirmwareServer::sha256Hex(bytes)};
  }
  static FakeFirmwareServer::Model fourParts() {
    return {"VX-K84", "2.0.1",
            {{"persist", "persistent bytes"}, {"param", "parameters"}, {"firmware", std::string(5000, 'F')},
             {"data", "data part"}}};
  }

  std::shared_ptr<FirmwareUpdater> makeUpdater(std::shared_ptr<OvEarphoneLibrary> library) {
    return FirmwareUpdater::create({library, &clock, nullptr, &center, platform::Paths::temporary()},
                                   [this](const UpdateEvent& e) { events.push_back(e); });
  }

  void startFourParts(const std::shared_ptr<FirmwareUpdater>& updater) {
    updater->downloadURL(files["firmware"], files["param"], files["data"], files["persist"], 0x00020001);
  }

  // Runs the main queue and moves the clock on whenever the update waits, until it ended.
  // Answers how many waits it ran out.
  int runToEnd(const std::shared_ptr<FirmwareUpdater>& updater) {
    int waits = 0;
    for (;;) {
      // One thread waits at a time: every wait begun so far ends with the next advance.
      EXPECT_TRUE(RunLoop::main().runUntil([&] { return updater->isFinished() || clock.waits() > waitsSeen; },
                                           testsupport::kHangLimit));
      if (updater->isFinished()) return waits;
      waitsSeen = clock.waits();
      clock.advance(FirmwareUpdater::kPollInterval);
      ++waits;
      if (waits > 1000) {
        ADD_FAILURE() << "the update never ends";
        return waits;
      }
    }
  }

  std::vector<std::string> progressTexts() const {
    std::vector<std::string> texts;
    for (const auto& e : events)
      if (e.kind == UpdateEvent::ShowDialog || e.kind == UpdateEvent::SetProgress) texts.push_back(e.progress);
    return texts;
  }
  std::string outcome() const {
    return !events.empty() && events.back().kind == UpdateEvent::Finish ? events.back().titleKey : "(none)";
  }

  FakeFirmwareServer server;
  ManualWaitClock clock;
  uint64_t waitsSeen = 0;
  platform::NotificationCenter center;
  std::map<std::string, FirmwarePartFile> files;
  std::vector<UpdateEvent> events;
};

TEST_F(FirmwareUpdate, FourPartsInOrderThenVersionAndStart) {
  auto library = std::make_shared<ScriptedPartsLibrary>();
  library->completeAtPoll[1] = 3;  // the firmware takes three polls
  library->succeededAtPoll = 2;
  publish(fourParts());
  auto updater = makeUpdater(library);
  startFourParts(updater);
  const int waits = runToEnd(updater);
  EXPECT_EQ(outcome(), kUpdateSucceededTitle);
  ASSERT_EQ(library->handed.size(), 4u);
  const std::vector<std::pair<int, std::string>> expected = {
      {4, "persistent bytes"}, {2, "parameters"}, {1, std::string(5000, 'F')}, {3, "data part"}};
  EXPECT_EQ(library->handed, expected);
  EXPECT_EQ(library->calls, (std::vector<std::string>{"refresh", "version", "start"}));
  EXPECT_EQ(library->version, 0x00020001u);
  EXPECT_EQ(library->polls[1], 3);
  EXPECT_EQ(library->resultPolls, 2);
  EXPECT_EQ(progressTexts(), (std::vector<std::string>{"0%", "25%", "50%", "75%", "100%"}));
  // Per part one second before and a wait after each poll (1+1+3+1 polls), the version's and
  // start's seconds, one wait after the first false result.
  EXPECT_EQ(waits, 4 + 6 + 2 + 1);
  EXPECT_FALSE(updater->isFailed());
  // One private file, replaced for every part, gone with the update.
  EXPECT_EQ(library->paths.front().substr(library->paths.front().rfind('/') + 1), "tmp.csf.bin");
  EXPECT_EQ(std::set<std::string>(library->paths.begin(), library->paths.end()).size(), 1u);
  EXPECT_NE(library->paths.front().find(platform::Paths::temporary().native()), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(updater->temporaryFolder()));
}

// A part whose download is not what the version file says is never handed over, and the update
// ends at once: later parts are not even asked for.
TEST_F(FirmwareUpdate, ABadDownloadIsNeverHandedToTheLibrary) {
  struct Case {
    const char* name;
    std::function<void(FakeFirmwareServer&, FakeFirmwareServer::Model&)> fault;
  };
  const auto script = [](fakehttp::Response r) {
    return [r](FakeFirmwareServer& s, FakeFirmwareServer::Model&) { s.scriptResponse("/fw/VX-K84/param.bin", r); };
  };
  fakehttp::Response notFound = fakehttp::Response::text(404, "<html>not found</html>", "text/html");
  fakehttp::Response cut = fakehttp::Response::text(200, "parameters", "application/octet-stream");
  cut.resetAt = 4;
  fakehttp::Response shortLength = fakehttp::Response::text(200, "parameters", "application/octet-stream");
  shortLength.lengthError = -3;
  fakehttp::Response partial = fakehttp::Response::text(206, "parameters", "application/octet-stream");
  fakehttp::Response otherBytes = fakehttp::Response::text(200, "paraMeters", "application/octet-stream");
  fakehttp::Response longer = fakehttp::Response::text(200, "parameters and more", "application/octet-stream");
  longer.sendLength = false;
  const Case cases[] = {
      {"a 404 page", script(notFound)},
      {"a cut body", script(cut)},
      {"a shorter length than listed", script(shortLength)},
      {"a 206 answer", script(partial)},
      {"bytes that fail the digest", script(otherBytes)},
      {"more bytes than listed", script(longer)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    auto model = fourParts();
    c.fault(server, model);
    publish(model);
    const size_t requestsBefore = server.partRequestCount();
    auto library = std::make_shared<ScriptedPartsLibrary>();
    auto updater = makeUpdater(library);
    startFourParts(updater);
    runToEnd(updater);
    EXPECT_EQ(outcome(), kUpdateFailedTitle);
    ASSERT_EQ(library->handed.size(), 1u);  // the persistent data only
    EXPECT_EQ(library->handed[0].first, 4);
    EXPECT_TRUE(library->calls.size() == 1);  // no version, no start
    EXPECT_EQ(progressTexts(), (std::vector<std::string>{"0%", "25%"}));
    EXPECT_LE(server.partRequestCount() - requestsBefore, 2u);
  }
}

// A version file without lengths and digests, as the firmware server writes it: every part is
// handed over, and the device's completion answers decide; a body cut short still fails.
TEST_F(FirmwareUpdate, PartsListedWithoutChecksAreHandedOverWhole) {
  auto model = fourParts();
  model.withChecks = false;
  publish(model);
  for (auto& [part, file] : files) file.size.reset(), file.sha256.reset();
  auto library = std::make_shared<ScriptedPartsLibrary>();
  library->succeededAtPoll = 1;
  auto updater = makeUpdater(library);
  startFourParts(updater);
  runToEnd(updater);
  EXPECT_EQ(outcome(), kUpdateSucceededTitle);
  EXPECT_EQ(library->handed.size(), 4u);

  events.clear();
  fakehttp::Response cut = fakehttp::Response::text(200, "parameters", "application/octet-stream");
  cut.resetAt = 4;
  server.scriptResponse("/fw/VX-K84/param.bin", cut);
  auto second = std::make_shared<ScriptedPartsLibrary>();
  auto again = makeUpdater(second);
  startFourParts(again);
  runToEnd(again);
  EXPECT_EQ(outcome(), kUpdateFailedTitle);
  EXPECT_EQ(second->handed.size(), 1u) << "the persistent data only";
}

TEST_F(FirmwareUpdate, APartThatNeverCompletesFailsAfterFiftyPolls) {
  auto library = std::make_shared<ScriptedPartsLibrary>();
  library->completeAtPoll[2] = 0;
  publish(fourParts());
  auto updater = makeUpdater(library);
  startFourParts(updater);
  runToEnd(updater);
  EXPECT_EQ(outcome(), kUpdateFailedTitle);
  EXPECT_EQ(library->polls[2], FirmwareUpdater::kPartPolls);
  EXPECT_TRUE(updater->isFailed());
  EXPECT_EQ(library->handed.size(), 2u);
  EXPECT_EQ(library->calls, std::vector<std::string>{"refresh"});
  EXPECT_EQ(progressTexts(), (std::vector<std::string>{"0%", "25%"}));
}

TEST_F(FirmwareUpdate, NoSuccessAfterTheStartFailsAfterTenPolls) {
  auto library = std::make_shared<ScriptedPartsLibrary>();
  library->succeededAtPoll = 0;
  publish(fourParts());
  auto updater = makeUpdater(library);
  startFourParts(updater);
  runToEnd(updater);
  EXPECT_EQ(outcome(), kUpdateFailedTitle);
  EXPECT_EQ(library->resultPolls, FirmwareUpdater::kResultPolls);
  EXPECT_EQ(library->calls, (std::vector<std::string>{"refresh", "version", "start"}));
}

TEST_F(FirmwareUpdate, AnEarphoneUnpluggedWhilePollingEndsTheUpdateAtOnce) {
  auto library = std::make_shared<ScriptedPartsLibrary>();
  library->completeAtPoll[1] = 0;
  publish(fourParts());
  auto updater = makeUpdater(library);
  startFourParts(updater);
  // Wait until the firmware part is polled, then the earphone goes.
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] {
        if (library->polls[1] >= 1) return true;
        if (clock.waits() > waitsSeen) {
          waitsSeen = clock.waits();
          clock.advance(FirmwareUpdater::kPollInterval);
        }
        return false;
      },
      testsupport::kHangLimit));
  center.post(OvEarphoneLibraryDidDisconnectNotification, nullptr);
  runToEnd(updater);
  EXPECT_EQ(outcome(), kUpdateFailedTitle);
  EXPECT_LT(library->polls[1], 5);
  EXPECT_EQ(library->handed.size(), 3u);
  EXPECT_EQ(library->calls, std::vector<std::string>{"refresh"});
}

// The new-type library of this desktop is a placeholder that refuses every part: the update
// fails at the first part without polling.
TEST_F(FirmwareUpdate, TheNewTypePlaceholderRefusesAtTheFirstPart) {
  FakeEarphoneChip device;
  ASSERT_FALSE(device.path().empty());
  platform::AccessoryManager manager({{}, device.path() + "=jp.co.brevant.vxc5@VX-K84", false, &center, {}});
  manager.registerForLocalNotifications();
  auto library = std::make_shared<OvEarphoneLibrary>(OvEarphoneLibrary::Parts{nullptr, nullptr, &manager});
  library->setSupportedProtocols({{"jp.co.brevant.vxc5", "NewType"}});
  ASSERT_TRUE(library->isNew());
  publish(fourParts());
  auto updater = makeUpdater(library);
  startFourParts(updater);
  runToEnd(updater);
  EXPECT_EQ(outcome(), kUpdateFailedTitle);
  EXPECT_EQ(progressTexts(), std::vector<std::string>{"0%"});
  EXPECT_EQ(server.partRequestCount(), 1u);
  EXPECT_EQ(device.requestCount(), 0u);
  manager.unregisterForLocalNotifications();
}

// The single image goes to the fake old-type earphone chip through the real library.
class SingleImageUpdate : public FirmwareUpdate {
 protected:
  void SetUp() override {
    ASSERT_FALSE(chip.path().empty());
    manager = std::make_unique<platform::AccessoryManager>(
        platform::AccessoryManager::Options{{}, chip.path() + "=jp.co.brevant.vxt7@VX-C58", false, &center, {}});
    // The chip's own words, whatever this machine's settings say.
    model = std::make_unique<AvneraModel>(AvneraModel::Options{{&kitClock, &center, manager.get(), 10},
                                                               0x5C,
                                                               EarphoneChipSettings::kDefaultFirmwareImageTypeRequestWord,
                                                               EarphoneChipSettings::kDefaultBootloaderVersionRequestWord,
                                                               EarphoneChipSettings::kDefaultBootloaderGuardWord});
    old = std::make_shared<OvOldEarphoneLibrary>(OvOldEarphoneLibrary::Options{manager.get(), &center, model.get()});
    library = std::make_shared<OvEarphoneLibrary>(OvEarphoneLibrary::Parts{old, nullptr, manager.get()});
    manager->registerForLocalNotifications();
    library->setSupportedProtocols({{"jp.co.brevant.vxt7", "OldType"}});
    for (size_t i = 0; i < image.size(); ++i) image[i] = char(i * 7 + i / 256);
  }
  void TearDown() override {
    library.reset();
    old.reset();
    model.reset();
    manager->unregisterForLocalNotifications();
  }
  // Runs the update; the kit's version reads wait for the session's first space.
  void run(const std::shared_ptr<FirmwareUpdater>& updater) {
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return updater->isFinished() || model->isSessionOpened(); },
                                         testsupport::kHangLimit));
    kitClock.advance(100ms);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return updater->isFinished(); }, testsupport::kHangLimit));
  }

  FakeEarphoneChip chip;
  ManualClock kitClock;
  std::unique_ptr<platform::AccessoryManager> manager;
  std::unique_ptr<AvneraModel> model;
  std::shared_ptr<OvOldEarphoneLibrary> old;
  std::shared_ptr<OvEarphoneLibrary> library;
  std::string image = std::string(8192, '\0');
};

TEST_F(SingleImageUpdate, TheImageIsWrittenToTheEarphone) {
  publish({"VX-C58", "2.0.0", {{"firmware", image}}});
  auto updater = makeUpdater(library);
  updater->downloadFirmwareURL(files["firmware"]);
  run(updater);
  EXPECT_EQ(outcome(), kUpdateSucceededTitle);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].titleKey, "IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_DOWNLOAD_PROGRESS");
  EXPECT_EQ(events[1].kind, UpdateEvent::SetTitle);
  EXPECT_EQ(events[1].titleKey, "IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_UPDATE_PROGRESS");
  const auto flash = chip.area(0);
  EXPECT_EQ(std::string(flash.begin(), flash.begin() + 8192), image);
  EXPECT_TRUE(old->isOpened());  // the earphone's session is back
}

TEST_F(SingleImageUpdate, ABadDownloadNeverReachesTheEarphone) {
  struct Case {
    const char* name;
    fakehttp::Response response;
    bool withChecks = true;
  };
  fakehttp::Response cut = fakehttp::Response::text(200, image, "application/octet-stream");
  cut.resetAt = 4096;
  std::string changed = image;
  changed[100] = 'x';
  const Case cases[] = {
      {"a 404 page", fakehttp::Response::text(404, "<html>not found</html>", "text/html")},
      {"a 500 answer with an image's length", fakehttp::Response::text(500, image, "application/octet-stream")},
      {"a cut body", cut},
      {"another image", fakehttp::Response::text(200, changed, "application/octet-stream")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    FakeFirmwareServer::Model published{"VX-C58", "2.0.0", {{"firmware", image}}};
    published.withChecks = c.withChecks;
    publish(published);
    if (!c.withChecks) files["firmware"].size.reset();
    server.scriptResponse("/fw/VX-K84/firmware.bin", c.response);
    auto updater = makeUpdater(library);
    updater->downloadFirmwareURL(files["firmware"]);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return updater->isFinished(); }, testsupport::kHangLimit));
    EXPECT_EQ(outcome(), kDownloadFailedTitle);
    EXPECT_EQ(chip.requestCount(), 0u);
    EXPECT_TRUE(old->isOpened());
  }
}

// A server that sends more than the version file lists is cut off at the listed length, before
// the answer's end: these answers stall past it, sending a byte now and then, so only a
// download that stops itself ends, and nothing of them stays on disk.
TEST_F(SingleImageUpdate, ADownloadPastTheListedLengthIsStoppedThere) {
  struct Case {
    const char* name;
    bool announced;  // with a Content-Length past the listed one
  };
  const Case cases[] = {{"with its length announced", true}, {"without a length", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    publish({"VX-C58", "2.0.0", {{"firmware", image}}});
    fakehttp::Response endless = fakehttp::Response::text(200, image + std::string(4 << 20, 'x'), "application/octet-stream");
    endless.sendLength = c.announced;
    endless.stallAt = image.size() + (1 << 20);
    endless.stallTrickle = 100ms;
    server.scriptResponse("/fw/VX-K84/firmware.bin", endless);
    auto updater = makeUpdater(library);
    updater->downloadFirmwareURL(files["firmware"]);
    const bool stopped = RunLoop::main().runUntil([&] { return updater->isFinished(); }, testsupport::kHangLimit);
    // Released, the answer ends, and so does a download that did not stop.
    server.server().releaseStalls();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return updater->isFinished(); }, testsupport::kHangLimit));
    EXPECT_TRUE(stopped) << "the download ran on past the listed length";
    EXPECT_EQ(outcome(), kDownloadFailedTitle);
    EXPECT_NE(events.back().reason.find("longer than the 8192 bytes"), std::string::npos) << events.back().reason;
    EXPECT_EQ(chip.requestCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(updater->temporaryFolder()));
  }
}

TEST_F(SingleImageUpdate, AnEarphoneUnpluggedWhileWritingEndsInTheFailure) {
  publish({"VX-C58", "2.0.0", {{"firmware", image}}});
  chip.script(AvneraPacket_WriteApp, FakeEarphoneChip::Fault::Drop);
  auto updater = makeUpdater(library);
  updater->downloadFirmwareURL(files["firmware"]);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return model->isSessionOpened(); }, testsupport::kHangLimit));
  kitClock.advance(100ms);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return chip.requestCount(AvneraPacket_WriteApp) >= 1; },
                                       testsupport::kHangLimit));
  chip.hangUp();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return updater->isFinished(); }, testsupport::kHangLimit));
  EXPECT_EQ(outcome(), kUpdateFailedTitle);
  EXPECT_FALSE(chip.committed());
}

TEST(FirmwareDownloadCheck, StatusLengthAndDigest) {
  const std::vector<uint8_t> bytes = {'a', 'b', 'c'};
  const FirmwarePartFile abc{"u", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"};
  EXPECT_EQ(checkFirmwareDownload(false, 200, bytes, abc), FirmwareDownloadCheck::Ok);
  EXPECT_EQ(checkFirmwareDownload(true, 200, bytes, abc), FirmwareDownloadCheck::Failed);
  EXPECT_EQ(checkFirmwareDownload(false, 203, bytes, abc), FirmwareDownloadCheck::BadStatus);
  EXPECT_EQ(checkFirmwareDownload(false, 200, {'a', 'b'}, abc), FirmwareDownloadCheck::WrongLength);
  EXPECT_EQ(checkFirmwareDownload(false, 200, {'a', 'b', 'd'}, abc), FirmwareDownloadCheck::WrongDigest);
  // What the version file does not give is not asked: the length alone, the digest alone, neither.
  EXPECT_EQ(checkFirmwareDownload(false, 200, bytes, FirmwarePartFile{"u", 3, std::nullopt}), FirmwareDownloadCheck::Ok);
  EXPECT_EQ(checkFirmwareDownload(false, 200, {'a', 'b'}, FirmwarePartFile{"u", 3, std::nullopt}),
            FirmwareDownloadCheck::WrongLength);
  EXPECT_EQ(checkFirmwareDownload(false, 200, {'a', 'b', 'd'}, FirmwarePartFile{"u", std::nullopt, abc.sha256}),
            FirmwareDownloadCheck::WrongDigest);
  EXPECT_EQ(checkFirmwareDownload(false, 200, bytes, FirmwarePartFile{"u", std::nullopt, std::nullopt}),
            FirmwareDownloadCheck::Ok);
  EXPECT_EQ(checkFirmwareDownload(false, 200, {}, FirmwarePartFile{"u", std::nullopt, std::nullopt}),
            FirmwareDownloadCheck::Empty);
  EXPECT_EQ(checkFirmwareDownload(true, 200, bytes, FirmwarePartFile{"u", std::nullopt, std::nullopt}),
            FirmwareDownloadCheck::Failed);
}

}  // namespace
