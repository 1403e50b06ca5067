// Resource and album-art records read from their elements, the time texts of durations, and
// the choice of the largest album art.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didl/OVUtilityUPnP.h"
#include "didl/UPnPAlbumArtURI.h"
#include "didl/UPnPResource.h"
#include "didl/UPnPUtil.h"
#include "didl/XmlParser.h"
#include "didl/ParsedXml.h"

namespace {

// Checks how texts from a server become numbers and records, and which album art is picked from a
// list. Resource and art elements are written as small XML snippets and passed through the real
// parser, so the expected values include its entity handling. Unreadable numbers are expected to
// become 0 and oversized ones the largest value of their type, never an error. The selection test
// names each art by its position, so the chosen URI tells which entry was taken.
TEST(UPnPUtil, TimeTextsGiveWholeSeconds) {
  // Only the last three fields count: 1:2:3:4 is 2 * 3600 + 3 * 60 + 4 = 7384, without the leading
  // 1. Fractions are cut off, so 1:02:05.500 gives 3725. A field is read up to its first character
  // that is no digit, so 1e400 counts as 1 minute, and a field without leading digits counts as 0.
  // Hours may pass 24.
  const struct {
    const char* time;
    double seconds;
  } cases[] = {
      {"0:03:25.000", 205}, {"1:02:05.500", 3725}, {"02:05", 125},   {"45", 45},
      {"1:2:3:4", 7384},    {"", 0},               {".5", 0},        {"10:00:00", 36000},
      {"0:x:07", 7},        {"a:b:c", 0},          {"::", 0},        {"1:02:05.5.6", 3725},
      {"0:00:07junk", 7},   {"  3", 3},            {"0:1e400:00", 60}, {"123:00:00", 442800},
  };
  // Comparing doubles exactly is sound here because the expected results are whole numbers.
  for (const auto& c : cases) EXPECT_EQ(UPnPUtil::timeIntervalFromTime(c.time), c.seconds) << c.time;
}

TEST(UPnPResource, AttributesAreReadAsNumbersOfTheirWidth) {
  // The size has 64 bits, the other integers 32: 5368709120 is kept, while a bitrate of
  // 4294967296, one past the range, becomes UINT32_MAX. Negative texts give 0 instead of wrapping
  // to a huge value, and 44100.0 is read up to its point.
  const struct {
    const char* attributes;
    uint64_t size;
    double duration;
    uint32_t bitrate, bitsPerSample, sampleFrequency;
  } cases[] = {
      {"size=\"5368709120\" duration=\"0:10:00\" bitrate=\"1411200\" bitsPerSample=\"24\" "
       "sampleFrequency=\"192000\"",
       5368709120u, 600, 1411200, 24, 192000},
      {"", 0, 0, 0, 0, 0},
      {"size=\"\" duration=\"\" bitrate=\"fast\" bitsPerSample=\"sixteen\"", 0, 0, 0, 0, 0},
      {"size=\"-1\" bitrate=\"-8\" sampleFrequency=\"44100.0\"", 0, 0, 0, 0, 44100},
      {"size=\"99999999999999999999999\" bitrate=\"4294967296\" sampleFrequency=\"12345678901\"",
       UINT64_MAX, 0, UINT32_MAX, 0, UINT32_MAX},
      {"Size=\"10\" BITRATE=\"10\"", 0, 0, 0, 0, 0},  // names compare exactly
  };
  for (const auto& c : cases) {
    const UPnPResource res(parsed(std::string("<res ") + c.attributes + ">u</res>"));
    EXPECT_EQ(res.resourceSize(), c.size) << c.attributes;
    EXPECT_EQ(res.duration(), c.duration) << c.attributes;
    EXPECT_EQ(res.bitrate(), c.bitrate) << c.attributes;
    EXPECT_EQ(res.bitsPerSample(), c.bitsPerSample) << c.attributes;
    EXPECT_EQ(res.sampleFrequency(), c.sampleFrequency) << c.attributes;
  }
}

TEST(UPnPResource, UriAndProtocolInfoAreTakenAsTheParserGaveThem) {
  // Entities are resolved once, so &amp;lt; becomes &lt; and not a bare angle bracket, and the
  // escape %2F stays as it is. The semicolons in the protocol info do not split it.
  const UPnPResource res(parsed(
      "<res protocolInfo=\"http-get:*:audio/L16;rate=48000;channels=2:DLNA.ORG_PN=LPCM\">"
      "http://10.0.0.3:9000/a%2Fb.l16?x=1&amp;y=&amp;lt;</res>"));
  EXPECT_EQ(res.URI(), "http://10.0.0.3:9000/a%2Fb.l16?x=1&y=&lt;");
  EXPECT_EQ(res.protocolInfo(), "http-get:*:audio/L16;rate=48000;channels=2:DLNA.ORG_PN=LPCM");
  EXPECT_EQ(UPnPResource(parsed("<res/>")).URI(), "");
}

TEST(UPnPAlbumArtURI, ProfileNamesAndIds) {
  // The id 0 covers an unknown name, a name in other case, an empty one and a missing attribute
  // alike.
  const struct {
    const char* profile;  // nullptr: no attribute
    int64_t id;
  } cases[] = {{"JPEG_TN", 1},  {"JPEG_SM", 2}, {"JPEG_MED", 3}, {"JPEG_LRG", 4},
               {"jpeg_lrg", 0}, {"PNG_LRG", 0}, {"", 0},         {nullptr, 0}};
  for (const auto& c : cases) {
    const std::string attribute =
        c.profile ? std::string(" dlna:profileID=\"") + c.profile + "\"" : "";
    // The prefixes are not declared in this snippet; element and attribute are still found under
    // their prefixed names.
    const UPnPAlbumArtURI art(
        parsed("<upnp:albumArtURI" + attribute + ">http://h/a.jpg</upnp:albumArtURI>"));
    EXPECT_EQ(art.URI(), "http://h/a.jpg");
    EXPECT_EQ(art.jpegProfileId(), c.id) << (c.profile ? c.profile : "(none)");
  }
  EXPECT_EQ(UPnPAlbumArtURI::stringFromJpegProfileId(1), "JPEG_TN");
  EXPECT_EQ(UPnPAlbumArtURI::stringFromJpegProfileId(2), "JPEG_SM");
  EXPECT_EQ(UPnPAlbumArtURI::stringFromJpegProfileId(3), "JPEG_MED");
  EXPECT_EQ(UPnPAlbumArtURI::stringFromJpegProfileId(4), "JPEG_LRG");
  // Ids on both sides of 1 to 4 have no name, including the extremes, where plain index arithmetic
  // such as id - 1 could overflow.
  for (const int64_t id : {int64_t{0}, int64_t{5}, int64_t{-1}, INT64_MIN, INT64_MAX})
    EXPECT_FALSE(UPnPAlbumArtURI::stringFromJpegProfileId(id).has_value()) << id;

  const UPnPAlbumArtURI made("file:///tmp/x.jpg", 2);
  EXPECT_EQ(made.URI(), "file:///tmp/x.jpg");
  EXPECT_EQ(made.jpegProfileId(), 2);
}

TEST(OVUtility, SizeMaxAlbumArtURIPrefersTheLargestProfileFirstListed) {
  const auto arts = [](std::vector<int64_t> ids) {
    std::vector<UPnPAlbumArtURI> list;
    // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
    // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (size_t i = 0; i < ids.size(); ++i) list.emplace_back("u" + std::to_string(i), ids[i]);
#pragma GCC diagnostic pop
    return list;
  };
  // In {1, 4, 3, 4} the first of the two largest wins, giving u1. Ids above 4 are no larger
  // profile: {7, 0} gives u1, and {9, 5}, with no known profile at all, falls back to the first
  // entry.
  const struct {
    std::vector<int64_t> ids;
    const char* chosen;  // nullptr: none
  } cases[] = {
      {{}, nullptr},
      {{0}, "u0"},
      {{1, 4, 3, 4}, "u1"},
      {{2, 3, 1, 3}, "u1"},
      {{0, 1, 2}, "u2"},
      {{0, 1, 0}, "u1"},
      {{0, 0}, "u0"},
      {{7, 0}, "u1"},
      {{9, 5}, "u0"},
  };
  for (const auto& c : cases) {
    // The chooser returns a plain pointer, so the list is held in a variable that outlives its
    // use.
    const std::vector<UPnPAlbumArtURI> list = arts(c.ids);
    const UPnPAlbumArtURI* chosen = OVUtility::sizeMaxAlbumArtURI(list);
    if (!c.chosen) {
      EXPECT_EQ(chosen, nullptr);
      continue;
    }
    ASSERT_NE(chosen, nullptr) << c.chosen;
    EXPECT_EQ(chosen->URI(), c.chosen);
  }
}

}  // namespace
