// Drives the streaming clients from the command line (not installed), printing JSON:
//   streaming-cli [flags] signin spotify|applemusic
//   streaming-cli [flags] me
//   streaming-cli [flags] search spotify|applemusic TERM
//   streaming-cli [flags] library spotify|applemusic songs|albums|artists|playlists
//   streaming-cli [flags] signout [spotify|applemusic]
// Flags: --base URL (the service's API address), --accounts URL and --client-id ID (Spotify
// sign-in), --server-url URL (Apple Music developer tokens), --follow (Spotify sign-in: follow
// the authorisation page here instead of opening the desktop's browser, for the fakes).
// The Apple Music user token is read from the first line of standard input, never from the
// command line. Tokens are kept in the secret store and never printed. Without a sign-in to the
// service a command says so and sends nothing.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "platform/net/HttpWorker.h"
#include "streaming/services/applemusic/AppleMusicManager.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/services/applemusic/FetchResponse.h"
#include "streaming/services/spotify/OvSpotifyApiClient.h"
#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"
#include "streaming/services/spotify/SpotifyPkceSessionManager.h"
#include "streaming/services/web/StreamingSettings.h"
#include "streaming/services/web/StreamingPages.h"
#include "streaming/services/web/StreamingPaths.h"
#include "streaming/services/web/StreamingReply.h"

namespace {

using nlohmann::json;
// Bounds each single wait, not the whole command: library waits once per page, and each of those
// waits gets the full ten minutes.
constexpr auto kCliLimit = std::chrono::minutes(10);

// Goes to standard error, so standard output carries nothing but JSON. Returning 2 lets callers
// end with `return usage();`.
int usage() {
  std::fprintf(stderr,
               "usage: streaming-cli [--base URL] [--accounts URL] [--client-id ID] [--server-url URL] [--follow]\n"
               "       signin spotify|applemusic | me | search SERVICE TERM |\n"
               "       library SERVICE songs|albums|artists|playlists | signout [SERVICE]\n");
  return 2;
}

// Every result and every error leaves through here as one JSON document, and the returned value
// becomes the exit status: 0 for a result, 1 for a failure.
int printResult(const json& result, bool ok) {
  std::printf("%s\n", result.dump(2).c_str());
  return ok ? 0 : 1;
}

// Nests the fields under "error", a top-level key that no successful result uses, so a script can
// tell the two apart by that key alone.
json errorJson(const platform::Error& error) {
  return {{"error", {{"domain", error.domain}, {"code", error.code}, {"message", error.description}}}};
}

// Builds the error here, without asking a client, under the domain and code that spotifyFailure
// looks for. Any service but "spotify" is named Apple Music, so callers must pass one of the two;
// main's check holds to this because signedIn answers true for unknown words.
int notSignedIn(const std::string& service) {
  const std::string name = service == "spotify" ? "Spotify" : "Apple Music";
  return printResult(errorJson(platform::Error{OvStreamingErrorDomain, kStreamingErrorNotSignedIn,
                                               "Not signed in to " + name + ". Sign in with: streaming-cli signin " + service, {}}),
                     false);
}

// Absent optional fields become empty strings, so these keys are present for every track.
json trackJson(const SpotifySongListModel& item) {
  return {{"title", item.title().value_or("")},
          {"artist", item.spotifyArtistName.value_or("")},
          {"album", item.spotifyAlbumName.value_or("")},
          {"duration", item.spotifySongDuration.value_or("")},
          {"url", item.assetURL().string()}};
}

// One shape serves albums, artists and playlists alike; "type" is copied from the record.
json recordJson(const SpotifyPlayListModel& record) {
  return {{"id", record.playListID}, {"name", record.playListName}, {"artist", record.playListArtistName},
          {"image", record.playListImage}, {"type", record.type}};
}

template <typename Page>
json pageJson(const Page& page) {
  json items = json::array();
  for (const auto& item : page.items) {
    // The choice has to be made at compile time: a track page's items are dereferenced to reach
    // the model, while the other pages' items are passed as they are.
    if constexpr (std::is_same_v<Page, StreamingTrackPage>) items.push_back(trackJson(*item));
    else items.push_back(recordJson(item));
  }
  // The counts are the page's own and are not derived from the items printed. The next page's
  // offset or address is not part of the output.
  return {{"items", items}, {"received", page.received}, {"dropped", page.dropped}, {"total", page.total}};
}

// Waits on the main queue for one answer.
template <typename Start>
std::pair<platform::Value, std::optional<platform::Error>> await(Start start) {
  // Turns a call that answers through a handler into one that returns: start launches the request,
  // the handler stores the answer and sets done, and the loop keeps serving the main queue until
  // it sees done.
  bool done = false;
  std::pair<platform::Value, std::optional<platform::Error>> answer;
  start([&](const platform::Value& reply, const std::optional<platform::Error>& error) {
    answer = {reply, error};
    done = true;
  });
  // Running out of time is reported as an error like any other, so callers need to test only the
  // second member of the pair.
  if (!platform::RunLoop::main().runUntil([&] { return done; }, kCliLimit))
    answer.second = platform::Error{"streaming-cli", 1, "No answer in time.", {}};
  return answer;
}

// Follows the authorisation page as a browser would: its redirect to the loopback listener.
bool followInThread(const std::string& url) {
  // The request gets a thread of its own so that this function returns to the sign-in without
  // waiting for the page. The address is captured by value because the detached thread can outlive
  // the caller's string.
  std::thread([url] {
    platform::HttpRequest request;
    request.url = url;
    // The way back to the loopback listener is itself a redirect, so the whole chain has to fit
    // within this number.
    request.maxRedirects = 3;
    platform::HttpWorker::shared()->perform(request);
  }).detach();
  // Says only that the thread was started. The request's reply is dropped, so a failure there does
  // not show here.
  return true;
}

// The two branches differ in how the account is built: with follow the session's configuration is
// filled in by hand so that followInThread can stand in for the browser. Login, waiting and output
// are then the same for both.
int signinSpotify(bool follow) {
  std::shared_ptr<OvSpotifyRemoteAccount> account;
  if (follow) {
    SpotifyPkceSessionManager::Config config;
    // main has already put the --accounts and --client-id values into the environment, so these
    // settings must not be read before the arguments are parsed. A missing setting becomes an
    // empty string.
    config.accountsBase = StreamingSettings::spotifyAccountsBaseUrl().value_or("");
    config.clientId = StreamingSettings::spotifyClientId().value_or("");
    config.openBrowser = followInThread;
    account = OvSpotifyRemoteAccount::create(std::make_unique<SpotifyPkceSessionManager>(std::move(config)),
                                             SpotifyTokenStore(), OvSpotifyRemoteAccount::Options{});
  } else {
    account = OvSpotifyRemoteAccount::createDefault(OvSpotifyRemoteAccount::openInDesktopBrowser);
  }
  bool done = false;
  std::optional<platform::Error> failure;
  // Only the error decides the outcome; the handler's first value is ignored, and the output is
  // read back from the account afterwards.
  account->login([&](const std::optional<std::string>&, const std::optional<platform::Error>& error) {
    failure = error;
    done = true;
  });
  if (!platform::RunLoop::main().runUntil([&] { return done; }, kCliLimit))
    failure = platform::Error{"streaming-cli", 1, "The sign-in was not completed in time.", {}};
  if (failure) return printResult(errorJson(*failure), false);
  return printResult({{"service", "spotify"}, {"signedIn", account->isLoggedIn()}, {"country", account->getCountryCode().value_or("")}}, true);
}

int signinAppleMusic() {
  std::string token;
  // Takes the first line without its line break. If the input is empty, the token stays empty and
  // is still handed to the login.
  std::getline(std::cin, token);
  bool done = false;
  std::optional<platform::Error> failure;
  AppleMusicManager::sharedManager().loginAppleMusic(token, [&](const std::optional<platform::Error>& error) {
    failure = error;
    done = true;
  });
  if (!platform::RunLoop::main().runUntil([&] { return done; }, kCliLimit))
    failure = platform::Error{"streaming-cli", 1, "The sign-in was not completed in time.", {}};
  if (failure) return printResult(errorJson(*failure), false);
  // The storefront is read from the token store once the login has ended without an error; it is
  // printed as an empty string if none is stored.
  return printResult({{"service", "applemusic"}, {"signedIn", true}, {"storefront", AppleMusicTokens().storefront().value_or("")}}, true);
}

// The null argument stands where signinSpotify passes a function that opens the browser: the
// commands that use this account work from the stored sign-in and open no page.
std::shared_ptr<OvSpotifyRemoteAccount> storedSpotifyAccount() { return OvSpotifyRemoteAccount::createDefault(nullptr); }

// For Apple Music a stored user token is enough. Whether the service still accepts it shows only
// when a request is answered.
bool signedIn(const std::string& service) {
  if (service == "spotify") return storedSpotifyAccount()->isLoggedIn();
  if (service == "applemusic") return AppleMusicTokens().userToken().has_value();
  return true;  // not a service: the command's usage says so
}

std::pair<platform::Value, std::optional<platform::Error>> spotifyGet(const std::string& path) {
  // The account is held by this frame for the whole wait, whereas the client is a temporary that
  // is gone as soon as fetchSpotifyData returns.
  auto account = storedSpotifyAccount();
  return await([&](auto handler) { OvSpotifyApiClient(account).fetchSpotifyData(path, handler); });
}

// Without a usable stored token the session would need a new sign-in, which only `signin` starts:
// its own words would be about a browser this command never opens.
int spotifyFailure(const platform::Error& error) {
  // Domain and code are compared together, since a code has meaning only within its domain. A
  // timeout from await, code 1 of "streaming-cli", therefore passes on to be printed with its own
  // words.
  if (error.domain == OvStreamingErrorDomain && error.code == kStreamingErrorNotSignedIn) return notSignedIn("spotify");
  return printResult(errorJson(error), false);
}

std::pair<platform::Value, std::optional<platform::Error>> appleMusicGet(const std::string& path) {
  return await([&](auto handler) { FetchResponse::create()->fetchAppleMusicData(path, handler); });
}

// One request per search. The reply carries all four lists, and each is picked out by its path of
// keys; only this first page is shown.
int search(const std::string& service, const std::string& term) {
  if (service == "spotify") {
    // An account without a known country gives an empty market, and the search is still sent.
    const std::string market = storedSpotifyAccount()->getCountryCode().value_or("");
    auto [reply, error] = spotifyGet(SpotifyWebApi::combinedSearch(term, market));
    if (error) return spotifyFailure(*error);
    return printResult({{"tracks", pageJson(StreamingPages::spotifyTracks(reply, {"tracks", "items"}, false, 0, SpotifyWebApi::kMaxSearchOffset))},
                        {"albums", pageJson(StreamingPages::spotifyRecords(reply, {"albums", "items"}, false, 0, SpotifyWebApi::kMaxSearchOffset))},
                        {"artists", pageJson(StreamingPages::spotifyRecords(reply, {"artists", "items"}, false, 0, SpotifyWebApi::kMaxSearchOffset))},
                        {"playlists", pageJson(StreamingPages::spotifyRecords(reply, {"playlists", "items"}, false, 0, SpotifyWebApi::kMaxSearchOffset))}},
                       true);
  }
  if (service == "applemusic") {
    const std::string storefront = AppleMusicTokens().storefront().value_or("");
    auto [reply, error] = appleMusicGet(AppleMusicApi::search(storefront, term, "albums,artists,playlists,songs", 3, 0));
    if (error) return printResult(errorJson(*error), false);
    return printResult({{"songs", pageJson(StreamingPages::appleMusicSongs(reply, {"results", "songs"}))},
                        {"albums", pageJson(StreamingPages::appleMusicRecords(reply, {"results", "albums"}))},
                        {"artists", pageJson(StreamingPages::appleMusicRecords(reply, {"results", "artists"}))},
                        {"playlists", pageJson(StreamingPages::appleMusicRecords(reply, {"results", "playlists"}))}},
                       true);
  }
  return usage();
}

// The next page's offset when it lies past this one's; none ends the list.
std::optional<uint64_t> forward(const std::optional<uint64_t>& next, uint64_t offset) {
  // With offset 50, a next of 100 is returned, while 50 or 20 gives none and ends library's loop.
  return next && *next > offset ? next : std::nullopt;
}

// Every page of one library list, at most `kMaxPages`. As in the program's lists, a page whose
// "next" does not lead past it ends the list: a service naming the same page again would be asked
// it until the bound.
int library(const std::string& service, const std::string& kind) {
  // Reaching the bound is not an error: the pages gathered so far are printed with status 0.
  constexpr int kMaxPages = 100;
  json pages = json::array();
  if (service == "spotify") {
    const std::string country = storedSpotifyAccount()->getCountryCode().value_or("");
    // Two cursors share the loop. Songs, albums and playlists move by offset, artists by the
    // address of the next page. Starting at 0 lets every kind into the first pass.
    std::optional<uint64_t> offset = 0;
    std::optional<std::string> nextUrl;
    // Addresses cannot be compared for "further on" as offsets can, so repeats are found by
    // remembering what was asked.
    std::set<std::string> askedUrls;
    for (int n = 0; n < kMaxPages && (offset || nextUrl); ++n) {
      // The three kinds that dereference offset never set nextUrl, so the loop condition
      // guarantees them a value. An unknown kind ends in usage on the first pass, before any
      // request.
      std::string path;
      if (kind == "songs") path = SpotifyWebApi::myTracks(*offset, country);
      else if (kind == "albums") path = SpotifyWebApi::myAlbums(*offset, country);
      else if (kind == "playlists") path = SpotifyWebApi::myPlaylists(*offset);
      else if (kind == "artists") path = nextUrl ? *nextUrl : SpotifyWebApi::myFollowedArtists();
      else return usage();
      auto [reply, error] = spotifyGet(path);
      // A failure on a later page discards the earlier ones: the output is then the error alone.
      if (error) return spotifyFailure(*error);
      // Must come before the artists' test below, so that a page naming itself is caught. If B
      // names C and C names B, B is already in the set and the list ends after C.
      askedUrls.insert(path);
      if (kind == "songs") {
        auto page = StreamingPages::spotifyTracks(reply, {"items"}, true, *offset, UINT64_MAX);
        pages.push_back(pageJson(page));
        offset = forward(page.nextOffset, *offset);
      } else if (kind == "artists") {
        auto page = StreamingPages::spotifyRecords(reply, {"artists", "items"}, false, 0, UINT64_MAX);
        pages.push_back(pageJson(page));
        nextUrl = page.nextUrl && !askedUrls.count(*page.nextUrl) ? page.nextUrl : std::nullopt;
        // Without this the offset would stay 0 and keep the loop going after the last page, with
        // nextUrl empty and the first page asked again until the bound.
        offset.reset();
      } else {
        // The third argument is true for saved songs and albums, whose entries Spotify's library
        // replies wrap in an object of their own, and false for playlists, artists and the
        // searches.
        auto page = StreamingPages::spotifyRecords(reply, {"items"}, kind == "albums", *offset, UINT64_MAX);
        pages.push_back(pageJson(page));
        offset = forward(page.nextOffset, *offset);
      }
    }
    return printResult({{"pages", pages}}, true);
  }
  if (service == "applemusic") {
    // The kind goes straight into the request path, so it is checked before anything is sent.
    if (kind != "songs" && kind != "albums" && kind != "artists" && kind != "playlists") return usage();
    std::optional<uint64_t> offset = 0;
    for (int n = 0; n < kMaxPages && offset; ++n) {
      auto [reply, error] = appleMusicGet(AppleMusicApi::library(kind, *offset));
      if (error) return printResult(errorJson(*error), false);
      if (kind == "songs") {
        // The key path is empty because a library reply is itself the list, whereas a search nests
        // its lists under "results".
        auto page = StreamingPages::appleMusicSongs(reply, {});
        pages.push_back(pageJson(page));
        offset = forward(page.nextOffset, *offset);
      } else {
        auto page = StreamingPages::appleMusicRecords(reply, {});
        pages.push_back(pageJson(page));
        offset = forward(page.nextOffset, *offset);
      }
    }
    return printResult({{"pages", pages}}, true);
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first because each later wait for an answer runs on the main queue, which has to know
  // its thread.
  platform::MainQueue::setMainThread();
  std::vector<std::string> args;
  bool follow = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Hands a flag's value to the settings through the environment. It steps the loop's own index
    // over the value; without a match or a following value it returns false and leaves the index
    // alone.
    auto flag = [&](const char* name, const char* variable) {
      if (arg != name || i + 1 >= argc) return false;
      ::setenv(variable, argv[++i], 1);
      return true;
    };
    // Flags may stand before or after the command, since only what is left over is collected:
    // "--base URL me" leaves just "me". The || chain stops at the first match, so one value is
    // consumed at most once.
    if (arg == "--follow") follow = true;
    else if (flag("--accounts", "ORVALO_SPOTIFY_ACCOUNTS_BASE_URL") || flag("--client-id", "ORVALO_SPOTIFY_CLIENT_ID") ||
             flag("--server-url", "ORVALO_APPLE_MUSIC_SERVER_URL")) continue;
    else if (arg == "--base" && i + 1 < argc) {
      // The one address flag names the API of the service the command is for; both get it.
      ::setenv("ORVALO_SPOTIFY_API_BASE_URL", argv[i + 1], 1);
      ::setenv("ORVALO_APPLE_MUSIC_API_BASE_URL", argv[++i], 1);
    } else args.push_back(arg);
  }
  if (args.empty()) return usage();
  const std::string& command = args[0];
  if (command == "signin" && args.size() == 2) {
    if (args[1] == "spotify") return signinSpotify(follow);
    if (args[1] == "applemusic") return signinAppleMusic();
    return usage();
  }
  if (command == "me" && args.size() == 1) {
    if (!signedIn("spotify")) return notSignedIn("spotify");
    auto [reply, error] = spotifyGet(SpotifyWebApi::me());
    if (error) return spotifyFailure(*error);
    return printResult({{"id", StreamingReply::text(reply, "id").value_or("")},
                        {"product", StreamingReply::text(reply, "product").value_or("")},
                        {"country", StreamingReply::text(reply, "country").value_or("")}},
                       true);
  }
  // One check serves both commands and runs before any request. An unknown service passes it and
  // gets the usage text from the command itself.
  if ((command == "search" || command == "library") && args.size() == 3 && !signedIn(args[1])) return notSignedIn(args[1]);
  if (command == "search" && args.size() == 3) return search(args[1], args[2]);
  if (command == "library" && args.size() == 3) return library(args[1], args[2]);
  // Without a service both are signed out, Spotify first.
  if (command == "signout" && args.size() <= 2) {
    const std::string service = args.size() == 2 ? args[1] : "";
    if (service.empty() || service == "spotify") {
      bool done = false;
      storedSpotifyAccount()->logout([&] { done = true; });
      // The wait's outcome is not looked at: after the limit the command carries on with Apple
      // Music and the output.
      platform::RunLoop::main().runUntil([&] { return done; }, kCliLimit);
    }
    if (service.empty() || service == "applemusic") AppleMusicManager::sharedManager().logoutAppleMusic();
    // Gives the main queue a turn before the process ends, for work the log-outs may have left on
    // it.
    platform::RunLoop::main().runFor(std::chrono::milliseconds(0));
    return printResult({{"signedOut", service.empty() ? "all" : service}}, true);
  }
  return usage();
}
