// The streaming service's playback SDK as the engine's SDK path uses it: a player controller
// (start with a client id and an audio controller, log in, play a URI from an index and
// position, queue the next URI, play/pause, seek, repeat, state and events), the audio controller
// base whose two hooks the SDK calls on its audio thread (connect a source node to a destination
// node of its render graph; deliver decoded frames), and that render graph. No SDK ships for this
// desktop: the shared controller is unset unless a program or a test installs one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/graph/OvGraphFormatConverter.h"
#include "platform/Error.h"

using OvSdkNode = int32_t;

// The format of frames the SDK delivers.
struct OvSdkStreamFormat {
  double sampleRate = 0;
  uint32_t channelsPerFrame = 0;
  uint32_t bitsPerChannel = 0;
};

// The SDK's render graph: a source node that renders its decoded PCM (planar float at the
// input format) and a destination node whose input bus is fed by whatever is set on it.
class OvSdkAudioGraph {
 public:
  virtual ~OvSdkAudioGraph() = default;
  virtual int32_t renderSourceNode(OvSdkNode node, uint32_t frames, OvAudioBufferList* buffers) = 0;
  virtual void setNodeInputCallback(OvSdkNode node, uint32_t bus, OvRenderProc proc, void* refCon) = 0;
  virtual bool isInitialized() const = 0;
};

// The SDK's audio controller; an application may subclass it to take part in the graph.
class OvSdkAudioController {
 public:
  using Delivery = std::function<int32_t(const void* frames, int32_t frameCount, const OvSdkStreamFormat& format)>;
  virtual ~OvSdkAudioController() = default;
  // Connects a source node's output bus to a destination node's input bus; the SDK's own way
  // feeds the destination straight from the source.
  virtual bool connectOutputBus(uint32_t sourceBus, OvSdkNode sourceNode, uint32_t destinationBus,
                                OvSdkNode destinationNode, OvSdkAudioGraph* graph);
  // Frames decoded by the SDK; answers how many were taken. The SDK's own way is `delivery`.
  virtual int32_t attemptToDeliverAudioFrames(const void* frames, int32_t frameCount, const OvSdkStreamFormat& format);
  // Installed by the SDK when it starts with this controller.
  void setSdkDelivery(Delivery delivery) { delivery_ = std::move(delivery); }

 private:
  struct DirectFeed {
    OvSdkAudioGraph* graph = nullptr;
    OvSdkNode node = 0;
  };
  Delivery delivery_;
  DirectFeed directFeed_;
};

class OvPlaybackSdkDelegate {
 public:
  virtual ~OvPlaybackSdkDelegate() = default;
  virtual void sdkDidReceiveError(const platform::Error& error) {}
  virtual void sdkDidLogin() {}
  virtual void sdkDidChangePosition(double seconds) {}
  virtual void sdkDidSeekToPosition(double seconds) {}
  virtual void sdkDidChangePlaybackStatus(bool playing) {}
  virtual void sdkDidStartPlayingTrack(const std::string& uri) {}
  virtual void sdkDidStopPlayingTrack(const std::string& uri) {}
};

class OvPlaybackSdk {
 public:
  using Completion = std::function<void(const std::optional<platform::Error>& error)>;
  // The SDK's playback error domain, and its code for "try again".
  static constexpr const char* kPlaybackErrorDomain = "com.spotify.ios-sdk.playback";
  static constexpr long kRetryableErrorCode = 15;
  // Repeat modes: off, the context, the track.
  enum Repeat : int { RepeatOff = 0, RepeatContext = 1, RepeatOne = 2 };

  virtual ~OvPlaybackSdk() = default;
  // The controller the program uses; none on this desktop unless installed.
  static std::shared_ptr<OvPlaybackSdk> shared();
  static void setShared(std::shared_ptr<OvPlaybackSdk> sdk);

  virtual bool start(const std::string& clientId, std::shared_ptr<OvSdkAudioController> controller, bool allowCaching,
                     platform::Error* error) = 0;
  virtual bool stop(platform::Error* error) = 0;
  // Not owned; events arrive on the main thread.
  virtual void setDelegate(OvPlaybackSdkDelegate* delegate) = 0;
  virtual void setDiskCacheBytes(uint64_t bytes) = 0;
  virtual void login(const std::string& token, Completion completion) = 0;
  virtual void logout() = 0;
  virtual bool loggedIn() const = 0;
  virtual void playSpotifyURI(const std::string& uri, uint64_t index, double positionSeconds, Completion completion) = 0;
  virtual void queueSpotifyURI(const std::string& uri, Completion completion) = 0;
  virtual void setIsPlaying(bool playing, Completion completion) = 0;
  virtual void seekTo(double seconds, Completion completion) = 0;
  virtual void setRepeat(int mode, Completion completion) = 0;
  virtual bool isPlaying() const = 0;
  virtual double position() const = 0;
  virtual double currentTrackDuration() const = 0;
};
