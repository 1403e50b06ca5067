// Drift between a renderer's position and the renderer player's own over a 3-minute song: the
// network renderer player (DLNAAudioPlayer with its silent OvAudioPlayer) plays a generated FLAC
// on the UPnP tests' real renderer (gmediarender in a network namespace; root needed, skipped
// otherwise). Once a second the renderer's RelTime is asked and set beside the player's
// position. RelTime has whole seconds only, so a player in step reads between RelTime and
// RelTime + 1: the drift printed is |position - (RelTime + 0.5)| (goal: below 1 s throughout).
#include <algorithm>
#include <any>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "library/model/BaseMediaItem.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"
#include "didl/UPnPUtil.h"
#include "playback/renderer/DLNAAudioPlayer.h"
#include "playback/server/HTTPServerManager.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPDeviceManager.h"
#include "playback/upnp/UPnPPeerRig.h"
#include "playback/upnp/stack/LibUPnPStack.h"

namespace {

using namespace std::chrono_literals;

constexpr int kSongSeconds = 180;

class Reachable : public UPnPNetworkMonitor {
 public:
  int currentReachabilityStatus() const override { return 1; }
  const void* sender() const override { return this; }
};

class EndWatch : public DLNAAudioPlayerDelegate {
 public:
  bool finished = false;
  bool failed = false;
  void dlnaAudioPlayerDidFinishPlaying(DLNAAudioPlayer&) override { finished = true; }
  void dlnaAudioPlayerDidOccurError(DLNAAudioPlayer&, const platform::Error*) override { failed = true; }
};

}  // namespace

int main() {
  platform::MainQueue::setMainThread();
  UPnPPeerRig rig;
  if (!rig.available()) {
    std::fprintf(stderr, "renderer_drift_bench: %s\n", rig.why().c_str());
    return 0;
  }
  std::filesystem::path song = rig.folder() / "drift.flac";
  if (std::system(("sox -n -r 44100 -c 2 -b 16 '" + song.string() + "' synth " + std::to_string(kSongSeconds) +
                   " sine 440 >/dev/null 2>&1")
                      .c_str()) != 0) {
    std::fprintf(stderr, "renderer_drift_bench: sox failed\n");
    return 1;
  }
  UPnPDeviceManager manager(std::make_shared<LibUPnPStack>(UPnPPeerRig::kAppInterface), std::make_shared<Reachable>());
  UPnPAVTransportManager renderers(manager);
  std::shared_ptr<UPnPDevice> renderer;
  platform::RunLoop::main().runUntil([&] { return (renderer = renderers.deviceOfUdn(UPnPPeerRig::kRendererUDN)) != nullptr; },
                                     60s);
  if (!renderer) {
    std::fprintf(stderr, "renderer_drift_bench: the renderer was not found\n");
    return 1;
  }
  HTTPServerManager::sharedManager().addAllowedRoot(rig.folder());
  auto item = std::make_shared<BaseMediaItem>(std::any(1));
  item->setAssetURL(platform::Url::fileUrl(song));
  item->setTitle("drift");
  EndWatch watch;
  DLNAAudioPlayer::Services services;
  services.deviceOfUdn = [&](const std::string& udn) { return renderers.deviceOfUdn(udn); };
  DLNAAudioPlayer player(std::move(services));
  player.setDelegate(&watch);
  player.setUdn(renderer->udn());
  if (!player.setDataSource(item) || !player.play()) {
    std::fprintf(stderr, "renderer_drift_bench: the song does not start\n");
    return 1;
  }
  std::vector<double> drifts;
  platform::Timer timer(1s, true, [&] {
    double position = player.currentPosition();
    renderer->getPositionInfo(0, [&, position](bool ok, std::shared_ptr<UPnPPositionInfo> info, auto) {
      if (!ok || !info || player.isLoading()) return;
      double rel = UPnPUtil::timeIntervalFromTime(info->relTime());
      if (rel < 1 || rel > kSongSeconds - 2) return;  // the start and the end are not steady state
      drifts.push_back(std::fabs(position - (rel + 0.5)));
    });
  });
  platform::RunLoop::main().runUntil([&] { return watch.finished || watch.failed; },
                                     std::chrono::seconds(kSongSeconds + 60));
  timer.invalidate();
  if (watch.failed || drifts.empty()) {
    std::fprintf(stderr, "renderer_drift_bench: playback failed\n");
    return 1;
  }
  std::sort(drifts.begin(), drifts.end());
  double mean = 0;
  for (double d : drifts) mean += d;
  mean /= double(drifts.size());
  std::printf("renderer position vs player position over a %d s song, %zu samples (s):\n", kSongSeconds,
              drifts.size());
  std::printf("  |position - (RelTime + 0.5)|: mean %.3f, median %.3f, max %.3f (goal: max < 1)\n", mean,
              drifts[drifts.size() / 2], drifts.back());
  return 0;
}
