// The watch commands answered from an imported library (a fixture database) and carried out by a
// play controller over a scripted engine: lists and details compared with the database's own
// rows, cover art, the play query's bounds and the transport commands.
#include <gtest/gtest.h>

#include "extras/watch/WatchTestValues.h"

#include "extras/watch/PhoneResponder.h"
#include "extras/watch/WatchResponderManager.h"
#include "library/TablesTestSupport.h"
#include "library/model/DocumentMediaQuery.h"
#include "playback/control/ControllerTestSupport.h"

namespace {

using watchtest::i32;
using watchtest::i64;

// The fixture stands in for the whole path of a command: reply() hands a request to the responder,
// which asks the manager, which reads the fixture database or drives the controller. Members are
// destroyed in reverse order, so the responder goes before the manager it points to, and the
// manager before the controller and the counters its callbacks use. Keep that order when adding
// members.
class WatchResponderManagerTest : public librarytest::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    for (int track = 1; track <= 10; ++track)
      addTrack({.path = "/Music/blue" + std::to_string(track) + ".flac", .title = "Blue " + std::to_string(track),
                .album = "Blue", .albumArtist = "Band", .track = track, .durationMs = 24590});
    addTrack({.path = "/Music/red1.flac", .title = "Red 1", .album = "Red", .albumArtist = "Band", .track = 1});
    // The one track that is not Band's. Its format gives the format list a second entry, and its
    // album, Alone, is one for which the artwork callback below has no image.
    addTrack({.path = "/Music/solo.dsf", .title = "Solo", .album = "Alone", .albumArtist = "Solo", .format = 7,
              .bit = 1, .rate = 2822400, .track = 1});
    // The database hands out the ids, so they are looked up by name rather than assumed.
    blueId = idOf("SELECT id FROM tblAlbum WHERE name = 'Blue'");
    bandId = idOf("SELECT album_artist_id FROM tblAlbum WHERE name = 'Blue'");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an album
    // id of zero.
    ASSERT_GT(blueId, 0);

    WatchResponderManager::Environment env;
    // Each call makes a new query object that the caller owns. Only the document source reads the
    // fixture database; any other source type gets the plain base query.
    env.queries = [this](int32_t sourceType) -> std::unique_ptr<BaseMediaQuery> {
      if (sourceType == SourceTypeDocument) return std::make_unique<DocumentMediaQuery>(*db);
      return std::make_unique<BaseMediaQuery>();  // an empty device library
    };
    env.player = controller.manager.get();
    // Only Blue has a cover. The counter rises after the title check, so it counts images
    // delivered, not requests made: asking for Alone leaves it unchanged. The requested size is
    // ignored, and the 64 bytes are 4 x 4 pixels of 4 bytes each.
    env.artwork = [this](const BaseMediaItem& item, double, double) -> std::shared_ptr<const platform::Image> {
      if (item.albumTitle().value_or("") != "Blue") return nullptr;
      ++artworkLoads;
      return std::make_shared<const platform::Image>(*platform::Image::fromPixels(4, 4, platform::Data(64, 0x40)));
    };
    // Jobs are stored, not run. A test can then look at the reply before any of the work has
    // happened and start the work itself.
    env.background = [this](std::function<void()> job) { backgroundJobs.push_back(std::move(job)); };
    manager = std::make_unique<WatchResponderManager>(std::move(env));
    responder.setDelegate(manager.get());
  }

  // A missing response is turned into the failure dictionary, so the tests cannot tell "no answer"
  // from an explicit failure.
  WatchDictionary reply(const std::string& name, WatchDictionary data = {}) {
    auto response = responder.handleRequest(Request{name, std::move(data), {}});
    return (response ? *response : Response::failure()).messageDictionary();
  }

  int32_t blueSeconds() {
    // The sum is read back as text, and stoll stops at a decimal point: a fractional total would
    // be cut to whole seconds, not rounded.
    return int32_t(std::stoll(query("SELECT SUM(duration) FROM tblSong WHERE album_id = " + std::to_string(blueId))[0][0]));
  }

  int64_t blueId = 0, bandId = 0;
  int artworkLoads = 0;
  std::vector<std::function<void()>> backgroundJobs;
  controltest::Controller controller;
  std::unique_ptr<WatchResponderManager> manager;
  PhoneResponder responder;
};

TEST_F(WatchResponderManagerTest, ListsMatchTheDatabase) {
  auto albums = reply("GetAlbumList", {{"SourceType", i32(1)}});
  ASSERT_EQ(albums.at("errorCode"), i32(0));
  const auto rows = query("SELECT id, name FROM tblAlbum ORDER BY id");
  const auto& list = albums.at("data").arrayValue();
  // The sizes are compared first because the sets below drop duplicates: an album listed twice in
  // the reply would otherwise go unnoticed. The sets in turn make the order of the list
  // irrelevant.
  ASSERT_EQ(list.size(), rows.size());
  std::set<std::pair<int64_t, std::string>> fromReply, fromSql;
  for (const auto& a : list) {
    const auto& d = a.dictionaryValue();
    fromReply.insert({*d.at("albumId").readInt64(), d.at("albumTitle").stringValue()});
    EXPECT_EQ(d.at("sourceType"), i32(1));
    if (d.at("albumTitle").stringValue() == "Blue") {
      EXPECT_EQ(d.at("songCount"), i32(10));
      EXPECT_EQ(d.at("totalLength"), i32(blueSeconds()));
      EXPECT_EQ(d.at("albumArtist"), WatchValue("Band"));
    }
  }
  for (const auto& r : rows) fromSql.insert({std::stoll(r[0]), r[1]});
  EXPECT_EQ(fromReply, fromSql);

  auto artists = reply("GetArtistList", {{"SourceType", i32(1)}});
  EXPECT_EQ(artists.at("data").arrayValue().size(), std::stoul(query("SELECT COUNT(*) FROM tblAlbumArtist")[0][0]));
  auto formats = reply("GetFormatList", {{"SourceType", i32(1)}});
  EXPECT_EQ(formats.at("data").arrayValue().size(), 2u);  // FLAC and DSF

  // The device library loads no sampling-rate or format groups: success with an empty list.
  for (const char* name : {"GetSamplingrateList", "GetFormatList", "GetAlbumList"}) {
    auto empty = reply(name, {{"SourceType", i32(0)}});
    EXPECT_EQ(empty.at("errorCode"), i32(0)) << name;
    EXPECT_EQ(empty.at("data"), WatchValue(WatchArray{})) << name;
  }
}

TEST_F(WatchResponderManagerTest, AlbumDetailHasTheSongsInTrackOrderAndAnUnknownIdFails) {
  auto detail = reply("GetAlbumDetail", {{"SourceType", i32(1)}, {"AlbumId", i64(blueId)}});
  ASSERT_EQ(detail.at("errorCode"), i32(0));
  const auto& d = detail.at("data").dictionaryValue();
  EXPECT_EQ(d.at("albumId"), i64(blueId));
  EXPECT_EQ(d.at("albumArtist"), WatchValue("Band"));
  EXPECT_EQ(d.at("totalLength"), i32(blueSeconds()));
  const auto& songs = d.at("songList").arrayValue();
  ASSERT_EQ(songs.size(), 10u);
  for (size_t i = 0; i < songs.size(); ++i) {
    const auto& s = songs[i].dictionaryValue();
    // Index 0 must hold track 1 and index 9 track 10. Sorting by title would fail here, since
    // "Blue 10" comes before "Blue 2" as text.
    EXPECT_EQ(s.at("trackNo"), i32(int32_t(i + 1)));
    // No play query has run in this test, so no song can be the playing one.
    EXPECT_EQ(s.at("isPlaying"), WatchValue(false));
    EXPECT_EQ(s.at("status"), i32(0));
    EXPECT_EQ(s.at("sourceType"), i32(1));
    EXPECT_FALSE(s.at("assetURL").stringValue().empty());
  }
  EXPECT_EQ(reply("GetAlbumDetail", {{"SourceType", i32(1)}, {"AlbumId", i64(999999)}}),
            Response::failure().messageDictionary());

  auto artist = reply("GetArtistDetail", {{"SourceType", i32(1)}, {"ArtistId", i64(bandId)}});
  ASSERT_EQ(artist.at("errorCode"), i32(0));
  EXPECT_EQ(artist.at("data").dictionaryValue().at("albumList").arrayValue().size(), 2u);  // Blue and Red
}

TEST_F(WatchResponderManagerTest, PlaylistListKeepsTheFractionAndTheDetailListsItsSongs) {
  PlaylistItemData playlist;
  playlist.name = "Mix";
  const int64_t playlistId = playlists->addPlaylistData(playlist);
  ASSERT_GT(playlistId, 0);
  // Red 1 goes in before Blue 2, the reverse of both import and title order. Finding it first in
  // the detail therefore shows that the playlist's own order is kept.
  ASSERT_GT(members->addPlaylistMemberDataWithPath("/Music/red1.flac", 1, 180, playlistId), 0);
  ASSERT_GT(members->addPlaylistMemberDataWithPath("/Music/blue2.flac", 1, 180, playlistId), 0);
  auto list = reply("GetPlaylistList", {{"SourceType", i32(1)}});
  ASSERT_EQ(list.at("errorCode"), i32(0));
  ASSERT_FALSE(list.at("data").arrayValue().empty());
  const auto& row = list.at("data").arrayValue()[0].dictionaryValue();
  EXPECT_EQ(row.at("playlistName"), WatchValue("Mix"));
  // Only the type is checked: a playlist's total is a double, while an album's is a 32-bit
  // integer.
  EXPECT_EQ(row.at("totalLength").type(), WatchValue::Type::Double);

  auto detail = reply("GetPlaylistDetail", {{"SourceType", i32(1)}, {"PlaylistId", i64(playlistId)}});
  ASSERT_EQ(detail.at("errorCode"), i32(0));
  const auto& songs = detail.at("data").dictionaryValue().at("songList").arrayValue();
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_EQ(songs[0].dictionaryValue().at("title"), WatchValue("Red 1"));
}

TEST_F(WatchResponderManagerTest, CoverArtIsAJPEGOrTheFailureReply) {
  auto art = reply("GetAlbumArt",
                   {{"SourceType", i32(1)}, {"AlbumId", i64(blueId)}, {"RequestWidth", i32(64)}, {"RequestHeight", i32(48)}});
  ASSERT_EQ(art.at("errorCode"), i32(0));
  const auto& d = art.at("data").dictionaryValue();
  const auto& jpeg = d.at("imageData").dataValue();
  ASSERT_GE(jpeg.size(), 2u);
  // FF D8 is the marker that starts every JPEG. The callback supplied bare pixels, so the encoding
  // happened on the way to the reply.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // The reply repeats the size asked for, 64 x 48, and not that of the 4 x 4 image behind it.
  EXPECT_EQ(d.at("requestWidth"), i32(64));
  EXPECT_EQ(d.at("requestHeight"), i32(48));

  const int64_t aloneId = idOf("SELECT id FROM tblAlbum WHERE name = 'Alone'");
  // Two different causes end in the same reply: Alone exists but has no cover, and 999999 is no
  // album at all.
  for (int64_t id : {aloneId, int64_t(999999)})
    EXPECT_EQ(reply("GetAlbumArt", {{"SourceType", i32(1)}, {"AlbumId", i64(id)}, {"RequestWidth", i32(64)},
                                    {"RequestHeight", i32(64)}}),
              Response::failure().messageDictionary());

  // The batch answers at once and works later, skipping what has no artwork; the artist batch never.
  const int before = artworkLoads;
  auto batch = reply("RequestAlbumArt", {{"SourceType", i32(1)},
                                         {"AlbumIdList", WatchArray{i64(aloneId), i64(blueId)}},
                                         {"RequestWidth", i32(64)},
                                         {"RequestHeight", i32(64)}});
  EXPECT_EQ(batch.at("errorCode"), i32(0));
  ASSERT_EQ(backgroundJobs.size(), 1u);
  EXPECT_EQ(artworkLoads, before);
  backgroundJobs[0]();  // nothing is connected: the transfer fails quietly
  // One more, not two: Alone comes first in the list and yields no image, and the job still goes
  // on to Blue.
  EXPECT_EQ(artworkLoads, before + 1);
  EXPECT_EQ(reply("RequestArtistCoverArt", {{"SourceType", i32(1)},
                                            {"ArtistIdList", WatchArray{i64(bandId)}},
                                            {"RequestWidth", i32(64)},
                                            {"RequestHeight", i32(64)}}),
            Response::failure().messageDictionary());
  // Still the one job from the album batch, so the refused artist batch queued nothing.
  EXPECT_EQ(backgroundJobs.size(), 1u);
}

TEST_F(WatchResponderManagerTest, PlayQueryPlaysFromTheIndexOrRefusesOutsideTheList) {
  // Inside this test the lambda hides the fixture's SQL helper of the same name.
  auto query = [&](int32_t type, int64_t id, int32_t start) {
    return reply("SetPlayQuery",
                 {{"QueryType", i32(type)}, {"SourceType", i32(1)}, {"ItemId", i64(id)}, {"StartIndex", i32(start)}});
  };
  // Blue's ten songs have the indexes 0 to 9, so 10 is the first one past the end.
  EXPECT_EQ(query(1, blueId, 10).at("errorCode"), i32(-1));
  EXPECT_EQ(query(1, blueId, -1).at("errorCode"), i32(-1));
  // A refused query must leave the player untouched, not merely report an error.
  EXPECT_FALSE(controller->selectedMediaItem());

  EXPECT_EQ(query(1, blueId, 0).at("errorCode"), i32(0));
  ASSERT_TRUE(controller->selectedMediaItem());
  EXPECT_EQ(controller->selectedMediaItem()->title().value_or(""), "Blue 1");

  // An album artist: every album, album after album, each in track order.
  EXPECT_EQ(query(2, bandId, 10).at("errorCode"), i32(0));
  // Blue fills indexes 0 to 9 of the joined list, so index 10 is Red's only song. The same index
  // was refused for the album alone.
  EXPECT_EQ(controller->selectedMediaItem()->title().value_or(""), "Red 1");
  EXPECT_EQ(controller->originalMediaItems().size(), 11u);
}

TEST_F(WatchResponderManagerTest, TransportCommandsChangeThePlayer) {
  ASSERT_EQ(reply("SetPlayQuery", {{"QueryType", i32(1)}, {"SourceType", i32(1)}, {"ItemId", i64(blueId)},
                                   {"StartIndex", i32(0)}})
                .at("errorCode"),
            i32(0));
  // Work the player has put on the main queue runs only when the test drains it, so this comes
  // before the playing state is checked.
  controltest::drainMainQueue();
  ASSERT_TRUE(controller->isPlaying());
  EXPECT_EQ(reply("PlayPause", {{"PlayStatus", i32(1)}}).at("errorCode"), i32(-1));  // already playing
  EXPECT_EQ(reply("PlayPause", {{"PlayStatus", i32(0)}}).at("errorCode"), i32(0));
  EXPECT_FALSE(controller->isPlaying());

  EXPECT_EQ(reply("Next").at("errorCode"), i32(0));
  controltest::drainMainQueue();
  EXPECT_EQ(controller->selectedMediaItem()->title().value_or(""), "Blue 2");
  // Shuffle is switched on only after the step to the next song, because Blue 2 is certain to
  // follow Blue 1 only in track order.
  EXPECT_EQ(reply("ChangeShuffleMode", {{"ShuffleType", i32(1)}}).at("errorCode"), i32(0));
  EXPECT_EQ(controller->playMode(), 1);
  EXPECT_EQ(reply("ChangeRepeatMode", {{"RepeatMode", i32(2)}}).at("errorCode"), i32(0));
  EXPECT_EQ(controller->repeatMode(), 2);

  auto info = reply("GetPlayingInfo");
  ASSERT_EQ(info.at("errorCode"), i32(0));
  const auto& d = info.at("data").dictionaryValue();
  EXPECT_EQ(d.at("title"), WatchValue("Blue 2"));
  EXPECT_EQ(d.at("albumTitle"), WatchValue("Blue"));
  EXPECT_EQ(d.at("repeatType"), i32(2));
  EXPECT_EQ(d.at("shuffleType"), i32(1));
  // The pause from before Next still holds: changing the song did not start playback again.
  EXPECT_EQ(d.at("playStatus"), i32(0));
}

TEST_F(WatchResponderManagerTest, PlayingInfoWithNothingSelectedHasEmptyTextsAndTheModes) {
  // The mode is set on the controller itself, without a watch command, so the reply below must
  // have read it from the player.
  ASSERT_TRUE(controller->setRepeatMode(1));
  auto info = reply("GetPlayingInfo");
  const auto& d = info.at("data").dictionaryValue();
  EXPECT_EQ(d.at("title"), WatchValue(""));
  EXPECT_EQ(d.at("dataSource"), WatchValue(""));
  EXPECT_EQ(d.at("duration"), WatchValue(0.0));
  EXPECT_EQ(d.at("repeatType"), i32(1));
}

}  // namespace
