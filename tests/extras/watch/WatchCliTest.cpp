// End to end: watch-cli, as the companion, against the player's socket session answering from a
// fixture library and a play controller over a scripted engine. Every command's reply is
// checked against the database or the player's state; pushes reach the companion.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "extras/watch/WatchAPIManager.h"
#include "extras/watch/WatchConnectivityManager.h"
#include "extras/watch/WatchResponderManager.h"
#include "extras/watch/WatchSenderManager.h"
#include "extras/watch/WatchSocketSession.h"
#include "library/TablesTestSupport.h"
#include "library/model/DocumentMediaQuery.h"
#include "platform/RunLoop.h"
#include "playback/control/ControllerTestSupport.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace {

// Holds a whole player side in one process: database, controller, socket session, responders and
// sender. The tool runs as a separate process and reaches them through the socket in folder.
class WatchCliTest : public librarytest::TablesTest {
 protected:
  // The order follows the dependencies: library rows first, then the session, the API manager on
  // top of it, the responders that use the API manager, the connectivity that passes commands to
  // the responders, and last the sender that asks the responders for the playing item.
  void SetUp() override {
    TablesTest::SetUp();
    // Three tracks on one album give SetPlayQuery a range of valid start indexes, 0 to 2, and give
    // Next somewhere to go.
    for (int track = 1; track <= 3; ++track)
      addTrack({.path = "/Music/blue" + std::to_string(track) + ".flac", .title = "Blue " + std::to_string(track),
                .album = "Blue", .albumArtist = "Band", .track = track});
    // The only 96000 Hz album, so the sampling-rate test can find its group by the rate and expect
    // this title in it.
    addTrack({.path = "/Music/hi.flac", .title = "High", .album = "High", .albumArtist = "Solo", .bit = 24,
              .rate = 96000, .track = 1});
    PlaylistItemData playlist;
    playlist.name = "Mix";
    playlistId = playlists->addPlaylistData(playlist);
    members->addPlaylistMemberDataWithPath("/Music/hi.flac", 1, 180, playlistId);
    // The ids are assigned by the database, so they are read back instead of being assumed.
    blueId = idOf("SELECT id FROM tblAlbum WHERE name = 'Blue'");
    bandId = idOf("SELECT album_artist_id FROM tblAlbum WHERE name = 'Blue'");

    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal. Each test gets its own folder and socket.
    char pattern[] = "/tmp/ovwc-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    folder = pattern;
    session = std::make_unique<WatchSocketSession>(folder / "watch.sock");
    api = std::make_unique<WatchAPIManager>(*session);
    WatchResponderManager::Environment env;
    // Only the document source reads the test database. Any other source gets a plain
    // BaseMediaQuery, which is why SourceType=0 lists nothing.
    env.queries = [this](int32_t sourceType) -> std::unique_ptr<BaseMediaQuery> {
      if (sourceType == SourceTypeDocument) return std::make_unique<DocumentMediaQuery>(*db);
      return std::make_unique<BaseMediaQuery>();
    };
    env.player = controller.manager.get();
    // An 8 by 8 image at four bytes a pixel takes 256 bytes. Every item gets this picture, so the
    // art commands don't depend on real files.
    env.artwork = [](const BaseMediaItem&, double, double) -> std::shared_ptr<const platform::Image> {
      return std::make_shared<const platform::Image>(*platform::Image::fromPixels(8, 8, platform::Data(256, 0x60)));
    };
    env.api = api.get();
    // Background jobs are kept instead of run, so a test can count them and choose the moment they
    // run.
    env.background = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    responders = std::make_unique<WatchResponderManager>(std::move(env));
    connectivity = std::make_unique<WatchConnectivityManager>(*session);
    // Set before the session is activated: a responder without a delegate fails every command, so
    // one that arrived early would be refused.
    connectivity->phoneResponder().setDelegate(responders.get());
    ASSERT_TRUE(connectivity->activateWatchSession());
    WatchSenderManager::Environment senderEnv;
    senderEnv.api = api.get();
    // Looks up responders when it is called, so it must not run once that member is gone. TearDown
    // resets the sender first.
    senderEnv.playingItem = [this] { return responders->currentPlayingItem(); };
    sender = std::make_unique<WatchSenderManager>(std::move(senderEnv));
  }
  // Undoes the last steps of SetUp first, and deletes the folder only after the session that has
  // its socket there is gone. The error_code form of remove_all reports a failure without
  // throwing.
  void TearDown() override {
    sender.reset();
    connectivity.reset();
    session.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    TablesTest::TearDown();
  }

  // The tool's output lines as JSON; the main queue runs meanwhile (commands are carried out there).
  std::vector<nlohmann::json> run(const std::string& args) {
    const std::string tool = std::string(testsupport::binaryDir()) + "/tools/watch-cli/watch-cli";
    testsupport::ToolRun result;
    std::atomic<bool> done{false};
    // The tool blocks until it is answered, and the answers come from this thread's run loop. Run
    // here directly, it would wait for a reply that nobody could give.
    std::thread runner([&] {
      result = testsupport::runTool(tool + " --socket " + (folder / "watch.sock").string() + " " + args);
      // Set after result is complete. The test reads result only after join(), so the two threads
      // don't touch it at the same time.
      done = true;
    });
    platform::RunLoop::main().runUntil([&] { return done.load(); }, testsupport::kHangLimit);
    runner.join();
    EXPECT_EQ(result.status, 0) << args << ": " << result.err;
    std::vector<nlohmann::json> lines;
    std::istringstream in(result.out);
    // Each output line must be JSON by itself; parse throws on anything else, an empty line
    // included.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  // Returns the first line that has a "reply" key and passes over other output. Without one it
  // marks the test as failed but lets it go on with a null value.
  nlohmann::json reply(const std::string& args) {
    for (auto& line : run(args))
      if (line.contains("reply")) return line["reply"];
    ADD_FAILURE() << "no reply to " << args;
    return {};
  }

  int64_t blueId = 0, bandId = 0, playlistId = 0;
  std::filesystem::path folder;
  controltest::Controller controller;
  std::vector<std::function<void()>> jobs;
  std::unique_ptr<WatchSocketSession> session;
  std::unique_ptr<WatchAPIManager> api;
  std::unique_ptr<WatchResponderManager> responders;
  std::unique_ptr<WatchConnectivityManager> connectivity;
  std::unique_ptr<WatchSenderManager> sender;
};

// The commands share one player, so from SetPlayQuery onwards each check depends on the state the
// earlier ones left. Moving one of them changes what the later ones should expect.
TEST_F(WatchCliTest, EveryCommandAnswersFromTheLibraryAndThePlayer) {
  // Takes the first column of the first row, which the query gives as text, and converts it to
  // size_t to match size().
  const auto count = [&](const std::string& sql) { return size_t(std::stoll(query(sql)[0][0])); };
  EXPECT_EQ(reply("GetAlbumList SourceType=1")["data"].size(), count("SELECT COUNT(*) FROM tblAlbum"));
  EXPECT_EQ(reply("GetArtistList SourceType=1")["data"].size(), count("SELECT COUNT(*) FROM tblAlbumArtist"));
  // The list has one entry for each group in use, not one for each album, hence DISTINCT.
  EXPECT_EQ(reply("GetSamplingrateList SourceType=1")["data"].size(),
            count("SELECT COUNT(DISTINCT samplingrate_group) FROM tblAlbum"));
  const auto formats = reply("GetFormatList SourceType=1")["data"];
  ASSERT_FALSE(formats.empty());
  for (const auto& f : formats) EXPECT_EQ(f["sourceType"], 1);
  EXPECT_EQ(reply("GetPlaylistList SourceType=1")["data"].size(), count("SELECT COUNT(*) FROM tblPlaylist"));
  // An empty array and not an empty string: a source with no library is a success with nothing in
  // it.
  EXPECT_EQ(reply("GetSamplingrateList SourceType=0")["data"], nlohmann::json::array());

  auto album = reply("GetAlbumDetail SourceType=1 AlbumId=" + std::to_string(blueId));
  EXPECT_EQ(album["data"]["songList"].size(), count("SELECT COUNT(*) FROM tblSong WHERE album_id = " + std::to_string(blueId)));
  EXPECT_EQ(reply("GetArtistDetail SourceType=1 ArtistId=" + std::to_string(bandId))["data"]["albumList"].size(), 1u);
  // The detail command takes the group's id, not the rate, so the id is looked up by its 96000
  // entry. If there is none, -1 stays and the assertion below stops the test.
  int64_t highGroup = -1;
  const auto rates = reply("GetSamplingrateList SourceType=1");
  for (const auto& r : rates["data"])
    if (r["samplingrate"] == 96000) highGroup = r["samplingrateId"].get<int64_t>();
  ASSERT_GE(highGroup, 0);
  const auto rateDetail = reply("GetSamplingrateDetail SourceType=1 SamplingrateId=" + std::to_string(highGroup));
  // Has to stop the test on failure: the reply is const, and reading a missing key of const JSON
  // with [] is undefined.
  ASSERT_EQ(rateDetail["errorCode"], 0);
  EXPECT_EQ(rateDetail["data"]["albumList"][0]["albumTitle"], "High");
  const auto formatDetail = reply("GetFormatDetail SourceType=1 FormatId=" + std::to_string(formats[0]["formatId"].get<int64_t>()));
  ASSERT_EQ(formatDetail["errorCode"], 0);
  EXPECT_FALSE(formatDetail["data"]["albumList"].empty());
  EXPECT_EQ(reply("GetPlaylistDetail SourceType=1 PlaylistId=" + std::to_string(playlistId))["data"]["songList"][0]["title"],
            "High");
  auto art = reply("GetAlbumArt SourceType=1 AlbumId=" + std::to_string(blueId) + " RequestWidth=32 RequestHeight=32");
  EXPECT_GT(art["data"]["imageData"]["byteCount"].get<int>(), 0);
  EXPECT_GT(reply("GetArtistCoverArt SourceType=1 ArtistId=" + std::to_string(bandId) +
                  " RequestWidth=32 RequestHeight=32")["data"]["imageData"]["byteCount"].get<int>(), 0);
  EXPECT_EQ(reply("RequestAlbumArt SourceType=1 AlbumIdList=" + std::to_string(blueId) +
                  " RequestWidth=32 RequestHeight=32")["errorCode"], 0);
  // The command has answered yes although its job is only queued, so the reply means the request
  // was accepted, not that the art was sent.
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_EQ(reply("RequestArtistCoverArt SourceType=1 ArtistIdList=1 RequestWidth=32 RequestHeight=32")["errorCode"], -1);

  // StartIndex counts from 0 and Blue has three songs, so 3 is just past the end and is refused.
  // Index 1 is accepted and selects "Blue 2".
  EXPECT_EQ(reply("SetPlayQuery QueryType=1 SourceType=1 ItemId=" + std::to_string(blueId) + " StartIndex=3")["errorCode"], -1);
  EXPECT_EQ(reply("SetPlayQuery QueryType=1 SourceType=1 ItemId=" + std::to_string(blueId) + " StartIndex=1")["errorCode"], 0);
  EXPECT_EQ(controller->selectedMediaItem()->title().value_or(""), "Blue 2");
  controltest::drainMainQueue();
  EXPECT_EQ(reply("PlayPause PlayStatus=0")["errorCode"], 0);
  EXPECT_FALSE(controller->isPlaying());
  // Pausing a player that is already paused changes nothing and is answered with -1. Starting it
  // again then succeeds.
  EXPECT_EQ(reply("PlayPause PlayStatus=0")["errorCode"], -1);
  EXPECT_EQ(reply("PlayPause PlayStatus=1")["errorCode"], 0);
  EXPECT_EQ(reply("Next")["errorCode"], 0);
  // Relies on album order, Blue 2 to Blue 3, so it has to come before shuffle is turned on.
  EXPECT_EQ(controller->selectedMediaItem()->title().value_or(""), "Blue 3");
  EXPECT_EQ(reply("Back")["errorCode"], 0);
  EXPECT_EQ(reply("ChangeShuffleMode ShuffleType=1")["errorCode"], 0);
  EXPECT_EQ(controller->playMode(), 1);
  EXPECT_EQ(reply("ChangeRepeatMode RepeatMode=1")["errorCode"], 0);
  // Reads back through the record what the two mode commands set. Whichever Blue song is current
  // by now, the album title is the same.
  auto info = reply("GetPlayingInfo");
  EXPECT_EQ(info["data"]["shuffleType"], 1);
  EXPECT_EQ(info["data"]["repeatType"], 1);
  EXPECT_EQ(info["data"]["albumTitle"], "Blue");

  // Out of range and unknown: the failure reply.
  EXPECT_EQ(reply("ChangeRepeatMode RepeatMode=7"), (nlohmann::json{{"errorCode", -1}, {"data", ""}}));
  EXPECT_EQ(reply("GetArtistArt SourceType=1"), (nlohmann::json{{"errorCode", -1}, {"data", ""}}));
}

// Can't use run(), because the job has to be run by hand between the command's arrival and the
// tool's exit.
TEST_F(WatchCliTest, CoverArtFilesReachTheCompanionAndGoOnceTaken) {
  // The batch job runs while the companion listens; it takes the file, which then goes.
  testsupport::ToolRun result;
  std::atomic<bool> done{false};
  std::thread runner([&] {
    result = testsupport::runTool(std::string(testsupport::binaryDir()) + "/tools/watch-cli/watch-cli --socket " +
                                  (folder / "watch.sock").string() + " --follow 1 RequestAlbumArt SourceType=1 AlbumIdList=" +
                                  std::to_string(blueId) + " RequestWidth=16 RequestHeight=16");
    done = true;
  });
  // First wait: the loop carries out the command until its job is queued. The job then runs on
  // this thread, and a second wait keeps the loop serving while the tool receives the file and
  // finishes.
  platform::RunLoop::main().runUntil([&] { return !jobs.empty(); }, testsupport::kHangLimit);
  ASSERT_EQ(jobs.size(), 1u);
  jobs[0]();
  platform::RunLoop::main().runUntil([&] { return done.load(); }, testsupport::kHangLimit);
  runner.join();
  ASSERT_EQ(result.status, 0) << result.err;
  // The quotes are part of the search, so the name must appear as a complete JSON string in the
  // tool's output.
  EXPECT_NE(result.out.find("\"kFileTransferAlbumCoverArt\""), std::string::npos) << result.out;
  // The file's removal may follow the tool's exit, so it is waited for. The folder itself has to
  // remain, since is_empty throws on a path that doesn't exist.
  platform::RunLoop::main().runUntil(
      [&] { return std::filesystem::is_empty(WatchAPIManager::watchCacheFolder()); }, testsupport::kHangLimit);
  // Repeated because the wait also ends at its time limit, without saying which of the two
  // happened.
  EXPECT_TRUE(std::filesystem::is_empty(WatchAPIManager::watchCacheFolder()));
}

}  // namespace
