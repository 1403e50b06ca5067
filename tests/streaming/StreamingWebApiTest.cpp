/*
 * Drives the Spotify and Apple Music web clients, and the readers that turn their replies into
 * pages, over real HTTP against fake servers on the loopback interface. The fixture stores the
 * tokens and gives both clients one worker; a request is started on it, then the main queue runs
 * until the callback has filled an Answer. Paging tests hand the reply to a page reader and ask
 * for the offset or address it returns until there is none. Answers to be faked are queued with
 * scriptNext before the request that should meet them. Token expiry and transfer limits run on two
 * separate clocks, which the tests hold, so no time-out has to be sat through.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/IdleSpotifySession.h"
#include "fakes/ManualClock.h"
#include "fakes/http/LoopbackHttpServer.h"
#include "fakes/streaming/FakeAppleMusic.h"
#include "fakes/streaming/FakeSpotify.h"
#include "platform/BoundedJson.h"
#include "platform/LocalizedString.h"
#include "platform/OvCurl.h"
#include "platform/UserDefaults.h"
#include "streaming/services/applemusic/FetchResponse.h"
#include "streaming/services/spotify/OvSpotifyApiClient.h"
#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"
#include "streaming/services/web/StreamingHttp.h"
#include "streaming/services/web/StreamingPages.h"
#include "streaming/services/web/StreamingPaths.h"
#include "streaming/services/web/StreamingReply.h"
#include "StreamingTestSupport.h"

namespace {

using streamingtest::waitUntil;

// What one request came to, as its callback delivered it. A failed request has an error; tests
// check that first and read the reply only when there is none.
struct Answer {
  // Set by the callback alone. Without it, a request that never answered would look like a
  // success, since its error is empty too.
  bool called = false;
  platform::Value reply;
  std::optional<platform::Error> error;
};

// Starts every test signed in to both services, with fresh fakes. Members are destroyed in reverse
// order of declaration, so the account goes first, and the date, the clock and the worker it was
// built with outlive it.
class StreamingWebApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tokens are written before the account is created on a second SpotifyTokenStore, so they
    // are already there whenever the account first looks.
    SpotifyTokenStore tokens;
    tokens.setAccessToken(spotify_.issueAccessToken());
    // An hour past the test's date, not the machine's. The account is given the same date below,
    // so the token stays valid however long the run takes or whatever day it is.
    tokens.setExpirationDate(platform::Date{date_.seconds + 3600});
    tokens.setCountryCode("JP");
    account_ = OvSpotifyRemoteAccount::create(std::make_unique<IdleSpotifySession>(), SpotifyTokenStore(),
                                              {worker_, spotify_.baseUrl(), date_.source()});
    AppleMusicTokens().setUserToken(apple_.userToken());
    AppleMusicTokens().setStorefront("jp");
  }

  // Sends one Spotify request and runs the main queue until it is answered. The callback writes to
  // a local by reference, so the wait has to come before the return. The path may also be a whole
  // address, as a cursor or a "next" link is.
  Answer spotifyGet(const std::string& path, const std::function<void()>& whileWaiting = {}) {
    Answer answer;
    OvSpotifyApiClient(account_, worker_, spotify_.baseUrl()).fetchSpotifyData(path, [&](const platform::Value& r, const std::optional<platform::Error>& e) {
      answer = {true, r, e};
    });
    // Runs once the request has been handed over but before the main queue is pumped, so a test
    // can step in while the answer is still pending.
    if (whileWaiting) whileWaiting();
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value. After a hang
    // the caller gets an Answer whose called is still false.
    EXPECT_TRUE(waitUntil([&] { return answer.called; }));
    return answer;
  }

  // Builds new options at each call, so a test can point serverUrl elsewhere or shorten the limits
  // for one request without touching the next. The worker and the date are the ones the Spotify
  // account uses.
  FetchResponse::Options appleOptions() {
    FetchResponse::Options options;
    options.worker = worker_;
    options.apiBase = apple_.apiBase();
    options.serverUrl = apple_.serverUrl();
    options.now = date_.source();
    return options;
  }

  // The Apple Music twin of spotifyGet. Each call creates a new FetchResponse, so anything that
  // carries over from one request to the next, such as the developer token, has to live outside
  // that object.
  Answer appleGet(const std::string& path, const std::function<void()>& whileWaiting = {}) {
    Answer answer;
    FetchResponse::create(appleOptions())->fetchAppleMusicData(path, [&](const platform::Value& r, const std::optional<platform::Error>& e) {
      answer = {true, r, e};
    });
    if (whileWaiting) whileWaiting();
    EXPECT_TRUE(waitUntil([&] { return answer.called; }));
    return answer;
  }

  // Declared before the account because source() hands out a function that points back at this
  // object; were it destroyed first, the account would be left reading a dead date.
  streamingtest::TestDate date_;
  // Must stand before the worker, whose initialiser takes it. Transfer limits are measured on it,
  // so a stalled answer times out only when a test calls advance.
  ManualClock clock_;
  std::shared_ptr<platform::HttpWorker> worker_ = platform::HttpWorker::create(clock_);
  FakeSpotify spotify_;
  FakeAppleMusic apple_;
  std::shared_ptr<OvSpotifyRemoteAccount> account_;
};

// Pages must advance by what the server sent, not by what was kept. If the next offset counted
// only kept entries, pages would overlap and the received total would pass 230.
TEST_F(StreamingWebApiTest, SpotifyPlaylistOfTwoHundredThirtyEntriesPagesToItsEndCountingWhatIsLeftOut) {
  uint64_t received = 0, dropped = 0, kept = 0, requests = 0;
  std::optional<uint64_t> offset = 0;
  while (offset) {
    // Stops a paging loop that never ends, for instance when nextOffset repeats itself, as a
    // failed test rather than a hang. The other paging loops have the same guard.
    ASSERT_LT(++requests, 20u);
    const Answer answer = spotifyGet(SpotifyWebApi::playlistTracks("pl", *offset, "JP"));
    ASSERT_FALSE(answer.error) << answer.error->description;
    const auto page = StreamingPages::spotifyTracks(answer.reply, {"items"}, true, *offset, UINT64_MAX, "spotify:playlist:pl");
    received += page.received;
    dropped += page.dropped;
    kept += page.items.size();
    // The total is the server's count and includes entries that are dropped, so it stays at 230 on
    // every page.
    EXPECT_EQ(page.total, 230u);
    for (const auto& item : page.items) EXPECT_EQ(item->spotifyParentDataSourceId, "spotify:playlist:pl");
    offset = page.nextOffset;
  }
  // Of 230 entries, 23 are multiples of 10 and 32 are multiples of 7, with 70, 140 and 210 counted
  // in both. That drops 23 + 32 - 3 = 52 and keeps 178.
  uint64_t expected = 0;  // every 10th entry has no track, every 7th cannot be played
  for (int i = 1; i <= 230; ++i) expected += (i % 10 != 0 && i % 7 != 0);
  EXPECT_EQ(requests, 5u);
  EXPECT_EQ(received, 230u);
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(dropped, 230u - expected);
}

TEST_F(StreamingWebApiTest, SpotifySearchPagesUpToOffsetNineHundredFiftyWithTheTermAsOneValue) {
  // Holds the characters that break a careless query: a bare ampersand would end the value, and a
  // bare plus sign would be read as a space.
  const std::string term = "rock & roll +1";
  std::optional<uint64_t> offset = 0;
  uint64_t last = 0, pages = 0;
  while (offset) {
    ASSERT_LT(++pages, 30u);
    last = *offset;
    const Answer answer = spotifyGet(SpotifyWebApi::search(term, "album", *offset, "JP"));
    ASSERT_FALSE(answer.error) << answer.error->description;
    // The last argument caps the offset the reader may offer next. Pages of 50 from 0 to 950 make
    // 20 requests; the next would start at 1000, and none is offered. The library lists pass
    // UINT64_MAX, which leaves the end to the reply.
    const auto page = StreamingPages::spotifyRecords(answer.reply, {"albums", "items"}, false, *offset, SpotifyWebApi::kMaxSearchOffset);
    ASSERT_EQ(page.items.size(), 50u);
    offset = page.nextOffset;
  }
  EXPECT_EQ(pages, 20u);
  EXPECT_EQ(last, 950u);
  for (const auto& request : spotify_.requests()) {
    const auto query = request.queryItems();
    EXPECT_EQ(query.at("q"), term);
    EXPECT_EQ(query.at("market"), "JP");
    // An unescaped ampersand would have split the term, leaving "rock " as q and the rest as a key
    // of its own. This looks for that stray key.
    EXPECT_EQ(query.count(" roll +1"), 0u);
  }
}

TEST_F(StreamingWebApiTest, EverySpotifyLibraryListReadsToItsEnd) {
  // One list to read to its end. The list member is the chain of keys leading to the entries in
  // the reply, so {"albums", "items"} means the items inside albums; it goes to the page reader
  // together with wrapped.
  struct Case {
    const char* name;
    std::function<std::string(uint64_t offset)> path;
    std::vector<const char*> list;
    bool wrapped;
    bool tracks;
    // Every list holds 120 entries, so this count pins the page size too: playlists take 6
    // requests where the others take 3.
    uint64_t pages;
  };
  const Case cases[] = {
      {"saved tracks", [](uint64_t o) { return SpotifyWebApi::myTracks(o, "JP"); }, {"items"}, true, true, 3},
      {"saved albums", [](uint64_t o) { return SpotifyWebApi::myAlbums(o, "JP"); }, {"items"}, true, false, 3},
      {"playlists", [](uint64_t o) { return SpotifyWebApi::myPlaylists(o); }, {"items"}, false, false, 6},
      {"new releases", [](uint64_t o) { return SpotifyWebApi::newReleases(o); }, {"albums", "items"}, false, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<uint64_t> offset = 0;
    uint64_t received = 0, pages = 0;
    while (offset) {
      ASSERT_LT(++pages, 20u);
      const Answer answer = spotifyGet(c.path(*offset));
      ASSERT_FALSE(answer.error) << answer.error->description;
      if (c.tracks) {
        auto page = StreamingPages::spotifyTracks(answer.reply, c.list, c.wrapped, *offset, UINT64_MAX);
        received += page.received;
        offset = page.nextOffset;
      } else {
        auto page = StreamingPages::spotifyRecords(answer.reply, c.list, c.wrapped, *offset, UINT64_MAX);
        // Records, unlike tracks, are all expected to be kept. The track branch makes no such
        // check, as tracks that cannot be played are left out of a page.
        EXPECT_EQ(page.dropped, 0u);
        received += page.received;
        offset = page.nextOffset;
      }
    }
    EXPECT_EQ(received, 120u);
    EXPECT_EQ(pages, c.pages);
  }
  // Followed artists page by the cursor the reply names.
  std::optional<std::string> next = SpotifyWebApi::myFollowedArtists();
  uint64_t artists = 0, pages = 0;
  while (next) {
    ASSERT_LT(++pages, 20u);
    const Answer answer = spotifyGet(*next);
    ASSERT_FALSE(answer.error) << answer.error->description;
    // The offset is a plain 0 on every page because paging here goes by nextUrl, which is passed
    // back to spotifyGet just as the reader returned it.
    const auto page = StreamingPages::spotifyRecords(answer.reply, {"artists", "items"}, false, 0, UINT64_MAX);
    artists += page.items.size();
    next = page.nextUrl;
  }
  EXPECT_EQ(artists, 120u);
}

TEST_F(StreamingWebApiTest, AppleMusicNextChainsReadEveryPage) {
  struct Case {
    const char* name;
    std::function<std::string(uint64_t offset)> path;
    // The keys leading to the result set in the reply. Search nests it under results and the kind;
    // an empty list means the reply itself is the set.
    std::vector<const char*> set;
    bool songs;
    // Both numbers are checked, since a wrong page size could still read everything. A search for
    // 60 songs at 25 a page takes 3 requests, of 25, 25 and 10.
    uint64_t items, pages;
  };
  const Case cases[] = {
      {"search songs", [](uint64_t o) { return AppleMusicApi::search("jp", "rock & roll +1", "songs", 25, o); }, {"results", "songs"}, true, 60, 3},
      {"search albums", [](uint64_t o) { return AppleMusicApi::search("jp", "x", "albums", 25, o); }, {"results", "albums"}, false, 60, 3},
      {"library songs", [](uint64_t o) { return AppleMusicApi::library("songs", o); }, {}, true, 80, 4},
      {"library albums", [](uint64_t o) { return AppleMusicApi::library("albums", o); }, {}, false, 80, 4},
      {"library artists", [](uint64_t o) { return AppleMusicApi::library("artists", o); }, {}, false, 80, 4},
      {"library playlists", [](uint64_t o) { return AppleMusicApi::library("playlists", o); }, {}, false, 80, 4},
      {"catalogue playlist tracks", [](uint64_t o) { return AppleMusicApi::catalogPlaylistTracks("jp", "pl.1", o); }, {}, true, 230, 3},
      {"library artist albums", [](uint64_t o) { return AppleMusicApi::libraryArtistAlbums("r.1", o); }, {}, false, 40, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the log so that the checks after the paging loop see this case's requests alone.
    apple_.server().clearRequests();
    std::optional<uint64_t> offset = 0;
    uint64_t items = 0, pages = 0;
    while (offset) {
      ASSERT_LT(++pages, 20u);
      const Answer answer = appleGet(c.path(*offset));
      ASSERT_FALSE(answer.error) << answer.error->description;
      if (c.songs) {
        auto page = StreamingPages::appleMusicSongs(answer.reply, c.set);
        for (const auto& song : page.items) EXPECT_TRUE(song->appleMusicPlayParams);
        items += page.items.size();
        offset = page.nextOffset;
      } else {
        auto page = StreamingPages::appleMusicRecords(answer.reply, c.set);
        items += page.items.size();
        offset = page.nextOffset;
      }
    }
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(pages, c.pages);
    for (const auto& request : apple_.requests()) {
      // The developer token request is not an API call and is exempt from the user token check.
      if (request.path == "/token") continue;
      EXPECT_EQ(request.header("Music-User-Token"), apple_.userToken());
      // Matched by the case's name, so renaming the case would silently drop this check. The same
      // holds for the name comparisons in the fault test.
      if (std::string(c.name) == "search songs") {
        EXPECT_EQ(request.queryItems().at("term"), "rock & roll +1");
      }
    }
  }
  // The eight cases make 27 page requests, each through a new FetchResponse, yet one developer
  // token is fetched and shared by all of them.
  EXPECT_EQ(apple_.developerTokenCalls(), 1);
}

// Each fault reaches the caller as an error; nothing waits for ever.
TEST_F(StreamingWebApiTest, FaultsReachTheCallerAsErrors) {
  // Builds a valid JSON answer with over 4000 characters of padding and lets the caller spoil it.
  // The length matters: a reset at 100 or a stall at 10 then falls well inside the answer, not
  // after its end.
  auto with = [](auto change) {
    fakehttp::Response r = fakehttp::Response::json(R"({"padding": ")" + std::string(4000, 'x') + R"("})");
    change(r);
    return r;
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;  // runs before the request
    // Kept apart because the services report some faults differently: a 429 is
    // kStreamingErrorServer from Spotify but kStreamingErrorService from Apple Music.
    long spotifyCode, appleCode;
    std::optional<int64_t> retryAfter;
    bool stall = false;
  };
  const std::vector<Case> cases = {
      {"401 mid-session",
       [&] {
         // A first successful request puts a developer token in use, so the refusal that follows
         // strikes a running session and not the first sign-in.
         ASSERT_FALSE(appleGet(AppleMusicApi::storefront()).error);  // a developer token in use
         spotify_.revokeAccessTokens();
         apple_.setRefuseDeveloperTokens(true);  // the renewed developer token too
       },
       kStreamingErrorTokenExpired, kStreamingErrorTokenRefused, std::nullopt},
      {"429 with Retry-After",
       [&] {
         auto r = fakehttp::Response::json(R"({"error": {"status": 429, "message": "slow down"}})", 429);
         r.headers.push_back({"Retry-After", "7"});
         spotify_.scriptNext(r);
         auto a = fakehttp::Response::json(R"({"errors": [{"code": "42900", "title": "Too Many Requests"}]})", 429);
         a.headers.push_back({"Retry-After", "7"});
         apple_.scriptNext(a);
       },
       kStreamingErrorServer, kStreamingErrorService, 7},
      {"500 page",
       [&] {
         // HTML cannot be parsed, so this is a bad reply. The next case has the same status with a
         // body that does parse but says nothing, and that is a service error instead.
         spotify_.scriptNext(fakehttp::Response::text(500, "<html>Internal error</html>", "text/html"));
         apple_.scriptNext(fakehttp::Response::text(500, "<html>Internal error</html>", "text/html"));
       },
       kStreamingErrorBadReply, kStreamingErrorBadReply, std::nullopt},
      {"500 with an empty object",
       [&] {
         spotify_.scriptNext(fakehttp::Response::json("{}", 500));
         apple_.scriptNext(fakehttp::Response::json("{}", 500));
       },
       kStreamingErrorService, kStreamingErrorService, std::nullopt},
      {"reset",
       [&] {
         spotify_.scriptNext(with([](fakehttp::Response& r) { r.resetAt = 100; }));
         apple_.scriptNext(with([](fakehttp::Response& r) { r.resetAt = 100; }));
       },
       kStreamingErrorTransport, kStreamingErrorTransport, std::nullopt},
      {"stall",
       [&] {
         spotify_.scriptNext(with([](fakehttp::Response& r) { r.stallAt = 10; }));
         apple_.scriptNext(with([](fakehttp::Response& r) { r.stallAt = 10; }));
       },
       kStreamingErrorTransport, kStreamingErrorTransport, std::nullopt, true},
      {"string reply",
       [&] {
         // Valid JSON, but a bare string where an object is expected. It must come back as an
         // error carrying a message, not as a reply.
         spotify_.scriptNext(fakehttp::Response::json(R"("Service unavailable")"));
         apple_.scriptNext(fakehttp::Response::json(R"("Service unavailable")"));
       },
       kStreamingErrorMessage, kStreamingErrorMessage, std::nullopt},
      {"error object",
       [&] {
         spotify_.scriptNext(fakehttp::Response::json(R"({"error": {"status": 400, "message": "bad"}})", 400));
         apple_.scriptNext(fakehttp::Response::json(R"({"errors": [{"code": "40403", "title": "Resource Not Found"}]})", 404));
       },
       kStreamingErrorServer, kStreamingErrorService, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Arranges the fault for both services at once; each of the two passes below then uses up its
    // own.
    c.arrange();
    for (int service = 0; service < 2; ++service) {
      fakehttp::LoopbackHttpServer& server = service == 0 ? spotify_.server() : apple_.server();
      // New for each service, so that called starts false and the second wait cannot end on the
      // first service's answer.
      Answer answer;
      auto done = [&](const platform::Value& r, const std::optional<platform::Error>& e) { answer = {true, r, e}; };
      if (service == 0) OvSpotifyApiClient(account_, worker_, spotify_.baseUrl()).fetchSpotifyData(SpotifyWebApi::me(), done);
      else FetchResponse::create(appleOptions())->fetchAppleMusicData(AppleMusicApi::storefront(), done);
      // A stalled answer times out when the test moves the transfer clock, once the answer
      // has stalled (the request leaves from the main queue), never on its own.
      ASSERT_TRUE(waitUntil([&] {
        // A wait of zero only polls. Blocking here would hold up the main queue, which the request
        // itself needs in order to leave. The condition runs again and again, so the clock may
        // move more than once, which does no harm as the idle limit is the one meant to end it.
        if (c.stall && server.waitForStalls(1, std::chrono::milliseconds(0))) clock_.advance(StreamingHttp::kIdleTimeout);
        return answer.called;
      }));
      ASSERT_TRUE(answer.error);
      EXPECT_EQ(answer.error->domain, OvStreamingErrorDomain);
      EXPECT_EQ(answer.error->code, service == 0 ? c.spotifyCode : c.appleCode) << answer.error->description;
      EXPECT_FALSE(answer.error->description.empty());
      if (service == 1 && std::string(c.name) == "error object") {
        EXPECT_EQ(answer.error->description, "Resource Not Found");  // the 40403 title is what a screen shows
      }
      if (service == 1 && std::string(c.name) == "401 mid-session") {
        EXPECT_EQ(answer.error->description, platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
      }
      if (c.retryAfter) {
        // The header's text "7" must reach the caller as the number 7, from both services.
        EXPECT_EQ(answer.error->userInfo["retryAfter"].toInt(), *c.retryAfter);
      }
    }
    // Start the next case signed in again.
    if (std::string(c.name) == "401 mid-session") {
      // Undoes the refused sign-in: Spotify gets a new access token, and the developer token's
      // stored expiry is set to 0, long past on the test's date, so that a new one is asked for.
      // Without this the later cases would fail on their tokens and never meet their own fault.
      SpotifyTokenStore().setAccessToken(spotify_.issueAccessToken());
      platform::UserDefaults::standard().setDouble(0, AppleMusicTokens::kDevTokenExpirationTimeKey);
      apple_.setRefuseDeveloperTokens(false);
    }
  }
  // Comes after all the cases, since a stalled answer let go earlier could run on to its end and
  // not time out.
  spotify_.server().releaseStalls();
  apple_.server().releaseStalls();
}

// Replies past a bound: a text longer than the transfer's, and one of small members whose parsed
// value would pass the parse's (a few hundred kilobytes).
std::vector<std::string> tooLargeReplies() {
  std::string smallMembers = R"({"items":[)";
  // Counts up to and including the quotient, so there is one more zero than fits. If the bound
  // allowed 4 nodes, i would run from 0 to 4 and write five zeros.
  for (size_t i = 0; i <= StreamingReply::kMaxParsedBytes / platform::BoundedJson::kBytesPerNode; ++i)
    smallMembers += i ? ",0" : "0";
  smallMembers += "]}";
  // Proves that the first text is within the transfer's bound, so only the parse can refuse it.
  // The second is the reverse: its padding alone fills the transfer's bound, and the JSON around
  // it goes over.
  EXPECT_LT(smallMembers.size(), StreamingHttp::kMaxBodyBytes);
  return {smallMembers, R"({"padding":")" + std::string(StreamingHttp::kMaxBodyBytes, 'x') + R"("})"};
}

// A reply too large to read is refused with an error of its own, whether its text passes the
// transfer's bound or its parsed value would pass the parse's; it is not read whole first. A
// page of the usual size is read as always.
TEST_F(StreamingWebApiTest, ASpotifyReplyTooLargeToReadIsRefusedWithItsOwnError) {
  const std::vector<std::string> bodies = tooLargeReplies();
  for (const std::string* body : {&bodies[0], &bodies[1]}) {
    SCOPED_TRACE(body->size());
    spotify_.scriptNext(fakehttp::Response::json(*body));
    const Answer answer = spotifyGet(SpotifyWebApi::me());
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->domain, OvStreamingErrorDomain);
    EXPECT_EQ(answer.error->code, kStreamingErrorTooLarge);
    EXPECT_EQ(answer.error->description, platform::localizedString("IDS_SERVER_ERROR"));
    EXPECT_TRUE(answer.reply.isNull());
  }
  // An ordinary request after the two refusals shows that they leave the account and the worker
  // usable.
  const Answer me = spotifyGet(SpotifyWebApi::me());
  EXPECT_FALSE(me.error);
  EXPECT_TRUE(me.reply.isDictionary());
}

// Apple Music says what Spotify says of a reply too large to read, an API page's or the token
// server's: the service's fault, not the network's.
TEST_F(StreamingWebApiTest, AnAppleMusicReplyTooLargeToReadSaysWhatSpotifySays) {
  const std::vector<std::string> bodies = tooLargeReplies();
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.size());
    apple_.scriptNext(fakehttp::Response::json(body));
    const Answer page = appleGet(AppleMusicApi::storefront());
    // Gives the same oversized body to whatever is asked of it. Only the options built below point
    // to it; the page request above fetched from the usual fake.
    fakehttp::LoopbackHttpServer tokenServer([&](const fakehttp::Request&) { return fakehttp::Response::json(body); });
    FetchResponse::Options options = appleOptions();
    options.serverUrl = tokenServer.baseUrl() + "/token";
    std::optional<platform::Error> tokenError;
    bool answered = false;
    FetchResponse::create(options)->requestDeveloperToken(
        [&](const std::optional<std::string>&, const std::optional<platform::Error>& error) {
          tokenError = error;
          answered = true;
        });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    // Both errors must match in full, wherever the large reply came from. The as_const gives the
    // two pointers one type, which the braced list needs.
    for (const std::optional<platform::Error>* error : {&page.error, &std::as_const(tokenError)}) {
      ASSERT_TRUE(*error);
      EXPECT_EQ((*error)->domain, OvStreamingErrorDomain);
      EXPECT_EQ((*error)->code, kStreamingErrorTooLarge);
      EXPECT_EQ((*error)->description, platform::localizedString("IDS_SERVER_ERROR"));
    }
    EXPECT_TRUE(page.reply.isNull());
  }
  EXPECT_FALSE(appleGet(AppleMusicApi::storefront()).error);
}

// A request the loaded libcurl cannot make (an option it refuses) names the option and the
// libcurl version to the user, in every client; nothing is sent.
TEST_F(StreamingWebApiTest, ARequestLibcurlCannotMakeNamesTheOptionAndItsVersion) {
  struct Case {
    const char* name;
    std::function<std::optional<platform::Error>()> ask;
  };
  const Case cases[] = {
      {"Spotify page", [&] { return spotifyGet(SpotifyWebApi::me()).error; }},
      {"Apple Music page", [&] { return appleGet(AppleMusicApi::storefront()).error; }},
      {"Apple Music developer token",
       [&] {
         std::optional<platform::Error> tokenError;
         bool answered = false;
         FetchResponse::create(appleOptions())
             ->requestDeveloperToken([&](const std::optional<std::string>&, const std::optional<platform::Error>& error) {
               tokenError = error;
               answered = true;
             });
         EXPECT_TRUE(waitUntil([&] { return answered; }));
         return tokenError;
       }},
  };
  // Counted before any case runs and compared after the last, so a request sent by any of the
  // clients would show, a token request included.
  const size_t spotifySent = spotify_.server().requests().size(), appleSent = apple_.server().requests().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ovcurl::refuseOptionsForTesting({CURLOPT_PREREQFUNCTION});
    const std::optional<platform::Error> error = c.ask();
    // Lifted before the assertions, because a failed ASSERT leaves the test at once and would
    // leave the option refused for the tests that follow.
    ovcurl::refuseOptionsForTesting({});
    ASSERT_TRUE(error);
    EXPECT_NE(error->description.find("CURLOPT_PREREQFUNCTION"), std::string::npos) << error->description;
    EXPECT_NE(error->description.find(ovcurl::version()), std::string::npos) << error->description;
  }
  EXPECT_EQ(spotify_.server().requests().size(), spotifySent);
  EXPECT_EQ(apple_.server().requests().size(), appleSent);
}

// The tokens go to the API's own origin only: a whole address elsewhere (a "next" the server
// wrote) is refused unsent, and so is a redirect there.
TEST_F(StreamingWebApiTest, TokensGoOnlyToTheApisOrigin) {
  // Stands for a foreign origin: same kind of address, another port. It would answer happily, so
  // only its empty request log at the end proves that nothing was sent there.
  fakehttp::LoopbackHttpServer elsewhere([](const fakehttp::Request&) { return fakehttp::Response::json("{}"); });
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string spotifyPath, applePath;
    long code;
  };
  const std::vector<Case> cases = {
      {"next on another port", [] {}, elsewhere.baseUrl() + "/v1/me", elsewhere.baseUrl() + "/v1/me/storefront",
       kStreamingErrorBadReply},
      {"next on another scheme", [] {}, "https://127.0.0.1:" + std::to_string(spotify_.server().port()) + "/v1/me",
       "https://127.0.0.1:" + std::to_string(apple_.server().port()) + "/v1/me/storefront", kStreamingErrorBadReply},
      {"redirect to another port",
       [&] {
         // The first address is the API's own, so this request does go out, and the refusal comes
         // during the transfer. Hence a transport error here, where the other two cases give a bad
         // reply.
         spotify_.scriptNext(fakehttp::Response::redirect(elsewhere.baseUrl() + "/v1/me", 307));
         apple_.scriptNext(fakehttp::Response::redirect(elsewhere.baseUrl() + "/v1/me/storefront", 302));
       },
       SpotifyWebApi::me(), AppleMusicApi::storefront(), kStreamingErrorTransport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const Answer spotify = spotifyGet(c.spotifyPath);
    ASSERT_TRUE(spotify.error);
    EXPECT_EQ(spotify.error->code, c.code);
    const Answer apple = appleGet(c.applePath);
    ASSERT_TRUE(apple.error);
    EXPECT_EQ(apple.error->code, c.code);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  // A "next" on the API's origin is followed as before.
  EXPECT_FALSE(spotifyGet(spotify_.baseUrl() + SpotifyWebApi::me()).error);
}

// An answer dripped a byte at a time never goes idle: the whole answer's limit ends it. The idle
// limit is set out of reach, so only the whole limit can end it when the clock moves.
TEST_F(StreamingWebApiTest, ADrippedAnswerEndsAtItsWholeLimit) {
  // Idle limit first, then the limit for the whole answer: an hour against 30 seconds.
  const StreamingHttp::Limits limits{std::chrono::hours(1), std::chrono::seconds(30)};
  fakehttp::Response drip = fakehttp::Response::json(R"({"padding": ")" + std::string(4000, 'x') + R"("})");
  drip.stallAt = 10;
  drip.stallTrickle = std::chrono::milliseconds(20);
  spotify_.scriptNext(drip);
  apple_.scriptNext(drip);
  for (int service = 0; service < 2; ++service) {
    SCOPED_TRACE(service == 0 ? "spotify" : "apple");
    fakehttp::LoopbackHttpServer& server = service == 0 ? spotify_.server() : apple_.server();
    Answer answer;
    auto done = [&](const platform::Value& r, const std::optional<platform::Error>& e) { answer = {true, r, e}; };
    if (service == 0) {
      OvSpotifyApiClient(account_, worker_, spotify_.baseUrl(), limits).fetchSpotifyData(SpotifyWebApi::me(), done);
    } else {
      FetchResponse::Options options = appleOptions();
      options.limits = limits;
      FetchResponse::create(options)->fetchAppleMusicData(AppleMusicApi::storefront(), done);
    }
    bool moved = false;
    ASSERT_TRUE(waitUntil([&] {
      // The clock moves once, by 30 seconds. The condition is checked many times, and moving it
      // each time would reach the idle hour after 120 steps, leaving it unclear which limit had
      // ended the transfer.
      if (!moved && server.waitForStalls(1, std::chrono::milliseconds(0))) {
        clock_.advance(limits.whole);
        moved = true;
      }
      return answer.called;
    }));
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->code, kStreamingErrorTransport);
    // A reset connection gives the same streaming code, so the HTTP error code underneath is what
    // shows that this was a time-out.
    EXPECT_EQ(answer.error->userInfo["httpErrorCode"].toInt(), platform::kHttpErrorTimedOut);
  }
  spotify_.server().releaseStalls();
  apple_.server().releaseStalls();
}

}  // namespace
