// The payload records' dictionaries (keys and value widths are the companion's wire format) and
// the typed-value framing on the socket, pinned to hand-written bytes.
#include <gtest/gtest.h>

#include "extras/watch/WatchPayloadItems.h"
#include "extras/watch/WatchWireFormat.h"

namespace {

// Comparing sets makes a missing key and an extra key fail alike, without regard to order.
std::set<std::string> keysOf(const WatchDictionary& d) {
  std::set<std::string> out;
  for (const auto& [k, v] : d) out.insert(k);
  return out;
}

// The size check and the loop work together: twelve entries, with each of the twelve expected keys
// found, leaves no room for an unexpected one.
TEST(WatchPayloadItems, NewSongItemGivesTwelveKeysOfTheirWidths) {
  const auto payload = SongItem::item().toPayload();
  EXPECT_EQ(payload.size(), 12u);
  // Ids are int64, while counts, rates and states are int32. A field that changes width fails even
  // though its value is still 0.
  const std::vector<std::pair<std::string, WatchValue>> expected = {
      {"sourceType", WatchValue::int32(0)}, {"songId", WatchValue::int64(0)},     {"title", ""},
      {"trackNo", WatchValue::int32(0)},    {"artistName", ""},                   {"assetURL", ""},
      {"formatId", WatchValue::int64(0)},   {"bitCount", WatchValue::int32(0)},   {"samplingrate", WatchValue::int32(0)},
      {"albumId", WatchValue::int64(0)},    {"isPlaying", false},                 {"status", WatchValue::int32(0)}};
  for (const auto& [key, value] : expected) {
    // Stops before at(), which would throw on a missing key and hide which key it was.
    ASSERT_TRUE(payload.count(key)) << key;
    EXPECT_EQ(payload.at(key), value) << key;  // the type is part of the equality
  }
}

TEST(WatchPayloadItems, DetailRecordsKeepEmptyListsAndOnlyTheirKeys) {
  // An empty list is still written as an array, so a reader can rely on the key being there.
  EXPECT_EQ(AlbumDetailItem::item().toPayload().at("songList"), WatchValue(WatchArray{}));
  using Keys = std::set<std::string>;
  EXPECT_EQ(keysOf(ArtistDetailItem::item().toPayload()), (Keys{"artistId", "albumList"}));
  EXPECT_EQ(keysOf(SamplingrateDetailItem::item().toPayload()), (Keys{"samplingrateId", "albumList"}));
  EXPECT_EQ(keysOf(FormatDetailItem::item().toPayload()), (Keys{"formatId", "albumList"}));
  EXPECT_EQ(keysOf(PlaylistDetailItem::item().toPayload()), (Keys{"playlistId", "songList"}));
  EXPECT_EQ(keysOf(PlayingItem::item().toPayload()),
            (Keys{"dataSource", "title", "albumTitle", "artistName", "duration", "currentPlayTime", "repeatType",
                  "shuffleType", "playStatus"}));
  EXPECT_EQ(keysOf(CoverArtItem::item().toPayload()), (Keys{"imageData", "requestWidth", "requestHeight"}));
}

// The same key has two types: int32 for an album, double for a playlist. The playlist's 245.9 must
// arrive with its fraction.
TEST(WatchPayloadItems, TotalLengthIsWholeSecondsForAlbumsAndFractionalForPlaylists) {
  AlbumItem album;
  album.totalLength = 245;
  PlaylistItem playlist;
  playlist.totalLength = 245.9;
  EXPECT_EQ(album.toPayload().at("totalLength"), WatchValue::int32(245));
  EXPECT_EQ(playlist.toPayload().at("totalLength"), WatchValue(245.9));

  AlbumDetailItem detail;
  SongItem song;
  // Beyond 32 bits, so the id shows whether a nested song keeps its full width. The check reads
  // the second of two identical songs, which also shows that duplicates are kept in the list.
  song.songId = int64_t(1) << 40;
  song.title = "Intro";
  detail.songList = {song, song};
  const auto list = detail.toPayload().at("songList");
  ASSERT_EQ(list.arrayValue().size(), 2u);
  EXPECT_EQ(list.arrayValue()[1].dictionaryValue().at("songId"), WatchValue::int64(int64_t(1) << 40));
}

// Fields left unset are printed with their defaults, text has no quotes, and there is no line
// break after the last field.
TEST(WatchPayloadItems, DescriptionHasOneLinePerFieldInTableOrder) {
  FormatItem format;
  format.formatId = 7;
  format.formatName = "FLAC";
  format.isHighRes = true;
  EXPECT_EQ(format.description(), "sourceType: 0\nformatId: 7\nformatName: FLAC\nisHighRes: true\nsongCount: 0");
}

// Takes ints so that the tables can mix characters and numbers without casts. Each value is cut to
// one byte, so entries must lie between 0 and 255.
std::vector<uint8_t> bytes(std::initializer_list<int> list) { return std::vector<uint8_t>(list.begin(), list.end()); }

// Checks each row both ways: the value must encode to exactly these bytes, and the bytes must
// decode to an equal value. A type byte comes first and numbers are big-endian, so 258, or 0x0102,
// ends in 1, 2. A string's length counts bytes, so "é" has length 2. Dictionary keys have a length
// but no type byte, and a bool is its type byte alone.
TEST(WatchWireFormat, WritesEveryTypeAsDocumented) {
  struct Case {
    const char* name;
    WatchValue value;
    std::vector<uint8_t> encoded;
  };
  const Case cases[] = {
      {"int32", WatchValue::int32(-1), bytes({'i', 0xff, 0xff, 0xff, 0xff})},
      {"int64", WatchValue::int64(258), bytes({'l', 0, 0, 0, 0, 0, 0, 1, 2})},
      {"double", WatchValue(1.0), bytes({'d', 0x3f, 0xf0, 0, 0, 0, 0, 0, 0})},
      {"bool", WatchValue(true), bytes({'T'})},
      {"string", WatchValue("é"), bytes({'s', 0, 0, 0, 2, 0xc3, 0xa9})},
      {"bytes", WatchValue(platform::Data{0xff, 0xd8}), bytes({'x', 0, 0, 0, 2, 0xff, 0xd8})},
      {"array", WatchValue(WatchArray{false}), bytes({'a', 0, 0, 0, 1, 'F'})},
      {"dictionary", WatchValue(WatchDictionary{{"k", WatchValue::int32(1)}}),
       bytes({'m', 0, 0, 0, 1, 0, 0, 0, 1, 'k', 'i', 0, 0, 0, 1})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WatchWireFormat::encodeValue(c.value), c.encoded) << c.name;
    auto read = WatchWireFormat::decodeValue(c.encoded);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(*read, c.value) << c.name;
  }
  // The length in front counts the body but not itself: one type byte and four bytes of int32 make
  // 5.
  const auto frame = WatchWireFormat::encodeFrame(WatchValue::int32(5));
  EXPECT_EQ(frame, bytes({0, 0, 0, 5, 'i', 0, 0, 0, 5}));
}

TEST(WatchWireFormat, RefusesMalformedBodiesWithAReason) {
  std::vector<uint8_t> deep;
  // Each round adds the header of an array with one element, so this nests kMaxWatchValueDepth + 2
  // arrays around a single bool. The bytes are otherwise well formed, which leaves depth as the
  // reason for refusal.
  for (int i = 0; i <= kMaxWatchValueDepth + 1; ++i) deep.insert(deep.end(), {'a', 0, 0, 0, 1});
  deep.push_back('T');
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
  };
  // The huge counts, 0x7fffffff and 0xffffffff, have almost nothing behind them and must be
  // refused for that. In the UTF-8 row, 0xc3 opens a two-byte character, but 0x28 can't continue
  // one.
  const Case cases[] = {
      {"empty", {}},
      {"unknown type", bytes({'q'})},
      {"cut int64", bytes({'l', 0, 0, 0})},
      {"string past the end", bytes({'s', 0, 0, 0, 9, 'a'})},
      {"array count past the end", bytes({'a', 0x7f, 0xff, 0xff, 0xff, 'T'})},
      {"dictionary count past the end", bytes({'m', 0xff, 0xff, 0xff, 0xff})},
      {"not UTF-8", bytes({'s', 0, 0, 0, 2, 0xc3, 0x28})},
      {"key not UTF-8", bytes({'m', 0, 0, 0, 1, 0, 0, 0, 1, 0xff, 'T'})},
      {"repeated key", bytes({'m', 0, 0, 0, 2, 0, 0, 0, 1, 'k', 'T', 0, 0, 0, 1, 'k', 'F'})},
      {"bytes after the value", bytes({'T', 'T'})},
      {"nested too deeply", deep},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(WatchWireFormat::decodeValue(c.body, &error)) << c.name;
    // A refusal has to say why, whichever rule was broken.
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// Only the four header bytes are given, so the decision can't depend on the body. The limit is
// inclusive: 0x01000000, or 16777216, passes and one more is refused, as is zero.
TEST(WatchWireFormat, RefusesEmptyAndOversizedFrameLengthsBeforeReadingTheBody) {
  const std::pair<std::array<uint8_t, 4>, bool> cases[] = {
      {{0, 0, 0, 0}, false}, {{0xff, 0xff, 0xff, 0xff}, false}, {{0x01, 0x00, 0x00, 0x01}, false},
      {{0x01, 0x00, 0x00, 0x00}, true}, {{0, 0, 0, 1}, true}};
  for (const auto& [header, ok] : cases) {
    std::string error;
    EXPECT_EQ(WatchWireFormat::readFrameLength(header, &error).has_value(), ok);
    // The reason is filled in exactly when the length is refused; an accepted length leaves it
    // empty.
    EXPECT_EQ(error.empty(), ok);
  }
  // What the companion may send: commands, far shorter.
  const std::pair<std::array<uint8_t, 4>, bool> commandCases[] = {
      {{0x00, 0x04, 0x00, 0x00}, true}, {{0x00, 0x04, 0x00, 0x01}, false}, {{0x01, 0x00, 0x00, 0x00}, false}};
  // With the command limit, 0x00040000, or 262144, is the largest length accepted. The 16777216
  // that passed above is now refused, so the limit passed in replaces the general one.
  for (const auto& [header, ok] : commandCases) {
    std::string error;
    EXPECT_EQ(WatchWireFormat::readFrameLength(header, kMaxWatchCommandFrameBytes, &error).has_value(), ok);
    EXPECT_EQ(error.empty(), ok);
  }
}

}  // namespace
