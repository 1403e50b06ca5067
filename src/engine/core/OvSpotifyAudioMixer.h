// The sound-settings side of the streaming service's playback: the equaliser record, its switch,
// the surround parameters and the restart request that the engine hands over while the streaming
// source is active. Without a streaming SDK there is no graph to attach to; the values are kept.
#pragma once

#include "engine/graph/OvEqualizer.h"
#include "engine/graph/OvSurroundParams.h"

class OvSpotifyAudioMixer {
 public:
  OvSpotifyAudioMixer() = default;
  OvSpotifyAudioMixer(const OvSpotifyAudioMixer&) = delete;
  OvSpotifyAudioMixer& operator=(const OvSpotifyAudioMixer&) = delete;
  virtual ~OvSpotifyAudioMixer() = default;

  void setEqualizer(const OvEqualizer& equalizer) { equalizer_ = equalizer; }
  void storeEqualizer(const OvEqualizer& equalizer) { equalizer_ = equalizer; }
  const OvEqualizer& equalizer() const { return equalizer_; }
  void setEqualizerEnabled(bool enabled) { equalizerEnabled_ = enabled; }
  bool isEqualizerEnabled() const { return equalizerEnabled_; }
  void setRestartPending(bool pending) { restartPending_ = pending; }
  bool isRestartPending() const { return restartPending_; }
  bool setSurroundParams(const OvSurroundParams& params) {
    surround_ = params;
    return true;
  }
  bool getSurroundParams(OvSurroundParams* params) const {
    if (params) *params = surround_;
    return params != nullptr;
  }

 private:
  OvEqualizer equalizer_;
  OvSurroundParams surround_{};
  bool equalizerEnabled_ = false;
  bool restartPending_ = false;
};
