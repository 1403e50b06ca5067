// Multichannel mixer stage of the output graph (processed layout): one mono or stereo input bus to a
// stereo output with a gain and a balance (OvMixerLaws::balanceGains). A mono input is copied to both
// channels. Gain and balance changes glide linearly over kRampMs so volume moves and fades make no
// zipper noise; at unity gain and centre balance the stage copies its input bit for bit.
//
// Threads: setGain/setBalance from any thread (atomics); process() on the render thread, which never
// allocates, locks or logs.
#pragma once

#include <atomic>
#include <cstdint>

class OvMultichannelMixerStage {
public:
    static constexpr double kRampMs = 10.0;

    OvMultichannelMixerStage() = default;
    OvMultichannelMixerStage(const OvMultichannelMixerStage&) = delete;
    OvMultichannelMixerStage& operator=(const OvMultichannelMixerStage&) = delete;

    // Never while process() runs. The current gain and balance apply from the first frame.
    void prepare(double sampleRate);

    // Linear gain (the multichannel volume law's result).
    void setGain(float gain) { gain_.store(gain, std::memory_order_relaxed); }
    float gain() const { return gain_.load(std::memory_order_relaxed); }
    // −1 (left only) ... +1 (right only).
    void setBalance(float balance) { balance_.store(balance, std::memory_order_relaxed); }
    float balance() const { return balance_.load(std::memory_order_relaxed); }

    // Mixes inputChannels planar buffers (1 = mono; from 2 on, the first two are used) into the two
    // output buffers. The left output may be the first input buffer, and with a stereo input the right
    // output the second one (mixing in place).
    void process(const float* const* input, uint32_t inputChannels, float* const* output, uint32_t frames) noexcept;

private:
    std::atomic<float> gain_{1.0f};
    std::atomic<float> balance_{0.0f};
    uint32_t rampFrames_ = 1;
    bool fresh_ = true;
    // Per-side gains in effect, and the glide towards the latest target.
    float current_[2] = {1.0f, 1.0f};
    float target_[2] = {1.0f, 1.0f};
    float step_[2] = {0.0f, 0.0f};
    uint32_t rampLeft_ = 0;
};
