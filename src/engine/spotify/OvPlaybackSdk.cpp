/*
 * Holds the process-wide SDK instance behind a mutex and supplies the audio controller's default
 * behaviour: a direct source-to-destination feed and forwarding of delivered frames.
 */
#include "engine/spotify/OvPlaybackSdk.h"

#include <mutex>

namespace {
std::mutex& sdkMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<OvPlaybackSdk>& sdkSlot() {
  static std::shared_ptr<OvPlaybackSdk> sdk;
  return sdk;
}
}  // namespace

// Returns a copy of the pointer, so a caller's instance stays alive if another is installed
// meanwhile.
std::shared_ptr<OvPlaybackSdk> OvPlaybackSdk::shared() {
  std::lock_guard lock(sdkMutex());
  return sdkSlot();
}

void OvPlaybackSdk::setShared(std::shared_ptr<OvPlaybackSdk> sdk) {
  std::lock_guard lock(sdkMutex());
  sdkSlot() = std::move(sdk);
}

bool OvSdkAudioController::connectOutputBus(uint32_t, OvSdkNode sourceNode, uint32_t destinationBus,
                                            OvSdkNode destinationNode, OvSdkAudioGraph* graph) {
  if (!graph) return false;
  // The destination pulls the source node's frames unchanged.
  directFeed_ = {graph, sourceNode};
  // The graph keeps a pointer to directFeed_, so this controller must outlive the callback;
  // connecting again redirects the earlier feed too.
  graph->setNodeInputCallback(
      destinationNode, destinationBus,
      [](void* refCon, uint32_t frames, OvAudioBufferList* buffers) -> int32_t {
        auto* feed = static_cast<DirectFeed*>(refCon);
        return feed->graph->renderSourceNode(feed->node, frames, buffers);
      },
      &directFeed_);
  return true;
}

int32_t OvSdkAudioController::attemptToDeliverAudioFrames(const void* frames, int32_t frameCount,
                                                          const OvSdkStreamFormat& format) {
  // Until a delivery is installed, 0 frames are taken.
  return delivery_ ? delivery_(frames, frameCount, format) : 0;
}
