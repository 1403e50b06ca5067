// Runs the fake streaming services of the tests by hand (not installed):
//   fake-streaming [--product premium|free] [--deny] [--lifetime SECONDS] [--unplayable-every N]
// It prints the environment that points the program and streaming-cli at them (the Spotify
// accounts and API addresses and client id, the Apple Music API and token-server addresses and
// the user token the fake accepts), then one line per request (service, method and path, never
// a header or a body), and runs until SIGINT or SIGTERM. --deny makes the authorisation page
// decline, --lifetime sets the Spotify token lifetime (a short one exercises renewal),
// --unplayable-every makes every N-th track of a list one that cannot play (0: none; 7 unless
// given).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fakes/streaming/FakeAppleMusic.h"
#include "fakes/streaming/FakeSpotify.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

int usage() {
  std::fprintf(stderr, "usage: fake-streaming [--product premium|free] [--deny] [--lifetime SECONDS] [--unplayable-every N]\n");
  return 2;
}

void printNewRequests(const char* service, const std::vector<fakehttp::Request>& requests, size_t& shown) {
  for (; shown < requests.size(); ++shown)
    std::printf("%s %s %s\n", service, requests[shown].method.c_str(), requests[shown].path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  FakeSpotify::Options spotifyOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--product" && i + 1 < argc) spotifyOptions.product = argv[++i];
    else if (arg == "--deny") spotifyOptions.denySignIn = true;
    else if (arg == "--lifetime" && i + 1 < argc) spotifyOptions.tokenLifetimeSeconds = std::atoll(argv[++i]);
    else if (arg == "--unplayable-every" && i + 1 < argc) spotifyOptions.unplayableEvery = std::atoi(argv[++i]);
    else return usage();
  }
  FakeSpotify spotify(spotifyOptions);
  FakeAppleMusic appleMusic;
  if (!spotify.server().isListening() || !appleMusic.server().isListening()) {
    std::fprintf(stderr, "fake-streaming: could not listen on loopback\n");
    return 1;
  }
  std::printf("export ORVALO_SPOTIFY_ACCOUNTS_BASE_URL=%s\n", spotify.accountsBase().c_str());
  std::printf("export ORVALO_SPOTIFY_API_BASE_URL=%s\n", spotify.baseUrl().c_str());
  std::printf("export ORVALO_SPOTIFY_CLIENT_ID=%s\n", spotify.clientId().c_str());
  std::printf("export ORVALO_APPLE_MUSIC_API_BASE_URL=%s\n", appleMusic.apiBase().c_str());
  std::printf("export ORVALO_APPLE_MUSIC_SERVER_URL=%s\n", appleMusic.serverUrl().c_str());
  std::printf("# Apple Music user token the fake accepts: %s\n", appleMusic.userToken().c_str());
  std::fflush(stdout);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  size_t spotifyShown = 0, appleShown = 0;
  while (!stopRequested) {
    spotify.server().waitForRequests(spotifyShown + 1, std::chrono::milliseconds(200));
    printNewRequests("spotify", spotify.requests(), spotifyShown);
    printNewRequests("applemusic", appleMusic.requests(), appleShown);
    std::fflush(stdout);
  }
  return 0;
}
