/*
 * Checks the MPRIS service by itself, without a controller, over a private session bus. In one
 * direction a test publishes song and status on the service and reads them back through busctl, as
 * another desktop program would; in the other it sends commands through busctl and compares what
 * the recording handler collected. Time comes from a clock moved by hand, so positions can be
 * compared exactly. Signals need a listener that stays connected, so that test opens its own sdbus
 * connection. The last two tests cover creation: a name already taken, and no bus at all.
 */
#include "platform/mpris/MprisService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sdbus-c++/sdbus-c++.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <variant>
#include <vector>

#include "support/TestSupport.h"

using platform::MprisService;
using platform::RemoteCommand;
namespace fs = std::filesystem;

namespace {

// An upper limit for a failing run; the wait ends as soon as the expected signals are in.
constexpr auto kSignalWait = std::chrono::seconds(30);

// Commands and seeks as the bus thread delivers them.
class RecordingHandler : public platform::RemoteCommandHandler {
 public:
  using Event = std::variant<RemoteCommand, double>;
  void remoteCommandReceived(RemoteCommand command) override { add(command); }
  // add() takes the mutex itself and the mutex is not recursive, so the lock here comes after that
  // call. Commands add no track, so tracks_ can be shorter than events_.
  void remoteSeekRequested(double seconds, uint64_t track) override {
    add(seconds);
    std::lock_guard lock(mutex_);
    tracks_.push_back(track);
  }
  std::vector<uint64_t> tracks() {
    std::lock_guard lock(mutex_);
    return tracks_;
  }
  // Returns a copy made under the lock, so the test can compare it while the bus thread goes on
  // recording.
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void add(Event event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::mutex mutex_;
  // Commands and seeks share one list so that their order relative to each other can be checked.
  std::vector<Event> events_;
  std::vector<uint64_t> tracks_;
};

// The service's clock function and advance() take the same mutex, because the service may ask for
// the time on another thread than the test's.
struct ManualClock {
  std::mutex mutex;
  std::chrono::steady_clock::time_point now{};
  void advance(std::chrono::milliseconds ms) {
    std::lock_guard lock(mutex);
    now += ms;
  }
};

class MprisServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ORVALO_PRIVATE_SESSION_BUS"))
      GTEST_SKIP() << "needs a private session bus: CTest runs this suite under dbus-run-session";
    if (!testsupport::haveProgram("busctl")) GTEST_SKIP() << "busctl (systemd) is not installed";
    artwork_ = testsupport::makeTempDir("artwork");
    MprisService::Options options;
    options.artworkFolder = artwork_;
    options.clock = [this] {
      std::lock_guard lock(clock_.mutex);
      return clock_.now;
    };
    platform::Error error;
    service_ = MprisService::create(&handler_, options, &error);
    ASSERT_NE(service_, nullptr) << error.description;
    // The helpers below address kBusName. Had another program owned it, the service would carry an
    // instance name and the tests would be talking to that other program.
    ASSERT_EQ(service_->busName(), MprisService::kBusName);
  }

  // busctl's JSON answer ("data" of a property or reply).
  nlohmann::json busctl(const std::string& verb, const std::string& rest) {
    int status = 0;
    const std::string out = testsupport::capture(
        "busctl --user --json=short " + verb + " -- " + MprisService::kBusName + " " + MprisService::kObjectPath + " " + rest + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    // Empty output is accepted and gives a null value; any other text that is not JSON fails the
    // test.
    if (out.empty()) return {};
    const auto json = nlohmann::json::parse(out, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << out;
    return json.is_discarded() || !json.contains("data") ? nlohmann::json() : json["data"];
  }
  nlohmann::json player(const std::string& property) {
    return busctl("get-property", std::string(MprisService::kPlayerInterface) + " " + property);
  }
  // busctl wants the D-Bus signature before the values, as in "x 5000000" for one 64-bit integer.
  // Methods without arguments leave it empty.
  void call(const std::string& method, const std::string& signatureAndArguments = "") {
    busctl("call", std::string(MprisService::kPlayerInterface) + " " + method + " " + signatureAndArguments);
  }

  // The values are picked for their edge cases: quotes and an ampersand in the title, an empty
  // genre and disc 0 that must not be published, and a length with a fraction of a second.
  static platform::NowPlayingInfo song(uint64_t id) {
    platform::NowPlayingInfo info;
    info.trackIdentifier = id;
    info.title = "Tom & Jerry \"live\"";
    info.albumTitle = "Album";
    info.artist = "Artist";
    info.genre = "";
    info.albumTrackNumber = 3;
    info.discNumber = 0;
    info.playbackDuration = 200.5;
    info.elapsedPlaybackTime = 10.0;
    return info;
  }

  fs::path artwork_;
  ManualClock clock_;
  RecordingHandler handler_;
  // Declared last and so destroyed first, while the handler and clock it uses still exist.
  std::unique_ptr<MprisService> service_;
};

}  // namespace

TEST_F(MprisServiceTest, MetadataAndStatusOfThePlayingSongAreVisible) {
  // Before anything is published the service already answers, with a placeholder track id and
  // nothing to skip to.
  EXPECT_EQ(player("PlaybackStatus"), "Stopped");
  EXPECT_EQ(player("Metadata")["mpris:trackid"]["data"], MprisService::kNoTrackPath);
  EXPECT_EQ(player("CanGoNext"), false);

  auto info = song(7);
  // 4 by 4 pixels at 4 bytes each, 64 bytes in all.
  auto image = platform::Image::fromPixels(4, 4, platform::Data(4 * 4 * 4, 0xc0));
  ASSERT_TRUE(image);
  info.artwork = std::make_shared<const platform::Image>(std::move(*image));
  service_->setNowPlayingInfo(info);
  service_->setPlaybackStatus(MprisService::PlaybackStatus::Playing);

  const auto metadata = player("Metadata");
  EXPECT_EQ(metadata["mpris:trackid"]["data"], "/org/orvalo/track/7");
  EXPECT_EQ(metadata["xesam:title"]["data"], "Tom & Jerry \"live\"");
  EXPECT_EQ(metadata["xesam:album"]["data"], "Album");
  EXPECT_EQ(metadata["xesam:artist"]["data"], nlohmann::json::array({"Artist"}));
  EXPECT_EQ(metadata["xesam:trackNumber"]["data"], 3);
  // 200.5 s * 1000000; the half second must survive the conversion.
  EXPECT_EQ(metadata["mpris:length"]["data"], 200500000);
  EXPECT_FALSE(metadata.contains("xesam:genre")) << "an empty genre is left out";
  EXPECT_FALSE(metadata.contains("xesam:discNumber")) << "disc 0 is left out";
  const std::string art = metadata["mpris:artUrl"]["data"];
  // rfind with position 0 is a "starts with" test. It is an ASSERT because the next line cuts the
  // prefix off without looking.
  ASSERT_EQ(art.rfind("file://" + artwork_.string() + "/", 0), 0u) << art;
  const fs::path artFile = art.substr(7);
  std::ifstream in(artFile, std::ios::binary);
  // Zeroed first, so a missing or empty file fails the check. A JPEG begins with the bytes ff d8.
  unsigned char soi[2] = {};
  in.read(reinterpret_cast<char*>(soi), 2);
  EXPECT_TRUE(soi[0] == 0xff && soi[1] == 0xd8) << "a JPEG";

  EXPECT_EQ(player("PlaybackStatus"), "Playing");
  for (const char* can : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"})
    EXPECT_EQ(player(can), true) << can;
  EXPECT_EQ(busctl("get-property", std::string(MprisService::kRootInterface) + " Identity"), "Orvalo");

  // A new elapsed time with the same picture writes no new file.
  info.elapsedPlaybackTime = 11.0;
  service_->setNowPlayingInfo(info);
  EXPECT_EQ(player("Metadata")["mpris:artUrl"]["data"], art);
  EXPECT_TRUE(fs::exists(artFile));

  // The next item replaces the picture; clearing removes everything.
  info = song(8);
  // song() sets no artwork, so the old file has to be gone by the time this call returns.
  service_->setNowPlayingInfo(info);
  EXPECT_FALSE(fs::exists(artFile)) << "only the current artwork is kept";
  EXPECT_FALSE(player("Metadata").contains("mpris:artUrl"));
  // Clearing the song also resets the status, which was still Playing.
  service_->setNowPlayingInfo(std::nullopt);
  EXPECT_EQ(player("PlaybackStatus"), "Stopped");
  EXPECT_EQ(player("Metadata").size(), 1u);
}

TEST_F(MprisServiceTest, TextsThatAreNotUtf8AreRepairedInsteadOfHidingTheMetadata) {
  // D-Bus strings must be valid UTF-8. Each malformed part becomes one U+FFFD: ff and fe can start
  // nothing, so two; c0 is never valid and af is a stray continuation byte, so two; ed may not be
  // followed by a0, so all three surrogate bytes count singly. Valid text passes unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"Bad \xff\xfe name", "Bad \uFFFD\uFFFD name"},
      {"cut \xe6\x97", "cut \uFFFD"},  // one maximal malformed part
      {"overlong \xc0\xaf", "overlong \uFFFD\uFFFD"},
      {"surrogate \xed\xa0\x80", "surrogate \uFFFD\uFFFD\uFFFD"},
      {"\xe6\x97\xa5\xe6\x9c\xac fine", "\u65e5\u672c fine"},
  };
  for (const auto& [title, shown] : cases) {
    auto info = song(9);
    info.title = title;
    info.artist = title;
    service_->setNowPlayingInfo(info);
    const auto metadata = player("Metadata");
    EXPECT_EQ(metadata["xesam:title"]["data"], nlohmann::json::parse("\"" + shown + "\"")) << shown;
    EXPECT_EQ(metadata["xesam:artist"]["data"][0], nlohmann::json::parse("\"" + shown + "\""));
  }
}

TEST_F(MprisServiceTest, TransportMethodsReachTheHandlerAsRemoteCommands) {
  service_->setNowPlayingInfo(song(1));
  const std::pair<const char*, RemoteCommand> cases[] = {
      {"PlayPause", RemoteCommand::TogglePlayPause}, {"Next", RemoteCommand::NextTrack},
      {"Previous", RemoteCommand::PreviousTrack},    {"Play", RemoteCommand::Play},
      {"Pause", RemoteCommand::Pause},               {"Stop", RemoteCommand::Stop},
  };
  // Comparing the whole list catches a command that is lost, doubled or out of order, not just a
  // wrong mapping.
  std::vector<RecordingHandler::Event> expected;
  for (const auto& [method, command] : cases) {
    call(method);
    expected.push_back(command);
  }
  // The reply goes out after the handler has run, so the calls are all recorded by now.
  EXPECT_EQ(handler_.events(), expected);
}

// The handler merely records, so the song stays at 10 s and each Seek counts from there: 10 + 5 =
// 15, 10 - 60 is held at 0, and 10 + 191 = 201 lies past 200.5 and becomes NextTrack. SetPosition
// does not clamp: a wrong track, a negative position or 200.6 s is dropped, while exactly 200.5 s
// is accepted.
TEST_F(MprisServiceTest, SeekAndSetPositionRequestPositionsInTheItem) {
  service_->setNowPlayingInfo(song(5));  // 10 s of 200.5 s, not playing
  call("Seek", "x 5000000");
  call("Seek", "x -60000000");
  call("Seek", "x 191000000");  // past the end: the next track
  call("SetPosition", "ox /org/orvalo/track/5 30000000");
  call("SetPosition", "ox /org/orvalo/track/4 40000000");   // another track
  call("SetPosition", "ox /org/orvalo/track/5 -1");         // before the start
  call("SetPosition", "ox /org/orvalo/track/5 200600000");  // past the end
  call("SetPosition", "ox /org/orvalo/track/5 200500000");
  const std::vector<RecordingHandler::Event> expected{15.0, 0.0, RemoteCommand::NextTrack, 30.0, 200.5};
  EXPECT_EQ(handler_.events(), expected);
  // Five events but four tracks, since NextTrack carries none.
  EXPECT_EQ(handler_.tracks(), (std::vector<uint64_t>{5, 5, 5, 5})) << "each position names the song it is in";

  auto unknownLength = song(6);
  // Without a length there is no end to check a position against, so the service offers no seeking
  // and drops even position 0.
  unknownLength.playbackDuration.reset();
  service_->setNowPlayingInfo(unknownLength);
  EXPECT_EQ(player("CanSeek"), false);
  call("Seek", "x 1000000");
  call("SetPosition", "ox /org/orvalo/track/6 0");
  service_->setNowPlayingInfo(std::nullopt);
  call("Seek", "x 1000000");
  call("SetPosition", "ox /org/mpris/MediaPlayer2/TrackList/NoTrack 0");
  EXPECT_EQ(handler_.events().size(), expected.size()) << "nothing to seek in";
}

TEST_F(MprisServiceTest, PositionMovesOnlyWhilePlaying) {
  service_->setNowPlayingInfo(song(2));
  EXPECT_EQ(player("Position"), 10000000);
  service_->setPlaybackStatus(MprisService::PlaybackStatus::Playing);
  clock_.advance(std::chrono::milliseconds(2500));
  EXPECT_EQ(player("Position"), 12500000);
  service_->setPlaybackStatus(MprisService::PlaybackStatus::Paused);
  clock_.advance(std::chrono::milliseconds(4000));
  EXPECT_EQ(player("Position"), 12500000);
  EXPECT_EQ(player("PlaybackStatus"), "Paused");
  service_->setPlaybackStatus(MprisService::PlaybackStatus::Playing);
  clock_.advance(std::chrono::seconds(1000));
  EXPECT_EQ(player("Position"), 200500000) << "never past the end";
}

TEST_F(MprisServiceTest, ChangesAreSignalledAndSeeksAnnounced) {
  auto connection = sdbus::createSessionBusConnection();
  auto proxy = sdbus::createProxy(*connection, MprisService::kBusName, MprisService::kObjectPath);
  // Guards both lists, which the event loop's thread fills and the test's thread reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::map<std::string, sdbus::Variant>> changes;
  std::vector<int64_t> seeks;
  proxy->uponSignal("PropertiesChanged").onInterface("org.freedesktop.DBus.Properties")
      .call([&](const std::string& interface, const std::map<std::string, sdbus::Variant>& values,
                const std::vector<std::string>&) {
        // PropertiesChanged is shared by all interfaces of the object, so signals for others are
        // left out of the count.
        if (interface != MprisService::kPlayerInterface) return;
        std::lock_guard lock(mutex);
        changes.push_back(values);
        changed.notify_all();
      });
  proxy->uponSignal("Seeked").onInterface(MprisService::kPlayerInterface).call([&](int64_t position) {
    std::lock_guard lock(mutex);
    seeks.push_back(position);
    changed.notify_all();
  });
  // The handlers are registered and the loop is running before the first publish, or its signal
  // could be missed.
  proxy->finishRegistration();
  connection->enterEventLoopAsync();

  service_->setNowPlayingInfo(song(3));
  service_->setPlaybackStatus(MprisService::PlaybackStatus::Playing);
  // Only the elapsed time moves: nothing to announce but the seek.
  auto info = song(3);
  info.elapsedPlaybackTime = 42.0;
  service_->setNowPlayingInfo(info);
  service_->seeked();
  // The bus keeps one sender's signals in order: this one arrives after anything above.
  service_->setPlaybackStatus(MprisService::PlaybackStatus::Paused);

  std::unique_lock lock(mutex);
  // Three changes suffice to wake up. An unwanted signal for the elapsed time would take the third
  // place, and the check for "Paused" there would fail.
  ASSERT_TRUE(changed.wait_for(lock, kSignalWait, [&] { return changes.size() >= 3 && !seeks.empty(); }));
  ASSERT_EQ(changes.size(), 3u);
  // Going from no song to a song changes metadata and abilities together, and they arrive in one
  // signal.
  EXPECT_TRUE(changes[0].count("Metadata"));
  EXPECT_TRUE(changes[0].count("CanSeek"));
  EXPECT_EQ(changes[1].size(), 1u);
  EXPECT_EQ(changes[1].at("PlaybackStatus").get<std::string>(), "Playing");
  EXPECT_EQ(changes[2].size(), 1u) << "the elapsed-time publish announced nothing";
  EXPECT_EQ(changes[2].at("PlaybackStatus").get<std::string>(), "Paused");
  EXPECT_EQ(seeks, std::vector<int64_t>{42000000});
  for (const auto& values : changes) EXPECT_FALSE(values.count("Position")) << "read on demand, never signalled";
  // Released before the loop is stopped, because a callback still running may need the mutex. The
  // loop must end before the lists go, as the callbacks hold references to them.
  lock.unlock();
  connection->leaveEventLoop();
}

TEST_F(MprisServiceTest, ASecondInstanceTakesAnInstanceName) {
  RecordingHandler other;
  // The fixture's service already owns the plain name, so this one falls back to a name made
  // unique by the process id.
  const auto second = MprisService::create(&other, {});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->busName(), std::string(MprisService::kBusName) + ".instance" + std::to_string(::getpid()));
}

// Stands outside the fixture, so it runs without a private bus or busctl.
TEST(MprisServiceNoBusTest, WithoutASessionBusCreationFailsWithAnError) {
  const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied, because setenv below may invalidate the text getenv points to.
  const std::string saved = previous ? previous : "";
  // A name in a fresh folder where nothing listens, so connecting must fail.
  const fs::path socket = testsupport::makeTempDir("nobus") / "none";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
  RecordingHandler handler;
  platform::Error error;
  EXPECT_EQ(MprisService::create(&handler, {}, &error), nullptr);
  EXPECT_EQ(error.code, MprisService::kErrorNoBus);
  // Later tests in the same process need the old address back. A variable that was unset is
  // removed again, not left empty.
  if (previous) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
