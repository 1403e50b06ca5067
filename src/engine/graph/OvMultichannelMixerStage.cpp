/*
 * Scales one or two input channels into two outputs with per-side gains derived from the atomic
 * gain and balance. process() reads both settings once per block, starts a linear glide when the
 * wanted gains differ from the last target, and advances the shared glide state only after both
 * outputs are rendered. prepare() sets the glide length and makes the next block start directly at
 * its gains.
 */
#include "engine/graph/OvMultichannelMixerStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graph/OvMixerLaws.h"

void OvMultichannelMixerStage::prepare(double sampleRate) {
    // At 44100 Hz a glide lasts 441 frames; the minimum of 1 keeps the division by rampFrames_
    // valid.
    rampFrames_ = sampleRate > 0.0 ? std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(sampleRate * kRampMs / 1000.0)))
                                   : 1;
    fresh_ = true;
    rampLeft_ = 0;
}

void OvMultichannelMixerStage::process(const float* const* input, uint32_t inputChannels, float* const* output,
                                       uint32_t frames) noexcept {
    if (input == nullptr || output == nullptr || inputChannels == 0 || frames == 0) {
        return;
    }
    const float gain = gain_.load(std::memory_order_relaxed);
    const OvMixerLaws::StereoGains sides = OvMixerLaws::balanceGains(balance_.load(std::memory_order_relaxed));
    const float wanted[2] = {gain * sides.left, gain * sides.right};
    if (fresh_) {
        fresh_ = false;
        for (int c = 0; c < 2; ++c) {
            current_[c] = target_[c] = wanted[c];
        }
        rampLeft_ = 0;
    } else if (wanted[0] != target_[0] || wanted[1] != target_[1]) {
        // A new target glides from wherever the gains are now.
        for (int c = 0; c < 2; ++c) {
            target_[c] = wanted[c];
            step_[c] = (target_[c] - current_[c]) / static_cast<float>(rampFrames_);
        }
        rampLeft_ = rampFrames_;
    }

    // Right first: with a mono input mixed in place, the left output overwrites the shared input.
    for (int c = 1; c >= 0; --c) {
        const float* in = input[inputChannels >= 2 ? c : 0];
        float* out = output[c];
        uint32_t i = 0;
        float g = current_[c];
        const uint32_t glide = std::min(rampLeft_, frames);
        for (; i < glide; ++i) {
            // The last frame takes the target itself, so rounding in step_ leaves no residue.
            g = (i + 1 == rampLeft_) ? target_[c] : current_[c] + step_[c] * static_cast<float>(i + 1);
            out[i] = in[i] * g;
        }
        if (glide == frames && glide < rampLeft_) {
            continue;  // still gliding at the end of the block
        }
        g = target_[c];
        if (g == 1.0f) {
            if (out != in) {
                std::memcpy(out + i, in + i, (frames - i) * sizeof(float));
            }
        } else {
            for (; i < frames; ++i) {
                out[i] = in[i] * g;
            }
        }
    }
    // current_ and rampLeft_ move only here, because both passes of the loop above need their
    // values from the start of the block.
    const uint32_t glide = std::min(rampLeft_, frames);
    for (int c = 0; c < 2; ++c) {
        current_[c] = glide == rampLeft_ ? target_[c] : current_[c] + step_[c] * static_cast<float>(glide);
    }
    rampLeft_ -= glide;
}
