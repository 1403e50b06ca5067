// The controller's now-playing side against a recording now-playing centre: what is published
// when, the remote-control commands and their guard during an open, and commands arriving from
// another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "didl/XmlParser.h"
#include "fakes/FakeMediaServer.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/NASObjectItem.h"
#include "playback/control/ControllerTestSupport.h"
#include "platform/mpris/NowPlayingCenter.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"

using namespace controltest;
using Status = platform::NowPlayingCenter::PlaybackStatus;

namespace {

// Tests clear the recorded lists between steps, so a size check counts only what the step after it
// published.
struct RecordingCenter : platform::NowPlayingCenter {
  std::vector<std::optional<platform::NowPlayingInfo>> infos;
  std::vector<Status> statuses;
  int seeks = 0;
  // An empty optional is stored like any other value, so a test can tell "told there is no info"
  // from "not told anything".
  void setNowPlayingInfo(std::optional<platform::NowPlayingInfo> info) override { infos.push_back(std::move(info)); }
  void setPlaybackStatus(Status status) override { statuses.push_back(status); }
  void seeked() override { ++seeks; }
  // The caller must know that something was recorded and that the newest entry holds a value. With
  // no entry, or with an empty optional at the end, the dereference is undefined.
  const platform::NowPlayingInfo& last() const { return *infos.back(); }
};

// Filled values are mixed with empty ones on purpose: composer and genre are empty strings and the
// track number is 0, so a test sees how blanks are treated next to real values.
std::shared_ptr<BaseMediaItem> taggedSong(const std::string& name) {
  auto item = urlItem(documentsURL(name));
  item->setTitle("Title " + name);
  item->setAlbumTitle("Album");
  item->setArtist("Artist");
  item->setComposer("");
  item->setGenre("");
  item->setAlbumTrackNumber(0);
  item->setAlbumTrackCount(12);
  item->setDiscNumber(1);
  item->setPlaybackDuration(215.5);
  return item;
}

// An item of the Wi-Fi storage kind whose artwork comes only through the artwork cache's loader.
class WirelessLikeItem : public BaseMediaItem {
 public:
  const char* archiveClassName() const override { return "WirelessStorageItem"; }
  std::optional<platform::Image> artworkImageWithSize(double, double) const override {
    // Two by two pixels at four bytes each need exactly these 16 bytes.
    return platform::Image::fromPixels(2, 2, platform::Data(16, 0x80));
  }
};

// A media server's song whose artwork the server sends; it notes a fetch on the window's thread.
class ServedArtworkItem : public NASObjectItem {
 public:
  using NASObjectItem::NASObjectItem;
  std::optional<platform::Image> artworkImageWithSize(double, double) const override {
    // Only a fetch on the main thread sets the flag, and nothing resets it, so one wrong fetch is
    // still visible after the load has ended.
    if (platform::MainQueue::isMainThread()) fetchedOnMain = true;
    return platform::Image::fromPixels(2, 2, platform::Data(16, 0x80));
  }
  // The loader asks a media server's song for an attempt (which says whether a missing picture
  // may come later): this one is the picture above.
  ArtworkAttempt artworkAttemptWithSize(double width, double height) const override {
    // Going through the override above means that a fetch by either method meets the same thread
    // check. The false says that no later picture is to be waited for.
    return {artworkImageWithSize(width, height), false};
  }
  // Mutable because the fetch methods are const, atomic because the loader may call them on
  // another thread while the test reads the flag.
  mutable std::atomic<bool> fetchedOnMain{false};
};

// Builds the song the way a server's answer would: a one-track DIDL document is parsed and its
// first child becomes the item's object. The id is also part of the track's address, so a new id
// gives a new address.
std::shared_ptr<ServedArtworkItem> servedSong(const std::string& id) {
  platform::Error error;
  auto root = XmlParser::parserWithData(
      FakeMediaServer::didl({FakeMediaServer::track(id, "far away", "http://127.0.0.1:9/MediaItems/" + id + ".flac")}),
      &error);
  EXPECT_TRUE(root) << error.description;
  return std::make_shared<ServedArtworkItem>(std::make_shared<const UPnPObject>(root->children.at(0), &*root));
}

class MusicPlayManagerNowPlaying : public testing::Test {
 protected:
  // The centre is attached only after the list has started and the engine has announced its
  // source, so nothing that the start itself publishes is recorded. A failed start ends the
  // set-up, and the test body is then not run.
  void SetUp() override {
    items_ = {taggedSong("a.flac"), taggedSong("b.flac"), taggedSong("c.flac")};
    ASSERT_TRUE(controller_->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items_, items_[0]));
    controller_.engine->announceSource();
    controller_->setNowPlayingCenter(&center_);
  }

  Controller controller_;
  RecordingCenter center_;
  MusicPlayManager::ItemList items_;
};

}  // namespace

TEST_F(MusicPlayManagerNowPlaying, BuildingPublishesTheCurrentItemsNonEmptyValues) {
  // The engine's state has to be set before the build, which reads position and playing from it.
  controller_.engine->position = 12.25;
  controller_.engine->playing = false;
  center_.infos.clear();
  ASSERT_TRUE(controller_->updateNowPlayingInfo());
  ASSERT_EQ(center_.infos.size(), 1u);
  const auto& info = center_.last();
  EXPECT_EQ(info.title, "Title a.flac");
  EXPECT_EQ(info.albumTitle, "Album");
  EXPECT_EQ(info.artist, "Artist");
  EXPECT_EQ(info.genre, std::nullopt) << "an empty genre is left out";
  EXPECT_EQ(info.composer, std::nullopt);
  EXPECT_EQ(info.albumTrackNumber, 0u) << "track 0 is not published";
  EXPECT_EQ(info.albumTrackCount, 12u);
  EXPECT_EQ(info.discNumber, 1u);
  EXPECT_EQ(info.playbackDuration, 215.5);
  EXPECT_EQ(info.elapsedPlaybackTime, 12.25);
  // The rate is 1 although the engine is not playing. After a build, the paused state is told by
  // the playback status alone.
  EXPECT_EQ(info.playbackRate, 1.0);
  EXPECT_EQ(info.artwork, nullptr);
  EXPECT_EQ(center_.statuses.back(), Status::Paused);

  // The identifier is copied because `info` refers into the recorded list, and the next
  // publication may move that list's storage.
  const uint64_t first = info.trackIdentifier;
  ASSERT_TRUE(controller_->play());
  ASSERT_TRUE(controller_->updateNowPlayingInfo());
  EXPECT_NE(center_.last().trackIdentifier, first) << "every build is a new item for the desktop";
  EXPECT_EQ(center_.statuses.back(), Status::Playing);
}

TEST_F(MusicPlayManagerNowPlaying, NothingIsBuiltOutsideTheList) {
  controller_->clearPlaylist();
  // Cleared after the playlist is emptied, so that whatever the emptying publishes is not counted
  // against the three updates below.
  center_.infos.clear();
  EXPECT_FALSE(controller_->updateNowPlayingInfo());
  EXPECT_FALSE(controller_->updateNowPlayingInfoElapsedTime());
  EXPECT_FALSE(controller_->updateNowPlayingInfoImage());
  EXPECT_TRUE(center_.infos.empty());
}

// Uses a controller of its own because the fixture's set-up would already start a list. The pause
// does reach the centre once, with an empty optional, so no half-filled info is shown for a song
// that does not exist.
TEST(MusicPlayManagerNowPlayingNothingBuilt, APauseBeforeAnyBuildPublishesNothing) {
  Controller controller;
  RecordingCenter center;
  controller->setNowPlayingCenter(&center);
  EXPECT_FALSE(controller->updateNowPlayingInfoElapsedTime());
  controller->updateNowPlayingInfoPaused();
  ASSERT_EQ(center.infos.size(), 1u);
  EXPECT_EQ(center.infos.back(), std::nullopt);
}

TEST_F(MusicPlayManagerNowPlaying, ElapsedTimePauseAndSeekUpdates) {
  // The elapsed-time updates change an info that was built before; without a build they return
  // false, as the test above shows.
  ASSERT_TRUE(controller_->updateNowPlayingInfo());
  controller_.engine->playing = true;
  ASSERT_TRUE(controller_->pause());
  EXPECT_EQ(center_.last().playbackRate, 0.0);
  EXPECT_EQ(center_.statuses.back(), Status::Paused);

  // Seeking while paused: the new time with rate 1, and the desktop hears of the jump.
  center_.seeks = 0;
  // The pause left the rate at 0, so the 1.0 below can only come from the seek. The status stays
  // paused, which shows that the rate is not a sign of playing here.
  ASSERT_TRUE(controller_->seekTo(90));
  EXPECT_EQ(center_.last().elapsedPlaybackTime, 90.0);
  EXPECT_EQ(center_.last().playbackRate, 1.0);
  EXPECT_EQ(center_.statuses.back(), Status::Paused);
  EXPECT_EQ(center_.seeks, 1);
  controller_.engine->position = 91;
  ASSERT_TRUE(controller_->updateNowPlayingInfoElapsedTime());
  EXPECT_EQ(center_.last().elapsedPlaybackTime, 91.0);
  EXPECT_EQ(center_.seeks, 1) << "a position report is no seek";
}

// Each row sets the engine's playing flag and lists the exact engine calls expected. 103 toggles:
// it pauses when playing and plays when not, while 100 and 101 do nothing when the engine is
// already in that state. 99 and 110 lie just outside the handled range of 100 to 109.
TEST_F(MusicPlayManagerNowPlaying, RemoteCommandsActAsTheirEventsDo) {
  struct Case {
    int64_t subtype;
    bool playing;
    std::vector<std::string> calls;
  } cases[] = {
      {100, false, {"play"}},
      {100, true, {}},
      {101, true, {"pause"}},
      {101, false, {}},
      {102, true, {"stop"}},
      {103, true, {"pause"}},
      {103, false, {"play"}},
      {106, false, {"startRewind"}},
      {107, false, {"stopRewind"}},
      {108, false, {"startForward"}},
      {109, false, {"stopForward"}},
      {99, false, {}},
      {110, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subtype);
    // Set again for each row, because the command of the row before may have changed it.
    controller_.engine->playing = c.playing;
    controller_.engine->calls.clear();
    controller_->remoteControlReceivedWithEvent(c.subtype);
    EXPECT_EQ(controller_.engine->calls, c.calls);
  }

  // 104 and 105 change the song, so they are checked by the playing index: 0 to 1, then back to 0
  // with the position at the start.
  controller_->remoteControlReceivedWithEvent(104);
  EXPECT_EQ(controller_->playingIndex(), 1);
  controller_.engine->position = 0;
  controller_->remoteControlReceivedWithEvent(105);
  EXPECT_EQ(controller_->playingIndex(), 0);
}

TEST_F(MusicPlayManagerNowPlaying, CommandsAreIgnoredWhileAnOpenIsInProgress) {
  MusicPlayManager::ItemList remote{urlItem("http://server/a.flac"), urlItem("http://server/b.flac")};
  // A network address is opened asynchronously, so the controller stays in the opening state until
  // the test calls completeAsync.
  ASSERT_TRUE(controller_->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, remote, remote[0]));
  ASSERT_TRUE(controller_->isProccessing());
  controller_.engine->calls.clear();
  for (int64_t subtype = 100; subtype <= 109; ++subtype) controller_->remoteControlReceivedWithEvent(subtype);
  // Carries the identifier shown last, if there is one, so that the seek is not dropped merely for
  // naming another song.
  controller_->remoteSeekRequested(30, center_.infos.empty() ? 0 : center_.last().trackIdentifier);
  // A command that had been posted to the main queue would run here and show up in the checks
  // below.
  drainMainQueue();
  EXPECT_TRUE(controller_.engine->calls.empty());
  EXPECT_EQ(controller_->playingIndex(), 0);

  controller_.engine->completeAsync(true);
  // The finished open may have started playback. Resetting the flag and the log leaves only late
  // commands to be seen, and lets the toggle below mean play.
  controller_.engine->playing = false;
  controller_.engine->calls.clear();
  drainMainQueue();
  EXPECT_TRUE(controller_.engine->calls.empty()) << "dropped, not queued";
  controller_->remoteControlReceivedWithEvent(103);
  EXPECT_EQ(controller_.engine->calls, std::vector<std::string>{"play"});
}

TEST_F(MusicPlayManagerNowPlaying, CommandsFromTheBusThreadRunOnTheMainQueue) {
  ASSERT_TRUE(controller_->updateNowPlayingInfo());
  controller_.engine->playing = false;
  controller_.engine->calls.clear();
  center_.seeks = 0;
  // The main thread waits in join while this thread runs, so reading the centre from here does not
  // race with a publication. The toggle is sent before the seek, and the engine must get them in
  // that order.
  std::thread bus([&] {
    controller_->remoteCommandReceived(platform::RemoteCommand::TogglePlayPause);
    controller_->remoteSeekRequested(42, center_.last().trackIdentifier);
  });
  bus.join();
  EXPECT_TRUE(controller_.engine->calls.empty()) << "nothing runs on the bus thread";
  drainMainQueue();
  EXPECT_EQ(controller_.engine->calls, (std::vector<std::string>{"play", "seek 42"}));
  EXPECT_EQ(center_.last().elapsedPlaybackTime, 42.0);
  EXPECT_EQ(center_.seeks, 1);
}

TEST_F(MusicPlayManagerNowPlaying, ArtworkAServerSendsArrivesLate) {
  // A name of its own each run: the shared artwork cache outlives the test.
  static int run = 0;
  // The number goes into both items' names, for example late-1 and then late-2, so a repeated run
  // in one process cannot find its picture in the cache.
  ++run;
  auto wireless = std::make_shared<WirelessLikeItem>();
  wireless->setTitle("far away");
  wireless->setAssetURL(platform::Url::parse("wireless://disk/late-" + std::to_string(run) + ".flac"));
  auto served = servedSong("late-" + std::to_string(run));
  // Both kinds take the same path: a first publication without a picture, a wait for the loader,
  // then a second publication with it.
  for (const std::shared_ptr<BaseMediaItem>& item : {std::shared_ptr<BaseMediaItem>(wireless),
                                                     std::shared_ptr<BaseMediaItem>(served)}) {
    SCOPED_TRACE(item->archiveClassName());
    MusicPlayManager::ItemList list{item};
    ASSERT_TRUE(controller_->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, list, item));
    center_.infos.clear();
    ASSERT_TRUE(controller_->updateNowPlayingInfo());
    ASSERT_EQ(center_.infos.size(), 1u);
    EXPECT_EQ(center_.last().artwork, nullptr) << "published first without the picture";
    // A non-zero identifier names the load being waited for. It returns to 0 once the picture has
    // been published.
    EXPECT_NE(controller_->artworkIdentifier(), 0u);

    // The main loop has to run here, since a blocked main thread could not receive the loaded
    // picture. The limit turns a load that never ends into a failure instead of a hang.
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([&] { return center_.infos.size() >= 2; }, std::chrono::seconds(30)));
    EXPECT_NE(center_.last().artwork, nullptr);
    EXPECT_EQ(center_.last().title, "far away");
    EXPECT_EQ(controller_->artworkIdentifier(), 0u);
  }
  EXPECT_FALSE(served->fetchedOnMain) << "the server was asked for the picture on the window's thread";

  // A load that is not the awaited one changes nothing.
  const size_t published = center_.infos.size();
  // Nothing is awaited at this point, the identifier being 0, so a notification with 12345 matches
  // no load and must not publish again.
  platform::NotificationCenter::defaultCenter().post(ArtworkImageCacheManagerDidLoadedNotification, nullptr,
                                                     {{ArtworkImageCacheManagerIdentifierUserInfoKey, 12345}});
  EXPECT_EQ(center_.infos.size(), published);
}

// A burst from the desktop: the next song, then a position asked for in the song it showed.
// The position belongs to the song left behind and is not applied to the new one.
TEST_F(MusicPlayManagerNowPlaying, APositionAskedForInTheSongLeftBehindIsNotApplied) {
  ASSERT_TRUE(controller_->updateNowPlayingInfo());
  const uint64_t shown = center_.last().trackIdentifier;
  controller_.engine->calls.clear();
  // Both requests are queued before either runs. Next moves to index 1 first, and the seek then
  // still carries the first song's identifier.
  std::thread bus([&] {
    controller_->remoteCommandReceived(platform::RemoteCommand::NextTrack);
    controller_->remoteSeekRequested(30, shown);
  });
  bus.join();
  drainMainQueue();
  EXPECT_EQ(controller_->playingIndex(), 1);
  EXPECT_EQ(std::count(controller_.engine->calls.begin(), controller_.engine->calls.end(), "seek 30"), 0);

  // Once the new song is shown, a position in it applies.
  controller_.engine->announceSource();
  // The announced source has published the second song, so the newest entry now carries its
  // identifier.
  const uint64_t now = center_.last().trackIdentifier;
  EXPECT_NE(now, shown);
  controller_->remoteSeekRequested(30, now);
  controller_->remoteSeekRequested(40, shown);
  drainMainQueue();
  // The log was not cleared after the burst, so a count of one also shows that the first request
  // for 30 was never carried out late.
  EXPECT_EQ(std::count(controller_.engine->calls.begin(), controller_.engine->calls.end(), "seek 30"), 1);
  EXPECT_EQ(std::count(controller_.engine->calls.begin(), controller_.engine->calls.end(), "seek 40"), 0);
}
