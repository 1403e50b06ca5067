#include "engine/graph/SpectrumAnalyzer.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(float), "KISS FFT must be built for float samples");

namespace {
constexpr double kTransformScale = 2.0;
}

void SpectrumAnalyzer::FftDeleter::operator()(kiss_fftr_state* state) const {
    kiss_fftr_free(state);
}

SpectrumAnalyzer::SpectrumAnalyzer(uint32_t size) {
    if (size == 0 || size > (1u << 30)) {
        throw std::invalid_argument("SpectrumAnalyzer size out of range");
    }
    log2FftSize_ = static_cast<uint32_t>(std::bit_width(size));  // ⌊log2 S⌋ + 1
    fftSize_ = 1u << log2FftSize_;
    historySize_ = 2 * size;
    binCount_ = fftSize_ / 2 + 1;

    history_ = std::make_unique<std::atomic<float>[]>(historySize_);
    for (uint32_t i = 0; i < historySize_; ++i) {
        history_[i].store(0.0f, std::memory_order_relaxed);
    }
    bins_.assign(binCount_, 0.0f);
}

// The transform's tables and buffers (most of a megabyte, and a cosine per point) wait for the
// first spectrum asked for: most engines, an offline render's among them, never ask for one.
bool SpectrumAnalyzer::prepareTransform() {
    if (fft_) {
        return true;
    }
    window_.resize(fftSize_);
    for (uint32_t n = 0; n < fftSize_; ++n) {
        window_[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * n / fftSize_));
    }
    snapshot_.resize(historySize_);
    frame_.resize(fftSize_);
    sums_.resize(binCount_);
    spectrum_.resize(2 * static_cast<size_t>(binCount_));
    fft_.reset(kiss_fftr_alloc(static_cast<int>(fftSize_), 0, nullptr, nullptr));
    return fft_ != nullptr;
}

SpectrumAnalyzer::~SpectrumAnalyzer() = default;

void SpectrumAnalyzer::push(const float* const* channels, uint32_t frames, uint32_t channelCount) noexcept {
    if (channels == nullptr || channelCount == 0 || !enabled_.load(std::memory_order_relaxed)) {
        return;
    }
    const uint32_t count = std::min(frames, historySize_);
    const uint64_t start = written_.load(std::memory_order_relaxed);
    const float scale = 1.0f / static_cast<float>(channelCount);
    uint32_t slot = static_cast<uint32_t>(start % historySize_);
    for (uint32_t i = 0; i < count; ++i) {
        float sum = 0.0f;
        for (uint32_t c = 0; c < channelCount; ++c) {
            sum += channels[c][i];
        }
        const float mean = std::clamp(sum * scale, -1.0f, 1.0f);
        history_[slot].store(mean, std::memory_order_relaxed);
        if (++slot == historySize_) slot = 0;
    }
    written_.store(start + count, std::memory_order_release);
}

void SpectrumAnalyzer::reset() noexcept {
    for (uint32_t i = 0; i < historySize_; ++i) {
        history_[i].store(0.0f, std::memory_order_relaxed);
    }
}

bool SpectrumAnalyzer::compute() {
    std::fill(bins_.begin(), bins_.end(), 0.0f);
    if (historySize_ < binCount_ || !prepareTransform()) {
        return false;
    }
    // Copy the newest H samples, oldest first. A push that lands during the copy overwrites the oldest
    // end; copy again then, a few times at most (a push comes every few milliseconds at the least).
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint64_t end = written_.load(std::memory_order_acquire);
        // Two straight runs of the ring: the oldest sample sits at end % H.
        const uint32_t oldest = static_cast<uint32_t>(end % historySize_);
        for (uint32_t j = oldest; j < historySize_; ++j) {
            snapshot_[j - oldest] = history_[j].load(std::memory_order_relaxed);
        }
        for (uint32_t j = 0; j < oldest; ++j) {
            snapshot_[historySize_ - oldest + j] = history_[j].load(std::memory_order_relaxed);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (written_.load(std::memory_order_relaxed) == end) {
            break;
        }
    }

    std::fill(sums_.begin(), sums_.end(), 0.0);
    uint32_t frames = 0;
    const auto* spectrum = reinterpret_cast<kiss_fft_cpx*>(spectrum_.data());
    for (uint32_t offset = 0; offset + fftSize_ <= historySize_; offset += fftSize_ / 2) {
        for (uint32_t n = 0; n < fftSize_; ++n) {
            frame_[n] = snapshot_[offset + n] * window_[n];
        }
        kiss_fftr(fft_.get(), frame_.data(), reinterpret_cast<kiss_fft_cpx*>(spectrum_.data()));
        for (uint32_t k = 0; k < binCount_; ++k) {
            const double re = spectrum[k].r, im = spectrum[k].i;
            // Levels are those of a real FFT that returns 2·X, on which the visualisers are calibrated;
            // KISS FFT returns X itself.
            const double magnitude = kTransformScale * std::sqrt(re * re + im * im);
            const double m = magnitude / fftSize_;
            sums_[k] += 2.0 * m;
        }
        ++frames;
    }
    for (uint32_t k = 0; k < binCount_; ++k) {
        // 20·log(√m) as 10·log(m): one logarithm and no root per bin.
        const double m = sums_[k] / frames;
        bins_[k] = static_cast<float>(10.0 * std::log(m));
    }
    return true;
}

const float* SpectrumAnalyzer::bins(uint32_t& count) const {
    count = binCount_;
    return bins_.data();
}
