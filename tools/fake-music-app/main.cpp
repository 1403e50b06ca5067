// Runs the tests' fake music app by hand on the session bus (not installed):
//   fake-music-app [--bus-name NAME] [--context URI] [--tracks ID,ID...] [--unplayable ID]...
// It owns NAME (the program's default Spotify desktop-app name unless given), offers one album of
// 30-second tracks under URI (spotify:album:demo unless given; five tracks demo1 to demo5 unless
// their ids are given, those named unplayable passed over), moves the playing track on by a
// second every second, prints each MPRIS call it receives, and runs until SIGINT or SIGTERM
// (which quits it as an app that exits).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "fakes/streaming/FakeMprisApp.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
constexpr int64_t kTrackMs = 30000;

}  // namespace

int main(int argc, char** argv) {
  std::string busName = "org.mpris.MediaPlayer2.spotify";
  std::string context = "spotify:album:demo";
  std::vector<std::string> ids;
  std::vector<std::string> unplayable;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bus-name" && i + 1 < argc) busName = argv[++i];
    else if (arg == "--context" && i + 1 < argc) context = argv[++i];
    else if (arg == "--tracks" && i + 1 < argc) {
      std::stringstream list(argv[++i]);
      for (std::string id; std::getline(list, id, ',');)
        if (!id.empty()) ids.push_back(id);
    } else if (arg == "--unplayable" && i + 1 < argc) unplayable.push_back(argv[++i]);
    else {
      std::fprintf(stderr, "usage: fake-music-app [--bus-name NAME] [--context URI] [--tracks ID,ID...] [--unplayable ID]...\n");
      return 2;
    }
  }
  auto app = fakes::FakeMprisApp::start(busName);
  if (!app) return 1;
  if (ids.empty())
    for (int n = 1; n <= 5; ++n) ids.push_back("demo" + std::to_string(n));
  std::vector<fakes::FakeMprisApp::Track> tracks;
  for (size_t n = 0; n < ids.size(); ++n)
    tracks.push_back({ids[n], "Demo track " + std::to_string(n + 1), kTrackMs, "Demo artist", "Demo album"});
  app->addContext(context, tracks);
  for (const auto& id : unplayable) app->markUnplayable(id);
  std::printf("# %s on the session bus, context %s\n", busName.c_str(), context.c_str());
  std::fflush(stdout);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  size_t shown = 0;
  while (!stopRequested) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (app->playbackStatus() == "Playing") {
      const int64_t position = app->positionMs() + 1000;
      if (position >= kTrackMs) app->endTrack();
      else app->setPosition(position);
    }
    const auto calls = app->calls();
    for (; shown < calls.size(); ++shown) std::printf("%s\n", calls[shown].c_str());
    std::fflush(stdout);
  }
  app->quit();
  return 0;
}
