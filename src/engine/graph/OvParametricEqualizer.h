// N-band parametric equaliser stage of the output graph: a cascade of peaking biquads (RBJ audio-EQ
// cookbook, bandwidth in octaves as alpha = sin(w0)·sinh(ln2/2 · BW · w0/sin(w0)), the definition the
// `sox equalizer f BWo G` effect uses) followed by a global gain in dB. Filters run in Direct Form I
// with double-precision state on planar float buffers, in place.
//
// Threads: parameters are set from a control thread (setters serialise among themselves); process() runs
// on the render thread and never allocates, locks or logs. Each change publishes a complete parameter
// set through a lock-free triple buffer; the render thread picks the newest one at the start of a block
// and glides to it over kRampMs: band frequency (on a log scale), gain and bandwidth move linearly,
// coefficients are recomputed every 32 frames and interpolated per sample in between, so a change makes
// no click or zipper noise.
//
// Bands that are bypassed, have 0 dB gain or carry unusable values are left out of the cascade, and a
// global gain of 0 dB multiplies nothing: with every band inactive the output is bit-identical to the
// input. Parameter ranges: frequency 10 Hz ... 0.49 × sample rate, bandwidth 0.05 ... 5 octaves, band
// and global gain −96 ... +24 dB; values outside are clamped.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "engine/graph/OvEqualizer.h"

class OvParametricEqualizer {
public:
    static constexpr uint32_t kMaxBands = 64;
    static constexpr double kRampMs = 20.0;
    static constexpr float kMinFrequencyHz = 10.0f;
    static constexpr double kMaxFrequencyRatio = 0.49;  // of the sample rate
    static constexpr float kMinBandwidthOctaves = 0.05f;
    static constexpr float kMaxBandwidthOctaves = 5.0f;
    static constexpr float kMinGainDb = -96.0f;
    static constexpr float kMaxGainDb = 24.0f;

    OvParametricEqualizer();
    ~OvParametricEqualizer();
    OvParametricEqualizer(const OvParametricEqualizer&) = delete;
    OvParametricEqualizer& operator=(const OvParametricEqualizer&) = delete;

    // Control thread, never while process() runs. Allocates the state for channels channels and clears
    // it; the current parameters apply from the first sample, without a ramp. Any block length may be
    // processed; maxFrames is kept for callers that size their own buffers from it.
    void prepare(double sampleRate, uint32_t channels, uint32_t maxFrames);
    // Clears the filter state (never while process() runs); the next block starts without a ramp.
    void reset();
    // Any thread, also while process() runs: the next block starts from a cleared state, as after
    // reset().
    void requestReset() noexcept { resetRequested_.store(true, std::memory_order_release); }
    double sampleRate() const { return sampleRate_; }
    uint32_t channels() const { return channels_; }
    uint32_t maxFrames() const { return maxFrames_; }

    // Control thread. A new band count keeps the bands below it; new bands start bypassed at 1 kHz,
    // 0 dB, 1 octave. False above kMaxBands.
    bool setNumberOfBands(uint32_t count);
    uint32_t numberOfBands() const;
    // False when index is not below numberOfBands().
    bool setBand(uint32_t index, const OvEqualizerBand& band);
    bool band(uint32_t index, OvEqualizerBand& band) const;
    void setGlobalGain(float gainDb);
    float globalGain() const;
    // Band count, every band and the global gain in one change. False (nothing changed) when there are
    // more than kMaxBands bands.
    bool setParameters(std::span<const OvEqualizerBand> bands, float globalGainDb);

    // Render thread. Filters channelCount planar buffers of frames samples in place. Channels beyond
    // the prepared count pass untouched; before prepare() nothing is touched.
    void process(float* const* channels, uint32_t channelCount, uint32_t frames) noexcept;

private:
    friend struct OvParametricEqualizerKernels;

    struct Coefficients {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };
    // A band as the render thread sees it: normalised centre frequency, gain and bandwidth.
    struct BandShape {
        double w0 = 0.0;  // radians per sample
        double gainDb = 0.0;
        double octaves = 1.0;
    };
    // One complete parameter set as the render thread adopts it.
    struct Snapshot {
        uint32_t bandCount = 0;
        std::array<BandShape, kMaxBands> shape{};
        std::array<Coefficients, kMaxBands> coefficients{};
        std::array<bool, kMaxBands> identity{};
        double gain = 1.0;
    };
    // Render-side view of one band. A band glides in its own shape space (log frequency, dB, octaves):
    // it joins the cascade at 0 dB, where the filter is exactly transparent, and leaves it the same way.
    struct RenderBand {
        BandShape start, target;
        Coefficients current;
        bool inChain = false;
        bool leaving = false;  // gliding to 0 dB, or at 0 dB waiting for its state to match its input
    };
    // Last two values at one point of the cascade, for a pair of channels (lane 1 unused for a lone
    // channel). Node 0 is the stage input, node b + 1 the output of band b.
    struct alignas(16) History {
        double h1[2];
        double h2[2];
    };

    static Coefficients peaking(const BandShape& shape);
    static BandShape shapeAt(const BandShape& start, const BandShape& target, double t);
    void publishLocked();
    Snapshot makeSnapshot() const;
    void adopt(const Snapshot& snapshot);
    void finishRamp();
    void retireBands();
    void rebuildChain();
    void clearState();

    // Control side.
    mutable std::mutex controlMutex_;
    uint32_t bandCount_ = 0;
    std::array<OvEqualizerBand, kMaxBands> bands_{};
    float globalGainDb_ = 0.0f;
    double sampleRate_ = 0.0;
    uint32_t channels_ = 0;
    uint32_t maxFrames_ = 0;

    // Triple buffer: the control thread owns slots_[writeSlot_], the render thread slots_[readSlot_],
    // the third index (with kDirty when it holds news) sits in middle_.
    static constexpr uint32_t kSlotMask = 3;
    static constexpr uint32_t kDirty = 4;
    std::array<Snapshot, 3> slots_;
    uint32_t writeSlot_ = 0;
    std::atomic<uint32_t> middle_{1};
    std::atomic<bool> resetRequested_{false};
    uint32_t readSlot_ = 2;

    // Render side.
    static constexpr uint32_t kRampStepFrames = 32;  // coefficients recomputed this often while gliding
    std::array<RenderBand, kMaxBands> render_;
    bool fresh_ = true;
    uint32_t rampFrames_ = 0;
    uint32_t rampDone_ = 0;
    uint32_t rampTotal_ = 0;  // 0 when no glide is running
    double gainCurrent_ = 1.0, gainStart_ = 1.0, gainTarget_ = 1.0;
    uint32_t chainLength_ = 0;
    std::array<uint8_t, kMaxBands> chainBand_{};
    std::array<Coefficients, kMaxBands> chainCurrent_{};
    std::array<Coefficients, kMaxBands> chainDelta_{};
    std::vector<History> history_;  // (kMaxBands + 1) nodes per pair of channels
};
