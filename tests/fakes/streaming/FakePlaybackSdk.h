// A streaming playback SDK as the SDK path's test peer: it starts with an audio controller, logs
// in, answers play requests (with scripted errors), keeps a queued next track and sends the
// events the path listens to. Its decoder is the test: pushPcm() hands 16-bit stereo frames to
// the controller as the SDK's audio thread would; on the first delivery after a start the SDK
// builds its render graph and asks the controller to connect the source node to the destination.
// renderOutput() pulls what reaches the destination, as the SDK's output device would.
#pragma once

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/spotify/OvPlaybackSdk.h"

namespace fakes {

class FakePlaybackSdk final : public OvPlaybackSdk {
 public:
  static constexpr OvSdkNode kSourceNode = 11;
  static constexpr OvSdkNode kDestinationNode = 12;

  // The SDK's render graph: the source node plays the delivered frames as planar float.
  class Graph final : public OvSdkAudioGraph {
   public:
    int32_t renderSourceNode(OvSdkNode node, uint32_t frames, OvAudioBufferList* buffers) override {
      if (node != kSourceNode || !buffers) return -1;
      for (uint32_t c = 0; c < buffers->mNumberBuffers && c < 2; ++c) {
        auto* out = static_cast<float*>(buffers->mBuffers[c].mData);
        for (uint32_t i = 0; i < frames; ++i) out[i] = i < pending[c].size() ? pending[c][i] : 0.0f;
        buffers->mBuffers[c].mDataByteSize = frames * sizeof(float);
      }
      for (auto& channel : pending) channel.erase(channel.begin(), channel.begin() + std::min<size_t>(frames, channel.size()));
      return 0;
    }
    void setNodeInputCallback(OvSdkNode node, uint32_t, OvRenderProc proc, void* refCon) override {
      if (node != kDestinationNode) return;
      input = proc;
      inputRefCon = refCon;
    }
    bool isInitialized() const override { return initialized; }

    std::deque<float> pending[2];
    OvRenderProc input = nullptr;
    void* inputRefCon = nullptr;
    bool initialized = false;
  };

  // Scripted answers to play requests, oldest first; none left: success.
  std::deque<std::optional<platform::Error>> playAnswers;
  std::optional<platform::Error> startError;
  std::optional<platform::Error> loginError;
  std::vector<std::string> calls;
  std::vector<std::string> queued;
  std::shared_ptr<OvSdkAudioController> controller;
  std::unique_ptr<Graph> graph;
  OvPlaybackSdkDelegate* delegate = nullptr;
  bool started = false;
  bool isLoggedIn = false;
  bool playing = false;
  double positionSeconds = 0;
  double durationSeconds = 0;
  int repeat = RepeatOff;
  int starts = 0;
  OvSdkStreamFormat format{44100, 2, 16};

  bool start(const std::string& clientId, std::shared_ptr<OvSdkAudioController> c, bool, platform::Error* error) override {
    calls.push_back("start " + clientId);
    if (startError) {
      if (error) *error = *startError;
      return false;
    }
    controller = std::move(c);
    controller->setSdkDelivery([this](const void* frames, int32_t count, const OvSdkStreamFormat& f) { return take(frames, count, f); });
    graph.reset();  // a new graph comes with the next frames
    started = true;
    ++starts;
    return true;
  }
  bool stop(platform::Error*) override {
    calls.push_back("stop");
    started = false;
    playing = false;
    return true;
  }
  void setDelegate(OvPlaybackSdkDelegate* d) override { delegate = d; }
  void setDiskCacheBytes(uint64_t bytes) override { calls.push_back("cache " + std::to_string(bytes)); }
  void login(const std::string& token, Completion completion) override {
    calls.push_back("login " + token);
    isLoggedIn = !loginError;
    if (completion) completion(loginError);
    if (isLoggedIn && delegate) delegate->sdkDidLogin();
  }
  void logout() override {
    calls.push_back("logout");
    isLoggedIn = false;
  }
  bool loggedIn() const override { return isLoggedIn; }
  void playSpotifyURI(const std::string& uri, uint64_t index, double position, Completion completion) override {
    calls.push_back("play " + uri + " " + std::to_string(index) + " " + std::to_string(position));
    std::optional<platform::Error> answer;
    if (!playAnswers.empty()) {
      answer = playAnswers.front();
      playAnswers.pop_front();
    }
    if (completion) completion(answer);
    if (answer) return;
    playing = true;
    positionSeconds = position;
    if (delegate) {
      delegate->sdkDidChangePlaybackStatus(true);
      delegate->sdkDidStartPlayingTrack(uri);
    }
  }
  void queueSpotifyURI(const std::string& uri, Completion completion) override {
    queued.push_back(uri);
    if (completion) completion(std::nullopt);
  }
  void setIsPlaying(bool p, Completion completion) override {
    calls.push_back(p ? "resume" : "pause");
    playing = p;
    if (delegate) delegate->sdkDidChangePlaybackStatus(p);
    if (completion) completion(std::nullopt);
  }
  void seekTo(double seconds, Completion completion) override {
    calls.push_back("seek " + std::to_string(seconds));
    positionSeconds = seconds;
    if (completion) completion(std::nullopt);
  }
  void setRepeat(int mode, Completion completion) override {
    repeat = mode;
    if (completion) completion(std::nullopt);
  }
  bool isPlaying() const override { return playing; }
  double position() const override { return positionSeconds; }
  double currentTrackDuration() const override { return durationSeconds; }

  // The decoder delivering interleaved 16-bit stereo frames; answers what the controller took.
  int32_t pushPcm(const std::vector<int16_t>& interleaved) {
    return controller ? controller->attemptToDeliverAudioFrames(interleaved.data(), int32_t(interleaved.size() / 2), format) : 0;
  }
  // What the output device gets: `frames` frames pulled through the destination's input.
  std::vector<std::vector<float>> renderOutput(uint32_t frames) {
    std::vector<std::vector<float>> out(2, std::vector<float>(frames, 0.0f));
    if (!graph || !graph->input) return out;
    auto list = OvAllocateAudioBufferList(2);
    list->mNumberBuffers = 2;
    for (uint32_t c = 0; c < 2; ++c) {
      list->mBuffers[c].mNumberChannels = 1;
      list->mBuffers[c].mData = out[c].data();
      list->mBuffers[c].mDataByteSize = frames * sizeof(float);
    }
    graph->input(graph->inputRefCon, frames, list.get());
    return out;
  }

 private:
  int32_t take(const void* frames, int32_t count, const OvSdkStreamFormat& f) {
    if (!graph) {
      graph = std::make_unique<Graph>();
      if (!controller->connectOutputBus(0, kSourceNode, 0, kDestinationNode, graph.get())) return 0;
      graph->initialized = true;
    }
    const auto* samples = static_cast<const int16_t*>(frames);
    const uint32_t channels = std::max<uint32_t>(f.channelsPerFrame, 1);
    for (int32_t i = 0; i < count; ++i)
      for (uint32_t c = 0; c < 2; ++c)
        graph->pending[c].push_back(float(samples[size_t(i) * channels + std::min(c, channels - 1)]) / 32768.0f);
    return count;
  }
};

}  // namespace fakes
