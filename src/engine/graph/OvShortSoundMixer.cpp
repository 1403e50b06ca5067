/*
 * Plays a queue of sounds by adding them to what the output buffers already hold. play() swaps in
 * a new chain under the mutex and rewinds; mixInto() resumes each cycle from the stored index and
 * position and clears the active flag once the chain runs out. That flag lets an idle cycle return
 * without touching the mutex.
 */
#include "engine/graph/OvShortSoundMixer.h"

#include <cmath>

void OvShortSoundMixer::play(Chain chain) {
  Chain old;
  {
    std::lock_guard lock(mutex_);
    old.swap(chain_);
    // Null and empty sounds are dropped here, because mixInto() dereferences each entry and
    // subtracts one from its frame count.
    for (auto& sound : chain)
      if (sound && sound->frames() > 0) chain_.push_back(std::move(sound));
    index_ = 0;
    position_ = 0;
    framesMixed_.store(0);
    active_.store(!chain_.empty());
  }
  // `old` is released here, off the render thread.
}

void OvShortSoundMixer::mixInto(float* const* out, uint32_t channels, uint32_t frames, double outputRateHz) noexcept {
  if (!active_.load(std::memory_order_relaxed) || outputRateHz <= 0 || channels == 0) return;
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  uint32_t f = 0;
  while (f < frames && index_ < chain_.size()) {
    const OvShortSound& sound = *chain_[index_];
    // A 24 kHz sound at 48 kHz output advances by 0.5 of a frame per output frame.
    const double step = double(sound.sampleRateHz()) / outputRateHz;
    const uint64_t last = sound.frames() - 1;
    for (; f < frames; ++f) {
      const uint64_t i = uint64_t(position_);
      if (i > last) break;
      const float frac = float(position_ - double(i));
      const uint64_t j = i < last ? i + 1 : i;
      for (uint32_t c = 0; c < channels; ++c) {
        if (!out[c]) continue;
        const float a = sound.sample(i, c);
        out[c][f] += a + (sound.sample(j, c) - a) * frac;
      }
      position_ += step;
    }
    if (uint64_t(position_) > last) {
      // The next sound starts where this one left off within the cycle.
      ++index_;
      position_ = 0;
    }
  }
  framesMixed_.fetch_add(f, std::memory_order_relaxed);
  if (index_ >= chain_.size()) active_.store(false);
}
