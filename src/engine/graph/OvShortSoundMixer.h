// Short sounds (voice prompts) added to the graph's output after the equaliser and the volume,
// so that they reach whatever output plays and are not lowered with the music. A chain of sounds
// plays one after the other; a new chain replaces the one playing. The render path resamples
// each sound to the output rate by linear interpolation (prompts are speech; no filter needed).
//
// Threads: play() and stop() on the caller's thread; mixInto() on the render thread, which only
// tries the lock (a cycle that meets a play() in progress leaves the sound where it was) and never
// frees a sound: a finished chain is released by the next play() or stop().
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/graph/OvShortSound.h"

class OvShortSoundMixer {
 public:
  using Chain = std::vector<std::shared_ptr<const OvShortSound>>;

  void play(Chain chain);
  void stop() { play({}); }
  // Whether a sound is still due to be heard.
  bool isPlaying() const { return active_.load(); }
  // Frames of output the sounds have covered since the last play() (tests).
  uint64_t framesMixed() const { return framesMixed_.load(); }

  // Adds the sounds' next `frames` frames to planar output channels at `outputRateHz`.
  void mixInto(float* const* out, uint32_t channels, uint32_t frames, double outputRateHz) noexcept;

 private:
  std::mutex mutex_;
  Chain chain_;           // guarded by mutex_
  size_t index_ = 0;      // guarded: the sound playing
  double position_ = 0;   // guarded: in that sound's frames
  std::atomic<bool> active_{false};
  std::atomic<uint64_t> framesMixed_{0};
};
