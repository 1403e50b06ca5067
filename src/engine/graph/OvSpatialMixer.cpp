/*
 * Renders one mono source to two channels, block by block. prepare() must run first, since it
 * sizes the buffers; each cycle then asks inputFramesFor() how much input to supply, which also
 * fixes the playback rate, and passes that input to process(). There the settings are read from
 * atomics into per-block targets, and a per-frame loop interpolates, filters, pans and adds the
 * reverb. The staging history and the fractional read position carry over between blocks, so the
 * interpolation runs on unbroken.
 */
#include "engine/graph/OvSpatialMixer.h"
#include "engine/graph/OvFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr OvSpatialMixer::RoomPreset kRooms[OvSpatialMixer::kRoomTypeCount] = {
    {"small room", 0.30f, 0.60f, 2.0f, 0.70f},      {"medium room", 0.45f, 0.50f, 5.0f, 0.80f},
    {"large room", 0.60f, 0.45f, 10.0f, 0.90f},     {"medium hall", 0.70f, 0.40f, 15.0f, 1.00f},
    {"large hall", 0.80f, 0.35f, 20.0f, 1.00f},     {"plate", 0.65f, 0.15f, 0.0f, 1.00f},
    {"medium chamber", 0.55f, 0.55f, 8.0f, 0.85f},  {"large chamber", 0.68f, 0.50f, 12.0f, 0.90f},
    {"cathedral", 0.92f, 0.30f, 30.0f, 1.00f},      {"large room 2", 0.62f, 0.35f, 10.0f, 1.00f},
    {"medium hall 2", 0.72f, 0.30f, 15.0f, 1.00f},  {"medium hall 3", 0.74f, 0.45f, 18.0f, 1.00f},
    {"large hall 2", 0.84f, 0.25f, 25.0f, 1.00f},
};

// Delay lengths in frames at 44.1 kHz: mutually prime-ish comb lengths, the right side 23 frames
// longer so the two tails decorrelate.
constexpr uint32_t kCombFrames[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr uint32_t kAllpassFrames[4] = {556, 441, 341, 225};
constexpr uint32_t kStereoSpreadFrames = 23;
constexpr double kReferenceRate = 44100.0;
constexpr float kCombInputGain = 0.015f;  // keeps the eight summed combs near unity
constexpr float kWetScale = 3.0f;
constexpr float kAllpassFeedback = 0.5f;
constexpr float kMaxPreDelayMs = 30.0f;
constexpr float kOcclusionOpenCutoffHz = 20000.0f;

float dbToGain(float db) {
    if (!(db > OvSpatialMixer::kSilenceDb)) {  // NaN counts as silence too
        return 0.0f;
    }
    return std::pow(10.0f, db / 20.0f);
}

// At 48 kHz, 1116 frames become 1215. The floor of one keeps a line from having no cells, even at
// rate 0.
uint32_t scaled(uint32_t frames, double rate) {
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(frames * rate / kReferenceRate)));
}

}  // namespace

const OvSpatialMixer::RoomPreset* OvSpatialMixer::roomPreset(uint32_t roomType) {
    return roomType < kRoomTypeCount ? &kRooms[roomType] : nullptr;
}

OvSpatialMixer::OvSpatialMixer() = default;
OvSpatialMixer::~OvSpatialMixer() = default;

bool OvSpatialMixer::setReverbRoomType(uint32_t roomType) {
    if (roomType >= kRoomTypeCount) {
        return false;
    }
    roomType_.store(roomType, std::memory_order_relaxed);
    return true;
}

// An unusable rate is stored as 0 and forces maxFrames_ to 0, so process() then writes silence and
// returns before it could index the empty delay lines.
void OvSpatialMixer::prepare(double sampleRate, uint32_t maxFrames) {
    sampleRate_ = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 0.0;
    maxFrames_ = sampleRate_ > 0.0 ? maxFrames : 0;
    // A block takes at most two input frames per output frame, so 512 output frames need 4 + 1024
    // + 4 floats.
    staging_.assign(kHistoryFrames + static_cast<size_t>(std::ceil(maxFrames_ * kMaxPlaybackRate)) + 4, 0.0f);

    uint32_t total = 0;
    for (int side = 0; side < 2; ++side) {
        const uint32_t spread = side == 0 ? 0 : kStereoSpreadFrames;
        for (int c = 0; c < 8; ++c) {
            // The lines share one vector. Each takes the running total as its offset, so they lie
            // end to end without overlapping.
            combs_[side][c] = Comb{total, scaled(kCombFrames[c] + spread, sampleRate_), 0, 0.0f};
            total += combs_[side][c].length;
        }
        for (int a = 0; a < 4; ++a) {
            allpasses_[side][a] = Allpass{total, scaled(kAllpassFrames[a] + spread, sampleRate_), 0};
            total += allpasses_[side][a].length;
        }
    }
    delayLines_.assign(sampleRate_ > 0.0 ? total : 0, 0.0f);
    preDelay_.assign(static_cast<size_t>(std::ceil(sampleRate_ * kMaxPreDelayMs / 1000.0)) + 1, 0.0f);
    smoothing_ = sampleRate_ > 0.0 ? static_cast<float>(1.0 - std::exp(-1000.0 / (kSmoothingMs * sampleRate_))) : 1.0f;
    clearState();
}

void OvSpatialMixer::reset() {
    clearState();
}

void OvSpatialMixer::clearState() {
    std::fill(staging_.begin(), staging_.end(), 0.0f);
    std::fill(delayLines_.begin(), delayLines_.end(), 0.0f);
    std::fill(preDelay_.begin(), preDelay_.end(), 0.0f);
    for (auto& side : combs_) {
        for (Comb& comb : side) {
            comb.index = 0;
            comb.store = 0.0f;
        }
    }
    for (auto& side : allpasses_) {
        for (Allpass& allpass : side) {
            allpass.index = 0;
        }
    }
    preDelayIndex_ = 0;
    // With -2 as the start, rate 1 takes as much input as it gives output: for 512 frames the last
    // position is 509, and 509 + 3 = 512. The sound therefore comes out two frames late.
    readPosition_ = -2.0;
    rateLatched_ = false;
    // This value matches no room type, so the next process() calls applyRoom() again. After
    // prepare() it must, since the pre-delay in frames depends on the sample rate.
    appliedRoom_ = UINT32_MAX;
    lowPass_ = 0.0f;
    fresh_ = true;
}

// A size of 0.92 gives a feedback of 0.9576. Sizes up to 1 keep it at or below 0.98; at 1 or more
// the tail would not die away.
void OvSpatialMixer::applyRoom(uint32_t roomType) {
    const RoomPreset& room = kRooms[roomType < kRoomTypeCount ? roomType : 0];
    feedback_ = 0.70f + 0.28f * room.size;
    damping_ = 0.40f * room.damping;
    width_ = room.width;
    preDelayFrames_ = std::min<uint32_t>(static_cast<uint32_t>(std::lround(sampleRate_ * room.preDelayMs / 1000.0)),
                                         static_cast<uint32_t>(preDelay_.size() - 1));
    appliedRoom_ = roomType;
}

uint32_t OvSpatialMixer::inputFramesFor(uint32_t outputFrames) noexcept {
    const float wanted = playbackRate_.load(std::memory_order_relaxed);
    latchedRate_ = std::isnan(wanted) ? 1.0 : std::clamp(static_cast<double>(wanted), 0.5, 2.0);
    rateLatched_ = true;
    return framesNeeded(outputFrames);
}

uint32_t OvSpatialMixer::framesNeeded(uint32_t outputFrames) const noexcept {
    if (outputFrames == 0) {
        return 0;
    }
    // The last output frame interpolates between the input frames around its position and needs two
    // frames past it.
    const double last = readPosition_ + static_cast<double>(outputFrames - 1) * latchedRate_;
    // At rate 0.5 the position can fall to -2.5, where a single output frame needs floor(-2.5) + 3
    // = 0 new input frames because the history covers it.
    return static_cast<uint32_t>(std::max(0.0, std::floor(last) + 3.0));
}

float OvSpatialMixer::reverbSample(float in, float& right) noexcept {
    float out[2];
    float* lines = delayLines_.data();
    const float input = in * kCombInputGain;
    for (int side = 0; side < 2; ++side) {
        float sum = 0.0f;
        for (Comb& comb : combs_[side]) {
            float& cell = lines[comb.offset + comb.index];
            const float delayed = cell;
            // This one-pole low-pass sits inside the feedback loop, so high frequencies lose more
            // on each pass. The old value was copied first because cell is a reference into the
            // line and is overwritten next.
            comb.store = delayed * (1.0f - damping_) + comb.store * damping_;
            cell = input + comb.store * feedback_;
            sum += delayed;
            if (++comb.index == comb.length) {
                comb.index = 0;
            }
        }
        for (Allpass& allpass : allpasses_[side]) {
            float& cell = lines[allpass.offset + allpass.index];
            const float delayed = cell;
            // The cell has to be written before sum is replaced, since it stores the stage's input
            // and not its output.
            cell = sum + delayed * kAllpassFeedback;
            sum = delayed - sum;
            if (++allpass.index == allpass.length) {
                allpass.index = 0;
            }
        }
        out[side] = sum * kWetScale;
    }
    // Width: at 1 the sides stay apart, below it each takes some of the other.
    const float same = 0.5f + 0.5f * width_;
    // The two shares add up to 1: a width of 0.70 gives 0.85 of the own side and 0.15 of the
    // other.
    const float other = 0.5f - 0.5f * width_;
    right = out[1] * same + out[0] * other;
    return out[0] * same + out[1] * other;
}

void OvSpatialMixer::process(const float* input, uint32_t inputFrames, float* const* output,
                             uint32_t outputFrames) noexcept {
    if (output == nullptr || outputFrames == 0) {
        return;
    }
    if (staging_.empty() || outputFrames > maxFrames_) {
        std::memset(output[0], 0, outputFrames * sizeof(float));
        std::memset(output[1], 0, outputFrames * sizeof(float));
        return;
    }
    OvFlushDenormals flush;
    if (!rateLatched_) {
        inputFramesFor(outputFrames);
    }
    rateLatched_ = false;
    const uint32_t needed = framesNeeded(outputFrames);

    // Stage the input after the history; frames the caller did not give are silence.
    float* staged = staging_.data() + kHistoryFrames;
    const uint32_t given = input != nullptr ? std::min(inputFrames, needed) : 0;
    if (given > 0) {
        std::memcpy(staged, input, given * sizeof(float));
    }
    std::fill(staged + given, staged + needed, 0.0f);

    // Parameters for this block.
    const uint32_t room = roomType_.load(std::memory_order_relaxed);
    if (room != appliedRoom_) {
        applyRoom(room);
    }
    const float occlusionDb = [&] {
        const float db = occlusionDb_.load(std::memory_order_relaxed);
        return std::isnan(db) ? 0.0f : std::clamp(db, kMinOcclusionDb, 0.0f);
    }();
    lowPassActive_ = occlusionDb < 0.0f;
    if (lowPassActive_) {
        // An occlusion of -40 dB brings the cut-off down to 2000 Hz. The cap keeps it below half
        // the sample rate when that rate is low.
        const double cutoff = std::min(kOcclusionOpenCutoffHz * std::pow(10.0, occlusionDb / 40.0), 0.45 * sampleRate_);
        lowPassCoefficient_ = static_cast<float>(1.0 - std::exp(-2.0 * M_PI * cutoff / sampleRate_));
    }
    sourceGain_.target = dbToGain(inputGainDb_.load(std::memory_order_relaxed)) * dbToGain(occlusionDb);

    float azimuth = azimuth_.load(std::memory_order_relaxed);
    azimuth = std::isnan(azimuth) ? 0.0f : std::clamp(azimuth, -180.0f, 180.0f);
    if (azimuth > 90.0f) {
        azimuth = 180.0f - azimuth;  // behind: same side, mirrored to the front
    } else if (azimuth < -90.0f) {
        azimuth = -180.0f - azimuth;
    }
    // At 0 degrees theta is a quarter of pi and both gains are 0.707; at 90 the left gain is 0 and
    // the right 1. A source at 135 has already been folded to 45.
    const double theta = (azimuth + 90.0) / 180.0 * (M_PI / 2.0);
    double gl = std::cos(theta), gr = std::sin(theta);
    if ((renderingFlags_.load(std::memory_order_relaxed) & kRenderingFlagDistanceDiffusion) != 0) {
        const float distance = distance_.load(std::memory_order_relaxed);
        const double k = kDistanceDiffusion * std::min(1.0, 1.0 / std::max(1e-3, static_cast<double>(distance)));
        // Both sums use the gains from before diffusion. Hard right with k = 0.2 gives 0.2 and 1,
        // which become 0.196 and 0.981 after dividing by 1.0198.
        const double l = gl + k * gr, r = gr + k * gl;
        const double norm = std::sqrt(l * l + r * r);  // keep the direct sound's power
        gl = l / norm;
        gr = r / norm;
    }
    left_.target = static_cast<float>(gl);
    right_.target = static_cast<float>(gr);
    float blend = reverbBlend_.load(std::memory_order_relaxed);
    blend = std::isnan(blend) ? 0.0f : std::clamp(blend, 0.0f, 100.0f) / 100.0f;
    const bool reverb = usesReverb_.load(std::memory_order_relaxed);
    dry_.target = reverb ? 1.0f - blend : 1.0f;
    wet_.target = reverb ? blend * dbToGain(globalReverbGainDb_.load(std::memory_order_relaxed)) : 0.0f;
    outGain_.target = dbToGain(outputGainDb_.load(std::memory_order_relaxed));
    // The glide in the frame loop runs over this list, so a gain left out of it would never move
    // to its target.
    Smoothed* const smoothed[] = {&sourceGain_, &left_, &right_, &dry_, &wet_, &outGain_};
    // After prepare() or reset() the gains start at their targets instead of gliding from stale
    // values.
    if (fresh_) {
        for (Smoothed* s : smoothed) {
            s->value = s->target;
        }
        fresh_ = false;
    }

    float* outLeft = output[0];
    float* outRight = output[1];
    const float a = smoothing_;
    const float* history = staging_.data();
    for (uint32_t j = 0; j < outputFrames; ++j) {
        // Catmull-Rom interpolation; at a whole position it returns the frame itself.
        const double position = readPosition_ + j * latchedRate_;
        // Positions early in a block are negative, so this has to be floor and not a cast: -1.5
        // must give -2 with a fraction of 0.5.
        const double whole = std::floor(position);
        const float f = static_cast<float>(position - whole);
        // The lowest whole position is -3, which puts p[-1] on the first history frame. The
        // highest is needed - 3, which puts p[2] on the last staged frame.
        const float* p = history + kHistoryFrames + static_cast<int64_t>(whole);
        const float ym1 = p[-1], y0 = p[0], y1 = p[1], y2 = p[2];
        const float c1 = 0.5f * (y1 - ym1);
        const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        float s = ((c3 * f + c2) * f + c1) * f + y0;

        for (Smoothed* g : smoothed) {
            g->value += (g->target - g->value) * a;
        }
        s *= sourceGain_.value;
        if (lowPassActive_) {
            lowPass_ += (s - lowPass_) * lowPassCoefficient_;
            s = lowPass_;
        } else {
            // Following the signal while the filter is open lets it start from the current level
            // when occlusion sets in, without a jump.
            lowPass_ = s;
        }

        float wetLeft = 0.0f, wetRight = 0.0f;
        if (reverb) {
            float& slot = preDelay_[preDelayIndex_];
            const float delayed = preDelayFrames_ == 0 ? s : slot;
            // The slot is overwritten only after it has been read, so it returns the frame stored
            // a full pre-delay ago: 96 frames for 2 ms at 48 kHz.
            slot = s;
            // The comparison is >= because a change to a room with a shorter pre-delay can leave
            // the index past the new end; it then wraps on this step.
            preDelayIndex_ = preDelayIndex_ + 1 >= preDelayFrames_ ? 0 : preDelayIndex_ + 1;
            wetLeft = reverbSample(delayed, wetRight);
        }
        outLeft[j] = outGain_.value * (dry_.value * left_.value * s + wet_.value * wetLeft);
        outRight[j] = outGain_.value * (dry_.value * right_.value * s + wet_.value * wetRight);
    }

    // Keep the last frames as history for the next block and move the read position along.
    const double advanced = readPosition_ + outputFrames * latchedRate_ - needed;
    // With fewer than four new frames the source and destination overlap, hence memmove.
    std::memmove(staging_.data(), staging_.data() + needed, kHistoryFrames * sizeof(float));
    // Four output frames at rate 1.5 from position -2 take 5 input frames and leave the position
    // at -2 + 6 - 5 = -1.
    readPosition_ = advanced;
}
