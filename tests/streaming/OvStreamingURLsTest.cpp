/*
 * Tests how streaming URLs are recognised by scheme and how the play parameters inside an Apple
 * Music URL are read back. A parameter set is a JSON object, Base64-encoded and placed after three
 * slashes. The tests build such URLs with their own encoder and pass them to the reader; the last
 * test then feeds the decoded parameters to the rule that picks the store id.
 */
#include <gtest/gtest.h>

#include <string>

#include "streaming/urls/OvAppleMusicUtil.h"
#include "streaming/urls/OvSpotifyUtil.h"

namespace {

// Kept apart from OvAppleMusicUtil::encodeBase64, so a mistake there cannot cancel itself out
// here. Example: the two bytes of "{}" form the group 0x7B7D00, whose leading six-bit values 30,
// 55 and 52 give "e30", and the missing third byte gives "=".
std::string encodeBase64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to uint8_t comes first because a signed char above 0x7F would otherwise extend its
    // sign into the higher bits.
    uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= uint32_t(uint8_t(bytes[i + 2]));
    out += digits[group >> 18 & 63];
    out += digits[group >> 12 & 63];
    // One leftover byte ends in "==", two leftover bytes in a single "=".
    out += i + 1 < bytes.size() ? digits[group >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? digits[group & 63] : '=';
  }
  return out;
}

platform::Url appleMusicURL(const std::string& json) {
  return platform::Url::parse("applemusic:///" + encodeBase64(json));
}

TEST(StreamingURLs, SchemesAreComparedExactly) {
  EXPECT_TRUE(OvAppleMusicUtil::isAppleMusicURL(platform::Url::parse("applemusic:///e30=")));
  EXPECT_FALSE(OvAppleMusicUtil::isAppleMusicURL(platform::Url::parse("AppleMusic:///e30=")));
  EXPECT_FALSE(OvAppleMusicUtil::isAppleMusicURL(platform::Url::parse("spotify:track:1")));
  EXPECT_FALSE(OvAppleMusicUtil::isAppleMusicURL(platform::Url()));
  EXPECT_TRUE(OvSpotifyUtil::isSpotifyURL(platform::Url::parse("spotify:track:6rqhFgbbKwnb9MLmUQDhG6")));
  EXPECT_FALSE(OvSpotifyUtil::isSpotifyURL(platform::Url::parse("Spotify:track:1")));
  EXPECT_FALSE(OvSpotifyUtil::isSpotifyURL(platform::Url::parse("file:///a.flac")));
}

TEST(StreamingURLs, PlayParametersComeBackFromTheURL) {
  // This text's Base64 holds "/" (the URL's path separator) and padding.
  const std::string json = R"({"id":"i.???","kind":"song","isLibrary":true,"purchasedId":12345})";
  const std::string encoded = encodeBase64(json);
  // Checks the test's own input: if the JSON text is edited and loses the slash or the padding,
  // the test stops here instead of quietly covering less.
  ASSERT_NE(encoded.find('/'), std::string::npos) << encoded;
  ASSERT_EQ(encoded.back(), '=');
  const auto parameters = OvAppleMusicUtil::playParametersWithURL(appleMusicURL(json));
  ASSERT_TRUE(parameters.has_value());
  EXPECT_EQ(parameters->at("id").stringValue(), "i." + std::string(3, '?'));
  EXPECT_EQ(parameters->at("kind").stringValue(), "song");
  EXPECT_TRUE(parameters->at("isLibrary").toBool());
  EXPECT_EQ(parameters->at("purchasedId").toInt(), 12345);
}

TEST(StreamingURLs, URLsThatDoNotDecodeGiveNoParameters) {
  const char* urls[] = {
      "applemusic:///",                  // nothing
      "applemusic:///e30",               // not whole groups
      "applemusic:///e3=0",              // a digit after the padding
      "applemusic:///e30*",              // not a Base64 digit
      "applemusic:///WzFd",              // "[1]": JSON but not an object
      "applemusic:///eyJh",              // "{\"a": not JSON
      "applemusic://host/e30=",          // not three slashes
  };
  for (const char* url : urls) EXPECT_FALSE(OvAppleMusicUtil::playParametersWithURL(platform::Url::parse(url))) << url;
  // An empty object does decode, so the result is present but empty, unlike the failures above.
  EXPECT_TRUE(OvAppleMusicUtil::playParametersWithURL(platform::Url::parse("applemusic:///e30=")));  // {}
}

// The catalogId comes first. Without it, isLibrary set to true selects purchasedId, while false or
// absent selects id. The choice does not fall back: a library item without purchasedId gives null
// even when an id is there.
TEST(StreamingURLs, StoreIdFollowsCatalogThenLibraryRule) {
  struct Case {
    const char* json;
    // Compared as a Value, so the number 42 has to come back as a number and a missing id as null.
    platform::Value expected;
  };
  const Case cases[] = {
      {R"({"catalogId":"c1","purchasedId":"p1","id":"i1","isLibrary":true})", "c1"},
      {R"({"purchasedId":"p1","id":"i1","isLibrary":true})", "p1"},
      {R"({"purchasedId":"p1","id":"i1","isLibrary":false})", "i1"},
      {R"({"purchasedId":"p1","id":"i1"})", "i1"},
      {R"({"id":42})", int64_t{42}},
      {R"({"isLibrary":true,"id":"i1"})", nullptr},  // the library's key is absent
      {R"({})", nullptr},
  };
  for (const Case& c : cases) {
    const auto parameters = OvAppleMusicUtil::playParametersWithURL(appleMusicURL(c.json));
    ASSERT_TRUE(parameters.has_value()) << c.json;
    EXPECT_EQ(OvAppleMusicUtil::storeIdWithPlayParameters(*parameters), c.expected) << c.json;
  }
}

}  // namespace
