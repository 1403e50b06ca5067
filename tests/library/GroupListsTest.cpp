/*
 * Fills a test library with tracks of chosen format, bit depth and sampling rate, then checks the
 * grouped lists that the rate and format managers build from them. The managers return rows as
 * shared pointers, so entries() and formatEntries() copy the compared fields into plain structs
 * that a test can compare and print as whole lists. Order counts in these comparisons, not just
 * content. Tracks pile up within a test, so an addTrack call that is added or moved changes the
 * counts expected after it.
 */
#include <gtest/gtest.h>

#include "TablesTestSupport.h"
#include "platform/LocalizedString.h"

using namespace librarytest;

namespace {

// Expected lists fill this by position, so {96000, 24, 96000, 2, ...} means group, bit, rate,
// songs; reordering the fields would silently change the meaning of the int64_t values.
struct Entry {
  int64_t group, bit, rate, songs;
  std::string name;
  bool hiRes;
  friend bool operator==(const Entry&, const Entry&) = default;
  // gtest finds this operator through the argument's type and uses it to print a mismatch in
  // readable form instead of raw bytes.
  friend std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "{" << e.group << ", " << e.bit << ", " << e.rate << ", " << e.songs << ", "
               << e.name << ", " << e.hiRes << "}";
  }
};

std::vector<Entry> entries(const std::vector<std::shared_ptr<SamplingrateItemData>>& rows) {
  std::vector<Entry> out;
  for (const auto& r : rows)
    out.push_back({r->samplingrate_group, r->bit, r->samplingrate, r->song_count, r->name,
                   r->isHighresolution});
  return out;
}

// Here hiRes comes before name, unlike in Entry, and the braced expectations below follow that
// order.
struct FormatEntry {
  int64_t format, songs;
  bool hiRes;
  std::string name;
  friend bool operator==(const FormatEntry&, const FormatEntry&) = default;
  friend std::ostream& operator<<(std::ostream& out, const FormatEntry& e) {
    return out << "{" << e.format << ", " << e.songs << ", " << e.hiRes << ", " << e.name << "}";
  }
};

std::vector<FormatEntry> formatEntries(const std::vector<std::shared_ptr<FormatItemData>>& rows) {
  std::vector<FormatEntry> out;
  for (const auto& r : rows) out.push_back({r->format_type, r->song_count, r->isHighresolution, r->name});
  return out;
}

class GroupListsTest : public TablesTest {};

TEST_F(GroupListsTest, GroupValueOfAStream) {
  struct Case {
    int32_t bit;
    uint32_t rate;
    int64_t group;
  };
  // A group value holds the bit depth in the top byte and the rate below it, so 24/96000 gives (24
  // << 56) + 96000. Streams of 16 bits up to 48000 and 1 bit at 44100 give 0, while 24/48000 does
  // not: depth alone can lift a stream out of group 0. The int64_t casts are needed because
  // shifting a 32-bit int by 56 is undefined.
  const Case cases[] = {
      {24, 96000, (int64_t{24} << 56) + 96000}, {16, 44100, 0},
      {16, 48000, 0},                           {24, 48000, (int64_t{24} << 56) + 48000},
      {16, 88200, (int64_t{16} << 56) + 88200}, {1, 2822400, (int64_t{1} << 56) + 2822400},
      {1, 44100, 0},                            {32, 384000, (int64_t{32} << 56) + 384000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SamplingrateItemData::samplingrateGroupWithBit(c.bit, c.rate), c.group)
        << c.bit << "/" << c.rate;
}

TEST_F(GroupListsTest, SamplingRateEntriesHighestRateAndDepthFirstThenTheOthers) {
  EXPECT_TRUE(rates->selectSamplingrateDataWithFilter({}).empty()) << "an empty library";
  // Ann's id can be read only once a track has created her row, so the lambda adds her tracks
  // before it looks the id up.
  const int64_t ann = [&] {
    addTrack({.path = "/a1", .title = "a1", .artist = "Ann", .bit = 24, .rate = 96000});
    addTrack({.path = "/a2", .title = "a2", .artist = "Ann", .bit = 24, .rate = 96000});
    addTrack({.path = "/a3", .title = "a3", .artist = "Ann", .bit = 32, .rate = 96000});
    return idOf("SELECT id FROM tblArtist WHERE name = 'Ann'");
  }();
  // Two tracks at 24/96000 share one entry with a count of 2, and the 32-bit one precedes it at
  // the same rate. The group of a row is the plain rate here, with the depth in its own field.
  EXPECT_EQ(entries(rates->selectSamplingrateDataWithFilter({})),
            (std::vector<Entry>{{96000, 32, 96000, 1, "32bit/96kHz", true},
                                {96000, 24, 96000, 2, "24bit/96kHz", true}}))
      << "only hi-res songs: no other entry";
  addTrack({.path = "/b1", .title = "b1", .artist = "Bob", .bit = 24, .rate = 192000});
  addTrack({.path = "/b2", .title = "b2", .artist = "Bob", .format = 6, .bit = 1, .rate = 2822400});
  addTrack({.path = "/b3", .title = "b3", .artist = "Bob", .bit = 16, .rate = 44100});
  addTrack({.path = "/b4", .title = "b4", .artist = "Bob", .bit = 16, .rate = 48000});
  addTrack({.path = "/a4", .title = "a4", .artist = "Ann", .bit = 16, .rate = 44100});
  addTrack({.path = "/b5", .title = "b5", .artist = "Bob", .bit = 24, .rate = 48000});
  // Nine tracks are in the library now: six fall into the five hi-res entries (1 + 1 + 1 + 2 + 1),
  // and the two at 16/44100 and one at 16/48000 share the last entry.
  const auto all = entries(rates->selectSamplingrateDataWithFilter({}));
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0], (Entry{2822400, 1, 2822400, 1, "1bit/2.8MHz", true}));
  EXPECT_EQ(all[1], (Entry{192000, 24, 192000, 1, "24bit/192kHz", true}));
  EXPECT_EQ(all[2], (Entry{96000, 32, 96000, 1, "32bit/96kHz", true}));
  EXPECT_EQ(all[3], (Entry{96000, 24, 96000, 2, "24bit/96kHz", true}));
  EXPECT_EQ(all[4], (Entry{48000, 24, 48000, 1, "24bit/48kHz", true}));
  EXPECT_EQ(all[5].group, 0);
  EXPECT_EQ(all[5].songs, 3);
  EXPECT_EQ(all[5].name, "Other");
  EXPECT_FALSE(all[5].hiRes);

  // Filtered by artist, the same entries of that artist's songs.
  const auto byAnn = entries(rates->selectSamplingrateDataWithFilter(
      filterOf({{QueryItemTypeArtistID, ann}})));
  ASSERT_EQ(byAnn.size(), 3u);
  EXPECT_EQ(byAnn[0].bit, 32);
  EXPECT_EQ(byAnn[1].songs, 2);
  EXPECT_EQ(byAnn[2].group, 0);
  EXPECT_EQ(byAnn[2].songs, 1);
  // Group 0 as a second condition narrows Ann's three entries to the one holding her 16/44100
  // track.
  EXPECT_EQ(entries(rates->selectSamplingrateDataWithFilter(
                filterOf({{QueryItemTypeArtistID, ann}, {QueryItemTypeSamplingrateGroup, 0}})))
                .size(),
            1u);

  // The count of 2 shows that the depth takes part in the lookup, since the 32-bit entry with the
  // same group and rate has 1 song. A depth that no song has gives null.
  const auto restored = rates->selectSamplingrateDataWithSamplingrate(96000, 96000, 24);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->song_count, 2);
  EXPECT_EQ(rates->selectSamplingrateDataWithSamplingrate(96000, 96000, 16), nullptr);

  // The name of the group 0 entry follows the language at the time of the select, so the same
  // manager now returns the Japanese text.
  platform::setPreferredLanguage("ja");
  EXPECT_EQ(entries(rates->selectSamplingrateDataWithFilter({})).back().name, "その他");
}

TEST_F(GroupListsTest, FormatEntriesHiResFirst) {
  EXPECT_TRUE(formats->selectFormatDataWithFilter({}).empty());
  addTrack({.path = "/1", .title = "1", .format = 5, .bit = 24, .rate = 96000});
  addTrack({.path = "/2", .title = "2", .format = 5, .bit = 24, .rate = 192000});
  addTrack({.path = "/3", .title = "3", .format = 5});
  addTrack({.path = "/4", .title = "4", .format = 1});
  addTrack({.path = "/5", .title = "5", .format = 1});
  addTrack({.path = "/6", .title = "6", .format = 4});
  addTrack({.path = "/7", .title = "7", .format = 6, .bit = 1, .rate = 2822400});
  addTrack({.path = "/8", .title = "8", .format = 9});
  // FLAC appears twice because hi-res and other songs of one format are separate entries. Within
  // each half the format number falls: 6, 5 and then 9, 5, 4, 1.
  EXPECT_EQ(formatEntries(formats->selectFormatDataWithFilter({})),
            (std::vector<FormatEntry>{{6, 1, true, "DSD"},
                                      {5, 2, true, "FLAC"},
                                      {9, 1, false, "Unknown"},
                                      {5, 1, false, "FLAC"},
                                      {4, 1, false, "MP3"},
                                      {1, 2, false, "WAV"}}));
  EXPECT_EQ(formatEntries(formats->selectFormatDataWithFilter(filterOf({{QueryItemTypeFormat, 5}}))),
            (std::vector<FormatEntry>{{5, 2, true, "FLAC"}, {5, 1, false, "FLAC"}}));
  // Format 5 has two entries, and a lookup by format alone yields the hi-res one.
  auto flac = formats->selectFormatDataWithFormatType(5);
  ASSERT_TRUE(flac);
  EXPECT_TRUE(flac->isHighresolution);
  auto wav = formats->selectFormatDataWithFormatType(1);
  ASSERT_TRUE(wav);
  EXPECT_FALSE(wav->isHighresolution);
  EXPECT_EQ(wav->song_count, 2);
  EXPECT_EQ(formats->selectFormatDataWithFormatType(2), nullptr);
}

}  // namespace
