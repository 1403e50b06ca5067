// Level spectrum of the most recent audio for the visualisers: a rolling mono history (channel mean,
// clipped to ±1), cut into half-overlapping frames of N points, each weighted by a Hann window
// (w[n] = 0.5 − 0.5·cos(2πn/N), peak 1) and transformed with the KISS FFT real transform. Per bin,
// m = 4·|X|/N averaged over the frames, reported as 20·ln(√m): a full-scale sine centred on a bin reads
// 0 there, and silence reads −infinity.
//
// For a requested size S: N = 2^(⌊log2 S⌋ + 1), history H = 2·S samples, B = N/2 + 1 bins.
//
// Threads: push() runs on the render thread and never blocks, allocates or logs; the history is a
// ring of relaxed atomics with a published write count, so compute() on another thread copies the
// newest H samples without a lock (and copies again if pushes overtook it). compute() and bins() are
// called from one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct kiss_fftr_state;

class SpectrumAnalyzer {
public:
    // S = 0 has no FFT size: std::invalid_argument.
    explicit SpectrumAnalyzer(uint32_t size);
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    uint32_t fftSize() const { return fftSize_; }
    uint32_t log2FftSize() const { return log2FftSize_; }
    uint32_t historySize() const { return historySize_; }
    uint32_t binCount() const { return binCount_; }

    // Appends frames frames of channelCount planar channels; of more than H frames only the first H
    // are kept.
    void push(const float* const* channels, uint32_t frames, uint32_t channelCount) noexcept;
    // Zeroes the history.
    void reset() noexcept;
    // A disabled analyser ignores what is pushed (nobody asks for its spectrum).
    void setEnabled(bool enabled) noexcept { enabled_.store(enabled, std::memory_order_relaxed); }
    // Recomputes the bins from the history; false (bins zeroed) when the history is shorter than B
    // or the transform's tables could not be made.
    bool compute();
    const float* bins(uint32_t& count) const;

private:
    // Makes the window, buffers and FFT state on first use; false when the FFT state could not be made.
    bool prepareTransform();

    struct FftDeleter {
        void operator()(kiss_fftr_state* state) const;
    };

    uint32_t fftSize_ = 0;
    uint32_t log2FftSize_ = 0;
    uint32_t historySize_ = 0;
    uint32_t binCount_ = 0;

    std::unique_ptr<std::atomic<float>[]> history_;
    std::atomic<bool> enabled_{true};
    std::atomic<uint64_t> written_{0};  // samples pushed so far; the ring holds the last H of them

    std::vector<float> window_;
    std::vector<float> bins_;
    std::vector<float> snapshot_;  // the history as compute() copied it, oldest first
    std::vector<float> frame_;
    std::vector<double> sums_;
    std::unique_ptr<kiss_fftr_state, FftDeleter> fft_;
    std::vector<float> spectrum_;  // N/2 + 1 complex values, interleaved
};
