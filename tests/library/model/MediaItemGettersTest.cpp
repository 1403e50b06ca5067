// What every kind of media item answers through the shared getters, row by row of the
// source objects each kind reads.
#include <gtest/gtest.h>

#include <functional>

#include "fakes/FakeStorage.h"
#include "library/db/AlbumArtistItemData.h"
#include "library/db/AlbumItemData.h"
#include "library/db/ArtistItemData.h"
#include "library/db/ComposerItemData.h"
#include "library/db/DatabaseManager.h"
#include "library/db/FormatItemData.h"
#include "library/db/GenreItemData.h"
#include "library/db/PlaylistItemData.h"
#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/db/SamplingrateItemData.h"
#include "library/model/DirectoryItemData.h"
#include "library/model/DocumentItem.h"
#include "library/model/ImageCacheItem.h"
#include "library/model/MediaItemTestSupport.h"
#include "library/model/NASObjectItem.h"
#include "library/model/SpotifySongListModel.h"
#include "library/model/StorageItem.h"
#include "library/model/WirelessStorageItem.h"
#include "platform/LocalizedString.h"
#include "streaming/urls/OvAppleMusicUtil.h"
#include "support/TestSupport.h"

namespace {

using mediatest::expectGetters;
using Expected = std::vector<std::pair<std::string, std::string>>;

// Builds the song row that the tests share; only format, bit depth and rate vary, because the
// hi-res, bit-count and format answers depend on them. The other values are distinct, so a getter
// that reads the wrong column shows up in the expected text.
std::shared_ptr<SongItemData> songRow(int64_t format, int64_t bit, int64_t rate) {
  auto song = std::make_shared<SongItemData>();
  song->itemID = 41;
  song->path = "/Jazz/take five.flac";
  song->format_type = format;
  // The cast must precede the shift: 3 * 2^31 is 6442450944, the file size expected below, and
  // does not fit a 32-bit int.
  song->filesize = int64_t(3) << 31;  // past 32 bits
  song->title = "Take Five";
  song->album_id = 7;
  song->track_no = 3;
  song->artist_id = 8;
  song->genre_id = 9;
  // Set although no composer name is given: a song item is expected to answer composer nil and
  // composerID 0, not this 10.
  song->composer_id = 10;
  song->duration = 324;
  song->bit = bit;
  song->samplingrate = rate;
  song->albumTitle = "Time Out";
  song->artist = "Quartet";
  song->albumAritst = "The Quartet";
  song->genre = "Jazz";
  song->lyrics = "la";
  song->favorite = 1;
  return song;
}

// Works for row types that have itemID and name; the caller fills in the counts particular to its
// kind.
template <class Row>
std::shared_ptr<Row> named(int64_t id, std::string name) {
  auto row = std::make_shared<Row>();
  row->itemID = id;
  row->name = std::move(name);
  return row;
}

// Pins the language so that localized texts do not depend on the machine running the tests.
class MediaItemGetters : public ::testing::Test {
 protected:
  void SetUp() override { platform::setPreferredLanguage("en"); }
  void TearDown() override { platform::setPreferredLanguage(""); }
};

// One item class wraps every kind of database row, and the row's type decides what each getter
// answers. Expected values are text: strings stand in single quotes, so '' is an empty string
// while nil is no value, and flags read YES or NO. Counts that do not apply to a kind read -1.
TEST_F(MediaItemGetters, DocumentItemReadsEveryRowKind) {
  auto album = named<AlbumItemData>(7, "Time Out");
  album->album_artist = "The Quartet";
  album->album_artist_id = 12;
  album->song_count = 7;
  album->song_duration_summery = 2300;
  // An album has no file of its own; its assetURL is expected to be this song's file below the
  // documents folder.
  album->topSongPath = "/Jazz/take five.flac";
  auto artist = named<ArtistItemData>(8, "Quartet");
  // Artist and album artist items answer discCount with their album count, here 4, whereas a
  // composer with three albums still answers 1.
  artist->album_count = 4;
  artist->song_count = 30;
  auto albumArtist = named<AlbumArtistItemData>(12, "The Quartet");
  albumArtist->album_count = 2;
  albumArtist->song_count = 20;
  auto genre = named<GenreItemData>(9, "Jazz");
  genre->song_count = 55;
  auto composer = named<ComposerItemData>(10, "Brubeck");
  composer->album_count = 3;
  composer->song_count = 12;
  auto group = named<SamplingrateItemData>(0, "24bit/96kHz");
  // The group's id packs the bit depth into the top byte and the rate below it. The item must
  // return the whole number as samplingrateID, and 24 and 96000 separately as bitCountID and
  // samplingRate.
  group->samplingrate_group = (int64_t(24) << 56) + 96000;
  group->samplingrate = 96000;
  group->bit = 24;
  group->song_count = 6;
  group->isHighresolution = true;
  auto format = named<FormatItemData>(5, "FLAC");
  format->format_type = 5;
  format->song_count = 11;
  format->isHighresolution = true;
  auto playlist = std::make_shared<PlaylistItemData>();
  playlist->itemID = 77;
  playlist->name = "Evening";
  playlist->song_count = 9;
  playlist->song_duration_summery = 1800;
  // The id the playlist keeps, expected back as playlistID. It must belong to no stored members,
  // or assetURL would not be nil.
  playlist->itemID = 987654;  // no members

  // Expected for both the song and the album, whose row names the same path as its top song.
  const std::string songURL = DocumentItem::documentsFileURL("/Jazz/take five.flac").string();
  // Rows are held by their common base, so all kinds, and the missing row, fit one table. A few
  // answers are easy to break: a folder entry shows the colon in AC:DC as a slash, a playlist puts
  // its name in playlistTitle and leaves title empty, and without a row the track number and disc
  // count still read 1.
  const struct {
    std::string label;
    std::shared_ptr<DatabaseObjectRoot> row;
    Expected expected;
  } cases[] = {
      {"FLAC song", songRow(5, 24, 96000),
       {{"songID", "41"}, {"title", "'Take Five'"}, {"albumTitle", "'Time Out'"}, {"albumID", "7"},
        {"artist", "'Quartet'"}, {"artistID", "8"}, {"albumArtist", "'The Quartet'"}, {"albumArtistID", "0"},
        {"genre", "'Jazz'"}, {"genreID", "9"}, {"format", "'FLAC'"}, {"formatID", "5"},
        {"samplingrate", "'24bit/96kHz'"}, {"samplingrateID", "0"}, {"composer", "nil"}, {"composerID", "0"},
        {"playbackDuration", "324"}, {"totalPlaybackDuration", "0"}, {"subItemCount", "0"}, {"albumCount", "-1"},
        {"songCount", "-1"}, {"playlistID", "0"}, {"playlistTitle", "''"}, {"isHighReso", "YES"},
        {"assetURL", songURL}, {"albumTrackNumber", "3"}, {"discCount", "1"}, {"fileSize", "6442450944"},
        {"samplingRate", "96000"}, {"bitCount", "24"}, {"bitCountID", "0"}, {"audioFormat", "5"},
        {"lyrics", "'la'"}, {"favorite", "1"}, {"isDirectoryItem", "NO"}, {"isLoadedMetaData", "YES"}}},
      // An MP3 decodes to 16 bits, while its hi-res test reads the stored 24.
      {"MP3 song of 24 stored bits", songRow(4, 24, 48000),
       {{"bitCount", "16"}, {"isHighReso", "YES"}, {"format", "'MP3'"}, {"audioFormat", "4"}}},
      {"song of an unknown format code", songRow(9, 24, 48000), {{"bitCount", "0"}, {"formatID", "9"}}},
      {"folder entry", std::make_shared<DirectoryItemData>("/Live/AC:DC"),
       {{"title", "'AC/DC'"}, {"isDirectoryItem", "YES"}, {"songID", "0"}, {"composer", "nil"}}},
      {"album", album,
       {{"songID", "nil"}, {"title", "'Time Out'"}, {"albumTitle", "'Time Out'"}, {"albumID", "7"},
        {"artist", "''"}, {"artistID", "0"}, {"albumArtist", "'The Quartet'"}, {"albumArtistID", "12"},
        {"genre", "''"}, {"formatID", "nil"}, {"composer", "nil"}, {"totalPlaybackDuration", "2300"},
        {"subItemCount", "7"}, {"albumCount", "-1"}, {"songCount", "7"}, {"assetURL", songURL},
        {"albumTrackNumber", "1"}, {"discCount", "1"}, {"isHighReso", "NO"}, {"lyrics", "nil"}}},
      {"artist", artist,
       {{"title", "'Quartet'"}, {"artist", "'Quartet'"}, {"artistID", "8"}, {"albumArtist", "'Quartet'"},
        {"albumArtistID", "0"}, {"albumCount", "4"}, {"songCount", "30"}, {"subItemCount", "30"},
        {"discCount", "4"}, {"assetURL", "nil"}}},
      {"album artist", albumArtist,
       {{"artist", "'The Quartet'"}, {"artistID", "12"}, {"albumArtist", "'The Quartet'"},
        {"albumArtistID", "12"}, {"albumCount", "2"}, {"discCount", "2"}}},
      {"genre", genre, {{"title", "'Jazz'"}, {"genre", "'Jazz'"}, {"genreID", "9"}, {"subItemCount", "55"},
                        {"songCount", "-1"}, {"albumCount", "-1"}}},
      {"composer", composer, {{"composer", "'Brubeck'"}, {"composerID", "10"}, {"albumCount", "3"},
                              {"songCount", "12"}, {"discCount", "1"}}},
      {"sampling-rate group", group,
       {{"samplingrateID", std::to_string((int64_t(24) << 56) + 96000)}, {"samplingRate", "96000"},
        {"bitCount", "24"}, {"bitCountID", "24"}, {"isHighReso", "YES"}, {"subItemCount", "6"},
        {"samplingrate", "''"}}},
      {"format group", format, {{"format", "'FLAC'"}, {"formatID", "5"}, {"isHighReso", "YES"},
                                {"subItemCount", "11"}, {"audioFormat", "0"}}},
      {"playlist without members", playlist,
       {{"title", "''"}, {"playlistID", "987654"}, {"playlistTitle", "'Evening'"}, {"subItemCount", "9"},
        {"totalPlaybackDuration", "1800"}, {"songCount", "-1"}, {"assetURL", "nil"}, {"albumID", "0"}}},
      {"no row", nullptr,
       {{"songID", "nil"}, {"title", "''"}, {"albumID", "0"}, {"formatID", "nil"}, {"composer", "nil"},
        {"albumCount", "-1"}, {"songCount", "-1"}, {"albumTrackNumber", "1"}, {"discCount", "1"},
        {"assetURL", "nil"}, {"isLoadedMetaData", "YES"}}},
  };
  // A playlist's asset is its first member's file: the shared database must be there.
  auto& database = DatabaseManager::sharedManager();
  // The folder has to exist before the database file can be created inside it.
  std::filesystem::create_directories(database.userDBPath().parent_path());
  ASSERT_TRUE(database.createEmptyDatabaseIfNeeds());
  // The database outlives a single run, so members stored under this id by an earlier one are
  // removed first.
  PlaylistMemberItemDataManager::sharedManager().deletePlaylistMemberDataWithPlaylistID(987654);
  for (const auto& c : cases) {
    // The item is built from the row alone; the label only tells the cases apart in failure
    // messages.
    DocumentItem item(c.row);
    expectGetters(item, c.expected, c.label);
  }
}

// The same item is asked again after each change of members, so the asset must be looked up at the
// time of the call and not remembered from construction.
TEST_F(MediaItemGetters, PlaylistAssetIsItsFirstMember) {
  auto& database = DatabaseManager::sharedManager();
  std::filesystem::create_directories(database.userDBPath().parent_path());
  ASSERT_TRUE(database.createEmptyDatabaseIfNeeds());
  auto& members = PlaylistMemberItemDataManager::sharedManager();
  // Differs from the id of the memberless playlist in the test above, so the two tests cannot
  // disturb each other in the shared database.
  const int64_t playlistID = 424242;
  // Clears rows that a run stopped halfway may have left, as one of them would otherwise be the
  // first member.
  members.deletePlaylistMemberDataWithPlaylistID(playlistID);
  auto playlist = std::make_shared<PlaylistItemData>();
  playlist->itemID = playlistID;
  DocumentItem item(playlist);
  // A playlist without members has an invalid URL as its asset, which callers can test for.
  EXPECT_FALSE(item.assetURL().isValid());

  // Fatal if the row is not stored, since the check below relies on it. The second argument is 1
  // for a path below the documents folder and 2 for the storage URL further down.
  ASSERT_GT(members.addPlaylistMemberDataWithPath("/A/first.flac", 1, 10, playlistID), 0);
  // A second member shows that the one added first is chosen, not the latest.
  ASSERT_GT(members.addPlaylistMemberDataWithPath("/A/second.flac", 1, 10, playlistID), 0);
  EXPECT_EQ(item.assetURL(), DocumentItem::documentsFileURL("/A/first.flac"));

  // Members of other sources are kept as URL text.
  members.deletePlaylistMemberDataWithPlaylistID(playlistID);
  // The earlier members have just been deleted, so this one is now the first.
  ASSERT_GT(members.addPlaylistMemberDataWithPath("storage:///Card/x.flac", 2, 10, playlistID), 0);
  // The text must come back unchanged, not resolved below the documents folder like a plain path.
  EXPECT_EQ(item.assetURL().string(), "storage:///Card/x.flac");
  // Leaves the shared database without this test's members.
  members.deletePlaylistMemberDataWithPlaylistID(playlistID);

  // The setter writes through to the row, which the item shares with its creator, so the new name
  // is visible in the test's own pointer.
  item.setPlaylistTitle("Renamed");
  EXPECT_EQ(playlist->name, "Renamed");
}

// An album item can be given its songs when it is built; without a list it reports none, whatever
// its row says.
TEST_F(MediaItemGetters, AlbumDetailCarriesItsSongs) {
  // Both songs have equal contents but are separate objects, so the pointer comparison below
  // proves that index 1 gives the second one.
  auto first = std::make_shared<DocumentItem>(songRow(5, 16, 44100));
  auto second = std::make_shared<DocumentItem>(songRow(5, 16, 44100));
  DocumentItem album(named<AlbumItemData>(1, "A"), DocumentItem::SongList{first, second});
  EXPECT_EQ(album.songItemCount(), 2u);
  EXPECT_EQ(album.songItemAtIndex(1), second);
  // Index 2 is one past the end of a list of two and must give null, not read beyond it.
  EXPECT_EQ(album.songItemAtIndex(2), nullptr);
  EXPECT_EQ(DocumentItem(named<AlbumItemData>(1, "A")).songItemCount(), 0u);
}

// Adds a fake storage over a temporary folder. A fresh fixture is made for each test, so files
// written by one are not seen through another's storage.
class StorageItemGetters : public MediaItemGetters {
 protected:
  void SetUp() override {
    // This override replaces the base one, so the language would stay unset without the explicit
    // call.
    MediaItemGetters::SetUp();
    root = testsupport::makeTempDir("card");
    // Created here rather than as a plain member because it needs the folder made on the line
    // above.
    storage = std::make_unique<FakeStorage>(root);
  }
  std::filesystem::path root;
  std::unique_ptr<FakeStorage> storage;
};

// Items get their texts from the file's tags and fall back to the file name, the folder name or
// the localized unknown texts where a tag is missing.
TEST_F(StorageItemGetters, FilesAndFoldersOfBothStorages) {
  mediatest::writeFlac(root / "Copper Line" / "tagged.flac", 96000, 24,
                       {"TITLE=Harbour's Edge", "ARTIST=Lindqvist", "ALBUM=Copper Line", "LYRICS=words"});
  // The percent signs are part of the name on disk. In the URL each becomes %25, so decoding once
  // gives back Signal%20%26 more, while decoding twice would wrongly give Signal & more.
  mediatest::writeFlac(root / "Copper Line" / "Signal%20%26 more.flac", 44100, 16, {});
  mediatest::writeFlac(root / "at root.flac", 44100, 16, {});
  // Looked up at run time and put in quotes to match the way string answers are written.
  const std::string unknownAlbum = "'" + platform::localizedString("IDS_UNKNOWN_ALBUM") + "'";
  const std::string unknownArtist = "'" + platform::localizedString("IDS_UNKNOWN_ARTIST") + "'";

  // Reads the metadata from the file first and hands it to the item together with the file info.
  // The size of 1234 is invented, so the fileSize expected below can come only from the info and
  // not from the file.
  auto fileItem = [](const platform::Url& url, bool wireless) -> std::shared_ptr<StorageItem> {
    auto metadata = std::shared_ptr<const OvMetaData>(OvMetaData::initWithContentsOfURL(url, false));
    // Not fatal, because GoogleTest's ASSERT macros cannot be used in a function that returns a
    // value; a null result is still reported with its address.
    EXPECT_NE(metadata, nullptr) << url.string();
    OvFileInfo info{url, false, 1234};
    if (wireless) return std::make_shared<WirelessStorageItem>(info, metadata);
    return std::make_shared<StorageItem>(info, metadata);
  };
  const platform::Url tagged = FakeStorage::storageURL("Copper%20Line/tagged.flac");
  const platform::Url untagged = FakeStorage::storageURL("Copper%20Line/Signal%2520%2526%20more.flac");
  // No folder lies between this file and the root, so there is no name to stand in for the album
  // and the unknown text is expected.
  const platform::Url atRoot = FakeStorage::storageURL("at%20root.flac");
  // The same file as the tagged one, reached by its wireless address, which assetURL must keep.
  const platform::Url overAir = FakeStorage::wirelessURL("Copper%20Line/tagged.flac");
  const platform::Url folder = FakeStorage::storageURL("Copper%20Line");

  // The folder is the one case built without metadata: it still counts as loaded, takes its title
  // from its decoded name, and reports a duration and rate of 0.
  const struct {
    std::string label;
    std::shared_ptr<StorageItem> item;
    Expected expected;
  } cases[] = {
      {"tagged file", fileItem(tagged, false),
       {{"title", "'Harbour's Edge'"}, {"artist", "'Lindqvist'"}, {"albumTitle", "'Copper Line'"},
        {"playbackDuration", "3"}, {"samplingRate", "96000"}, {"bitCount", "24"}, {"audioFormat", "5"},
        {"isHighReso", "YES"}, {"lyrics", "'words'"}, {"fileSize", "1234"}, {"assetURL", tagged.string()},
        {"isDirectory", "NO"}, {"isLoadedMetaData", "YES"}, {"albumArtist", "nil"}, {"genre", "nil"},
        {"composerID", "nil"}}},
      // The file name decoded once, without its extension; the folder names the album.
      {"untagged file", fileItem(untagged, false),
       {{"title", "'Signal%20%26 more'"}, {"artist", unknownArtist}, {"albumTitle", "'Copper Line'"},
        {"isHighReso", "NO"}}},
      {"untagged file at the root", fileItem(atRoot, false), {{"title", "'at root'"}, {"albumTitle", unknownAlbum}}},
      {"Wi-Fi storage file", fileItem(overAir, true), {{"title", "'Harbour's Edge'"}, {"assetURL", overAir.string()}}},
      {"folder", std::make_shared<StorageItem>(OvFileInfo{folder, true, 0}),
       {{"title", "'Copper Line'"}, {"isDirectory", "YES"}, {"isLoadedMetaData", "YES"}, {"playbackDuration", "0"},
        {"samplingRate", "0"}, {"lyrics", "nil"}}},
  };
  for (const auto& c : cases) {
    // Stops before the next line dereferences a missing item.
    ASSERT_NE(c.item, nullptr) << c.label;
    expectGetters(*c.item, c.expected, c.label);
  }
  // The limit is known from the kind of item alone, with no metadata loaded.
  EXPECT_EQ(WirelessStorageItem(OvFileInfo{overAir, false, 0}).maxArtworkSize(), (MediaItemSize{600, 600}));
}

// Items are built from parsed DIDL-Lite, the XML in which media servers describe their content.
// Title, artist and album come from the object's elements; address, size and duration come from
// the resource that is chosen.
TEST_F(MediaItemGetters, MediaServerObjects) {
  const std::string unknownAlbum = "'" + platform::localizedString("IDS_UNKNOWN_ALBUM") + "'";
  const std::string unknownArtist = "'" + platform::localizedString("IDS_UNKNOWN_ARTIST") + "'";
  // Wraps the elements of one case in a complete document, declaring the namespaces that the dc
  // and upnp prefixes need.
  const auto item = [](const std::string& body) {
    return std::make_shared<NASObjectItem>(mediatest::firstObject(
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
        " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"><item id=\"9\" parentID=\"1\" restricted=\"1\">" +
        body + "</item></DIDL-Lite>"));
  };
  // In the first case the FLAC resource must win although raw PCM is listed first: 0:09:23 is 9 *
  // 60 + 23 = 563 seconds, where the first resource would give 562 and a size of 100. Raw PCM is
  // still used when it is the only choice. Several artists are joined by a comma without a space,
  // and an item without an object must answer too.
  const struct {
    std::string label;
    std::shared_ptr<NASObjectItem> item;
    Expected expected;
  } cases[] = {
      {"two artists, FLAC after raw PCM",
       item("<dc:title>Low Tide</dc:title><upnp:artist>Marsh</upnp:artist><upnp:artist>Okoye</upnp:artist>"
            "<upnp:album>Quiet Harbour</upnp:album>"
            "<res duration=\"0:09:22.000\" size=\"100\">http://10.0.0.2/a.l16</res>"
            "<res duration=\"0:09:23.000\" size=\"52000000\">http://10.0.0.2/a.flac</res>"),
       {{"title", "'Low Tide'"}, {"artist", "'Marsh,Okoye'"}, {"albumTitle", "'Quiet Harbour'"},
        {"albumArtist", "nil"}, {"playbackDuration", "563"}, {"fileSize", "52000000"},
        {"assetURL", "http://10.0.0.2/a.flac"}}},
      {"raw PCM only", item("<dc:title>T</dc:title><res size=\"5\">http://10.0.0.2/b.l16</res>"),
       {{"assetURL", "http://10.0.0.2/b.l16"}, {"albumTitle", unknownAlbum}, {"artist", unknownArtist}}},
      {"no resources", item("<dc:title>T</dc:title><upnp:albumArtist>AA</upnp:albumArtist>"),
       {{"assetURL", "nil"}, {"playbackDuration", "0"}, {"fileSize", "0"}, {"albumArtist", "'AA'"}}},
      {"no object", std::make_shared<NASObjectItem>(nullptr),
       {{"title", "nil"}, {"albumTitle", unknownAlbum}, {"artist", unknownArtist}, {"albumArtist", "nil"}}},
  };
  for (const auto& c : cases) expectGetters(*c.item, c.expected, c.label);
}

TEST_F(MediaItemGetters, ImageAndStreamingItems) {
  // The address given to the item is also its asset, returned unchanged.
  expectGetters(ImageCacheItem("http://10.0.0.3/icon.png"), {{"assetURL", "http://10.0.0.3/icon.png"}}, "image");
  expectGetters(ImageCacheItem(""), {{"assetURL", "nil"}}, "image without address");

  // Both duration keys are present to show which one wins: 215000 ms gives the expected 215
  // seconds, while the other key would give 1.
  SpotifySongListModel spotify(platform::Dictionary{
      {"name", "Track"}, {"duration_ms", 215000}, {"durationInMillis", 1000}, {"uri", "spotify:track:abc"}});
  // The artist is set apart from the dictionary and answers for both artist and albumArtist.
  spotify.spotifyArtistName = "Band";
  expectGetters(spotify,
                {{"title", "'Track'"}, {"playbackDuration", "215"}, {"assetURL", "spotify:track:abc"},
                 {"artist", "'Band'"}, {"albumArtist", "'Band'"},
                 {"albumTitle", "'" + platform::localizedString("IDS_UNKNOWN_ALBUM") + "'"}, {"fileSize", "0"}},
                "Spotify track");

  SpotifySongListModel remote;  // the remote player's current track: texts only
  remote.spotifySongName = "Now";
  // Already in seconds and held as text, unlike the millisecond numbers in the dictionaries, so it
  // must be read as 215 without dividing.
  remote.spotifySongDuration = "215";
  expectGetters(remote,
                {{"title", "'Now'"}, {"playbackDuration", "215"}, {"albumArtist", "nil"},
                 {"artist", "'" + platform::localizedString("IDS_UNKNOWN_ARTIST") + "'"}},
                "remote track");

  // With only this key present, 90500 ms must become 90.5, so the division has to keep the
  // fraction.
  SpotifySongListModel apple(platform::Dictionary{{"name", "Song"}, {"durationInMillis", 90500}});
  // Contains two strings and a flag, so the comparison below also covers a value that is not text.
  apple.appleMusicPlayParams = platform::Dictionary{{"id", "i.abc"}, {"kind", "song"}, {"isLibrary", true}};
  expectGetters(apple, {{"playbackDuration", "90.5"}}, "Apple Music track");
  // The asset URL carries the play parameters, and reading them back must give an equal dictionary
  // with nothing lost on the way.
  EXPECT_EQ(OvAppleMusicUtil::playParametersWithURL(apple.assetURL()), apple.appleMusicPlayParams);
}

}  // namespace
