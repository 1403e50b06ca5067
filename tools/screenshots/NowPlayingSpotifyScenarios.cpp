// The now-playing screen while the service's desktop app plays a five-item queue: the tests' fake
// app owns a player name on the session bus (run the tool under dbus-run-session) and the play
// controller drives it over MPRIS, as the program does; the third item is 1:23 in.
#include <QCoreApplication>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <memory>

#include "Scenarios.h"
#include "fakes/ManualClock.h"
#include "fakes/streaming/FakeMprisApp.h"
#include "library/model/SpotifySongListModel.h"
#include "playback/control/MusicPlayManager.h"
#include "playback/control/FakePlayEngine.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/NowPlayingEnvironment.h"
#include "streaming/desktopapp/SpotifyDesktopAppRemote.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/remote/OvSpotifyAudioPlayer.h"
#include "ui/kit/NavStack.h"

namespace shots {

namespace {

// Brings a play manager to a known moment in a five-track queue, then builds the now-playing
// screen over it. The app, account, clock and manager are made on the first call of
// streamingPlayback and kept for later ones, while the titles and the queue are rebuilt each time
// in the stage's language. The fake app and the account's remote must use the same bus name, or
// the remote would look for a player that is not there. Progress depends on runFor turning the
// event loops and on the clock being advanced by hand.
constexpr const char* kSampleBusName = "org.mpris.MediaPlayer2.orvalosample";
constexpr const char* kSampleAlbum = "spotify:album:sample";

// The desktop's own sound card as the output.
struct CardOutput : nowplaying::NowPlayingEnvironment {
  nowplaying::OutputDevice outputDevice() override { return {"Built-in Audio", "Analog", OvDeviceTypeHeadphones, false}; }
  std::optional<std::string> dacModelName2(const std::string&) override { return std::nullopt; }
  std::optional<nowplaying::RendererInfo> renderer(const std::string&) override { return std::nullopt; }
  int storageType(const platform::Url&) override { return 0; }
};

// A signed-in account whose token requests are answered at once.
struct SampleAccount : OvSpotifyRemoteManager {
  bool isLoggedIn() const override { return true; }
  std::optional<std::string> getCountryCode() const override { return "JP"; }
  void login(LoginHandler) override {}
  void logout(std::function<void()>) override {}
  bool handleUrlOpen(const platform::Url&) override { return false; }
  void applicationWillResignActive() override {}
  void applicationDidBecomeActive() override {}
  void setEventDelegate(OvSpotifyAppEventDelegate*) override {}
  OvSpotifyAppEventDelegate* eventDelegate() const override { return nullptr; }
  // The handler is posted to the main queue and not called from inside this method, so the answer
  // arrives only when that queue is next run.
  void getRefreshedToken(TokenHandler handler) override {
    platform::MainQueue::async([handler] { handler(std::string("token"), std::nullopt); });
  }
};

// Member order matters: the last member is destroyed first, so the manager goes before the account
// and the clock that its streaming player is given.
struct StreamingPlayback {
  std::unique_ptr<fakes::FakeMprisApp> app;
  ManualClock clock;
  std::shared_ptr<SampleAccount> account = std::make_shared<SampleAccount>();
  std::unique_ptr<MusicPlayManager> manager;
  MusicPlayManager::ItemList queue;
};

// Returns true as soon as the condition holds, or false after about ten seconds without it. Qt's
// events and the program's own run loop are both turned, in slices of 20 ms, so that the condition
// and the deadline are looked at often.
bool runFor(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents();
    platform::RunLoop::main().runUntil(condition, std::chrono::milliseconds(20));
  }
  return true;
}

StreamingPlayback& streamingPlayback(const Stage& stage) {
  static CardOutput output;
  // Installed on every call, not just the first, because other scenarios install an environment of
  // their own and leave it in place.
  nowplaying::NowPlayingEnvironment::install(&output);
  static StreamingPlayback playback;
  static bool started = false;
  if (!started) {
    // Set before the attempt, so a missing session bus is reported once and not tried again for
    // the next scenario.
    started = true;
    playback.app = fakes::FakeMprisApp::start(kSampleBusName);
    if (!playback.app) std::fprintf(stderr, "screenshots: no session bus for the sample music app\n");
    playback.account->setAppRemote(std::make_shared<SpotifyDesktopAppRemote>(kSampleBusName));
  }
  const std::vector<QString> titles = {
      stage.text("Morning Glass", "\u671d\u306e\u30ac\u30e9\u30b9"),
      stage.text("Tidewater", "\u6f6e\u306e\u6c34\u9762"),
      stage.text("A Letter to the Coast", "\u6d77\u5cb8\u3078\u306e\u624b\u7d19"),
      stage.text("Signal Fires", "\u306e\u308d\u3057"),
      stage.text("Homeward", "\u5e30\u8def")};
  const QString album = stage.text("Coastal Radio", "\u6d77\u5cb8\u30e9\u30b8\u30aa");
  const QString artist = stage.text("Mira Okafor", "\u9752\u6728\u307f\u3089");
  if (!playback.manager) {
    MusicPlayManager::Environment environment;
    environment.engine = std::make_unique<FakePlayEngine>();
    environment.renderer = std::make_unique<DetachedRendererPlayer>();
    environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
    environment.renderers.research = [] {};
    StreamingPlayback* owner = &playback;
    environment.makeStreamingPlayer = [owner] { return std::make_unique<OvSpotifyAudioPlayer>(owner->account, &owner->clock); };
    playback.manager = std::make_unique<MusicPlayManager>(std::move(environment));
  }
  std::vector<fakes::FakeMprisApp::Track> tracks;
  playback.queue.clear();
  for (size_t i = 0; i < titles.size(); ++i) {
    const std::string id = "s" + std::to_string(i + 1);
    // Lengths are in milliseconds and differ per track: the third gets 214000 + 2 * 17000 =
    // 248000, so the position of 83000 set below falls inside it.
    tracks.push_back({id, titles[i].toStdString(), 214000 + int64_t(i) * 17000, artist.toStdString(), album.toStdString()});
    auto item = std::make_shared<SpotifySongListModel>();
    // The id must be the one given to the app's track: the third item is spotify:track:s3 and the
    // app's third track is s3.
    item->setAssetURL(platform::Url::parse("spotify:track:" + id));
    item->spotifyParentDataSourceId = std::string(kSampleAlbum);
    item->spotifySongName = titles[i].toStdString();
    playback.queue.push_back(item);
  }
  // The app has to know the album's tracks before playback is asked for, since the queue's items
  // name this album as their parent.
  if (playback.app) playback.app->addContext(kSampleAlbum, tracks);
  MusicPlayManager& manager = *playback.manager;
  manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeAll, playback.queue, playback.queue[2]);
  // Without a session bus nothing will play: the screen is drawn as it is, without waiting.
  if (!playback.app) return playback;
  const std::string third = titles[2].toStdString();
  // The title is checked as well as the playing state, because a manager kept from an earlier call
  // may already be playing. If the wait runs out, the result is ignored and the screen is drawn as
  // it stands.
  runFor([&] {
    auto item = manager.selectedMediaItem();
    return manager.isPlaying() && item && item->title() && *item->title() == third;
  });
  playback.app->setPosition(83000);
  // The player reads time from the manual clock, so a poll falls due only when the clock is moved.
  // The position is set first so that this poll finds it: 83000 ms comes back as 83.0 seconds, or
  // 1:23.
  playback.clock.advance(OvSpotifyAudioPlayer::kPollInterval);
  runFor([&] { return manager.selectedMediaItemCurrentPosition() == 83.0; });
  return playback;
}

void spotifyNowPlayingIn(Stage& stage, QSize size) {
  stage.window->resize(size);
  // Playback is brought to its moment before the screen exists, so the controller starts from the
  // settled state.
  StreamingPlayback& playback = streamingPlayback(stage);
  auto* root = new ui::Screen;
  auto* stack = new ui::NavStack(root, stage.window);
  stack->setBarHidden(true);
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack);
  stack->beginAppearanceTransition(true, false);
  stack->endAppearanceTransition();
  stack->push(new MusicViewController(*playback.manager), false);
}

}  // namespace

void addNowPlayingSpotifyScenarios(std::vector<Scenario>& list) {
  list.push_back({"nowplaying-spotify", "now-playing while the desktop app plays a streaming queue (run under dbus-run-session)",
                  [](Stage& s) { spotifyNowPlayingIn(s, QSize(375, 667)); }});
  list.push_back({"nowplaying-spotify-wide", "now-playing while the desktop app plays a streaming queue, wide window",
                  [](Stage& s) { spotifyNowPlayingIn(s, QSize(1024, 640)); }});
}

}  // namespace shots
