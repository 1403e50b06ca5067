// The session bus going away under the program (the desktop session's dbus-daemon restarting or
// ending): on a bus of the test's own, which it kills and starts again at the same address, the
// MPRIS service and the desktop app link go quiet without ending the process, and work again once
// the bus is back.
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/desktop/PrivateSessionBus.h"
#include "fakes/streaming/FakeMprisApp.h"
#include "platform/RunLoop.h"
#include "platform/mpris/MprisService.h"
#include "streaming/desktopapp/SpotifyDesktopAppRemote.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

using platform::MprisService;
using platform::RemoteCommand;

namespace {

constexpr auto kRetry = std::chrono::milliseconds(20);

// Asks again until `condition` holds; false only after the hang limit.
bool eventually(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + testsupport::kHangLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool nameHasOwner(const std::string& name) {
  try {
    auto connection = sdbus::createSessionBusConnection();
    auto daemon = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bool owned = false;
    daemon->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(name).storeResultsTo(owned);
    return owned;
  } catch (const sdbus::Error&) {
    return false;
  }
}

class Commands : public platform::RemoteCommandHandler {
 public:
  void remoteCommandReceived(RemoteCommand command) override {
    std::lock_guard lock(mutex_);
    commands_.push_back(command);
  }
  void remoteSeekRequested(double, uint64_t) override {}
  std::vector<RemoteCommand> commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  std::mutex mutex_;
  std::vector<RemoteCommand> commands_;
};

// A session bus of the test's own, which the test kills and starts again; the test is skipped
// where none can start.
class BusLoss : public testing::Test {
 protected:
  void SetUp() override {
    bus = fakes::PrivateSessionBus::start(&why);
    if (!bus) GTEST_SKIP() << why;
  }

  // The service's options, its artwork in a folder of the test's own.
  static MprisService::Options serviceOptions(std::chrono::milliseconds reconnectInterval) {
    MprisService::Options options;
    options.artworkFolder = testsupport::makeTempDir("artwork");
    options.reconnectInterval = reconnectInterval;
    return options;
  }

  std::string why;
  std::unique_ptr<fakes::PrivateSessionBus> bus;
};

TEST_F(BusLoss, MprisServesWhatWasPublishedAgainOnceTheBusIsBack) {
  Commands handler;
  platform::Error error;
  auto service = MprisService::create(&handler, serviceOptions(kRetry), &error);
  ASSERT_NE(service, nullptr) << error.description;
  platform::NowPlayingInfo info;
  info.trackIdentifier = 7;
  info.title = "Seven";
  info.playbackDuration = 100.0;
  service->setNowPlayingInfo(info);
  service->setPlaybackStatus(MprisService::PlaybackStatus::Playing);

  bus->kill();
  // Playback goes on while the bus is away; what it publishes is there when the bus is back.
  service->setPlaybackStatus(MprisService::PlaybackStatus::Paused);
  info.title = "Seven (live)";
  service->setNowPlayingInfo(info);
  ASSERT_TRUE(bus->restart(&why)) << why;

  ASSERT_TRUE(eventually([] { return nameHasOwner(MprisService::kBusName); })) << "the service never came back";
  EXPECT_EQ(service->busName(), MprisService::kBusName);
  auto connection = sdbus::createSessionBusConnection();
  auto player = sdbus::createProxy(*connection, MprisService::kBusName, MprisService::kObjectPath);
  EXPECT_EQ(player->getProperty("PlaybackStatus").onInterface(MprisService::kPlayerInterface).get<std::string>(),
            "Paused");
  const auto metadata = player->getProperty("Metadata")
                            .onInterface(MprisService::kPlayerInterface)
                            .get<std::map<std::string, sdbus::Variant>>();
  EXPECT_EQ(metadata.at("xesam:title").get<std::string>(), "Seven (live)");
  player->callMethod("Play").onInterface(MprisService::kPlayerInterface);
  EXPECT_EQ(handler.commands(), std::vector<RemoteCommand>{RemoteCommand::Play});
}

TEST_F(BusLoss, MprisWithoutTheBusEndsAtOnce) {
  Commands handler;
  // Waiting for a bus that never comes back does not hold the end.
  auto service = MprisService::create(&handler, serviceOptions(std::chrono::hours(1)));
  ASSERT_NE(service, nullptr);
  bus->kill();
  service->seeked();
  service.reset();
}

struct LinkEvents : SpotifyAppRemoteDelegate {
  int established = 0, disconnected = 0, failed = 0;
  void appRemoteDidEstablishConnection() override { ++established; }
  void appRemoteDidDisconnect() override { ++disconnected; }
  void appRemoteDidFailConnectionAttempt() override { ++failed; }
  void playerStateDidChange(const SpotifyPlayerState&) override {}
};

bool runUntil(const std::function<bool()>& condition) {
  return platform::RunLoop::main().runUntil(condition, testsupport::kHangLimit);
}

TEST_F(BusLoss, TheAppLinkDisconnectsAndConnectsAgainOnTheNewBus) {
  constexpr const char* kApp = "org.mpris.MediaPlayer2.buslosstest";
  auto app = fakes::FakeMprisApp::start(kApp);
  ASSERT_TRUE(app);
  LinkEvents events;
  SpotifyDesktopAppRemote remote(kApp);
  remote.setDelegate(&events);
  remote.connect();
  ASSERT_TRUE(runUntil([&] { return events.established == 1; }));

  bus->kill();
  ASSERT_TRUE(runUntil([&] { return events.disconnected == 1; }));
  EXPECT_FALSE(remote.isConnected());
  app.reset();

  ASSERT_TRUE(bus->restart(&why)) << why;
  app = fakes::FakeMprisApp::start(kApp);
  ASSERT_TRUE(app);
  remote.connect();
  ASSERT_TRUE(runUntil([&] { return events.established == 2 || events.failed > 0; }));
  ASSERT_EQ(events.established, 2) << "the link kept its dead connection";
  std::optional<std::optional<platform::Error>> paused;
  remote.pause([&](const std::optional<platform::Error>& error) { paused = error; });
  ASSERT_TRUE(runUntil([&] { return paused.has_value(); }));
  EXPECT_FALSE(paused->has_value()) << (*paused)->description;
  EXPECT_TRUE(app->waitForCall("Pause"));
}

}  // namespace
