// Output device tracking over a scripted audio backend: the snapshot and maker tables, the
// per-port rate cache, the notifications and their order on the main queue, and the waits for
// accessories (on a clock that does not really sleep).
#include "engine/output/OvAudioDeviceManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/FakeAccessorySource.h"
#include "fakes/FakeAudioBackend.h"
#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/accessory/AccessoryManager.h"
#include "support/Waits.h"

using namespace std::chrono_literals;
using platform::AudioAccessory;
using platform::AudioPortType;
using Reason = platform::AudioSession::RouteChangeReason;

namespace {

// Holds only while the preferred language is "en", so the fixture's constructor and the table test
// set the language before they compare names with it.
const std::string kOther = "Other Device";  // "IDS_DACNAME_OTHER" in English

// Counts sleeps without sleeping; can act (as another thread would) on a given sleep.
class CountingClock final : public OvAudioDeviceManager::Clock {
 public:
  // The time is added before the count, and the callback runs inside the sleep on the sleeping
  // thread. The waiting code therefore stays suspended until the callback returns, then carries on
  // with whatever state the callback left.
  void sleepFor(std::chrono::milliseconds duration) override {
    sleptMs += duration.count();
    const int n = ++sleeps;
    if (onSleep && n == actOnSleep) {
      // The callback is moved out before it runs because it may itself sleep on this clock and
      // re-enter here. Resetting the member makes it empty for certain, since a moved-from
      // std::function has an unspecified value.
      auto act = std::move(onSleep);
      onSleep = nullptr;
      act();
    }
  }
  // Atomic because the plugging test lets another thread run the wait while the test thread owns
  // the clock.
  std::atomic<int> sleeps{0};
  // Counts from 1, so the default 0 never matches a sleep.
  int actOnSleep = 0;
  std::function<void()> onSleep;
  std::atomic<int64_t> sleptMs{0};
};

// Neither this name nor the identifier contains the maker's name, so the device is reported under
// the fallback name. Later tests reuse the uid with the Headphones type to stand for the same
// jack.
const auto kSpeaker = FakeAudioBackend::port("alsa:PCH:0", "HDA Intel PCH: ALC257 Analog",
                                             AudioPortType::BuiltInSpeaker);
const auto kHdmi = FakeAudioBackend::port("alsa:PCH:3", "HDA Intel PCH: HDMI 0", AudioPortType::Hdmi);
// The maker's name appears in the identifier and not in the port name; the two USB ports thus
// differ in the text that decides whose device it is.
const auto kMakerDac = FakeAudioBackend::port("usb:20b1:3008:brevant:VX-P57::0", "VX-P57",
                                              AudioPortType::UsbAudio);
const auto kOtherDac = FakeAudioBackend::port("usb:0d8c:0102:Acme:DAC-1::0", "Acme DAC-1",
                                              AudioPortType::UsbAudio);

// A notification flattened at delivery. A deviceType of -1 or an empty deviceName means the key
// was missing from userInfo, which tests can tell from a real value.
struct Posted {
  std::string name;
  std::string deviceName;
  int64_t deviceType = -1;
  bool onMainThread = false;
  bool renamed = false;
};

// Tests script the backend, let the session notice, then read the manager's properties at once and
// the notifications after running the main queue. The manager is not built by the constructor, so
// that a test can first arrange the starting route.
class OvAudioDeviceManagerTest : public testing::Test {
 protected:
  OvAudioDeviceManagerTest() {
    platform::setPreferredLanguage("en");
    auto owned = std::make_unique<FakeAudioBackend>();
    // Ownership passes to the session below; this raw pointer stays behind so that tests can go on
    // scripting the backend.
    backend = owned.get();
    backend->setPorts({kSpeaker, kHdmi});
    backend->setAcceptedRates(kSpeaker.uid, {44100, 48000, 96000, 192000});
    backend->setAcceptedRates(kHdmi.uid, {48000});
    // Rates are keyed by uid and can be set for a port that is not plugged in yet, so tests only
    // have to plug the DAC.
    backend->setAcceptedRates(kMakerDac.uid, {44100, 48000, 88200, 96000, 176400, 192000, 352800,
                                              384000, 705600, 768000});
    backend->setAcceptedRates(kOtherDac.uid, {44100, 48000, 96000});
    // Built after the first ports are scripted. A test that changes the ports again before
    // createManager() calls refresh() so the session picks them up.
    session.emplace(std::move(owned));
    clock = std::make_shared<CountingClock>();
  }
  ~OvAudioDeviceManagerTest() override {
    // Observers go first, so draining the queue below no longer reaches the lambda that captures
    // this fixture.
    tokens.clear();
    // Notifications a test left queued name this manager as their sender; delivered in a later
    // test, they would look like that test's own manager's if it took the same address.
    while (platform::RunLoop::main().performDueTasks() > 0) {
    }
    manager.reset();
    // The language is process-wide and would otherwise leak into later tests.
    platform::setPreferredLanguage("");
  }

  void createManager(platform::AccessoryManager* accessories = nullptr) {
    // emplace() builds the manager in the optional's own storage, so a second manager in the same
    // test has the same address as the first. Old observer tokens must be cleared before calling
    // this again, or each notification would be recorded twice.
    manager.emplace(*session, clock, accessories);
    for (const char* name :
         {OvAudioDeviceManagerDeviceChangeNotification, OvAudioDeviceManagerDeviceDisconnectNotification}) {
      // Registered for this manager as sender, which is why the manager has to exist first.
      tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, &*manager, [this](const platform::Notification& n) {
            // The thread is checked while the observer runs, so it records where the notification
            // was delivered and not where the change was detected.
            Posted p{n.name, "", -1, platform::MainQueue::isMainThread()};
            if (auto it = n.userInfo.find(OvAudioDeviceManagerDeviceChangeDeviceNameKey); it != n.userInfo.end())
              p.deviceName = it->second.toString();
            if (auto it = n.userInfo.find(OvAudioDeviceManagerDeviceChangeDeviceTypeKey); it != n.userInfo.end())
              p.deviceType = it->second.toInt();
            if (auto it = n.userInfo.find(OvAudioDeviceManagerDeviceChangeRenamedKey); it != n.userInfo.end())
              p.renamed = it->second.toBool();
            posted.push_back(p);
          }));
    }
  }

  // Runs the main queue until `count` notifications arrived, then a little longer so that an
  // extra one would be seen too.
  void deliver(size_t count) {
    // With a count of 0 the condition holds from the start, so deliver(0) amounts to the short run
    // below: it is how tests show that nothing was posted.
    platform::RunLoop::main().runUntil([&] { return posted.size() >= count; }, 2000ms);
    platform::RunLoop::main().runFor(20ms);
  }

  FakeAudioBackend* backend = nullptr;
  // Declared before the manager, which refers to it, so that members are destroyed in the right
  // order: tokens, then manager, then session.
  std::optional<platform::AudioSession> session;
  std::shared_ptr<CountingClock> clock;
  std::optional<OvAudioDeviceManager> manager;
  std::vector<platform::ObserverToken> tokens;
  std::vector<Posted> posted;
};

}  // namespace

// Builds the snapshot straight from a port and an accessory list, with no session or manager, so
// each row isolates the naming rule.
TEST(OvDeviceInfo, SnapshotsNameTheMakersDevicesAndCallTheRestOther) {
  platform::setPreferredLanguage("en");
  struct Case {
    const char* what;
    // nullopt becomes a null port pointer, the way a missing output is passed.
    std::optional<platform::AudioPort> output;
    std::vector<AudioAccessory> accessories;
    OvDeviceType type;
    std::string name;
    bool maker;
    // Empty by default: revisions are expected just in the rows where an accessory of the maker
    // names the device.
    std::string firmware = "";
    std::string hardware = "";
  };
  auto port = FakeAudioBackend::port;
  // Fields are name, manufacturer, firmware and hardware. The reported name differs from the
  // expected model "VX-T36", which shows that the table is consulted and the name is not simply
  // copied.
  const AudioAccessory makerPhones{"Interactive Headphone", "brevant Corporation", "3.1", "B"};
  const AudioAccessory makerUnknown{"VX-Z99", "brevant", "1.0", "A"};
  // Its revisions "9.9" and "Z" appear in no expected result, so a row fails if another maker's
  // accessory leaks into the snapshot.
  const AudioAccessory otherPhones{"Studio Cans", "Acme", "9.9", "Z"};
  // Rows come in pairs that differ in one input. "NuvotonAudio" with "BREVANT Inc" in the
  // identifier gives "VX-P13/26", while the same name with "Nuvoton" there gives the fallback.
  // Likewise the sound server becomes a headphone route for "VX-T47", but stays the server for
  // "VX-Z99", which names a plain headphone jack yet is not in the headphone table.
  const Case cases[] = {
      {"no output", std::nullopt, {}, OvDeviceTypeNone, kOther, false},
      {"built-in speaker", kSpeaker, {}, OvDeviceTypeBuiltInSpeaker, kOther, false},
      {"HDMI", kHdmi, {}, OvDeviceTypeOther, kOther, false},
      {"another maker's wired headphones", port("alsa:PCH:0", "Analog", AudioPortType::Headphones),
       {otherPhones}, OvDeviceTypeHeadphones, kOther, false},
      {"maker headphones by accessory table",
       port("alsa:PCH:0", "Analog", AudioPortType::Headphones), {makerPhones, otherPhones},
       OvDeviceTypeHeadphones, "VX-T36", true, "3.1", "B"},
      {"maker headphones not in the table keep their name",
       port("alsa:PCH:0", "Analog", AudioPortType::Headphones), {makerUnknown},
       OvDeviceTypeHeadphones, "VX-Z99", true, "1.0", "A"},
      {"maker's connector", port("Mikeybus Headphones", "Headphones", AudioPortType::Headphones),
       {otherPhones}, OvDeviceTypeHeadphones, "Lightning", true},
      {"generic USB Audio counts as the maker's", port("usb:x", "USB Audio", AudioPortType::UsbAudio),
       {}, OvDeviceTypeUSBAudio, "VX-P42E", true},
      {"table match is case-sensitive", port("usb:x", "usb audio", AudioPortType::UsbAudio), {},
       OvDeviceTypeUSBAudio, kOther, false},
      {"maker DAC", kMakerDac, {}, OvDeviceTypeUSBAudio, "VX-P57", true},
      {"adapter with the maker in its identifier, any case",
       port("usb:20b1:0001:BREVANT Inc:NuvotonAudio::0", "NuvotonAudio", AudioPortType::UsbAudio),
       {}, OvDeviceTypeUSBAudio, "VX-P13/26", true},
      {"the same chip from another maker",
       port("usb:0416:0001:Nuvoton:NuvotonAudio::0", "NuvotonAudio", AudioPortType::UsbAudio), {},
       OvDeviceTypeUSBAudio, kOther, false},
      {"unknown port of the maker keeps its port name",
       port("usb:20b1:0002:brevant:VX-Q1::0", "VX-Q1", AudioPortType::UsbAudio), {},
       OvDeviceTypeUSBAudio, "VX-Q1", true},
      {"another maker's DAC", kOtherDac, {}, OvDeviceTypeUSBAudio, kOther, false},
      {"maker Bluetooth earphones", port("bt:1", "brevant VX-W64", AudioPortType::Bluetooth), {},
       OvDeviceTypeBluetooth, "VX-W64", true},
      {"other Bluetooth", port("bt:2", "Speaker X", AudioPortType::Bluetooth), {},
       OvDeviceTypeBluetooth, kOther, false},
      {"the sound server with the maker's earphone connected is its headphone route",
       port("default", "Sound server", AudioPortType::SoundServer), {AudioAccessory{"VX-T47", "brevant", "2.0", "C"}},
       OvDeviceTypeHeadphones, "VX-T47", true, "2.0", "C"},
      {"the sound server with another maker's headphones stays the server",
       port("default", "Sound server", AudioPortType::SoundServer), {otherPhones}, OvDeviceTypeOther,
       "Desktop Sound", false},
      {"the sound server with a maker's device outside the headphone table stays the server",
       port("default", "Sound server", AudioPortType::SoundServer), {makerUnknown}, OvDeviceTypeOther,
       "Desktop Sound", false},
      {"the sound server is named by the output it plays to, as the desktop names it",
       [&] {
         // The factory takes no server output name, so the lambda sets it on the finished port
         // before it enters the table.
         auto server = port("default", "Sound server", AudioPortType::SoundServer);
         server.serverOutputName = "USB Headphones";
         return server;
       }(),
       {}, OvDeviceTypeOther, "USB Headphones", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const OvDeviceInfo info(c.output ? &*c.output : nullptr, c.accessories);
    EXPECT_EQ(info.deviceType(), c.type);
    EXPECT_EQ(info.deviceName(), c.name);
    EXPECT_EQ(info.brevantDAC(), c.maker);
    // The raw port name is kept whatever display name was chosen: the maker's earphones on the
    // jack show "VX-T36" here as deviceName but "Analog" as deviceDacName.
    EXPECT_EQ(info.deviceDacName(), c.output ? c.output->name : "");
    EXPECT_EQ(info.deviceFirmwareRevision(), c.firmware);
    EXPECT_EQ(info.deviceHardwareRevision(), c.hardware);
  }
  // This test has no fixture to restore the language for it.
  platform::setPreferredLanguage("");
}

TEST(OvDeviceInfo, DacRuleAndLookupDictionary) {
  // Starts as true so that the first call must actively write false. An empty port name gives no
  // result even though the identifier names the maker.
  bool maker = true;
  EXPECT_EQ(OvDeviceInfo::brevantDacNameForUSBTypeC("", "brevant", &maker), std::nullopt);
  EXPECT_FALSE(maker);
  // The maker's name in the port name is enough with an empty identifier, and it is stripped from
  // the result.
  EXPECT_EQ(OvDeviceInfo::brevantDacNameForUSBTypeC("brevant VX-B92", "", &maker), "VX-B92");
  EXPECT_TRUE(maker);
  // Here the name is generic and the identifier decides, matched as a substring in any case:
  // "x-Brevant-y" counts. The same name with "acme" below yields nothing and turns the flag, still
  // true from this call, back to false.
  EXPECT_EQ(OvDeviceInfo::brevantDacNameForUSBTypeC("Audio Adapter with USB type-C", "x-Brevant-y", &maker),
            "VX-M39");
  EXPECT_TRUE(maker);
  EXPECT_EQ(OvDeviceInfo::brevantDacNameForUSBTypeC("Audio Adapter with USB type-C", "acme", &maker),
            std::nullopt);
  EXPECT_FALSE(maker);

  const auto info = OvDeviceInfo::connectedDeviceInfo_USBSupport(OvDeviceTypeUSBAudio, "VX-P42S/T", "", {});
  EXPECT_EQ(info.at("newDeviceName").stringValue(), "VX-P42S/T");
  // The revision entries are present as empty strings, so a reader of the dictionary finds them
  // even when there is nothing to report.
  EXPECT_EQ(info.at("newDeviceFirmwareRevision").stringValue(), "");
  EXPECT_EQ(info.at("newDeviceHardwareRevision").stringValue(), "");
  EXPECT_TRUE(info.at("brevantDAC").isBool());
  EXPECT_TRUE(info.at("brevantDAC").toBool());
}

TEST_F(OvAudioDeviceManagerTest, StartsFromTheCurrentRouteWithoutAnnouncingIt) {
  createManager();
  EXPECT_EQ(manager->deviceType(), OvDeviceTypeBuiltInSpeaker);
  EXPECT_EQ(manager->deviceDacName(), kSpeaker.name);
  EXPECT_EQ(manager->deviceName(), kOther);
  EXPECT_FALSE(manager->isBrevantDAC());
  EXPECT_TRUE(manager->samplingMap().empty());
  // Building the manager does not open the device; rates are probed on a route change or when
  // first asked for.
  EXPECT_EQ(backend->probeCount(), 0);
  deliver(0);
  EXPECT_TRUE(posted.empty());
}

TEST_F(OvAudioDeviceManagerTest, PluggingADacWaitsForItsAccessoryProbesAndAnnouncesOnTheMainQueue) {
  createManager();
  // Changes the scripted ports only. The manager learns of it when emitChange() runs.
  backend->plug(kMakerDac);
  // The hot-plug event arrives on another thread, as the session's watcher delivers it.
  std::thread([&] { backend->emitChange(); }).join();

  // No accessory announced itself: the full 12 × 0.1 s wait.
  EXPECT_EQ(clock->sleeps.load(), OvAudioDeviceManager::kRouteChangeWaitSteps);
  EXPECT_EQ(clock->sleptMs.load(), 1200);
  // No accessory connected during the wait, so the flag that would have ended it early was never
  // left set.
  EXPECT_FALSE(manager->isLoadConnectAccessory());
  EXPECT_EQ(manager->deviceType(), OvDeviceTypeUSBAudio);
  EXPECT_EQ(manager->deviceName(), "VX-P57");
  EXPECT_TRUE(manager->isBrevantDAC());
  // The scripted rates are ascending and the map holds them highest first. The entry is already
  // there after the join, because probing happens within the route change and does not wait for
  // the main queue.
  EXPECT_EQ(manager->samplingMap().at("VX-P57"),
            (std::vector<uint32_t>{768000, 705600, 384000, 352800, 192000, 176400, 96000, 88200,
                                   48000, 44100}));

  // The state above is readable before this point, but the notification is still queued until the
  // main loop runs.
  deliver(1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, OvAudioDeviceManagerDeviceChangeNotification);
  EXPECT_EQ(posted[0].deviceName, "VX-P57");
  EXPECT_EQ(posted[0].deviceType, OvDeviceTypeUSBAudio);
  EXPECT_TRUE(posted[0].onMainThread);
}

TEST_F(OvAudioDeviceManagerTest, UnpluggingPostsDisconnectThenChange) {
  backend->plug(kOtherDac);
  // Makes the DAC the route the manager starts from, so the pull below is the first change it
  // sees.
  session->refresh();
  createManager();
  ASSERT_EQ(manager->deviceType(), OvDeviceTypeUSBAudio);

  backend->pull(kOtherDac.uid);
  backend->emitChange();
  EXPECT_EQ(clock->sleeps.load(), 0) << "only a new device is waited for";
  deliver(2);
  ASSERT_EQ(posted.size(), 2u);
  // The order matters to listeners: the old device is reported gone before the speaker is named as
  // the new one.
  EXPECT_EQ(posted[0].name, OvAudioDeviceManagerDeviceDisconnectNotification);
  EXPECT_EQ(posted[1].name, OvAudioDeviceManagerDeviceChangeNotification);
  EXPECT_EQ(posted[1].deviceName, kOther);
  EXPECT_EQ(posted[1].deviceType, OvDeviceTypeBuiltInSpeaker);
  EXPECT_FALSE(posted[1].renamed);
  EXPECT_TRUE(posted[0].onMainThread && posted[1].onMainThread);
}

TEST_F(OvAudioDeviceManagerTest, OtherReasonsAnnounceOnlyAChangedPortOrType) {
  createManager();
  // Same port, same type: nothing.
  manager->sessionRouteDidChange(Reason::RouteConfigurationChange);
  manager->sessionRouteDidChange(Reason::CategoryChange);
  deliver(0);
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(backend->probeCount(), 0);

  // The user picks HDMI: the port changed, so it is announced and probed.
  session->setPreferredOutput(kHdmi.uid);
  deliver(1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].deviceType, OvDeviceTypeOther);
  // The key is the port name, not the display name: HDMI and the speaker both display as "Other
  // Device" and would otherwise share one entry.
  EXPECT_EQ(manager->samplingMap().at(kHdmi.name), std::vector<uint32_t>{48000});
}

// The sound server playing to another of its outputs keeps its port: the change is told by the
// output's name, once, marked as a renaming, and the same output again tells nothing.
TEST_F(OvAudioDeviceManagerTest, TheSoundServerPlayingToAnotherOutputIsAnnouncedByItsName) {
  auto server = FakeAudioBackend::port("default", "Sound server", AudioPortType::SoundServer);
  server.serverOutputName = "Built-in Speakers";
  backend->setPorts({server});
  backend->setAcceptedRates(server.uid, {44100, 48000});
  // The session was built with the fixture's speaker and HDMI, so it has to read the replaced port
  // list before the manager starts.
  session->refresh();
  createManager();
  ASSERT_EQ(manager->deviceName(), "Built-in Speakers");

  server.serverOutputName = "USB Headphones";
  // The backend was given a copy of the port, so the changed name counts only once the list is set
  // again. Uid and type stay the same, which leaves the output's name as the sole difference.
  backend->setPorts({server});
  backend->emitChange();
  deliver(1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, OvAudioDeviceManagerDeviceChangeNotification);
  EXPECT_EQ(posted[0].deviceName, "USB Headphones");
  EXPECT_EQ(posted[0].deviceType, OvDeviceTypeOther);
  EXPECT_TRUE(posted[0].renamed) << "the player keeps its output open for a renamed port";
  EXPECT_EQ(manager->deviceName(), "USB Headphones");

  posted.clear();
  manager->sessionRouteDidChange(Reason::RouteConfigurationChange);
  deliver(0);
  EXPECT_TRUE(posted.empty());
}

TEST_F(OvAudioDeviceManagerTest, RatesComeFromTheCacheAndNeverFromABusyDevice) {
  createManager();
  EXPECT_EQ(manager->supportedSamplerate(), (std::vector<uint32_t>{192000, 96000, 48000, 44100}));
  EXPECT_EQ(backend->probeCount(), 1);
  // Cached per port name: the device is not asked again.
  backend->setAcceptedRates(kSpeaker.uid, {44100});
  EXPECT_EQ(manager->supportedSamplerate(), (std::vector<uint32_t>{192000, 96000, 48000, 44100}));
  EXPECT_EQ(backend->probeCount(), 1);

  // Another program plays on the device: empty, even with a cache entry.
  backend->setHeldByAnotherProgram(kSpeaker.uid, true);
  // The busy check wins over the cache: this port's rates are cached, yet the result is empty.
  EXPECT_TRUE(manager->supportedSamplerate().empty());

  // A device first seen while another program holds it: empty and not cached, so the next call
  // probes again once it is free.
  backend->setHeldByAnotherProgram(kSpeaker.uid, false);
  backend->setHeldByAnotherProgram(kOtherDac.uid, true);
  backend->plug(kOtherDac);
  backend->emitChange();
  EXPECT_TRUE(manager->samplingMap().count(kOtherDac.name) == 0);
  EXPECT_TRUE(manager->supportedSamplerate().empty());
  backend->setHeldByAnotherProgram(kOtherDac.uid, false);
  // Taken after the busy attempts, so the check below measures just the one probe made once the
  // device is free.
  const int probes = backend->probeCount();
  EXPECT_EQ(manager->supportedSamplerate(), (std::vector<uint32_t>{96000, 48000, 44100}));
  EXPECT_EQ(backend->probeCount(), probes + 1);
  EXPECT_EQ(manager->samplingMap().at(kOtherDac.name), (std::vector<uint32_t>{96000, 48000, 44100}));
}

TEST_F(OvAudioDeviceManagerTest, ADeviceThatCannotBeQueriedIsAskedAgainNextTime) {
  createManager();
  // A port the backend cannot open at all.
  const auto broken = FakeAudioBackend::port("usb:dead:beef:::0", "Broken DAC", AudioPortType::UsbAudio);
  backend->plug(broken);
  backend->emitChange();
  EXPECT_EQ(manager->deviceDacName(), "Broken DAC");
  // A failed query leaves no entry. Caching an empty list would make the failure permanent, and
  // the retry below would never reach the device.
  EXPECT_EQ(manager->samplingMap().count("Broken DAC"), 0u);
  backend->setAcceptedRates(broken.uid, {48000});
  EXPECT_EQ(manager->supportedSamplerate(), std::vector<uint32_t>{48000});
}

TEST_F(OvAudioDeviceManagerTest, AnAccessoryEndsTheWaitOfARouteChange) {
  createManager();
  const AudioAccessory phones{"VX-T47", "brevant", "2.0.1", "C"};
  // The same port turns from speaker to headphones, which counts as a new device and so starts the
  // wait.
  backend->setType(kSpeaker.uid, AudioPortType::Headphones);
  // The accessory connects while the route change waits (third step), as its own thread would.
  clock->actOnSleep = 3;
  // Runs inside the third sleep, so the whole accessory path, with its own sleeps on this clock,
  // finishes before the route change wakes. The count reaches 3, then 4 to 8, and the route change
  // skips its remaining 9 steps.
  clock->onSleep = [&] { session->accessoryDidConnect(phones); };
  backend->emitChange();

  // 3 route steps, then the accessory path waited its 5 steps for the name to settle.
  EXPECT_EQ(clock->sleeps.load(), 3 + OvAudioDeviceManager::kAccessoryWaitSteps);
  EXPECT_FALSE(manager->isLoadConnectAccessory()) << "cleared once the route change was handled";
  EXPECT_EQ(manager->deviceName(), "VX-T47");
  EXPECT_EQ(manager->deviceFirmwareRevision(), "2.0.1");
  EXPECT_EQ(manager->deviceHardwareRevision(), "C");
  EXPECT_TRUE(manager->isBrevantDAC());
  // The accessory path announced it; the route change (a new device) announces again.
  deliver(2);
  ASSERT_EQ(posted.size(), 2u);
  for (const auto& p : posted) {
    EXPECT_EQ(p.name, OvAudioDeviceManagerDeviceChangeNotification);
    EXPECT_EQ(p.deviceName, "VX-T47");
    EXPECT_EQ(p.deviceType, OvDeviceTypeHeadphones);
  }
  EXPECT_EQ(backend->probeCount(), 1) << "the second announcement uses the cache";

  // An accessory whose device is already recorded announces nothing.
  posted.clear();
  // Same accessory, same resulting name and type, so there is no change to tell.
  session->accessoryDidConnect(phones);
  deliver(0);
  EXPECT_TRUE(posted.empty());
}

// Earphones as the accessory layer reports them (a source of the accessory manager, as the
// Bluetooth stack's channels are) name the headphone output, with their revisions: those
// connected before the device manager in its first snapshot, without a wait, later ones through
// its accessory path; their going takes them out of the session.
TEST_F(OvAudioDeviceManagerTest, TheAccessoryLayersEarphonesNameTheHeadphoneOutput) {
  const auto jack = FakeAudioBackend::port("alsa:PCH:0", "HDA Intel PCH: ALC257 Analog", AudioPortType::Headphones);
  backend->setPorts({jack});
  backend->setAcceptedRates(jack.uid, {44100, 48000});
  session->refresh();
  struct Case {
    const char* name;
    const char* manufacturer;
    std::string model;
    bool maker;
  };
  const Case cases[] = {
      {"Interactive Headphone", "brevant Corporation", "VX-T36", true},
      {"VX-T47", "brevant", "VX-T47", true},
      {"VX-C58", "brevant", "VX-C58", true},
      {"VX-K84", "brevant", "VX-K84", true},
      {"Studio Cans", "Acme", kOther, false},
  };
  // Both orders must end in the same state; they differ in how the accessory gets there and in
  // whether it is announced.
  for (const bool connectedFirst : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (connectedFirst ? ", connected before" : ", connected later"));
      auto source = std::make_shared<FakeAccessorySource>();
      platform::AccessoryManager::Options options;
      // Leaves the fake source as the one supplying accessories, so hardware on the machine
      // running the test cannot change the counts.
      options.watchUdev = false;
      options.sources = {source};
      platform::AccessoryManager accessories(std::move(options));
      platform::Accessory earphones;
      earphones.name = c.name;
      earphones.manufacturer = c.manufacturer;
      earphones.firmwareRevision = "1.2.0";
      earphones.hardwareRevision = "B";
      earphones.protocolStrings = {"com.example.earphones"};
      earphones.devicePath = "/dev/rfcomm0";
      // The fixture is shared by all cases, so observers, recorded notifications and the sleep
      // count start afresh for each.
      tokens.clear();
      posted.clear();
      clock->sleeps = 0;
      if (connectedFirst) {
        // No device manager exists yet in this order, so the test turns notifications on itself.
        // The connection's post is still queued when the manager is created with the accessory
        // already listed.
        accessories.registerForLocalNotifications();
        source->plug(earphones);
      }
      createManager(&accessories);
      if (connectedFirst) {
        EXPECT_EQ(clock->sleeps.load(), 0);
      } else {
        EXPECT_EQ(manager->deviceName(), kOther);
        source->plug(earphones);
      }
      // Handling the connection queues further work, such as the announcement, so a second drain
      // picks up what the first one caused.
      ASSERT_TRUE(testsupport::drainMainQueue());
      ASSERT_TRUE(testsupport::drainMainQueue());
      // The listing at the start and the connection's own post are one accessory.
      ASSERT_EQ(session->connectedAccessories().size(), 1u);
      EXPECT_EQ(session->connectedAccessories().front(),
                (AudioAccessory{c.name, c.manufacturer, "1.2.0", "B"}));
      EXPECT_EQ(manager->deviceType(), OvDeviceTypeHeadphones);
      EXPECT_EQ(manager->deviceName(), c.model);
      EXPECT_EQ(manager->isBrevantDAC(), c.maker);
      // The source reports "1.2.0" and "B" for "Studio Cans" as well, but the snapshot leaves
      // revisions blank for another maker's accessory.
      EXPECT_EQ(manager->deviceFirmwareRevision(), c.maker ? "1.2.0" : "");
      EXPECT_EQ(manager->deviceHardwareRevision(), c.maker ? "B" : "");
      // A later connection announces the new name; the first snapshot announces nothing.
      if (!connectedFirst && c.maker) {
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].deviceName, c.model);
      } else {
        EXPECT_TRUE(posted.empty());
      }

      source->unplug(earphones.devicePath);
      ASSERT_TRUE(testsupport::drainMainQueue());
      EXPECT_TRUE(session->connectedAccessories().empty());
      tokens.clear();
      // The manager was given a pointer to this iteration's local accessory manager and must be
      // gone before that goes out of scope.
      manager.reset();
    }
  }
}

TEST_F(OvAudioDeviceManagerTest, AMachineWithoutSoundCardsReportsNoOutputAndNothingFails) {
  backend->setPorts({});
  session->refresh();
  createManager();
  EXPECT_EQ(manager->deviceType(), OvDeviceTypeNone);
  EXPECT_EQ(manager->deviceDacName(), "");
  EXPECT_EQ(manager->deviceName(), kOther);
  EXPECT_TRUE(manager->supportedSamplerate().empty());
  EXPECT_TRUE(manager->samplingMap().empty()) << "an empty port name is never a cache key";

  // The first card arrives later.
  backend->plug(kSpeaker);
  backend->emitChange();
  deliver(1);
  // One notification, with no disconnect before it, since there was no earlier device to lose.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].deviceType, OvDeviceTypeBuiltInSpeaker);
}

TEST_F(OvAudioDeviceManagerTest, PropertiesCanBeReadWhileRoutesChangeOnAnotherThread) {
  createManager();
  std::atomic<bool> done{false};
  std::thread changer([&] {
    // Even steps plug and odd steps pull. The last step is 49, a pull, so the run must end on the
    // speaker. The clock does not really sleep, which keeps the waits for each plugged DAC short.
    for (int i = 0; i < 50; ++i) {
      if (i % 2 == 0)
        backend->plug(kOtherDac);
      else
        backend->pull(kOtherDac.uid);
      backend->emitChange();
    }
    done = true;
  });
  while (!done) {
    // Name and type are read by separate calls, and the route may change between them, so each is
    // checked on its own. Neither device is the maker's, so the name is the same for both.
    const auto name = manager->deviceName();
    const auto type = manager->deviceType();
    EXPECT_TRUE(type == OvDeviceTypeBuiltInSpeaker || type == OvDeviceTypeUSBAudio);
    EXPECT_EQ(name, kOther);
    (void)manager->samplingMap();
  }
  // Joined before the final check, so the last route change has been fully handled by then.
  changer.join();
  EXPECT_EQ(manager->deviceType(), OvDeviceTypeBuiltInSpeaker);
}
