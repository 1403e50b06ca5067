// Runs the fake stores by hand (not installed):
//   fake-stores [--addr 127.0.0.1] [--mora-port N] [--purchases N] [--busy N]
// The mora fake expects the client token in $ORVALO_MORA_CLIENT_TOKEN (64 hexadecimal digits of
// the tester's choosing), the mail address "user@example.com" and the password in
// $FAKE_STORES_PASSWORD (default "secret"). It prints "mora URL" once listening, then one line per
// request (method and path, never a body), and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fakes/stores/FakeMoraStore.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

int usage() {
  std::fprintf(stderr, "usage: fake-stores [--purchases N] [--busy N]\n");
  return 2;
}

std::string env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  int purchases = 30, busy = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--purchases" && i + 1 < argc) purchases = std::atoi(argv[++i]);
    else if (arg == "--busy" && i + 1 < argc) busy = std::atoi(argv[++i]);
    else return usage();
  }
  FakeMoraStore mora(env("ORVALO_MORA_CLIENT_TOKEN", "0000000000000000000000000000000000000000000000000000000000000000"),
                     "user@example.com", env("FAKE_STORES_PASSWORD", "secret"));
  for (int n = 0; n < purchases; ++n) {
    FakeMoraStore::Purchase p;
    p.purchaseId = 1000 + n;
    p.year = 2024 - n % 3;
    p.month = 12 - n % 12;
    p.title = "Album " + std::to_string(n);
    p.artistName = "Artist " + std::to_string(n % 7);
    for (int t = 1; t <= 1 + n % 3; ++t)
      p.tracks.push_back({t, "Track " + std::to_string(t), 10000 + n * 10 + t, std::string(1000 + t, char('a' + t)), {}});
    mora.addPurchase(p);
  }
  mora.setBusy(busy, 1);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("mora %s\n", mora.baseUrl().c_str());
  std::fflush(stdout);
  size_t shown = 0;
  while (!stopRequested) {
    mora.server().waitForRequests(shown + 1, std::chrono::milliseconds(200));
    const auto requests = mora.requests();
    for (; shown < requests.size(); ++shown) std::printf("%s %s\n", requests[shown].method.c_str(), requests[shown].path.c_str());
    std::fflush(stdout);
  }
  return 0;
}
