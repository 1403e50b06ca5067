// Media items through the keyed archive: every kind comes back as the same kind with what it
// archived, and items whose source cannot be archived are refused with an error.
#include <atomic>

#include <gtest/gtest.h>

#include "library/db/AlbumItemData.h"
#include "library/db/SongItemData.h"
#include "library/model/DocumentItem.h"
#include "library/model/ImageCacheItem.h"
#include "library/model/MediaItemTestSupport.h"
#include "library/model/NASObjectItem.h"
#include "library/model/SpotifySongListModel.h"
#include "library/model/StorageItem.h"
#include "library/model/WirelessStorageItem.h"
#include "platform/KeyedArchive.h"

namespace {

// Sends media items through the keyed archive and back and compares what the getters report before
// and after. roundTrip makes the full trip for one item and gives null after recording a failure,
// so callers assert on the result before using it. archivedProperties stops halfway and shows the
// stored values, which matters where decoding drops or recomputes one. The later tests do the same
// with whole lists from mixedList, where one bad entry or a request to stop leaves no result at
// all. Refusals are checked through the error's domain and, where it is fixed, its code.
std::shared_ptr<BaseMediaItem> roundTrip(const BaseMediaItem& item) {
  platform::Error error;
  const auto data = item.archivedData(&error);
  EXPECT_TRUE(data) << error.description;
  if (!data) return nullptr;
  auto decoded = BaseMediaItem::unarchivedItem(*data, &error);
  EXPECT_NE(decoded, nullptr) << error.description;
  return decoded;
}

// Reads the archive's root object without making an item of it. A failure at either step gives an
// empty dictionary and is not recorded here.
platform::Dictionary archivedProperties(const BaseMediaItem& item) {
  const auto data = item.archivedData();
  if (!data) return {};
  const auto object = platform::KeyedArchive::unarchiveObject(*data);
  return object ? object->properties : platform::Dictionary{};
}

TEST(MediaItemArchive, BaseItemKeepsEveryArchivedProperty) {
  // The empty std::any means there is no source behind the item, so its values come from the
  // setters below.
  BaseMediaItem item{std::any()};
  item.setSongID(5);
  item.setTitle("T");
  item.setAlbumTitle("Al");
  item.setAlbumID(6);
  item.setArtist("Ar");
  item.setArtistID(7);
  item.setAlbumArtist("AA");
  item.setAlbumArtistID(8);
  item.setGenre("G");
  item.setGenreID(9);
  item.setFormat("FLAC");
  item.setFormatID(5);
  item.setSamplingrate("24bit/96kHz");
  // Puts the bit count 24 into the top byte and the rate 96000 into the bits below. The cast has
  // to come before the shift, since shifting a 32-bit int by 56 is undefined.
  item.setSamplingrateID((int64_t(24) << 56) + 96000);
  item.setComposer("C");
  item.setComposerID(10);
  item.setPlaylistID(11);
  item.setPlaylistTitle("P");
  item.setPlaybackDuration(12.5);
  item.setAlbumTrackNumber(3);
  item.setAlbumTrackCount(12);
  item.setDiscNumber(1);
  item.setDiscCount(2);
  item.setLyrics("words");
  item.setCompilation(true);
  item.setReleaseDate(platform::Date{1.0e9});
  item.setBeatsPerMinute(120);
  item.setAssetURL(platform::Url::parse("file:///m/a%20b.flac"));
  item.setCloudItem(true);
  item.setPodcastTitle("Pod");
  item.setPlayCount(4);
  item.setSkipCount(1);
  item.setRating(5);
  item.setLastPlayedDate(platform::Date{1.5e9});
  item.setUserGrouping("U");
  item.setBookmarkTime(30.25);
  item.setSubItemCount(9);
  item.setIsLoadedMetaData(true);
  item.setIsHighReso(true);
  item.setSamplingRate(2822400);
  item.setBitCount(1);
  item.setBitCountID(1);
  item.setChannels(2);
  item.setAudioFormat(6);
  item.setSongCount(13);
  item.setSongItemCount(14);
  item.setIsDirectory(true);
  item.setFavorite(1);
  // Comments, file size and identifier get values other than their defaults, so that losing them
  // on the way shows in the checks below.
  item.setComments("not archived");
  item.setFileSize(99);
  item.setIdentifier(3);

  const auto decoded = roundTrip(item);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(std::string(decoded->archiveClassName()), BaseMediaItem::kArchiveClassName);
  // The expectation starts as the original's own getter values, and only the known exceptions are
  // overwritten. Another property that got lost would show up as a difference.
  auto expected = mediatest::getters(item);
  // Lyrics are archived but not read back; the file size is not archived.
  expected["lyrics"] = "nil";
  expected["fileSize"] = "0";
  EXPECT_EQ(mediatest::getters(*decoded), expected);
  EXPECT_EQ(decoded->albumTrackCount(), 12u);
  EXPECT_EQ(decoded->discNumber(), 1u);
  EXPECT_TRUE(decoded->isCompilation());
  EXPECT_EQ(decoded->releaseDate(), (platform::Date{1.0e9}));
  EXPECT_EQ(decoded->beatsPerMinute(), 120u);
  EXPECT_TRUE(decoded->isCloudItem());
  EXPECT_EQ(decoded->podcastTitle(), "Pod");
  EXPECT_EQ(decoded->playCount(), 4u);
  EXPECT_EQ(decoded->skipCount(), 1u);
  EXPECT_EQ(decoded->rating(), 5u);
  EXPECT_EQ(decoded->lastPlayedDate(), (platform::Date{1.5e9}));
  EXPECT_EQ(decoded->userGrouping(), "U");
  EXPECT_EQ(decoded->bookmarkTime(), 30.25);
  EXPECT_EQ(decoded->channels(), 2);
  EXPECT_EQ(decoded->songItemCount(), 14u);
  // Checked apart from the getter comparison, which could not have passed if it covered the
  // comments: they are set on the original and gone from the decoded item.
  EXPECT_FALSE(decoded->comments());
  // A decoded item is a plain object: no uuid, no load identifier.
  EXPECT_TRUE(decoded->uuid().empty());
  EXPECT_EQ(decoded->identifier(), 0u);
  EXPECT_FALSE(item.uuid().empty());
}

TEST(MediaItemArchive, LibrarySongComesBackOverItsArchivedRow) {
  auto song = std::make_shared<SongItemData>();
  song->itemID = 41;
  song->path = "/a/b.flac";
  song->title = "Song";
  song->format_type = 5;
  song->bit = 24;
  song->samplingrate = 96000;
  song->lyrics = "words";
  song->albumTitle = "Album";
  DocumentItem item(song);

  const platform::Dictionary properties = archivedProperties(item);
  // The computed values are archived under their keys, the song id from the unset stored field.
  EXPECT_EQ(properties.at("title"), platform::Value("Song"));
  EXPECT_EQ(properties.at("bitCount"), platform::Value(24));
  // The row's itemID is 41, yet the archived songID is null. The decoded item can still report the
  // same getters because it works over a row of its own.
  EXPECT_TRUE(properties.at("songID").isNull());

  const auto decoded = roundTrip(item);
  ASSERT_NE(decoded, nullptr);
  // A plain pointer into decoded, as is row below, so decoded has to live until the last check.
  const auto* document = dynamic_cast<DocumentItem*>(decoded.get());
  ASSERT_NE(document, nullptr);
  const auto* row = dynamic_cast<SongItemData*>(document->row().get());
  ASSERT_NE(row, nullptr);
  // A different address shows that the row was rebuilt from the archive and is not the original
  // one shared.
  EXPECT_NE(row, song.get());
  // No exceptions are needed here, lyrics included: a library song's values come back with its
  // row, while a base item loses its lyrics in decoding.
  EXPECT_EQ(mediatest::getters(*decoded), mediatest::getters(item));
}

TEST(MediaItemArchive, EveryKindComesBackAsItself) {
  const platform::Url card = platform::Url::parse("storage:///A/x.flac");
  StorageItem storage(OvFileInfo{card, false, 10});
  WirelessStorageItem wireless(OvFileInfo{platform::Url::parse("wireless://192.0.2.7/A/x.flac"), false, 10});
  ImageCacheItem image("http://10.0.0.3/icon.png");
  // Holds plain pointers to the three items above, which have to outlive the table.
  const struct {
    const BaseMediaItem* item;
    const char* kind;
  } cases[] = {{&storage, StorageItem::kArchiveClassName},
               {&wireless, WirelessStorageItem::kArchiveClassName},
               {&image, ImageCacheItem::kArchiveClassName}};
  for (const auto& c : cases) {
    const auto decoded = roundTrip(*c.item);
    ASSERT_NE(decoded, nullptr) << c.kind;
    EXPECT_STREQ(decoded->archiveClassName(), c.kind);
    // The entry or address is not archived: the decoded item has no asset.
    EXPECT_FALSE(decoded->assetURL().isValid()) << c.kind;
  }
  // The archive holds what the getters computed from the entry.
  const platform::Dictionary properties = archivedProperties(storage);
  // The title was never set; it is the file name x.flac without its extension.
  EXPECT_EQ(properties.at("title"), platform::Value("x"));
  // The URL is stored as an object of class "NSURL" with its text under "NS.relative", not as a
  // bare string.
  EXPECT_EQ(properties.at("assetURL"), platform::KeyedArchive::object("NSURL", {{"NS.relative", card.string()}}));
  EXPECT_TRUE(properties.at("isLoadedMetaData").toBool());
}

TEST(MediaItemArchive, StreamingTrackKeepsOnlyItsOwnFields) {
  SpotifySongListModel track(platform::Dictionary{{"name", "N"}, {"playParams", platform::Dictionary{{"id", "1"}}}});
  track.spotifyParentDataSourceId = "spotify:album:x";
  track.spotifySongName = "Name";
  track.spotifyArtistName = "Artist";
  track.spotifyAlbumName = "Album";
  track.spotifySongDuration = "215";
  track.spotifySongImage = "https://i/1.jpg";
  track.appleMusicTrackId = "i.1";
  track.appleMusicPlayParams = platform::Dictionary{{"id", "i.1"}, {"isLibrary", true}};
  // The favorite mark is set only to show that it gets lost: the decoded track reports 0 again.
  track.setFavorite(1);

  const platform::Dictionary properties = archivedProperties(track);
  // Eight fields are set above, and the dictionary the track was made from, stored under "data",
  // is the ninth. A field added to the archive changes this number.
  EXPECT_EQ(properties.size(), 9u);
  // The cast gives null both when roundTrip failed and when another kind came back, so the next
  // assertion covers the two.
  const auto decoded = std::dynamic_pointer_cast<SpotifySongListModel>(roundTrip(track));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->spotifyParentDataSourceId, track.spotifyParentDataSourceId);
  EXPECT_EQ(decoded->spotifySongName, track.spotifySongName);
  EXPECT_EQ(decoded->spotifyArtistName, track.spotifyArtistName);
  EXPECT_EQ(decoded->spotifyAlbumName, track.spotifyAlbumName);
  EXPECT_EQ(decoded->spotifySongDuration, track.spotifySongDuration);
  EXPECT_EQ(decoded->spotifySongImage, track.spotifySongImage);
  EXPECT_EQ(decoded->appleMusicTrackId, track.appleMusicTrackId);
  EXPECT_EQ(decoded->appleMusicPlayParams, track.appleMusicPlayParams);
  ASSERT_NE(decoded->dictionary(), nullptr);
  EXPECT_EQ(*decoded->dictionary(), *track.dictionary());
  EXPECT_EQ(decoded->assetURL(), track.assetURL());
  EXPECT_EQ(decoded->favorite(), 0);

  // Objects of other classes where dictionaries belong are not taken for them.
  const auto foreign = platform::KeyedArchive::archiveObject(
      SpotifySongListModel::kArchiveClassName,
      {{"data", platform::KeyedArchive::object("Other", {{"name", "x"}})},
       {"appleMusicPlayParams", platform::KeyedArchive::object("Other", {{"id", "1"}})}});
  ASSERT_TRUE(foreign);
  const auto odd = std::dynamic_pointer_cast<SpotifySongListModel>(BaseMediaItem::unarchivedItem(*foreign));
  ASSERT_NE(odd, nullptr);
  // The item itself still decodes; just the two values of the wrong class are left unset.
  EXPECT_EQ(odd->dictionary(), nullptr);
  EXPECT_FALSE(odd->appleMusicPlayParams);
}

TEST(MediaItemArchive, UnarchivableSourcesAndBadArchivesAreRefused) {
  const auto object = mediatest::firstObject("<DIDL-Lite><item id=\"1\"><dc:title>t</dc:title></item></DIDL-Lite>");
  NASObjectItem server(object);
  // A DocumentItem over a song row can be archived, as shown above, but one over an album row is
  // refused: the row decides, not the item's class.
  auto album = std::make_shared<AlbumItemData>();
  DocumentItem group(album);
  // The casts give both addresses one common type, which the initializer list needs to hold them.
  for (const BaseMediaItem* item : {static_cast<const BaseMediaItem*>(&server), static_cast<const BaseMediaItem*>(&group)}) {
    // Made anew for each item, so an error left by the first cannot pass for the second's.
    platform::Error error;
    EXPECT_FALSE(item->archivedData(&error)) << item->archiveClassName();
    EXPECT_EQ(error.domain, BaseMediaItem::kErrorDomain);
    EXPECT_EQ(error.code, BaseMediaItem::kErrorSourceNotArchivable);
  }

  platform::Error error;
  // Starts with the header letters of a binary property list but has no valid content after them,
  // so looking at the header alone would not be enough to refuse it.
  const platform::Data garbage = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
  EXPECT_EQ(BaseMediaItem::unarchivedItem(garbage, &error), nullptr);
  EXPECT_FALSE(error.domain.empty());

  const auto other = platform::KeyedArchive::archiveObject("SomethingElse", {{"title", "x"}});
  ASSERT_TRUE(other);
  // Clears the error of the garbage case, so the code checked below can only come from this
  // archive, which is well formed but holds a class that is no media item.
  error = {};
  EXPECT_EQ(BaseMediaItem::unarchivedItem(*other, &error), nullptr);
  EXPECT_EQ(error.code, BaseMediaItem::kErrorNotAnItem);
}

// A list long enough to be archived and read back in several parts, of items that share their
// texts (one archive's strings are stored once) and of several kinds.
std::vector<std::shared_ptr<BaseMediaItem>> mixedList(size_t count) {
  std::vector<std::shared_ptr<BaseMediaItem>> items;
  for (size_t i = 0; i < count; ++i) {
    // Items 2, 5, 8 and so on are storage items, the rest library songs. A list of 2000 has 666 of
    // the first and 1334 of the second, so neighbours often differ in kind.
    if (i % 3 == 2) {
      items.push_back(std::make_shared<StorageItem>(
          OvFileInfo{platform::Url::parse("storage:///A/" + std::to_string(i) + ".flac"), false, uint64_t(i)}));
      continue;
    }
    auto song = std::make_shared<SongItemData>();
    song->itemID = int64_t(i) + 1;
    song->path = "/Music/Artist/" + std::to_string(i) + " Song.flac";
    // Odd songs share one title and even ones get a numbered title outside ASCII: item 3 is "Same
    // title", while item 4 ends in 4. Repeated, distinct and non-ASCII texts thus meet in one
    // list.
    song->title = i % 2 ? "Same title" : "夜の音楽 " + std::to_string(i);
    song->albumTitle = song->title;  // a text shared between two keys of one archive
    song->artist = "Artist";
    song->bit = 24;
    song->samplingrate = 96000;
    items.push_back(std::make_shared<DocumentItem>(song));
  }
  return items;
}

TEST(MediaItemArchive, LongListComesBackItemByItem) {
  const auto items = mixedList(2000);
  platform::Error error;
  const auto data = BaseMediaItem::archivedList(items, &error);
  ASSERT_TRUE(data) << error.description;
  const auto back = BaseMediaItem::unarchivedList(*data, &error);
  ASSERT_TRUE(back) << error.description;
  ASSERT_EQ(back->size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE((*back)[i], nullptr);
    // The class is compared for each index, so two entries of different kinds that changed places
    // would be noticed.
    EXPECT_STREQ((*back)[i]->archiveClassName(), items[i]->archiveClassName());
    // A storage item keeps no entry (see EveryKindComesBackAsItself); songs come back whole.
    if (!dynamic_cast<const DocumentItem*>(items[i].get())) continue;
    EXPECT_EQ(mediatest::getters(*(*back)[i]), mediatest::getters(*items[i]));
    // Archiving the decoded song again has to give the same data as the original, which also
    // covers what the getters do not report.
    EXPECT_EQ((*back)[i]->archivedData(), items[i]->archivedData());
  }
  // The form is the one each item archives alone, in an array at the root.
  const auto root = platform::KeyedArchive::unarchive(*data);
  ASSERT_TRUE(root && root->isArray());
  // Entry 1 is a library song, since 1 % 3 is not 2. The list holds that song's complete archive
  // as a data value, so entries can be decoded independently of each other.
  EXPECT_EQ(root->arrayValue()[1], platform::Value(*items[1]->archivedData()));
}

// A list given up mid-way stops there and says so; one never given up is archived whole.
TEST(MediaItemArchive, AbandonedListStopsBetweenItems) {
  const auto items = mixedList(2000);
  // Atomic because the list is worked on by several threads, which may call the callback at the
  // same time.
  std::atomic<int> asked{0};
  platform::Error error;
  // Answers false 300 times and true from the 301st call on, and keeps answering true, so each
  // thread that asks later is told to stop as well.
  EXPECT_FALSE(BaseMediaItem::archivedList(items, &error, [&] { return ++asked > 300; }));
  EXPECT_EQ(error.code, BaseMediaItem::kErrorAbandoned);
  // The bound is well above 300 because other threads may still ask after the first true. It is
  // also well below the list's 2000 items, so working on to the end would be noticed.
  EXPECT_LT(asked.load(), 1000) << "every thread stops once the list is given up";
  const auto whole = BaseMediaItem::archivedList(items, &error, [] { return false; });
  ASSERT_TRUE(whole) << error.description;
  // A callback that never gives up must not change the result: the bytes equal those of a call
  // without one.
  EXPECT_EQ(*whole, *BaseMediaItem::archivedList(items));
}

TEST(MediaItemArchive, ListWithAnyBadEntryIsRefused) {
  auto items = mixedList(1000);
  // One null among 1000 items makes the whole archive fail; it is not skipped, which would shift
  // the indexes of the items after it.
  items[700] = nullptr;
  EXPECT_FALSE(BaseMediaItem::archivedList(items));

  platform::Array entries;
  for (const auto& item : mixedList(1000)) entries.push_back(platform::Value(*item->archivedData()));
  // Copies the valid entries for each case and replaces a single one, so a refusal can only come
  // from that entry.
  const auto withEntry = [&](size_t at, platform::Value entry) {
    platform::Array copy = entries;
    copy[at] = std::move(entry);
    return *platform::KeyedArchive::archive(platform::Value(std::move(copy)));
  };
  // The bad entries sit at 10, 900 and the last index, 999, so an error has to be noticed wherever
  // in the list it lies.
  const std::pair<const char*, platform::Data> cases[] = {
      {"root no array", *platform::KeyedArchive::archive(platform::Value("text"))},
      {"entry no data", withEntry(900, platform::Value(5))},
      {"entry of another class", withEntry(10, platform::Value(*platform::KeyedArchive::archiveObject("Other", {})))},
      {"damaged entry", withEntry(999, platform::Value(platform::Data{'b', 'p', 'l', 'i', 's', 't', '0', '0'}))},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    platform::Error error;
    EXPECT_FALSE(BaseMediaItem::unarchivedList(bytes, &error));
    // Only the presence of an error is required, since the cases fail for different reasons and no
    // common code is expected.
    EXPECT_FALSE(error.domain.empty());
  }
}

}  // namespace
