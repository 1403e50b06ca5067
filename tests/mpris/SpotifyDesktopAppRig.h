// A play controller whose streaming player drives the service's desktop app over MPRIS on the
// private session bus, with a signed-in account and a five-track album queued, shared by the
// controller's and the now-playing screen's tests of that path.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakes/ManualClock.h"
#include "fakes/streaming/FakeMprisApp.h"
#include "library/model/SpotifySongListModel.h"
#include "playback/control/ControllerTestSupport.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "streaming/desktopapp/SpotifyDesktopAppRemote.h"
#include "streaming/services/remote/OvSpotifyAudioPlayer.h"
#include "support/Waits.h"

namespace desktopapptest {

using namespace controltest;


// The rig's remote and a test's fake app must both use this name to meet on the bus. A test that
// starts no app under it gets the not-installed message instead.
inline constexpr const char* kBusName = "org.mpris.MediaPlayer2.orvalotest";
inline constexpr const char* kAlbum = "spotify:album:five";

// Only the variable's presence counts, so even an empty value lets the tests run.
inline bool onPrivateBus() { return std::getenv("ORVALO_PRIVATE_SESSION_BUS") != nullptr; }

// Runs the main loop while waiting, so answers queued on the main queue, such as the account's
// token, can arrive. A plain sleep here would hold them back.
inline bool runUntil(const std::function<bool()>& condition) {
  return platform::RunLoop::main().runUntil(condition, testsupport::kHangLimit);
}

struct RecordingEvents : OvSpotifyAppEventDelegate {
  int notInstalled = 0;
  void detectedLoginFailedWithUnexpectedError() override {}
  void detectedNonPremiumAccount() override {}
  void detectedSpotifyAppNotInstalled() override { ++notInstalled; }
};

// A signed-in account: every token request is answered.
struct SignedInRemote : OvSpotifyRemoteManager {
  RecordingEvents events;
  bool isLoggedIn() const override { return true; }
  std::optional<std::string> getCountryCode() const override { return "JP"; }
  void login(LoginHandler) override {}
  void logout(std::function<void()>) override {}
  bool handleUrlOpen(const platform::Url&) override { return false; }
  void applicationWillResignActive() override {}
  void applicationDidBecomeActive() override {}
  void setEventDelegate(OvSpotifyAppEventDelegate*) override {}
  // The accessor is const but hands out a mutable delegate, hence the cast. As setEventDelegate
  // ignores its argument, this recorder stays the delegate for the remote's whole life.
  OvSpotifyAppEventDelegate* eventDelegate() const override { return const_cast<RecordingEvents*>(&events); }
  void getRefreshedToken(TokenHandler handler) override {
    // The answer is queued rather than given inside the call, so the caller has returned before
    // its handler runs, and nothing arrives until the main queue is run.
    platform::MainQueue::async([handler] { handler(std::string("token"), std::nullopt); });
  }
};

// Counts from 1, in step with fiveTracks: albumTrack(3) has the address spotify:track:t3 and the
// title "Track 3", and sits at index 2 of the queue.
inline std::shared_ptr<BaseMediaItem> albumTrack(int n) {
  auto item = std::make_shared<SpotifySongListModel>();
  item->setAssetURL(platform::Url::parse("spotify:track:t" + std::to_string(n)));
  item->spotifyParentDataSourceId = std::string(kAlbum);
  item->spotifySongName = "Track " + std::to_string(n);
  return item;
}

// The clock and the remote are declared before the manager and so outlive it, since the player it
// owns keeps a pointer to the clock. The lambdas capture this, so a rig must stay where it was
// built.
struct DesktopAppRig {
  ManualClock clock;
  std::shared_ptr<SignedInRemote> remote = std::make_shared<SignedInRemote>();
  // Not owned, and null until the manager asks for its streaming player.
  OvSpotifyAudioPlayer* player = nullptr;
  FakePlayEngine* engine = nullptr;
  std::unique_ptr<MusicPlayManager> manager;
  MusicPlayManager::ItemList items;
  int finished = 0;
  platform::ObserverToken finishObserver;

  DesktopAppRig() {
    remote->setAppRemote(std::make_shared<SpotifyDesktopAppRemote>(kBusName));
    auto fake = std::make_unique<FakePlayEngine>();
    // Taken before the move below, which leaves the local pointer empty.
    engine = fake.get();
    MusicPlayManager::Environment environment;
    environment.engine = std::move(fake);
    environment.renderer = std::make_unique<DetachedRendererPlayer>();
    environment.presets = std::make_shared<NullPresets>();
    environment.makeStreamingPlayer = [this] {
      auto made = std::make_unique<OvSpotifyAudioPlayer>(remote, &clock);
      player = made.get();
      return made;
    };
    manager = std::make_unique<MusicPlayManager>(std::move(environment));
    for (int n = 1; n <= 5; ++n) items.push_back(albumTrack(n));
    finishObserver = platform::NotificationCenter::defaultCenter().addObserver(
        MusicPlayManagerDidFinishPlayingNotification, nullptr, [this](const platform::Notification&) { ++finished; });
  }

  std::string title() {
    auto item = manager->selectedMediaItem();
    // No selected item and an item without a title both give an empty string.
    return item && item->title() ? *item->title() : std::string();
  }
  // One poll: the app's state read again.
  void poll() { clock.advance(OvSpotifyAudioPlayer::kPollInterval); }
};

inline std::vector<fakes::FakeMprisApp::Track> fiveTracks() {
  // Lengths are in milliseconds and differ by track: the first lasts 180000 + 1 * 1000 = 181000,
  // which the controller reports as 181.0 seconds.
  std::vector<fakes::FakeMprisApp::Track> tracks;
  for (int n = 1; n <= 5; ++n)
    tracks.push_back({"t" + std::to_string(n), "Track " + std::to_string(n), 180000 + n * 1000, "The Artist", "Five"});
  return tracks;
}

}  // namespace desktopapptest
