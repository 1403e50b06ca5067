/*
 * Filters planar audio in place through a chain of peaking biquads and a final gain. Setters edit
 * the control-side parameters under controlMutex_, and publishLocked() turns them into a Snapshot
 * that process() fetches without locking. adopt() applies it at once after a clear, or else starts
 * a glide; ramp() and steady() render the chunks, finishRamp() fixes the end values and
 * retireBands() drops bands that have become transparent. render_ is indexed by band number while
 * the chain arrays hold the active bands packed in order, so rebuildChain() must follow a change
 * of membership in render_.
 */
#include "engine/graph/OvParametricEqualizer.h"
#include "engine/graph/OvFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// Two channels travel through the cascade side by side in one register.
using Pair = double __attribute__((vector_size(16)));

inline Pair load(const double (&v)[2]) {
    Pair p;
    std::memcpy(&p, v, sizeof p);
    return p;
}

inline void store(double (&v)[2], Pair p) {
    std::memcpy(v, &p, sizeof p);
}

struct Lanes {
    float* channel[2];  // channel[1] null for a lone channel
};

// A lone channel feeds 0.0 into lane 1, so the filters can run the same two-lane arithmetic for an
// odd channel count.
inline Pair readFrame(const Lanes& lanes, uint32_t i) {
    return Pair{static_cast<double>(lanes.channel[0][i]),
                lanes.channel[1] != nullptr ? static_cast<double>(lanes.channel[1][i]) : 0.0};
}

inline void writeFrame(const Lanes& lanes, uint32_t i, Pair v) {
    lanes.channel[0][i] = static_cast<float>(v[0]);
    if (lanes.channel[1] != nullptr) {
        lanes.channel[1][i] = static_cast<float>(v[1]);
    }
}

}  // namespace

// The inner loops, a friend of the class so they can use its private coefficient and history layouts.
struct OvParametricEqualizerKernels {
    // Four frames at a time: each band's coefficients and history are loaded once per four frames,
    // which keeps the cascade bound by arithmetic rather than by loads and stores.
    using Coefficients = OvParametricEqualizer::Coefficients;
    using History = OvParametricEqualizer::History;

    // Built twice: for any x86-64, and with AVX2 and FMA, chosen at load time by the CPU (not under
    // ThreadSanitizer, whose runtime is not up yet when the loader picks the clone).
#if defined(__clang__)
    // clang fuses multiplies and adds within an expression by default, which is all these need.
#if !__has_feature(thread_sanitizer)
    [[gnu::target_clones("arch=x86-64-v3", "default")]]
#endif
#elif defined(__SANITIZE_THREAD__)
    [[gnu::optimize("fp-contract=fast")]]
#else
    [[gnu::target_clones("arch=x86-64-v3", "default"), gnu::optimize("fp-contract=fast")]]
#endif
    static void steady(const Lanes& lanes, uint32_t offset, uint32_t frames, History* nodes, const uint8_t* chain,
                       uint32_t chainLength, const Coefficients* coefficients, double gain) noexcept {
        // An exact comparison is enough, because makeSnapshot() stores exactly 1.0 for 0 dB and
        // finishRamp() copies the target without arithmetic.
        const bool unity = gain == 1.0;
        const uint32_t end = offset + frames;
        uint32_t i = offset;
        // Ten frames run as two groups of four here and two single frames in the loop below. Both
        // loops leave the same history layout, h1 newest and h2 the one before, so a block may end
        // at either.
        for (; i + 4 <= end; i += 4) {
            Pair x0 = readFrame(lanes, i), x1 = readFrame(lanes, i + 1);
            Pair x2 = readFrame(lanes, i + 2), x3 = readFrame(lanes, i + 3);
            // The old input history must be read before x3 and x2 replace it, since the first band
            // still needs the two samples that precede x0.
            Pair ih1 = load(nodes[0].h1);
            Pair ih2 = load(nodes[0].h2);
            store(nodes[0].h1, x3);
            store(nodes[0].h2, x2);
            for (uint32_t k = 0; k < chainLength; ++k) {
                // Histories are indexed by band number and coefficients by chain position: a chain
                // of bands 2 and 5 uses nodes 0, 3 and 6 with coefficients 0 and 1.
                History& node = nodes[chain[k] + 1];
                const Coefficients& c = coefficients[k];
                const Pair b0 = Pair{c.b0, c.b0}, b1 = Pair{c.b1, c.b1}, b2 = Pair{c.b2, c.b2};
                const Pair a1 = Pair{c.a1, c.a1}, a2 = Pair{c.a2, c.a2};
                const Pair oh1 = load(node.h1);
                const Pair oh2 = load(node.h2);
                const Pair y0 = (b2 * ih2 - a2 * oh2) + (b1 * ih1 - a1 * oh1) + b0 * x0;
                const Pair y1 = (b2 * ih1 - a2 * oh1) + (b1 * x0 - a1 * y0) + b0 * x1;
                const Pair y2 = (b2 * x0 - a2 * y0) + (b1 * x1 - a1 * y1) + b0 * x2;
                const Pair y3 = (b2 * x1 - a2 * y1) + (b1 * x2 - a1 * y2) + b0 * x3;
                store(node.h1, y3);
                store(node.h2, y2);
                // One band's output history is the next band's input history, so each point of the
                // cascade is stored once. The values handed on are those from before this group,
                // which match the x0 to x3 passed along with them.
                ih1 = oh1;
                ih2 = oh2;
                x0 = y0;
                x1 = y1;
                x2 = y2;
                x3 = y3;
            }
            if (unity) {
                writeFrame(lanes, i, x0), writeFrame(lanes, i + 1, x1);
                writeFrame(lanes, i + 2, x2), writeFrame(lanes, i + 3, x3);
            } else {
                writeFrame(lanes, i, x0 * gain), writeFrame(lanes, i + 1, x1 * gain);
                writeFrame(lanes, i + 2, x2 * gain), writeFrame(lanes, i + 3, x3 * gain);
            }
        }
        for (; i < end; ++i) {
            Pair x = readFrame(lanes, i);
            Pair ih1 = load(nodes[0].h1);
            Pair ih2 = load(nodes[0].h2);
            store(nodes[0].h2, ih1);
            store(nodes[0].h1, x);
            for (uint32_t k = 0; k < chainLength; ++k) {
                History& node = nodes[chain[k] + 1];
                const Coefficients& c = coefficients[k];
                const Pair oh1 = load(node.h1);
                const Pair oh2 = load(node.h2);
                // Terms from older samples first, so the newest values enter last.
                const Pair y = (c.b2 * ih2 - c.a2 * oh2) + (c.b1 * ih1 - c.a1 * oh1) + c.b0 * x;
                store(node.h2, oh1);
                store(node.h1, y);
                ih1 = oh1;
                ih2 = oh2;
                x = y;
            }
            writeFrame(lanes, i, unity ? x : x * gain);
        }
    }

    // Coefficients and gain move linearly from start to start + delta over span frames; this call
    // renders the first frames of them.
    static void ramp(const Lanes& lanes, uint32_t offset, uint32_t frames, History* nodes, const uint8_t* chain,
                     uint32_t chainLength, const Coefficients* start, const Coefficients* delta, double gainStart,
                     double gainDelta, uint32_t span) noexcept {
        // Works frame by frame because the coefficients differ for each one. frames may be less
        // than span when the block ends inside a step; process() then advances the start values by
        // the same fraction.
        for (uint32_t n = 0; n < frames; ++n) {
            const uint32_t i = offset + n;
            // Counting from n + 1 makes the last frame of the span land on start + delta; with
            // span 32 the first frame has already moved by 1/32.
            const double t = static_cast<double>(n + 1) / static_cast<double>(span);
            Pair x = readFrame(lanes, i);
            Pair ih1 = load(nodes[0].h1);
            Pair ih2 = load(nodes[0].h2);
            store(nodes[0].h2, ih1);
            store(nodes[0].h1, x);
            for (uint32_t k = 0; k < chainLength; ++k) {
                History& node = nodes[chain[k] + 1];
                const Coefficients& s = start[k];
                const Coefficients& d = delta[k];
                const double b0 = s.b0 + d.b0 * t, b1 = s.b1 + d.b1 * t, b2 = s.b2 + d.b2 * t;
                const double a1 = s.a1 + d.a1 * t, a2 = s.a2 + d.a2 * t;
                const Pair oh1 = load(node.h1);
                const Pair oh2 = load(node.h2);
                const Pair y = (b2 * ih2 - a2 * oh2) + (b1 * ih1 - a1 * oh1) + b0 * x;
                store(node.h2, oh1);
                store(node.h1, y);
                ih1 = oh1;
                ih2 = oh2;
                x = y;
            }
            writeFrame(lanes, i, x * (gainStart + gainDelta * t));
        }
    }
};

OvParametricEqualizer::OvParametricEqualizer() = default;
OvParametricEqualizer::~OvParametricEqualizer() = default;

void OvParametricEqualizer::prepare(double sampleRate, uint32_t channels, uint32_t maxFrames) {
    std::lock_guard lock(controlMutex_);
    // An unusable rate becomes 0, which also forces the channel count to 0 and leaves history_
    // empty; process() then returns without touching the audio.
    sampleRate_ = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 0.0;
    channels_ = sampleRate_ > 0.0 ? channels : 0;
    maxFrames_ = maxFrames;
    // An odd channel count is rounded up to whole pairs: 3 channels need 2 pairs, or 130 history
    // nodes.
    const size_t pairs = (channels_ + 1) / 2;
    history_.assign(pairs * (kMaxBands + 1), History{});
    // At 48000 Hz this is 960 frames. The minimum of 1 matters because adopt() copies the value to
    // rampTotal_, where 0 means that no glide is running.
    rampFrames_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(sampleRate_ * kRampMs / 1000.0)));
    clearState();
    // The snapshot has to be rebuilt even if no band was edited, since its frequencies and
    // coefficients depend on the sample rate. With fresh_ set by clearState(), the next block
    // takes it over without a glide.
    publishLocked();
}

void OvParametricEqualizer::reset() {
    std::lock_guard lock(controlMutex_);
    clearState();
    // clearState() has emptied the chain, so the parameters in use must be adopted again or the
    // equaliser would stay transparent. If a newer snapshot is waiting, the next process() call
    // adopts that one instead.
    if ((middle_.load(std::memory_order_acquire) & kDirty) == 0) {
        adopt(slots_[readSlot_]);
    }
}

// Leaves an empty chain at unity gain and sets fresh_, so the next adopt() jumps to its values
// instead of gliding. It writes render-side state without a lock of its own: callers must be the
// render thread or keep process() from running. Nothing is allocated, as history_ keeps its size.
void OvParametricEqualizer::clearState() {
    std::fill(history_.begin(), history_.end(), History{});
    render_.fill(RenderBand{});
    fresh_ = true;
    rampDone_ = 0;
    rampTotal_ = 0;
    gainCurrent_ = gainStart_ = gainTarget_ = 1.0;
    chainLength_ = 0;
}

bool OvParametricEqualizer::setNumberOfBands(uint32_t count) {
    if (count > kMaxBands) {
        return false;
    }
    std::lock_guard lock(controlMutex_);
    // Only the added entries are reset. Shrinking from 5 bands to 3 and growing back to 5
    // therefore returns bands 3 and 4 with default values, not their earlier ones.
    for (uint32_t b = bandCount_; b < count; ++b) {
        bands_[b] = OvEqualizerBand{1, 1000.0f, 0.0f, 1.0f};
    }
    bandCount_ = count;
    publishLocked();
    return true;
}

uint32_t OvParametricEqualizer::numberOfBands() const {
    std::lock_guard lock(controlMutex_);
    return bandCount_;
}

bool OvParametricEqualizer::setBand(uint32_t index, const OvEqualizerBand& band) {
    std::lock_guard lock(controlMutex_);
    if (index >= bandCount_) {
        return false;
    }
    bands_[index] = band;
    publishLocked();
    return true;
}

bool OvParametricEqualizer::band(uint32_t index, OvEqualizerBand& band) const {
    std::lock_guard lock(controlMutex_);
    if (index >= bandCount_) {
        return false;
    }
    band = bands_[index];
    return true;
}

void OvParametricEqualizer::setGlobalGain(float gainDb) {
    std::lock_guard lock(controlMutex_);
    globalGainDb_ = gainDb;
    publishLocked();
}

float OvParametricEqualizer::globalGain() const {
    std::lock_guard lock(controlMutex_);
    return globalGainDb_;
}

bool OvParametricEqualizer::setParameters(std::span<const OvEqualizerBand> bands, float globalGainDb) {
    if (bands.size() > kMaxBands) {
        return false;
    }
    // One lock and one publish cover the whole set, so the render thread cannot pick up the new
    // bands with the old global gain, and the change makes one glide.
    std::lock_guard lock(controlMutex_);
    std::copy(bands.begin(), bands.end(), bands_.begin());
    bandCount_ = static_cast<uint32_t>(bands.size());
    globalGainDb_ = globalGainDb;
    publishLocked();
    return true;
}

// Computes a biquad normalised by a0. At 0 dB, A is 1 and numerator and denominator coincide (b0 =
// 1, b1 = a1, b2 = a2), which is what lets bands join and leave unheard. At +12 dB, A is about
// 1.995 and the gain at the centre is A², about 3.98. w0 must lie strictly between 0 and pi,
// because the expression divides by sin(w0).
OvParametricEqualizer::Coefficients OvParametricEqualizer::peaking(const BandShape& shape) {
    // Same expressions as the reference effect, so both arrive at the same doubles.
    const double w0 = shape.w0;
    const double A = std::exp(shape.gainDb / 40.0 * std::log(10.0));
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * shape.octaves * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha / A;
    return Coefficients{(1.0 + alpha * A) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * A) / a0,
                        -2.0 * std::cos(w0) / a0, (1.0 - alpha / A) / a0};
}

// Frequency moves by equal ratios: halfway between 100 Hz and 400 Hz lies 200 Hz. Both w0 values
// must be above 0 for the logarithm.
OvParametricEqualizer::BandShape OvParametricEqualizer::shapeAt(const BandShape& start, const BandShape& target,
                                                                double t) {
    // Returning the target itself avoids the rounding of exp and log, so a finished glide yields
    // the same shape as the snapshot.
    if (t >= 1.0) {
        return target;
    }
    return BandShape{start.w0 * std::exp(std::log(target.w0 / start.w0) * t),
                     start.gainDb + (target.gainDb - start.gainDb) * t,
                     start.octaves + (target.octaves - start.octaves) * t};
}

// Builds the set from the control-side fields, so the caller must hold controlMutex_. The costly
// maths for settled coefficients happens here on the control thread. The stored bands keep the
// values they were given; clamping affects only the snapshot.
OvParametricEqualizer::Snapshot OvParametricEqualizer::makeSnapshot() const {
    Snapshot snapshot;
    snapshot.bandCount = bandCount_;
    for (uint32_t b = 0; b < bandCount_; ++b) {
        const OvEqualizerBand& band = bands_[b];
        const bool usable = band.bypass == 0 && sampleRate_ > 0.0 && std::isfinite(band.frequency) &&
                            std::isfinite(band.gain) && std::isfinite(band.bandwidth) && band.gain != 0.0f;
        snapshot.identity[b] = !usable;
        if (!usable) {
            // A skipped band keeps the default shape with w0 = 0, which must not reach shapeAt()
            // or peaking(); adopt() checks identity before it reads a shape.
            continue;
        }
        // At 48000 Hz the upper limit is 23520 Hz, which keeps w0 below pi.
        const double frequency =
            std::clamp(static_cast<double>(band.frequency), static_cast<double>(kMinFrequencyHz),
                       kMaxFrequencyRatio * sampleRate_);
        BandShape& shape = snapshot.shape[b];
        shape.w0 = 2.0 * M_PI * frequency / sampleRate_;
        shape.gainDb = std::clamp(band.gain, kMinGainDb, kMaxGainDb);
        shape.octaves = std::clamp(band.bandwidth, kMinBandwidthOctaves, kMaxBandwidthOctaves);
        snapshot.coefficients[b] = peaking(shape);
    }
    const float gainDb = std::isfinite(globalGainDb_) ? std::clamp(globalGainDb_, kMinGainDb, kMaxGainDb) : 0.0f;
    // −6 dB gives about 0.501. Zero is handled apart so that the result is exactly 1.0 and the
    // unity paths apply.
    snapshot.gain = gainDb == 0.0f ? 1.0 : std::exp(gainDb / 20.0 * std::log(10.0));
    return snapshot;
}

// Must be called with controlMutex_ held, since writeSlot_ belongs to the setters. The first call
// fills slot 0, leaves 0 | kDirty in middle_ and gets slot 1 to write next. If the render thread
// has not fetched it before another publish, the unread slot comes back for reuse, so only the
// newest set is delivered.
void OvParametricEqualizer::publishLocked() {
    slots_[writeSlot_] = makeSnapshot();
    // The release half of the exchange makes the finished snapshot visible before its index; the
    // acquire half ensures that the render thread is done with the slot it handed back.
    writeSlot_ = middle_.exchange(writeSlot_ | kDirty, std::memory_order_acq_rel) & kSlotMask;
}

void OvParametricEqualizer::adopt(const Snapshot& snapshot) {
    // Bands from bandCount upwards need their own test, because makeSnapshot() leaves their
    // identity flags false.
    const auto identityOf = [&](uint32_t b) { return b >= snapshot.bandCount || snapshot.identity[b]; };

    if (fresh_) {
        for (uint32_t b = 0; b < kMaxBands; ++b) {
            RenderBand& r = render_[b];
            r = RenderBand{};
            if (!identityOf(b)) {
                r.start = r.target = snapshot.shape[b];
                r.current = snapshot.coefficients[b];
                r.inChain = true;
            }
        }
        gainCurrent_ = gainStart_ = gainTarget_ = snapshot.gain;
        rampTotal_ = 0;
        rampDone_ = 0;
        fresh_ = false;
        rebuildChain();
        return;
    }

    // Carry on from wherever a running glide has got to.
    for (uint32_t k = 0; k < chainLength_; ++k) {
        // rebuildChain() reloads the chain from render_, so the interpolated coefficients have to
        // be saved there first. Otherwise a change arriving during a glide would jump back to
        // older coefficients.
        render_[chainBand_[k]].current = chainCurrent_[k];
    }
    const double t = rampTotal_ > 0 ? static_cast<double>(rampDone_) / static_cast<double>(rampTotal_) : 1.0;
    const size_t nodesPerPair = kMaxBands + 1;
    const size_t pairs = history_.size() / nodesPerPair;
    uint32_t previousNode = 0;
    // Ascending order matters: previousNode must name the closest active point before band b,
    // including a band that joined earlier in this same loop.
    for (uint32_t b = 0; b < kMaxBands; ++b) {
        RenderBand& r = render_[b];
        const bool leaving = identityOf(b);
        if (!r.inChain) {
            if (leaving) {
                continue;
            }
            // A band out of the cascade passes its input through, so its output history is its input
            // history, and at 0 dB it stays transparent until it starts to move.
            for (size_t p = 0; p < pairs; ++p) {
                history_[p * nodesPerPair + b + 1] = history_[p * nodesPerPair + previousNode];
            }
            r.inChain = true;
            r.start = snapshot.shape[b];
            r.start.gainDb = 0.0;
            r.current = peaking(r.start);
        } else {
            // A band that was on its way out is still in the chain, so if it is wanted again it
            // turns round from its present gain instead of restarting at 0 dB.
            r.start = shapeAt(r.start, r.target, t);
        }
        if (leaving) {
            // Only the gain moves when a band leaves. Its frequency and bandwidth stay put because
            // the snapshot has no valid shape for it.
            r.target = r.start;
            r.target.gainDb = 0.0;
        } else {
            r.target = snapshot.shape[b];
        }
        r.leaving = leaving;
        previousNode = b + 1;
    }
    gainStart_ = gainCurrent_;
    gainTarget_ = snapshot.gain;
    // Each adopted change gets a full-length glide, even if it interrupts one that was nearly
    // over.
    rampTotal_ = rampFrames_;
    rampDone_ = 0;
    rebuildChain();
}

// Recomputes the coefficients from the target shapes to remove the error built up by
// interpolation. For a leaving band this gives the exact 0 dB filter that retireBands() relies on.
void OvParametricEqualizer::finishRamp() {
    for (RenderBand& r : render_) {
        if (r.inChain) {
            r.start = r.target;
            r.current = peaking(r.target);
        }
    }
    gainCurrent_ = gainStart_ = gainTarget_;
    rampTotal_ = 0;
    rampDone_ = 0;
    rebuildChain();
}

// Runs only after chunks without a glide, when the coefficients of leaving bands are settled. The
// last two values must both match because the filter feeds back two outputs, and they must match
// in every channel pair because all pairs share one chain.
void OvParametricEqualizer::retireBands() {
    // A band at 0 dB leaves once its output history equals its input history: from then on it would
    // pass its input through exactly, so taking it out changes nothing.
    constexpr double kMatched = 1e-12;
    const size_t nodesPerPair = kMaxBands + 1;
    const size_t pairs = history_.size() / nodesPerPair;
    bool changed = false;
    uint32_t previousNode = 0;
    for (uint32_t k = 0; k < chainLength_; ++k) {
        const uint32_t b = chainBand_[k];
        RenderBand& r = render_[b];
        bool matched = r.leaving;
        for (size_t p = 0; p < pairs && matched; ++p) {
            const History& in = history_[p * nodesPerPair + previousNode];
            const History& out = history_[p * nodesPerPair + b + 1];
            for (int lane = 0; lane < 2; ++lane) {
                matched = matched && std::fabs(in.h1[lane] - out.h1[lane]) < kMatched &&
                          std::fabs(in.h2[lane] - out.h2[lane]) < kMatched;
            }
        }
        if (matched) {
            r.inChain = false;
            r.leaving = false;
            changed = true;
        } else {
            // Only a band that stays becomes the reference for the next one; after a removal, the
            // next band is compared with the node that will then feed it.
            previousNode = b + 1;
        }
    }
    if (changed) {
        rebuildChain();
    }
}

// Packs the active bands in ascending order, which is the order of the cascade and the one the
// history copying in adopt() assumes. It replaces chainCurrent_, so render_ must hold up-to-date
// coefficients beforehand.
void OvParametricEqualizer::rebuildChain() {
    chainLength_ = 0;
    for (uint32_t b = 0; b < kMaxBands; ++b) {
        const RenderBand& r = render_[b];
        if (r.inChain) {
            chainBand_[chainLength_] = static_cast<uint8_t>(b);
            chainCurrent_[chainLength_] = r.current;
            chainDelta_[chainLength_] = Coefficients{0.0, 0.0, 0.0, 0.0, 0.0};
            ++chainLength_;
        }
    }
}

void OvParametricEqualizer::process(float* const* channels, uint32_t channelCount, uint32_t frames) noexcept {
    if (history_.empty() || frames == 0 || channels == nullptr) {
        return;
    }
    OvFlushDenormals flush;
    // The exchange consumes the request once. It is handled before new parameters are fetched so
    // that a waiting snapshot meets fresh_ and applies without a glide.
    if (resetRequested_.exchange(false, std::memory_order_acq_rel)) {
        clearState();
        if ((middle_.load(std::memory_order_acquire) & kDirty) == 0) adopt(slots_[readSlot_]);
    }
    // The relaxed load is only a cheap check for news; the exchange below provides the ordering
    // needed to read the snapshot. It also returns the old read slot without kDirty, so the same
    // set is not adopted twice.
    if ((middle_.load(std::memory_order_relaxed) & kDirty) != 0) {
        readSlot_ = middle_.exchange(readSlot_, std::memory_order_acq_rel) & kSlotMask;
        adopt(slots_[readSlot_]);
    }

    const uint32_t used = std::min(channelCount, channels_);
    const size_t nodesPerPair = kMaxBands + 1;
    uint32_t done = 0;
    while (done < frames) {
        const bool ramping = rampTotal_ > 0;
        uint32_t chunk = frames - done;
        uint32_t span = 0;
        double gainEnd = gainCurrent_;
        if (ramping) {
            // Head for the coefficients at the end of the current step and interpolate towards them.
            const uint32_t stepEnd = std::min(rampDone_ - rampDone_ % kRampStepFrames + kRampStepFrames, rampTotal_);
            span = stepEnd - rampDone_;
            chunk = std::min(chunk, span);
            const double t = static_cast<double>(stepEnd) / static_cast<double>(rampTotal_);
            for (uint32_t k = 0; k < chainLength_; ++k) {
                const RenderBand& r = render_[chainBand_[k]];
                const Coefficients end = peaking(shapeAt(r.start, r.target, t));
                const Coefficients& now = chainCurrent_[k];
                // The difference is taken from the coefficients in use, not from those of the
                // starting shape, so an interrupted glide continues without a jump.
                chainDelta_[k] = Coefficients{end.b0 - now.b0, end.b1 - now.b1, end.b2 - now.b2, end.a1 - now.a1,
                                              end.a2 - now.a2};
            }
            gainEnd = t >= 1.0 ? gainTarget_ : gainStart_ + (gainTarget_ - gainStart_) * t;
        }
        for (uint32_t c = 0; c < used; c += 2) {
            const Lanes lanes{{channels[c], c + 1 < used ? channels[c + 1] : nullptr}};
            History* nodes = &history_[(c / 2) * nodesPerPair];
            if (ramping) {
                OvParametricEqualizerKernels::ramp(lanes, done, chunk, nodes, chainBand_.data(), chainLength_,
                                                   chainCurrent_.data(), chainDelta_.data(), gainCurrent_,
                                                   gainEnd - gainCurrent_, span);
            } else if (chainLength_ == 0 && gainCurrent_ == 1.0) {
                // Nothing to do but remember the input for a band that may join later.
                History& input = nodes[0];
                const uint32_t last = done + chunk - 1;
                const Pair newest = readFrame(lanes, last);
                // With a single frame the previous newest value becomes the older one, so it must
                // be read before h1 is overwritten. The audio itself is not written on this path.
                const Pair before = chunk >= 2 ? readFrame(lanes, last - 1) : load(input.h1);
                store(input.h1, newest);
                store(input.h2, before);
            } else {
                OvParametricEqualizerKernels::steady(lanes, done, chunk, nodes, chainBand_.data(), chainLength_,
                                                     chainCurrent_.data(), gainCurrent_);
            }
        }
        done += chunk;
        if (ramping) {
            // Advance to where this chunk ended inside the step.
            const double f = static_cast<double>(chunk) / static_cast<double>(span);
            for (uint32_t k = 0; k < chainLength_; ++k) {
                Coefficients& now = chainCurrent_[k];
                const Coefficients& d = chainDelta_[k];
                if (chunk == span) {
                    now = Coefficients{now.b0 + d.b0, now.b1 + d.b1, now.b2 + d.b2, now.a1 + d.a1, now.a2 + d.a2};
                } else {
                    now = Coefficients{now.b0 + d.b0 * f, now.b1 + d.b1 * f, now.b2 + d.b2 * f, now.a1 + d.a1 * f,
                                       now.a2 + d.a2 * f};
                }
            }
            gainCurrent_ += (gainEnd - gainCurrent_) * f;
            rampDone_ += chunk;
            if (rampDone_ >= rampTotal_) {
                // The loop then goes on in steady mode: a 960-frame glide in blocks of 512 ends
                // 448 frames into the second block, and the other 64 frames use the final
                // coefficients.
                finishRamp();
            }
        } else {
            retireBands();
        }
    }
}
