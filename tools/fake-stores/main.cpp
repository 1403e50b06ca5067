// Runs the fake stores of the tests by hand (not installed):
//   fake-stores [--purchases N] [--busy N] [--prepare N] [--demo DIR]
// The mora fake expects the client token in $ORVALO_MORA_CLIENT_TOKEN (64 hexadecimal digits of
// the tester's choosing); mora and OTOTOY take the mail address "user@example.com" and the
// password in $FAKE_STORES_PASSWORD (default "secret"); e-orvalo registers the device key in
// $FAKE_STORES_DEVICE_KEY (default "device-key") under the namespace it prints. --purchases makes
// that many purchases in each store over the last three years, --busy answers mora's first N
// address requests busy (a second's wait), --prepare answers each OTOTOY track 202 N times before
// its file; --demo serves the files of DIR (44.1_16.m4a, 48_24.flac ...) as the demo songs under
// "/music/when/". It prints "mora URL", "ototoy URL" (the API base), "e-orvalo URL NAMESPACE" and
// "demo URL" (set ORVALO_DEMO_BASE_URL to it) once listening, then one line per request (store,
// method and path, never a body or a header), and runs until SIGINT or SIGTERM. Point store-cli
// at them with --base URL (and --namespace).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fakes/stores/FakeDemoServer.h"
#include "fakes/stores/FakeEOrvaloStore.h"
#include "fakes/stores/FakeMoraStore.h"
#include "fakes/stores/FakeOtotoyStore.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

int usage() {
  std::fprintf(stderr, "usage: fake-stores [--purchases N] [--busy N] [--prepare N] [--demo DIR]\n");
  return 2;
}

std::string env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

void printNew(const char* store, const std::vector<fakehttp::Request>& requests, size_t& shown) {
  for (; shown < requests.size(); ++shown) std::printf("%s %s %s\n", store, requests[shown].method.c_str(), requests[shown].path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int purchases = 30, busy = 0, prepare = 0;
  std::string demoFolder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--purchases" && i + 1 < argc) purchases = std::atoi(argv[++i]);
    else if (arg == "--busy" && i + 1 < argc) busy = std::atoi(argv[++i]);
    else if (arg == "--prepare" && i + 1 < argc) prepare = std::atoi(argv[++i]);
    else if (arg == "--demo" && i + 1 < argc) demoFolder = argv[++i];
    else return usage();
  }
  const std::string password = env("FAKE_STORES_PASSWORD", "secret");
  FakeMoraStore mora(env("ORVALO_MORA_CLIENT_TOKEN", std::string(64, '0').c_str()), "user@example.com", password);
  FakeOtotoyStore ototoy("user@example.com", password);
  FakeEOrvaloStore eorvalo("http://dl.fake-e-orvalo.invalid/dlws/4.0/", env("FAKE_STORES_DEVICE_KEY", "device-key"));
  ototoy.addArtist({"1", "Artist One", "artist one"});
  ototoy.addArtist({"2", "Artist Two", "artist two"});
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  for (int n = 0; n < purchases; ++n) {
    const int monthsBack = n % 36;
    int year = today.tm_year + 1900, month = today.tm_mon + 1 - monthsBack;
    while (month < 1) month += 12, --year;
    FakeMoraStore::Purchase p;
    p.purchaseId = 1000 + n;
    p.year = year;
    p.month = month;
    p.title = "Album " + std::to_string(n);
    p.artistName = "Artist " + std::to_string(n % 7);
    const int tracks = 1 + n % 3;
    for (int t = 1; t <= tracks; ++t)
      p.tracks.push_back({t, "Track " + std::to_string(t), 10000 + n * 10 + t, std::string(100000 + t, char('a' + t)), {}});
    mora.addPurchase(p);
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d 12:00:00", year, month, 1 + n % 28);
    for (int t = 1; t <= tracks; ++t) {
      FakeOtotoyStore::Track track;
      track.code = std::to_string((2000 + n) * 10 + t);
      track.pcode = std::to_string(2000 + n);
      track.acode = n % 2 ? "1" : "2";
      track.title = "Track " + std::to_string(t);
      track.ptitle = "Album " + std::to_string(n);
      track.purchaseDate = date;
      track.content = std::string(100000 + t, char('A' + t));
      track.acceptedCount = prepare;
      ototoy.addTrack(track);
    }
    // e-orvalo orders hold an album goods (with a booklet) or a track goods, in turn.
    char isoDate[32];
    std::snprintf(isoDate, sizeof isoDate, "%04d-%02d-%02dT12:00:00", year, month, 1 + n % 28);
    const std::string order = std::to_string(3000 + n);
    FakeEOrvaloStore::Order o{order, isoDate, {}};
    FakeEOrvaloStore::Goods goods{"G" + order, n % 2 ? "Track" : "Album", "Album " + std::to_string(n),
                                  "Artist " + std::to_string(n % 7), {}};
    for (int t = 1; t <= tracks; ++t)
      goods.items.push_back({std::to_string(t), "Primary", "I" + order + "_" + std::to_string(t), "Track " + std::to_string(t),
                             "flac", "FLAC 96kHz/24bit", std::string(100000 + t, char('0' + t))});
    if (goods.goodsType == "Album") goods.items.push_back({"99", "Secondary", "I" + order + "_99", "Booklet", "pdf", "PDF", "%PDF"});
    o.goods.push_back(goods);
    eorvalo.addOrder(o);
  }
  mora.setBusy(busy, 1);
  FakeDemoServer demo;
  if (!demoFolder.empty()) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(demoFolder, error)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      demo.setFile("/music/when/" + entry.path().filename().string(), bytes.str());
    }
    if (error) std::fprintf(stderr, "fake-stores: cannot read %s: %s\n", demoFolder.c_str(), error.message().c_str());
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("mora %s\nototoy %s\ne-orvalo %s %s\ndemo %s\n", mora.baseUrl().c_str(), ototoy.apiBase().c_str(),
              eorvalo.baseUrl().c_str(), eorvalo.serviceNamespace().c_str(), demo.baseUrl().c_str());
  std::fflush(stdout);
  size_t moraShown = 0, ototoyShown = 0, eorvaloShown = 0, demoShown = 0;
  while (!stopRequested) {
    mora.server().waitForRequests(moraShown + 1, std::chrono::milliseconds(100));
    printNew("mora", mora.requests(), moraShown);
    printNew("ototoy", ototoy.requests(), ototoyShown);
    printNew("e-orvalo", eorvalo.requests(), eorvaloShown);
    printNew("demo", demo.requests(), demoShown);
    std::fflush(stdout);
  }
  return 0;
}
