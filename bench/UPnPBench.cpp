// UPnP against the real peers of the tests (minidlna and gmediarender in network namespaces of
// its own; needs root): the time from starting discovery to the first device found, and the
// round trip of one renderer action (GetTransportInfo) through UPnPDevice beside the curl tool
// posting the same SOAP request to the same renderer, in turns, with the ratio printed. Then the
// upnp-cli program, start to exit, browsing the server's root and then a 2,000-track folder,
// each beside the curl tool posting one Browse of the same container (five runs each in turns,
// the medians and their ratio): what a script waits for, discovery of the named device included.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "didl/UPnPObject.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPDeviceManager.h"
#include "playback/upnp/stack/LibUPnPStack.h"
#include "playback/upnp/stack/UPnPSoapActionPoster.h"
#include "playback/upnp/UPnPPeerRig.h"
#include "BenchSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Reachable : public UPnPNetworkMonitor {
 public:
  int currentReachabilityStatus() const override { return 1; }
  const void* sender() const override { return this; }
};

UPnPPeerRig* gRig = nullptr;

std::unique_ptr<UPnPDeviceManager> startDiscovery() {
  return std::make_unique<UPnPDeviceManager>(std::make_shared<LibUPnPStack>(UPnPPeerRig::kAppInterface),
                                             std::make_shared<Reachable>());
}

// Each start in a child process of its own: libupnp, once stopped, starts again more slowly in
// the same process, and a player starts it once.
void BM_TimeToFirstDevice(benchmark::State& state) {
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) return state.SkipWithError("no pipe");
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      platform::MainQueue::setMainThread();
      const auto start = Clock::now();
      auto manager = startDiscovery();
      double seconds = -1;
      if (platform::RunLoop::main().runUntil([&] { return !manager->devices().empty(); }, 20s)) {
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
      }
      (void)!write(fds[1], &seconds, sizeof seconds);
      _exit(0);  // without stopping libupnp, which takes seconds
    }
    close(fds[1]);
    double seconds = -1;
    (void)!read(fds[0], &seconds, sizeof seconds);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    if (seconds < 0) return state.SkipWithError("no device within 20 s");
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_TimeToFirstDevice)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

struct RendererSession {
  std::unique_ptr<UPnPDeviceManager> manager = startDiscovery();
  std::unique_ptr<UPnPAVTransportManager> renderers = std::make_unique<UPnPAVTransportManager>(*manager);
  std::shared_ptr<UPnPDevice> renderer;
  RendererSession() {
    platform::RunLoop::main().runUntil(
        [&] {
          renderer = renderers->deviceOfUdn(UPnPPeerRig::kRendererUDN);
          return renderer != nullptr;
        },
        20s);
  }
};

RendererSession& session() {
  static RendererSession* instance = new RendererSession;
  return *instance;
}

void BM_ActionRoundTrip_Ours(benchmark::State& state) {
  auto renderer = session().renderer;
  if (!renderer) return state.SkipWithError("renderer not found");
  for (auto _ : state) {
    bool done = false;
    renderer->getTransportInfo(0, [&](bool, auto, auto) { done = true; });
    platform::RunLoop::main().runUntil([&] { return done; }, 30s);
  }
}
BENCHMARK(BM_ActionRoundTrip_Ours)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_ActionRoundTrip_CurlTool(benchmark::State& state) {
  auto renderer = session().renderer;
  if (!renderer) return state.SkipWithError("renderer not found");
  const UPnPStackService* service = renderer->serviceOfServiceType("AVTransport");
  const UPnPStackAction* action = service ? service->actionNamed("GetTransportInfo") : nullptr;
  if (!action) return state.SkipWithError("no GetTransportInfo");
  const std::string body = UPnPSoapActionPoster::envelope(service->serviceType, *action, {{"InstanceID", "0"}});
  const std::string command = "curl -s -o /dev/null -H 'Content-Type: text/xml; charset=\"utf-8\"' -H 'SOAPACTION: \"" +
                              service->serviceType + "#GetTransportInfo\"' --data-binary '" + body + "' " +
                              service->controlURL;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) return state.SkipWithError("curl failed");
  }
}
BENCHMARK(BM_ActionRoundTrip_CurlTool)->Iterations(50)->Unit(benchmark::kMillisecond);

// One Browse page of `id` through UPnPDevice; empty when it failed.
std::optional<std::vector<UPnPObject>> browsePage(UPnPDevice& server, const std::string& id, uint32_t count,
                                                  uint32_t* total) {
  std::optional<std::vector<UPnPObject>> objects;
  bool done = false;
  server.browseAtObjectId(id, 3, 0, count, [&](bool success, auto result, auto) {
    if (success && result && result->result()) {
      objects = *result->result();
      if (total) *total = result->totalMatches();
    }
    done = true;
  });
  platform::RunLoop::main().runUntil([&] { return done; }, 40s);
  return objects;
}

std::string childNamed(UPnPDevice& server, const std::string& id, const std::string& title) {
  const auto objects = browsePage(server, id, 100, nullptr);
  if (!objects) return {};
  for (const UPnPObject& object : *objects)
    if (object.title() == title) return object.ID();
  return {};
}

// upnp-cli browse of a container beside one curl Browse of it (all its children in one answer),
// whole processes: five runs each in turns.
void compareBrowse(UPnPDevice& server, const std::string& id, const std::string& label) {
  const UPnPStackService* service = server.serviceOfServiceType("ContentDirectory");
  const UPnPStackAction* action = service ? service->actionNamed("Browse") : nullptr;
  if (!action) {
    std::printf("browse: the media server has no Browse action\n");
    return;
  }
  const std::string body = UPnPSoapActionPoster::envelope(
      service->serviceType, *action,
      {{"ObjectID", id}, {"BrowseFlag", "BrowseDirectChildren"}, {"Filter", "*"}, {"StartingIndex", "0"},
       {"RequestedCount", "0"}, {"SortCriteria", ""}});
  const std::string bodyFile = "/tmp/ovupnp-bench-browse-" + std::to_string(::getpid()) + ".xml";
  if (std::FILE* f = std::fopen(bodyFile.c_str(), "w")) {
    std::fputs(body.c_str(), f);
    std::fclose(f);
  }
  const std::vector<std::string> curl = {"curl", "-s", "-f", "-H",
                                         "Content-Type: text/xml; charset=\"utf-8\"", "-H",
                                         "SOAPACTION: \"" + service->serviceType + "#Browse\"", "--data-binary",
                                         "@" + bodyFile, service->controlURL};
  const std::vector<std::string> cli = {UPNP_CLI, "--interface", UPnPPeerRig::kAppInterface, "browse",
                                        UPnPPeerRig::kServerName, id};
  std::vector<double> ours, theirs;
  for (int i = 0; i < 5; ++i) {
    ours.push_back(benchsupport::runChild(cli).wall);
    theirs.push_back(benchsupport::runChild(curl).wall);
  }
  std::remove(bodyFile.c_str());
  if (*std::min_element(ours.begin(), ours.end()) < 0 || *std::min_element(theirs.begin(), theirs.end()) < 0) {
    std::printf("browse of %s: a run failed\n", label.c_str());
    return;
  }
  const double o = benchsupport::median(ours), t = benchsupport::median(theirs);
  std::printf("browse of %s, whole processes, medians of 5: upnp-cli %.3f s, curl %.3f s (ratio %.2f)\n",
              label.c_str(), o, t, o / t);
}

// The root, then the folder of the rig's many tracks once the server has scanned all of them.
void compareBrowses(int folderTracks) {
  std::shared_ptr<UPnPDevice> server;
  auto manager = startDiscovery();
  platform::RunLoop::main().runUntil(
      [&] {
        for (const auto& device : manager->devices())
          if (device->friendlyName() == UPnPPeerRig::kServerName) server = device;
        return server != nullptr;
      },
      20s);
  if (!server) {
    std::printf("browse: the media server was not found\n");
    return;
  }
  compareBrowse(*server, "0", "the root");
  std::string folder;
  uint32_t total = 0;
  platform::RunLoop::main().runUntil(
      [&] {
        const std::string folders = childNamed(*server, "0", "Browse Folders");
        if (!folders.empty()) folder = childNamed(*server, folders, "many");
        if (folder.empty() || !browsePage(*server, folder, 1, &total)) return false;
        return total == uint32_t(folderTracks);
      },
      120s);
  if (total != uint32_t(folderTracks)) {
    std::printf("browse: the server listed %u of the folder's %d tracks\n", total, folderTracks);
    return;
  }
  compareBrowse(*server, folder, "a " + std::to_string(folderTracks) + "-track folder");
}

}  // namespace

int main(int argc, char** argv) {
  platform::MainQueue::setMainThread();
  // A folder as large as a user's album folder of a whole collection.
  constexpr int kBrowseFolderTracks = 2000;
  UPnPPeerRig rig(kBrowseFolderTracks);
  if (!rig.available()) {
    std::fprintf(stderr, "upnp_bench: %s\n", rig.why().c_str());
    return 0;
  }
  gRig = &rig;
  {
    // Peers that have just started answer late; the figures are of peers that are up.
    auto warmUp = startDiscovery();
    platform::RunLoop::main().runUntil([&] { return warmUp->devices().size() >= 2; }, 30s);
  }
  benchmark::Initialize(&argc, argv);
  benchsupport::MedianTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  double ours = 0, curl = 0;
  for (const auto& [name, time] : reporter.times) {
    if (name.rfind("BM_ActionRoundTrip_Ours", 0) == 0) ours = time;
    if (name.rfind("BM_ActionRoundTrip_CurlTool", 0) == 0) curl = time;
  }
  if (ours > 0 && curl > 0) {
    std::printf("action round trip: UPnPDevice %.2f ms, curl tool %.2f ms (ratio %.2f; the tool's time includes starting it)\n",
                ours, curl, ours / curl);
  }
  compareBrowses(rig.folderTracks());
  return 0;
}
