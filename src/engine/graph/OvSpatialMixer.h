// Surround stage of the output graph (the 3D-mixer layout): one mono source placed in a stereo field
// with a room reverb. Signal path per frame:
//
//   mono input → varispeed (playback rate, 4-point cubic interpolation) → input gain (dB)
//     → occlusion (attenuation in dB plus a one-pole low-pass whose cut-off falls with it)
//     → direct:  constant-power pan by azimuth (cos/sin law; −3 dB per side at 0°), with
//                distance diffusion spreading a little of the source onto the far side
//     → reverb:  pre-delay → 8 parallel damped feedback combs → 4 series all-passes per side
//                (a Schroeder–Moorer network, delay lengths scaled from 44.1 kHz)
//   out = output gain × ((1 − blend) × direct + blend × global reverb gain × reverb)
//
// Reverb presets, one per room type (size sets the comb feedback 0.70 + 0.28 × size, damping the
// high-frequency loss in the combs, pre-delay in ms, width the stereo spread of the tail):
//
//   type  room             size  damping  pre-delay  width
//    0    small room       0.30   0.60      2 ms     0.70
//    1    medium room      0.45   0.50      5 ms     0.80
//    2    large room       0.60   0.45     10 ms     0.90
//    3    medium hall      0.70   0.40     15 ms     1.00
//    4    large hall       0.80   0.35     20 ms     1.00
//    5    plate            0.65   0.15      0 ms     1.00
//    6    medium chamber   0.55   0.55      8 ms     0.85
//    7    large chamber    0.68   0.50     12 ms     0.90
//    8    cathedral        0.92   0.30     30 ms     1.00
//    9    large room 2     0.62   0.35     10 ms     1.00
//   10    medium hall 2    0.72   0.30     15 ms     1.00
//   11    medium hall 3    0.74   0.45     18 ms     1.00
//   12    large hall 2     0.84   0.25     25 ms     1.00
//
// Ranges: azimuth −180 ... 180 degrees (rear positions pan like their front mirror), playback rate
// 0.5 ... 2.0 (NaN = 1), blend 0 ... 100 %, occlusion −100 ... 0 dB; gains at or below −120 dB are
// silence. The distance attenuation curve is kept for read-back only: the graph places the source at
// distance 1.0, the reference distance, where every curve gives 0 dB.
//
// Threads: setters from any thread (atomics); inputFramesFor() and process() on the render thread,
// which never allocates, locks or logs. Gain, pan and blend changes glide with a 10 ms time constant.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class OvSpatialMixer {
public:
    static constexpr uint32_t kRoomTypeCount = 13;
    static constexpr uint32_t kRenderingFlagDistanceDiffusion = 0x10;
    static constexpr float kMinPlaybackRate = 0.5f;
    static constexpr float kMaxPlaybackRate = 2.0f;
    static constexpr float kSilenceDb = -120.0f;
    static constexpr float kMinOcclusionDb = -100.0f;
    static constexpr float kDistanceDiffusion = 0.2f;  // far-side share at the reference distance
    static constexpr double kSmoothingMs = 10.0;

    struct RoomPreset {
        const char* name;
        float size;
        float damping;
        float preDelayMs;
        float width;
    };
    // The preset of a room type; null past the list.
    static const RoomPreset* roomPreset(uint32_t roomType);

    OvSpatialMixer();
    ~OvSpatialMixer();
    OvSpatialMixer(const OvSpatialMixer&) = delete;
    OvSpatialMixer& operator=(const OvSpatialMixer&) = delete;

    // Never while process() runs. Sizes the delay lines for sampleRate and the input staging for
    // maxFrames output frames at the highest playback rate; clears all state.
    void prepare(double sampleRate, uint32_t maxFrames);
    // Clears the reverb tail, the interpolator and the filters (never while process() runs).
    void reset();

    void setAzimuth(float degrees) { azimuth_.store(degrees, std::memory_order_relaxed); }
    float azimuth() const { return azimuth_.load(std::memory_order_relaxed); }
    void setDistance(float distance) { distance_.store(distance, std::memory_order_relaxed); }
    float distance() const { return distance_.load(std::memory_order_relaxed); }
    // Source gain (the surround preset's gain), dB.
    void setInputGain(float db) { inputGainDb_.store(db, std::memory_order_relaxed); }
    float inputGain() const { return inputGainDb_.load(std::memory_order_relaxed); }
    // Output gain (the volume law's result), dB.
    void setOutputGain(float db) { outputGainDb_.store(db, std::memory_order_relaxed); }
    float outputGain() const { return outputGainDb_.load(std::memory_order_relaxed); }
    void setPlaybackRate(float rate) { playbackRate_.store(rate, std::memory_order_relaxed); }
    float playbackRate() const { return playbackRate_.load(std::memory_order_relaxed); }
    // Wet share, percent.
    void setReverbBlend(float percent) { reverbBlend_.store(percent, std::memory_order_relaxed); }
    float reverbBlend() const { return reverbBlend_.load(std::memory_order_relaxed); }
    // Level of the reverb output, dB.
    void setGlobalReverbGain(float db) { globalReverbGainDb_.store(db, std::memory_order_relaxed); }
    float globalReverbGain() const { return globalReverbGainDb_.load(std::memory_order_relaxed); }
    void setOcclusionAttenuation(float db) { occlusionDb_.store(db, std::memory_order_relaxed); }
    float occlusionAttenuation() const { return occlusionDb_.load(std::memory_order_relaxed); }
    // False (nothing changed) for a type past the preset list.
    bool setReverbRoomType(uint32_t roomType);
    uint32_t reverbRoomType() const { return roomType_.load(std::memory_order_relaxed); }
    void setAttenuationCurve(uint32_t curve) { attenuationCurve_.store(curve, std::memory_order_relaxed); }
    uint32_t attenuationCurve() const { return attenuationCurve_.load(std::memory_order_relaxed); }
    void setRenderingFlags(uint32_t flags) { renderingFlags_.store(flags, std::memory_order_relaxed); }
    uint32_t renderingFlags() const { return renderingFlags_.load(std::memory_order_relaxed); }
    // Without the internal reverb the stage renders the direct sound only.
    void setUsesInternalReverb(bool uses) { usesReverb_.store(uses, std::memory_order_relaxed); }
    bool usesInternalReverb() const { return usesReverb_.load(std::memory_order_relaxed); }

    // Render thread. Input frames the next process() of outputFrames frames consumes at the current
    // playback rate; the rate is fixed until that process() call.
    uint32_t inputFramesFor(uint32_t outputFrames) noexcept;
    // Render thread. Reads inputFrames mono frames (missing frames count as silence) and writes
    // outputFrames frames to the two output buffers. outputFrames above the prepared maximum are
    // rendered as silence.
    void process(const float* input, uint32_t inputFrames, float* const* output, uint32_t outputFrames) noexcept;

private:
    struct Comb {
        uint32_t offset, length, index;
        float store;
    };
    struct Allpass {
        uint32_t offset, length, index;
    };
    struct Smoothed {
        float value = 0.0f, target = 0.0f;
    };

    void clearState();
    uint32_t framesNeeded(uint32_t outputFrames) const noexcept;
    void applyRoom(uint32_t roomType);
    float reverbSample(float in, float& right) noexcept;

    double sampleRate_ = 0.0;
    uint32_t maxFrames_ = 0;

    std::atomic<float> azimuth_{0.0f};
    std::atomic<float> distance_{1.0f};
    std::atomic<float> inputGainDb_{0.0f};
    std::atomic<float> outputGainDb_{0.0f};
    std::atomic<float> playbackRate_{1.0f};
    std::atomic<float> reverbBlend_{0.0f};
    std::atomic<float> globalReverbGainDb_{0.0f};
    std::atomic<float> occlusionDb_{0.0f};
    std::atomic<uint32_t> roomType_{0};
    std::atomic<uint32_t> attenuationCurve_{0};
    std::atomic<uint32_t> renderingFlags_{0};
    std::atomic<bool> usesReverb_{true};

    // Varispeed: 4 frames of history ahead of each block's input in staging_.
    static constexpr uint32_t kHistoryFrames = 4;
    std::vector<float> staging_;
    double readPosition_ = -2.0;  // relative to the next block's first input frame
    double latchedRate_ = 1.0;
    bool rateLatched_ = false;

    // Reverb.
    std::vector<float> delayLines_;
    Comb combs_[2][8] = {};
    Allpass allpasses_[2][4] = {};
    std::vector<float> preDelay_;
    uint32_t preDelayIndex_ = 0;
    uint32_t preDelayFrames_ = 0;
    uint32_t appliedRoom_ = UINT32_MAX;
    float feedback_ = 0.0f, damping_ = 0.0f, width_ = 1.0f;

    // Per-frame state.
    bool fresh_ = true;
    float smoothing_ = 1.0f;
    Smoothed sourceGain_, left_, right_, dry_, wet_, outGain_;
    float lowPass_ = 0.0f;
    float lowPassCoefficient_ = 1.0f;
    bool lowPassActive_ = false;
};
