// The renderer player's chains against a scripted renderer (the fake UPnP stack's action
// poster playing an AVTransport state machine) and a scripted silent player; the item is served
// by a real HTTP server on loopback, and the renderer's fetch is made with curl.
#include "playback/renderer/DLNAAudioPlayer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <any>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>

#include "fakes/FakeUPnPStack.h"
#include "library/model/BaseMediaItem.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "didl/XmlParser.h"
#include "playback/server/HTTPServerManager.h"
#include "playback/upnp/UPnPDevice.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool runUntil(const std::function<bool()>& condition) {
  return platform::RunLoop::main().runUntil(condition, 20s);
}

// An AVTransport renderer as a state machine: it keeps the URI handed to it, its transport
// state and the position the test sets, and records every action.
class ScriptedRenderer {
 public:
  std::shared_ptr<FakeUPnPActionPoster> poster = std::make_shared<FakeUPnPActionPoster>();

  ScriptedRenderer() {
    poster->setScript([this](const FakeUPnPActionPoster::Post& post, platform::Dictionary& out) {
      std::lock_guard lock(mutex_);
      if (failing_.count(post.action)) return false;
      auto in = [&](const char* key) {
        auto found = post.arguments.find(key);
        return found == post.arguments.end() ? std::string() : found->second.toString();
      };
      if (post.action == "SetAVTransportURI") {
        uri_ = in("CurrentURI");
        metadata_ = in("CurrentURIMetaData");
        state_ = "STOPPED";
      } else if (post.action == "Play") {
        state_ = "PLAYING";
      } else if (post.action == "Pause") {
        state_ = "PAUSED_PLAYBACK";
      } else if (post.action == "Stop") {
        state_ = "STOPPED";
      } else if (post.action == "GetPositionInfo") {
        out["TrackURI"] = uri_;
        out["RelTime"] = relTime_;
      } else if (post.action == "SetVolume") {
        volume_ = in("DesiredVolume");
      } else if (post.action == "GetVolume") {
        out["CurrentVolume"] = volume_;
      } else if (post.action == "GetTransportInfo") {
        out["CurrentTransportState"] = state_;
        out["CurrentTransportStatus"] = std::string("OK");
        out["CurrentSpeed"] = std::string("1");
      }
      return true;
    });
  }

  std::shared_ptr<UPnPDevice> device() {
    auto description = FakeUPnPServices::renderer("uuid:renderer", "Renderer");
    description.ipaddress = "127.0.0.1";  // the test's server listens on loopback only
    return UPnPDevice::deviceWithDevice(std::make_shared<UPnPStackDevice>(description, poster, true));
  }

  void set(std::string state, std::string uri, std::string relTime = "0:00:00") {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
    uri_ = std::move(uri);
    relTime_ = std::move(relTime);
  }
  void setRelTime(std::string relTime) {
    std::lock_guard lock(mutex_);
    relTime_ = std::move(relTime);
  }
  void fail(const std::string& action) {
    std::lock_guard lock(mutex_);
    failing_.insert(action);
  }
  void unfail() {
    std::lock_guard lock(mutex_);
    failing_.clear();
  }
  // What GetVolume answers from now on (a volume set later replaces it).
  void setReportedVolume(std::string volume) {
    std::lock_guard lock(mutex_);
    volume_ = std::move(volume);
  }
  std::string uri() {
    std::lock_guard lock(mutex_);
    return uri_;
  }
  std::string metadata() {
    std::lock_guard lock(mutex_);
    return metadata_;
  }
  // The actions since the last call.
  std::vector<std::string> actions() {
    auto posts = poster->posts();
    std::vector<std::string> names;
    for (size_t i = seen_; i < posts.size(); ++i) names.push_back(posts[i].action);
    seen_ = posts.size();
    return names;
  }
  FakeUPnPActionPoster::Post lastPost(const std::string& action) {
    auto posts = poster->posts();
    for (auto it = posts.rbegin(); it != posts.rend(); ++it) {
      if (it->action == action) return *it;
    }
    return {};
  }

 private:
  std::mutex mutex_;
  std::string state_ = "NO_MEDIA_PRESENT";
  std::string uri_;
  std::string metadata_;
  std::string relTime_ = "0:00:00";
  std::string volume_ = "0";
  std::set<std::string> failing_;
  size_t seen_ = 0;
};

// The silent player as a script: it records what it is told; sources open at once.
class ScriptedSoundlessPlayer : public DLNASoundlessPlayer {
 public:
  std::vector<std::string> calls;
  bool playing = false;
  double durationSeconds = 200.4;
  DLNASoundlessPlayerDelegate* delegate = nullptr;

  void setDelegate(DLNASoundlessPlayerDelegate* d) override { delegate = d; }
  bool setDataSource(const platform::Url* url, platform::Error*) override {
    calls.push_back(url ? "source " + url->lastPathComponent() : "source none");
    return true;
  }
  bool setDataSourceAsync(const platform::Url& url, platform::Error*, std::function<void(bool)> handler) override {
    calls.push_back("async source " + url.lastPathComponent());
    platform::MainQueue::async([handler] { handler(true); });
    return true;
  }
  // A moved player reports its new position, as the engine does.
  bool seekTo(double seconds) override {
    calls.push_back("seek " + std::to_string(int(seconds)));
    if (delegate) delegate->soundlessPlayerDidChangeSeekPosition(seconds);
    return true;
  }
  bool seekToAsync(double seconds, std::function<void(bool)> handler) override {
    calls.push_back("async seek " + std::to_string(int(seconds)));
    platform::MainQueue::async([this, seconds, handler] {
      if (delegate) delegate->soundlessPlayerDidChangeSeekPosition(seconds);
      handler(true);
    });
    return true;
  }
  bool play() override {
    calls.push_back("play");
    playing = true;
    return true;
  }
  bool pause() override {
    calls.push_back("pause");
    playing = false;
    return true;
  }
  bool stop() override {
    calls.push_back("stop");
    playing = false;
    return true;
  }
  bool isPlaying() override { return playing; }
  double duration() override { return durationSeconds; }
  int audioFormatType() override { return 1; }
  uint32_t inputSamplingRate() override { return 44100; }
  uint32_t inputSamplingRatePCM() override { return 44100; }
  uint32_t inputBitCount() override { return 16; }
  bool DSDPlaying() override { return false; }
  int currentOutputMode() override { return 0; }
  bool resumeInterrupted() override { return true; }
  void setResumeInterrupted(bool) override {}
  void spotifyBecameActive() override {}
};

class RecordingDelegate : public DLNAAudioPlayerDelegate {
 public:
  std::vector<std::string> events;
  std::vector<std::optional<platform::Error>> errors;
  std::vector<std::shared_ptr<BaseMediaItem>> nextItems;
  bool allowStart = true;

  void dlnaAudioPlayerDidFinishPlaying(DLNAAudioPlayer&) override { events.push_back("finished"); }
  void dlnaAudioPlayerDidFinishPlayingASong(DLNAAudioPlayer&) override { events.push_back("finished a song"); }
  void dlnaAudioPlayerDidChangePlaying(DLNAAudioPlayer&, bool playing) override {
    events.push_back(playing ? "playing" : "not playing");
  }
  void dlnaAudioPlayerDidChangeSeekPosition(DLNAAudioPlayer&, double seconds) override {
    events.push_back("position " + std::to_string(int(seconds)));
  }
  std::shared_ptr<BaseMediaItem> nextPlayMediaItemForDLNAAudioPlayer(DLNAAudioPlayer&) override {
    if (nextItems.empty()) return nullptr;
    auto next = nextItems.front();
    nextItems.erase(nextItems.begin());
    return next;
  }
  void dlnaAudioPlayerDidReceiveVolume(DLNAAudioPlayer&, uint64_t volume) override {
    events.push_back("volume " + std::to_string(volume));
  }
  void dlnaAudioPlayerDidOccurError(DLNAAudioPlayer&, const platform::Error* error) override {
    errors.push_back(error ? std::optional(*error) : std::nullopt);
  }
  bool dlnaAudioPlayerDidLoadDataSource(DLNAAudioPlayer&) override { return allowStart; }
};

// Whether `actions`, up to its last Play (polls follow it), is `expected` with nothing else but
// queries among it: a poll already on its way when polling stopped still reaches the renderer
// (its answer is dropped), on a thread of its own.
bool isChainAmongQueries(std::vector<std::string> actions, const std::vector<std::string>& expected) {
  auto lastPlay = std::find(actions.rbegin(), actions.rend(), "Play");
  if (lastPlay != actions.rend()) actions.erase(lastPlay.base(), actions.end());
  size_t matched = 0;
  for (const std::string& action : actions) {
    if (matched < expected.size() && action == expected[matched]) {
      ++matched;
    } else if (action != "GetPositionInfo" && action != "GetTransportInfo") {
      return false;
    }
  }
  return matched == expected.size();
}

std::shared_ptr<BaseMediaItem> itemFor(const fs::path& path, const std::string& title) {
  auto item = std::make_shared<BaseMediaItem>(std::any(title));
  item->setAssetURL(platform::Url::fileUrl(path));
  item->setTitle(title);
  item->setIsLoadedMetaData(true);
  item->setAudioFormat(5);
  return item;
}

struct PlayerFixture : ::testing::Test {
  fs::path music = testsupport::makeTempDir("music");
  fs::path rendererFolder = testsupport::makeTempDir("renderer");
  HTTPServerManager server;
  ScriptedRenderer renderer;
  std::shared_ptr<UPnPDevice> device = renderer.device();
  ScriptedSoundlessPlayer* silent = nullptr;
  RecordingDelegate delegate;
  std::unique_ptr<DLNAAudioPlayer> player;
  bool withArtwork = false;
  // The exporter of device-library songs: "copy" copies the song into the folder given, on a
  // thread of its own; "refuse" starts no export.
  std::string exporter = "copy";
  int exports = 0;

  void SetUp() override {
    platform::MainQueue::setMainThread();
    server.setAllowedRoots({music});
    for (const char* name : {"Tom & Jerry.flac", "b.flac"}) std::ofstream(music / name) << "flac bytes of " << name;
    DLNAAudioPlayer::Services services;
    services.deviceOfUdn = [this](const std::string& udn) {
      return udn == "uuid:renderer" ? device : nullptr;
    };
    services.server = &server;
    auto scripted = std::make_unique<ScriptedSoundlessPlayer>();
    silent = scripted.get();
    services.soundlessPlayer = std::move(scripted);
    services.temporaryFolder = rendererFolder;
    services.artworkImage = [this](const BaseMediaItem&, int side) -> std::shared_ptr<const platform::Image> {
      EXPECT_EQ(side, 600);
      auto image = platform::Image::fromPixels(600, 600, platform::Data(600 * 600 * 4, 200));
      if (!withArtwork || !image) return nullptr;
      return std::make_shared<const platform::Image>(std::move(*image));
    };
    services.exportAudioFile = [this](const platform::Url& asset, const fs::path& folder,
                                      std::function<void(std::optional<platform::Url>)> completion) {
      ++exports;
      if (exporter == "refuse") return false;
      std::thread([this, asset, folder, completion] {
        fs::path exported = folder / ("exported-" + asset.query() + ".flac");
        fs::copy_file(music / "b.flac", exported, fs::copy_options::overwrite_existing);
        completion(platform::Url::fileUrl(exported));
      }).detach();
      return true;
    };
    player = std::make_unique<DLNAAudioPlayer>(std::move(services));
    player->setDelegate(&delegate);
    player->setUdn("uuid:renderer");
  }
  void TearDown() override {
    player.reset();
    server.stop();
    // Answers still queued for the player are dropped.
    platform::RunLoop::main().runFor(50ms);
  }

  std::shared_ptr<BaseMediaItem> tom() { return itemFor(music / "Tom & Jerry.flac", "Tom & Jerry"); }
  std::shared_ptr<BaseMediaItem> b() { return itemFor(music / "b.flac", "b"); }

  // Starts the item and waits until the renderer plays it.
  void start(std::shared_ptr<BaseMediaItem> item) {
    ASSERT_TRUE(player->setDataSource(item));
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(runUntil([&] { return !player->isProccessing() && player->getPositionInfoRunning(); }));
  }
};

}  // namespace

TEST_F(PlayerFixture, StartHandsTheServedFileAndItsDescriptionToTheRenderer) {
  // A renderer that is busy with another URI is stopped first; an idle one is not.
  struct Case {
    const char* state;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {"NO_MEDIA_PRESENT", {"GetPositionInfo", "GetTransportInfo", "SetAVTransportURI", "Play"}},
      {"STOPPED", {"GetPositionInfo", "GetTransportInfo", "SetAVTransportURI", "Play"}},
      {"PLAYING", {"GetPositionInfo", "GetTransportInfo", "Stop", "SetAVTransportURI", "Play"}},
      {"PAUSED_PLAYBACK", {"GetPositionInfo", "GetTransportInfo", "Stop", "SetAVTransportURI", "Play"}},
  };
  for (const Case& c : cases) {
    renderer.set(c.state, "http://192.0.2.1/other.flac");
    renderer.actions();
    start(tom());
    auto actions = renderer.actions();
    EXPECT_TRUE(isChainAmongQueries(actions, c.actions)) << c.state << testing::PrintToString(actions);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(player->isLoading());
  }

  // The URI is our server's, with the name encoded; the renderer (loopback here) fetches it.
  std::string uri = renderer.uri();
  EXPECT_EQ(player->uri(), uri);
  EXPECT_TRUE(uri.starts_with("http://127.0.0.1:")) << uri;
  EXPECT_TRUE(uri.ends_with("/Tom%20%26%20Jerry.flac")) << uri;
  EXPECT_EQ(testsupport::capture("curl -s '" + uri + "'"), "flac bytes of Tom & Jerry.flac");
  // The description is well-formed XML that carries the title and the URI.
  std::string metadata = renderer.metadata();
  auto document = XmlParser::parserWithData(metadata);
  ASSERT_TRUE(document.has_value()) << metadata;
  EXPECT_NE(metadata.find("Tom &amp; Jerry"), std::string::npos) << metadata;
  EXPECT_NE(metadata.find(uri), std::string::npos) << metadata;

  // Progress on the renderer ends the loading state and starts the silent player.
  silent->calls.clear();
  renderer.setRelTime("0:00:02");
  ASSERT_TRUE(runUntil([&] { return !player->isLoading(); }));
  EXPECT_TRUE(silent->playing);
}

TEST_F(PlayerFixture, PauseAndResumeSendOnlyWhatIsNeeded) {
  renderer.set("STOPPED", "");
  start(tom());
  renderer.setRelTime("0:00:05");
  ASSERT_TRUE(runUntil([&] { return !player->isLoading(); }));
  renderer.actions();

  ASSERT_TRUE(player->pause());
  ASSERT_TRUE(runUntil([&] { return !player->isProccessing(); }));
  auto paused = renderer.actions();
  EXPECT_TRUE(isChainAmongQueries(paused, {"GetTransportInfo", "Pause"})) << testing::PrintToString(paused);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_FALSE(player->getPositionInfoRunning());

  // Resume: the item is on the renderer, so only its position is asked and Play sent; the silent
  // player moves to the renderer's position plus one second.
  silent->calls.clear();
  ASSERT_TRUE(player->play());
  ASSERT_TRUE(runUntil([&] { return !player->isProccessing() && player->getPositionInfoRunning(); }));
  auto resumed = renderer.actions();
  EXPECT_TRUE(isChainAmongQueries(resumed, {"GetPositionInfo", "Play"})) << testing::PrintToString(resumed);
  EXPECT_EQ(std::count(resumed.begin(), resumed.end(), "SetAVTransportURI"), 0);
  EXPECT_EQ(silent->calls, (std::vector<std::string>{"seek 6"}));
  EXPECT_TRUE(player->isPlaying());
}

TEST_F(PlayerFixture, SeeksFollowTheRenderer) {
  renderer.set("STOPPED", "");
  start(tom());
  renderer.setRelTime("0:00:10");
  ASSERT_TRUE(runUntil([&] { return !player->isLoading(); }));
  renderer.actions();

  // 63.7 s: Seek "0:01:03"; the silent player waits at 64 s until the renderer is past 63.7 s.
  silent->calls.clear();
  delegate.events.clear();
  ASSERT_TRUE(player->seekTo(63.7));
  EXPECT_EQ(silent->calls, (std::vector<std::string>{"pause", "seek 64"}));
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"position 63"}));
  ASSERT_TRUE(runUntil([&] { return !player->isProccessing(); }));
  auto seek = renderer.lastPost("Seek");
  EXPECT_EQ(seek.arguments["Unit"].toString(), "REL_TIME");
  EXPECT_EQ(seek.arguments["Target"].toString(), "0:01:03");
  renderer.setRelTime("0:01:03");
  size_t posted = renderer.poster->posts().size();
  ASSERT_TRUE(runUntil([&] { return renderer.poster->posts().size() >= posted + 4; }));  // two polls seen
  EXPECT_FALSE(silent->playing);
  renderer.setRelTime("0:01:04");
  ASSERT_TRUE(runUntil([&] { return silent->playing; }));

  // 0 s: Stop, then the start again (the item is still on the renderer: Play only).
  renderer.actions();
  ASSERT_TRUE(player->seekTo(0));
  ASSERT_TRUE(runUntil([&] { return !player->isProccessing() && player->getPositionInfoRunning(); }));
  auto actions = renderer.actions();
  EXPECT_TRUE(isChainAmongQueries(actions, {"Stop", "GetPositionInfo", "Play"})) << testing::PrintToString(actions);
}

TEST_F(PlayerFixture, TheEndOfATrackLoopsGoesOnOrStops) {
  renderer.set("STOPPED", "");
  start(tom());
  renderer.setRelTime("0:03:20");
  ASSERT_TRUE(runUntil([&] { return !player->isLoading(); }));
  std::string first = renderer.uri();

  // Looping: Stop and Play of the same URI.
  player->setLooping(true);
  renderer.actions();
  silent->delegate->soundlessPlayerDidFinishPlaying();
  ASSERT_TRUE(runUntil([&] { return !player->isProccessing() && player->getPositionInfoRunning(); }));
  auto actions = renderer.actions();
  EXPECT_TRUE(isChainAmongQueries(actions, {"Stop", "GetPositionInfo", "Play"})) << testing::PrintToString(actions);
  EXPECT_EQ(renderer.uri(), first);

  // Not looping: the next item is handed over.
  player->setLooping(false);
  renderer.setRelTime("0:03:20");
  ASSERT_TRUE(runUntil([&] { return !player->isLoading(); }));
  delegate.nextItems.push_back(b());
  delegate.events.clear();
  silent->delegate->soundlessPlayerDidFinishPlaying();
  ASSERT_TRUE(runUntil([&] { return renderer.uri().ends_with("/b.flac") && player->getPositionInfoRunning(); }));
  EXPECT_EQ(delegate.events.front(), "finished a song");
  EXPECT_EQ(testsupport::capture("curl -s '" + renderer.uri() + "'"), "flac bytes of b.flac");

  // A seek into the last second is the end; with no next item the renderer is stopped.
  renderer.setRelTime("0:00:03");
  ASSERT_TRUE(runUntil([&] { return !player->isLoading(); }));
  renderer.actions();
  delegate.events.clear();
  ASSERT_TRUE(player->seekTo(200.2));  // the duration is 200.4 s
  ASSERT_TRUE(runUntil([&] { return !delegate.events.empty() && delegate.events.back() == "finished"; }));
  auto ended = renderer.actions();
  EXPECT_TRUE(isChainAmongQueries(ended, {"Stop"})) << testing::PrintToString(ended);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_FALSE(player->isProccessing());
}

TEST_F(PlayerFixture, AVetoLeavesTheRendererIdleAndFailuresEndTheStart) {
  delegate.allowStart = false;
  renderer.set("PLAYING", "http://192.0.2.1/other.flac");
  renderer.actions();
  ASSERT_TRUE(player->setDataSource(tom()));
  ASSERT_TRUE(player->play());
  ASSERT_TRUE(runUntil([&] { return !player->isProccessing(); }));
  auto vetoed = renderer.actions();
  EXPECT_EQ(vetoed, (std::vector<std::string>{"GetPositionInfo", "GetTransportInfo", "Stop"}));
  EXPECT_FALSE(player->isPlaying());
  EXPECT_TRUE(delegate.errors.empty());

  // A failed action ends the start with its error, after the retries.
  delegate.allowStart = true;
  renderer.fail("SetAVTransportURI");
  ASSERT_TRUE(player->play());
  ASSERT_TRUE(runUntil([&] { return !player->isProccessing(); }));
  EXPECT_FALSE(player->isPlaying());
  ASSERT_EQ(delegate.errors.size(), 1u);
  ASSERT_TRUE(delegate.errors[0].has_value());
  EXPECT_EQ(delegate.errors[0]->domain, UPnPFailedActionPostErrorDomain);
  auto posts = renderer.poster->posts();
  EXPECT_EQ(std::count_if(posts.begin(), posts.end(), [](auto& p) { return p.action == "SetAVTransportURI"; }),
            DLNAAudioPlayer::kRetryCount + 1);

  // Without a renderer nothing is sent and the operations answer NO.
  player->setUdn(std::nullopt);
  EXPECT_FALSE(player->play());
  EXPECT_FALSE(player->pause());
  EXPECT_FALSE(player->seekTo(5));
  EXPECT_FALSE(player->stop(nullptr));
  EXPECT_FALSE(player->setVolume(3));
  EXPECT_EQ(player->maxVolume(), 0u);
}

TEST_F(PlayerFixture, APollThatCannotReachTheRendererStopsPlayback) {
  renderer.set("STOPPED", "");
  start(tom());
  renderer.fail("GetPositionInfo");
  ASSERT_TRUE(runUntil([&] { return !player->getPositionInfoRunning(); }));
  EXPECT_FALSE(player->isPlaying());
  EXPECT_FALSE(player->isLoading());
  ASSERT_EQ(delegate.errors.size(), 1u);
  EXPECT_EQ(delegate.errors[0]->domain, UPnPFailedActionPostErrorDomain);
}

TEST_F(PlayerFixture, PreparationTouchesOnlyItsOwnFolderAndServesTheAlbumArt) {
  // A file of another program in the shared temporary folder stays; the player's stale files go.
  fs::path shared = platform::Paths::temporary();
  fs::create_directories(shared);
  std::ofstream(shared / "someone-else.lock") << "x";
  std::ofstream(rendererFolder / "stale.flac") << "old";
  withArtwork = true;

  auto item = tom();
  renderer.set("STOPPED", "");
  start(item);
  EXPECT_TRUE(fs::exists(shared / "someone-else.lock"));
  EXPECT_FALSE(fs::exists(rendererFolder / "stale.flac"));
  fs::path art = rendererFolder / (item->uuid() + ".jpg");
  ASSERT_TRUE(fs::exists(art));
  platform::Data jpeg = testsupport::readBytes(art);
  auto decoded = platform::Image::decode(jpeg);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width(), 600u);
  EXPECT_EQ(decoded->height(), 600u);
  // The description names the art under its own served URL, which answers with the JPEG.
  std::string metadata = renderer.metadata();
  size_t at = metadata.find("dlna:profileID=\"JPEG_SM\"");
  ASSERT_NE(at, std::string::npos) << metadata;
  size_t open = metadata.find('>', at) + 1;
  std::string artURL = metadata.substr(open, metadata.find('<', open) - open);
  EXPECT_TRUE(artURL.ends_with(item->uuid() + ".jpg")) << artURL;
  std::string type = testsupport::capture("curl -s -o /dev/null -w '%{content_type} %{size_download}' '" + artURL + "'");
  EXPECT_EQ(type, "image/jpeg " + std::to_string(fs::file_size(art)));
}

// The folders of runs killed before they could remove their own: those named with an ended
// process's id, and empty ones of the older name, which carried no id.
TEST(DLNAAudioPlayerLeftovers, FoldersOfEndedRunsAndEmptyOnesOfTheOlderNameGo) {
  const fs::path base = testsupport::makeTempDir("temporary");
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const fs::path killed = base / ("renderer-" + std::to_string(ended) + "-Ab12Cd");
  const fs::path running = base / ("renderer-" + std::to_string(::getpid()) + "-Ab12Cd");
  const fs::path olderEmpty = base / "renderer-Xy34Zw";
  const fs::path olderFull = base / "renderer-Qr56St";
  for (const fs::path& folder : {killed, running, olderEmpty, olderFull}) fs::create_directory(folder);
  std::ofstream(killed / "song.flac") << "x";
  std::ofstream(olderFull / "song.flac") << "x";

  EXPECT_EQ(DLNAAudioPlayer::removeLeftoverFolders(base), 2u);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_FALSE(fs::exists(olderEmpty));
  EXPECT_TRUE(fs::exists(running)) << "a running player's folder";
  EXPECT_TRUE(fs::exists(olderFull / "song.flac")) << "whose it is cannot be told";
}

TEST_F(PlayerFixture, VolumeAndStopGoToTheRenderer) {
  EXPECT_EQ(player->maxVolume(), 100u);
  EXPECT_TRUE(player->canSeek());
  EXPECT_TRUE(player->canChangeVolume());
  ASSERT_TRUE(player->setVolume(37));
  ASSERT_TRUE(runUntil([&] { return !renderer.lastPost("SetVolume").action.empty(); }));
  EXPECT_EQ(renderer.lastPost("SetVolume").arguments["DesiredVolume"].toString(), "37");
  ASSERT_TRUE(player->volume());
  ASSERT_TRUE(runUntil([&] { return !delegate.events.empty() && delegate.events.back() == "volume 37"; }));
  // A renderer reporting a volume outside 0...maxVolume is read as the nearest end of it.
  for (auto [reported, read] : {std::pair{"-5", "volume 0"}, {"250", "volume 100"}, {"60", "volume 60"}}) {
    renderer.setReportedVolume(reported);
    delegate.events.clear();
    ASSERT_TRUE(player->volume());
    ASSERT_TRUE(runUntil([&] { return !delegate.events.empty(); })) << reported;
    EXPECT_EQ(delegate.events, std::vector<std::string>{read}) << reported;
  }

  // Stop: a playing renderer is stopped and the completion gets no error.
  renderer.set("STOPPED", "");
  start(tom());
  renderer.actions();
  int completions = 0;
  const platform::Error* failure = reinterpret_cast<const platform::Error*>(1);
  ASSERT_TRUE(player->stop([&](DLNAAudioPlayer&, const platform::Error* error) {
    ++completions;
    failure = error;
  }));
  EXPECT_FALSE(player->getPositionInfoRunning());
  ASSERT_TRUE(runUntil([&] { return completions > 0; }));
  EXPECT_EQ(failure, nullptr);
  auto stopped = renderer.actions();
  EXPECT_TRUE(isChainAmongQueries(stopped, {"GetTransportInfo", "Stop"})) << testing::PrintToString(stopped);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(completions, 1);
}

TEST_F(PlayerFixture, DeviceLibrarySongsAreExportedIntoThePlayersFolder) {
  auto song = std::make_shared<BaseMediaItem>(std::any(7));
  song->setAssetURL(platform::Url::parse("ipod-library://item.flac?id=7"));
  song->setTitle("Exported");

  // Exported into the player's folder and served from there.
  renderer.set("STOPPED", "");
  start(song);
  fs::path exported = rendererFolder / "exported-id=7.flac";
  ASSERT_TRUE(fs::exists(exported));
  std::string uri = renderer.uri();
  EXPECT_TRUE(uri.ends_with("/exported-id%3D7.flac")) << uri;
  EXPECT_EQ(testsupport::capture("curl -s '" + uri + "'"), "flac bytes of b.flac");

  // Paused, and the exported file is gone: the resume hands the song over again, newly exported.
  ASSERT_TRUE(player->pause());
  ASSERT_TRUE(runUntil([&] { return !player->isProccessing(); }));
  fs::remove(exported);
  renderer.actions();
  ASSERT_TRUE(player->play());
  ASSERT_TRUE(runUntil([&] { return !player->isProccessing() && player->getPositionInfoRunning(); }));
  auto resumed = renderer.actions();
  EXPECT_TRUE(isChainAmongQueries(resumed, {"GetPositionInfo", "GetTransportInfo", "Stop", "SetAVTransportURI", "Play"}))
      << testing::PrintToString(resumed);
  EXPECT_EQ(exports, 2);
  EXPECT_TRUE(fs::exists(exported));

  // An exporter that refuses leaves no URL: nothing is handed to the renderer, and the error
  // says why.
  exporter = "refuse";
  const std::string before = renderer.uri();
  renderer.actions();
  ASSERT_TRUE(player->setDataSource(song));
  ASSERT_TRUE(player->play());
  ASSERT_TRUE(runUntil([&] { return !delegate.errors.empty(); }));
  EXPECT_FALSE(player->isPlaying());
  EXPECT_FALSE(player->isProccessing());
  EXPECT_EQ(renderer.uri(), before);
  EXPECT_EQ(player->uri(), std::nullopt);
  auto refused = renderer.actions();
  EXPECT_EQ(std::count(refused.begin(), refused.end(), "SetAVTransportURI"), 0) << testing::PrintToString(refused);
  EXPECT_EQ(std::count(refused.begin(), refused.end(), "Play"), 0) << testing::PrintToString(refused);
  ASSERT_TRUE(delegate.errors.back().has_value());
  EXPECT_EQ(delegate.errors.back()->domain, DLNAAudioPlayerFailedPlayErrorDomain);
  EXPECT_EQ(delegate.errors.back()->code, DLNAAudioPlayerNotServedError);
  EXPECT_FALSE(delegate.errors.back()->description.empty());
}

// A file outside the folders that may be served gets no URL either: said, not sent.
TEST_F(PlayerFixture, AFileThatIsNotServedIsNotHandedToTheRenderer) {
  fs::path outside = testsupport::makeTempDir("outside");
  std::ofstream(outside / "c.flac") << "flac bytes";
  renderer.set("STOPPED", "");
  renderer.actions();
  ASSERT_TRUE(player->setDataSource(itemFor(outside / "c.flac", "c")));
  ASSERT_TRUE(player->play());
  ASSERT_TRUE(runUntil([&] { return !delegate.errors.empty(); }));
  auto actions = renderer.actions();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "SetAVTransportURI"), 0) << testing::PrintToString(actions);
  EXPECT_EQ(renderer.uri(), "");
  ASSERT_TRUE(delegate.errors.back().has_value());
  EXPECT_EQ(delegate.errors.back()->code, DLNAAudioPlayerNotServedError);
  EXPECT_NE(delegate.errors.back()->description.find("served"), std::string::npos);
  EXPECT_FALSE(player->isPlaying());
}

// A file whose tags the item had not loaded: only its format is read for the description, which
// names the MIME type the server answers the renderer's fetch with; the item keeps its own values.
TEST_F(PlayerFixture, TheDescriptionTakesOnlyTheFormatOfTheFileAndItsServedType) {
  ASSERT_TRUE(testsupport::haveProgram("flac"));
  fs::path wav = music / "tone.wav";
  ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 2 '" + wav.string() + "' synth 0.2 sine 440 2>/dev/null").c_str()), 0);
  fs::path file = music / "tagged.flac";
  ASSERT_EQ(std::system(("flac -s -f --tag=ARTIST='Ann & Bo' --tag=ALBUM=Tides --tag=TITLE=Wave -o '" + file.string() +
                         "' '" + wav.string() + "'")
                            .c_str()),
            0);
  auto item = std::make_shared<BaseMediaItem>(std::any(std::string("tagged")));
  item->setAssetURL(platform::Url::fileUrl(file));
  renderer.set("STOPPED", "");
  start(item);
  std::string metadata = renderer.metadata();
  for (const char* tag : {"Ann &amp; Bo", "Tides", "Wave"}) EXPECT_EQ(metadata.find(tag), std::string::npos) << metadata;
  EXPECT_FALSE(item->title().has_value() && !item->title()->empty());
  EXPECT_FALSE(item->artist().has_value() && !item->artist()->empty());
  EXPECT_FALSE(item->albumTitle().has_value() && !item->albumTitle()->empty());
  std::string served = testsupport::capture("curl -s -o /dev/null -w '%{content_type}' '" + renderer.uri() + "'");
  EXPECT_EQ(served, "audio/x-flac");
  EXPECT_NE(metadata.find("protocolInfo=\"http-get:*:" + served + ":"), std::string::npos) << metadata;
}

// The renderer's own transport state rules: a stop from elsewhere is reported as a stop, a
// renderer that no longer answers as an error, and neither moves the queue on or ends it
// "finished"; a stop at the end of the track is its end.
TEST_F(PlayerFixture, TheRenderersOwnStopIsFollowed) {
  struct Case {
    const char* what;
    const char* relTime;    // where the renderer was before it stopped
    bool dies;              // it stops answering instead of stopping
    bool endsTheTrack;
    bool leaves = false;    // it leaves the network (its device is removed)
  } const cases[] = {
      {"an external stop mid-track", "0:00:50", false, false},
      {"a stop at the end of the track", "0:03:19", false, true},
      {"the renderer dies", "0:00:50", true, false},
      {"the renderer leaves the network", "0:00:50", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    renderer.set("STOPPED", "");
    renderer.unfail();
    start(tom());
    renderer.setRelTime(c.relTime);
    ASSERT_TRUE(runUntil([&] { return !player->isLoading(); }));
    delegate.events.clear();
    delegate.errors.clear();
    delegate.nextItems = {b()};
    const std::string first = renderer.uri();
    if (c.leaves) {
      device->remove();
    } else if (c.dies) {
      renderer.fail("GetPositionInfo");
      renderer.fail("GetTransportInfo");
    } else {
      renderer.set("STOPPED", first, "0:00:00");
    }
    if (c.endsTheTrack) {
      ASSERT_TRUE(runUntil([&] { return renderer.uri().ends_with("/b.flac") && player->getPositionInfoRunning(); }));
      EXPECT_EQ(delegate.events.front(), "finished a song");
      EXPECT_TRUE(player->isPlaying());
      EXPECT_FALSE(player->rendererStopped());
      continue;
    }
    ASSERT_TRUE(runUntil([&] { return !player->isPlaying() && !player->getPositionInfoRunning(); }));
    EXPECT_FALSE(silent->playing);
    EXPECT_EQ(player->rendererStopped(), !c.dies);
    EXPECT_EQ(delegate.errors.size(), c.dies ? 1u : 0u)
        << (delegate.errors.empty() || !delegate.errors[0] ? "" : delegate.errors[0]->description);
    // The silent player reaching its end (it was paused; a late report) moves nothing.
    silent->delegate->soundlessPlayerDidFinishPlaying();
    platform::RunLoop::main().runFor(300ms);
    EXPECT_EQ(renderer.uri(), first);
    EXPECT_EQ(delegate.nextItems.size(), 1u);
    EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "finished"), 0);
    EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "finished a song"), 0);
  }
}

// The end of a track moves the queue on only when the renderer confirms it is still there.
TEST_F(PlayerFixture, TheEndOfATrackOnADeadRendererIsAnErrorNotTheNextTrack) {
  renderer.set("STOPPED", "");
  start(tom());
  renderer.setRelTime("0:03:20");
  ASSERT_TRUE(runUntil([&] { return !player->isLoading(); }));
  const std::string first = renderer.uri();
  delegate.nextItems = {b()};
  delegate.events.clear();
  renderer.fail("GetTransportInfo");
  renderer.fail("GetPositionInfo");
  renderer.fail("Stop");
  silent->delegate->soundlessPlayerDidFinishPlaying();
  ASSERT_TRUE(runUntil([&] { return !delegate.errors.empty() && !player->isProccessing(); }));
  EXPECT_EQ(renderer.uri(), first);
  EXPECT_EQ(delegate.nextItems.size(), 1u);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "finished"), 0);

  // The last track's end on a renderer whose Stop fails: an error, not "finished".
  renderer.unfail();
  start(tom());
  renderer.setRelTime("0:00:05");
  ASSERT_TRUE(runUntil([&] { return !player->isLoading(); }));
  delegate.nextItems.clear();
  delegate.events.clear();
  delegate.errors.clear();
  renderer.fail("Stop");
  silent->delegate->soundlessPlayerDidFinishPlaying();
  ASSERT_TRUE(runUntil([&] { return !delegate.errors.empty() && !player->isProccessing(); }));
  EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "finished"), 0);
}

// A stop while the renderer is asked to confirm the end of a track abandons that step: the
// answer is dropped, so nothing else would clear the busy state.
TEST_F(PlayerFixture, AStopDuringTheEndOfATrackLeavesThePlayerIdle) {
  for (bool last : {false, true}) {
    SCOPED_TRACE(last ? "last track" : "a next track queued");
    renderer.set("STOPPED", "");
    start(tom());
    renderer.setRelTime("0:03:20");
    ASSERT_TRUE(runUntil([&] { return !player->isLoading(); }));
    const std::string first = renderer.uri();
    delegate.nextItems.clear();
    if (!last) delegate.nextItems = {b()};
    delegate.events.clear();
    delegate.errors.clear();
    // The answer to the end's query can only come through the main queue, so the stop below
    // always lands while the end is still being confirmed.
    silent->delegate->soundlessPlayerDidFinishPlaying();
    ASSERT_TRUE(player->isProccessing());
    int completions = 0;
    ASSERT_TRUE(player->stop([&](DLNAAudioPlayer&, const platform::Error*) { ++completions; }));
    ASSERT_TRUE(runUntil([&] { return completions > 0; }));
    EXPECT_FALSE(player->isProccessing());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(renderer.uri(), first);
    EXPECT_EQ(delegate.nextItems.size(), last ? 0u : 1u);
    EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "finished a song"), 0);
    EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "finished"), 0);
    EXPECT_TRUE(delegate.errors.empty());
  }
}

TEST_F(PlayerFixture, SeeksOutsideTheTrackAreRefused) {
  renderer.set("STOPPED", "");
  start(tom());
  renderer.actions();
  for (double bad : {-1.0, std::nan(""), double(INFINITY), 202.0, 1e300}) {  // the duration is 200.4 s
    EXPECT_FALSE(player->seekTo(bad)) << bad;
  }
  platform::RunLoop::main().runFor(100ms);
  auto actions = renderer.actions();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "Seek"), 0) << testing::PrintToString(actions);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_TRUE(player->getPositionInfoRunning());
}
