/*
 * Checks the rules that turn service replies into what the program shows, calling the parsing,
 * page, path and authorization functions directly on literal texts. Most tests are tables of an
 * input and its expected outcome, with SCOPED_TRACE or a streamed text naming the case that
 * failed. Replies for the error and page functions first pass through json(), which uses the
 * program's own parser, so a fault in parseJson shows in those tests as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/BoundedJson.h"
#include "platform/LocalizedString.h"
#include "streaming/services/spotify/SpotifyAuthorization.h"
#include "streaming/services/web/StreamingPages.h"
#include "streaming/services/web/StreamingPaths.h"
#include "streaming/services/web/StreamingReply.h"

namespace {

// A text that does not parse fails the test but still returns a null value, so the caller goes on
// instead of reading an empty optional.
platform::Value json(const char* text) {
  auto value = StreamingReply::parseJson(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(platform::Value());
}

// A reply is read as its JSON: every kind of value, the last of repeated members, numbers past
// int64 as reals; refused when it is no JSON, nested deeper than 64 levels, or larger parsed than
// the bound (and then said to be so).
TEST(StreamingReplyRules, RepliesAreReadWithinTheirDepthAndSize) {
  const platform::Value reply =
      json(R"({"a": [null, true, -3, 18446744073709551615, 1.5, "t"], "a2": {"k": 1, "k": 2}, "e": {}})");
  const platform::Array& a = StreamingReply::member(reply, "a").arrayValue();
  ASSERT_EQ(a.size(), 6u);
  EXPECT_TRUE(a[0].isNull());
  EXPECT_TRUE(a[1].toBool());
  EXPECT_EQ(a[2].toInt(), -3);
  EXPECT_TRUE(a[3].isReal());
  EXPECT_EQ(a[4].toDouble(), 1.5);
  EXPECT_EQ(a[5].stringValue(), "t");
  EXPECT_EQ(StreamingReply::member(StreamingReply::member(reply, "a2"), "k").toInt(), 2);
  EXPECT_TRUE(StreamingReply::member(reply, "e").isDictionary());

  // nested(2) gives "[[1]]". The outermost array stands at level 0, so 64 brackets put the 1 at
  // the last level allowed and 65 put it one too deep.
  auto nested = [](int levels) { return std::string(size_t(levels), '[') + "1" + std::string(size_t(levels), ']'); };
  struct Case {
    std::string text;
    bool read, tooLarge;
  };
  // The text starts with one element, so the loop adds count - 1 more: ones(3) gives "[1,1,1]".
  auto ones = [](size_t count) {
    std::string text = "[1";
    for (size_t i = 1; i < count; ++i) text += ",1";
    return text + "]";
  };
  // The number of values the parsed size allows. One element more must be refused as too large,
  // while an eighth of it stays well within; deriving it keeps the cases right if either constant
  // changes.
  const size_t bound = StreamingReply::kMaxParsedBytes / platform::BoundedJson::kBytesPerNode;
  const Case cases[] = {
      {nested(64), true, false},  // the value 1 is at level 64
      {nested(65), false, false},
      {"{\"a\": 1", false, false},
      {"[1] x", false, false},
      {ones(bound + 1), false, true},
      {ones(bound / 8), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    // Starts as the opposite of what is expected, so the check passes only if parseJson writes the
    // flag in every case, for replies it reads as well as for those it refuses.
    bool tooLarge = !c.tooLarge;
    EXPECT_EQ(StreamingReply::parseJson(c.text, &tooLarge).has_value(), c.read);
    EXPECT_EQ(tooLarge, c.tooLarge);
  }
}

// A reply without an error gives no value, and a bare string is shown as it came. A status of 401
// means an expired token whether it is sent as a number or as text; 400 and 429 share the server
// text. A status of 500, or an error that is a string and so has no status, falls back to the
// network text.
TEST(StreamingReplyRules, SpotifyRepliesMapToTheTextsEveryScreenShows) {
  struct Case {
    const char* reply;
    std::optional<long> code;
    std::string text;
  };
  // Expected texts come from the same lookup the program uses, so the cases hold whatever the
  // wording of the strings.
  const std::string network = platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  const Case cases[] = {
      {R"({"items": []})", std::nullopt, ""},
      {R"("The service is busy")", kStreamingErrorMessage, "The service is busy"},
      {R"({"error": {"status": 401, "message": "expired"}})", kStreamingErrorTokenExpired, platform::localizedString("IDS_TOKEN_EXPIERED")},
      {R"({"error": {"status": "401"}})", kStreamingErrorTokenExpired, platform::localizedString("IDS_TOKEN_EXPIERED")},
      {R"({"error": {"status": 400}})", kStreamingErrorServer, platform::localizedString("IDS_SERVER_ERROR")},
      {R"({"error": {"status": 429}})", kStreamingErrorServer, platform::localizedString("IDS_SERVER_ERROR")},
      {R"({"error": {"status": 500}})", kStreamingErrorService, network},
      {R"({"error": "invalid_grant"})", kStreamingErrorService, network},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const auto error = StreamingReply::spotifyError(json(c.reply));
    ASSERT_EQ(error.has_value(), c.code.has_value());
    if (!error) continue;
    EXPECT_EQ(error->code, *c.code);
    EXPECT_EQ(error->description, c.text);
  }
}

// The title of code 50001 is shown only when the caller accepts that code; otherwise the network
// text takes its place. Accepting it opens no other code: 40100 still gives the network text. An
// "errors" member that is empty or not an array still counts as an error, so such a reply is never
// taken for data.
TEST(StreamingReplyRules, AppleMusicShowsTheTitleOnlyForTheCodesAScreenAccepts) {
  const std::string network = platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  struct Case {
    const char* reply;
    bool accept50001;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"({"data": []})", false, std::nullopt},
      {R"("Unauthorized")", false, std::string("Unauthorized")},
      {R"({"errors": [{"code": "40403", "title": "Resource Not Found"}]})", false, std::string("Resource Not Found")},
      {R"({"errors": [{"code": "50001", "title": "Upstream Service Error"}]})", false, network},
      {R"({"errors": [{"code": "50001", "title": "Upstream Service Error"}]})", true, std::string("Upstream Service Error")},
      {R"({"errors": [{"code": "40100", "title": "Unauthenticated"}]})", true, network},
      {R"({"errors": []})", false, network},
      {R"({"errors": "broken"})", false, network},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const auto error = StreamingReply::appleMusicError(json(c.reply), c.accept50001);
    ASSERT_EQ(error.has_value(), c.text.has_value());
    if (error) {
      EXPECT_EQ(error->description, *c.text);
    }
  }
}

// The query has to be split into items before it is decoded: in "term=offset%3D9&offset=75"
// decoding first would find offset=9 inside the search term. An offset that is not a plain
// non-negative number gives none, and so does a "next" that is not a string, even the integer 25.
TEST(StreamingReplyRules, NextOffsetIsTheOffsetItemWhereverItStands) {
  struct Case {
    platform::Value next;
    std::optional<uint64_t> offset;
  };
  const Case cases[] = {
      {platform::Value("/v1/me/library/songs?offset=25"), 25},
      {platform::Value("/v1/catalog/jp/search?limit=25&offset=50&term=a%3Db&types=songs"), 50},
      {platform::Value("/v1/catalog/jp/search?term=offset%3D9&offset=75"), 75},
      {platform::Value("/v1/me/library/songs"), std::nullopt},
      {platform::Value("/v1/x?offset=ten"), std::nullopt},
      {platform::Value("/v1/x?offset=-3"), std::nullopt},
      {platform::Value(), std::nullopt},
      {platform::Value(int64_t(25)), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next.isString() ? c.next.stringValue() : "not a string");
    EXPECT_EQ(StreamingReply::nextOffset(c.next), c.offset);
  }
}

TEST(StreamingReplyRules, OnlyAddressesSafeToFetchAreKeptAsArtwork) {
  struct Case {
    const char* url;
    bool kept;
  };
  // In these cases https is kept for a named host, while plain http is kept for the loopback
  // address and refused for the other host.
  const Case cases[] = {
      {"https://images.example/a.jpg", true},  {"http://127.0.0.1:8080/a.jpg", true},
      {"http://images.example/a.jpg", false},  {"file:///etc/passwd", false},
      {"ftp://images.example/a.jpg", false},   {"javascript:alert(1)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(StreamingReply::safeImageUrl(platform::Value(c.url)).has_value(), c.kept);
  }
  // The size replaces both {w} and {h}, and the scheme rule holds for templates too: a file
  // address gives no artwork.
  EXPECT_EQ(StreamingReply::appleMusicArtworkUrl(json(R"({"url": "https://a.example/{w}x{h}bb.jpg"})"), 1200),
            "https://a.example/1200x1200bb.jpg");
  EXPECT_FALSE(StreamingReply::appleMusicArtworkUrl(json(R"({"url": "file:///{w}x{h}"})"), 1200));
}

TEST(StreamingReplyRules, DurationTextsAreMinutesAndSecondsOfWholeSeconds) {
  struct Case {
    double ms;
    const char* text;
  };
  // Part seconds are cut off, not rounded: 59999 ms is 59 s. Minutes do not roll over into hours:
  // 4500000 ms is 4500 s, shown as 75:00. Negative and NaN durations read as zero.
  const Case cases[] = {{185000, "03:05"}, {4500000, "75:00"}, {999, "00:00"}, {0, "00:00"}, {-5, "00:00"}, {NAN, "00:00"}, {59999, "00:59"}};
  for (const Case& c : cases) EXPECT_EQ(StreamingPages::convertMillisecondsToMinSec(c.ms), c.text) << c.ms;
}

// A raw "&" in the search text would start a new query item and a raw "+" would be read as a
// space, so both are escaped. The slash in the id "../me" is escaped as well, which keeps the id
// one path segment instead of leading to another address. Whole strings are compared, so the order
// of the query items counts, and it differs between library songs and albums.
TEST(StreamingPaths, SearchTextsAndIdsAreEncodedAsOneQueryValue) {
  EXPECT_EQ(SpotifyWebApi::search("rock & roll +1", "album", 50, "JP"),
            "/v1/search?q=rock%20%26%20roll%20%2B1&limit=50&type=album&offset=50&market=JP");
  EXPECT_EQ(AppleMusicApi::search("jp", "a=b?c#d", "albums,artists", 3, 0),
            "/v1/catalog/jp/search?term=a%3Db%3Fc%23d&types=albums,artists&limit=3&offset=0");
  EXPECT_EQ(SpotifyWebApi::playlistTracks("../me", 100, "JP"), "/v1/playlists/..%2Fme/tracks?limit=50&offset=100&market=JP");
  EXPECT_EQ(AppleMusicApi::library("songs", 25), "/v1/me/library/songs?limit=25&offset=25");
  EXPECT_EQ(AppleMusicApi::library("albums", 50), "/v1/me/library/albums?offset=50&limit=25");
}

TEST(StreamingPages, SpotifyPlaylistPagesLeaveOutNullAndUnplayableTracksAndCountThem) {
  const auto reply = json(R"({"total": 3, "next": null, "items": [
      {"track": {"id": "a", "name": "A", "is_playable": true, "duration_ms": 185000, "uri": "spotify:track:a",
                 "album": {"name": "Al", "images": [{"url": "file:///etc/passwd"}]}, "artists": [{"name": "Ar"}]}},
      {"track": null},
      {"track": {"id": "c", "name": "C", "is_playable": false}},
      "junk"]})");
  // All four entries count as received, the string "junk" among them. The null track, the
  // unplayable one and the string are dropped, leaving one item: 4 = 1 + 3. The reply's own total
  // of 3 plays no part in these counts.
  const auto page = StreamingPages::spotifyTracks(reply, {"items"}, true, 0, 1000, "spotify:playlist:p1");
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.received, 4u);
  EXPECT_EQ(page.dropped, 3u);
  EXPECT_FALSE(page.nextOffset);
  // The refused image address costs the track only its artwork; the track itself stays in the
  // page.
  const auto& item = *page.items[0];
  EXPECT_EQ(item.title(), "A");
  EXPECT_EQ(item.spotifyArtistName, "Ar");
  EXPECT_EQ(item.spotifyAlbumName, "Al");
  EXPECT_EQ(item.spotifySongDuration, "03:05");
  EXPECT_EQ(item.spotifyParentDataSourceId, "spotify:playlist:p1");
  EXPECT_FALSE(item.spotifySongImage);  // a local file is never an artwork address
  EXPECT_EQ(item.assetURL().string(), "spotify:track:a");
}

TEST(StreamingPages, RecordsKeepTheirKindAndAppleMusicSongsTheirPlayParameters) {
  const auto spotify = json(R"({"albums": {"total": 2, "items": [
      {"id": "x", "name": "X", "type": "album", "images": [{"url": "https://i.example/x.jpg"}], "artists": [{"name": "Y"}]},
      {"name": "no id"}]}})");
  // The list of names is the path to the array inside the reply. The second album has no id, so it
  // is dropped and counted.
  const auto records = StreamingPages::spotifyRecords(spotify, {"albums", "items"}, false, 0, 950);
  ASSERT_EQ(records.items.size(), 1u);
  EXPECT_EQ(records.items[0].type, "album");
  EXPECT_EQ(records.items[0].playListImage, "https://i.example/x.jpg");
  EXPECT_EQ(records.items[0].playListArtistName, "Y");
  EXPECT_EQ(records.dropped, 1u);

  const auto apple = json(R"({"data": [{"id": "i.1", "type": "library-songs", "href": "/v1/me/library/songs/i.1",
      "attributes": {"name": "S", "artistName": "A", "albumName": "B", "durationInMillis": 61000,
                     "artwork": {"url": "https://a.example/{w}x{h}.jpg"},
                     "playParams": {"id": "i.1", "isLibrary": true, "catalogId": "42", "kind": "song"}}}],
      "next": "/v1/me/library/songs?offset=25", "meta": {"total": 80}})");
  const auto songs = StreamingPages::appleMusicSongs(apple, {});
  ASSERT_EQ(songs.items.size(), 1u);
  EXPECT_EQ(songs.total, 80u);
  EXPECT_EQ(songs.nextOffset, 25u);
  // Apple Music songs fill the same fields as Spotify tracks, whatever the field names say. 61000
  // ms is 61 s, hence 01:01.
  const auto& song = *songs.items[0];
  EXPECT_EQ(song.appleMusicTrackId, "42");  // a library song names its catalogue id
  EXPECT_EQ(song.spotifySongImage, "https://a.example/1200x1200.jpg");
  EXPECT_EQ(song.spotifySongDuration, "01:01");
  EXPECT_EQ(song.assetURL().scheme(), "applemusic");
}

TEST(SpotifyAuthorizationForms, ChallengeRedirectAndTokenReplies) {
  // Worked out with another SHA-256 and base64url implementation.
  EXPECT_EQ(SpotifyAuthorization::codeChallenge("dBjftJeZ4CVP-mJ92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "ngF5GsXcbwljx6u133FFr3Xht9xooA_DuaX_3QwODtc");
  // 43 characters is what 32 bytes take in unpadded base64url, and the shortest verifier PKCE
  // allows. Two calls must differ, since a repeated verifier would no longer tie a token request
  // to its own sign-in.
  const std::string verifier = SpotifyAuthorization::makeCodeVerifier();
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_NE(verifier, SpotifyAuthorization::makeCodeVerifier());
  EXPECT_EQ(SpotifyAuthorization::scopeNames(SpotifyAuthorization::kScopeMask).size(), 9u);

  // An escaped plus stays a plus while a bare one becomes a space, so "a%2Bb" reads as "a+b" and
  // "s+1" as "s 1". Percent-decoding before replacing the pluses would turn both into spaces.
  const auto request = SpotifyAuthorization::parseRedirectRequest(
      "GET /callback?code=a%2Bb&state=s+1&state=second HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/callback");
  EXPECT_EQ(request->query.at("code"), "a+b");
  EXPECT_EQ(request->query.at("state"), "s 1");  // the first of repeated items counts
  // Refused are a method other than GET, a target without its leading slash, a request line
  // without the HTTP version, and an empty request.
  for (const char* bad : {"POST /callback HTTP/1.1\r\n", "GET callback HTTP/1.1\r\n", "GET /callback\r\n", ""})
    EXPECT_FALSE(SpotifyAuthorization::parseRedirectRequest(bad)) << bad;

  struct Case {
    const char* body;
    bool valid;
  };
  // The refresh token may be missing, but the access token must not be empty and the lifetime must
  // be a JSON number that is not negative; "3600" as text is refused.
  const Case replies[] = {
      {R"({"access_token": "t", "expires_in": 3600, "refresh_token": "r"})", true},
      {R"({"access_token": "t", "expires_in": 3600})", true},
      {R"({"access_token": "", "expires_in": 3600})", false},
      {R"({"access_token": "t", "expires_in": "3600"})", false},
      {R"({"access_token": "t", "expires_in": -1})", false},
      {R"({"error": "invalid_grant"})", false},
      {R"("t")", false},
  };
  for (const Case& c : replies) {
    const auto session = SpotifyAuthorization::parseTokenReply(c.body, platform::Date{1000});
    EXPECT_EQ(session.has_value(), c.valid) << c.body;
    if (session) {
      // The expiry counts from the time passed in: 1000 + 3600 = 4600.
      EXPECT_EQ(session->expirationDate.secondsSince1970, 4600);
    }
  }
}

}  // namespace
