// Without a sound card the null output renders the graph: the visualiser still gets the spectra
// of what it plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "engine/FakeConverter.h"
#include "engine/core/OvAudioEngine.h"
#include "platform/RunLoop.h"

using namespace std::chrono_literals;

namespace {

// Filled by the engine's callbacks and polled by the test. The mutex covers the two vectors; the
// rate comes through a callback of its own and is atomic instead, with 0 meaning not reported yet.
struct Spectra {
  std::mutex mutex;
  std::vector<float> input, output;
  std::atomic<uint32_t> outputRate{0};
};

TEST(NullOutputSpectrum, AToneShowsInBothSpectra) {
  constexpr uint32_t kRate = 96000;
  constexpr double kTone = 1000;
  auto tone = std::make_shared<FakeSource>();
  tone->rateHz = kRate;
  tone->bits = 24;
  for (int c = 0; c < 2; ++c) {
    // Five seconds a channel, 480000 samples.
    std::vector<float> samples(kRate * 5);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = 0.5f * float(std::sin(2 * std::numbers::pi * kTone * double(i) / kRate));
    tone->channels.push_back(std::move(samples));
  }
  OvAudioEngine engine(std::make_shared<OvVirtualEngineClock>());
  FakeLibrary library;
  engine.setLocalConverterFactory(library.factory());
  library.add("file:///music/tone.flac", tone);
  Spectra spectra;
  engine.setAnalyzeDataCallback(
      [](void* c, const float* input, uint32_t inputLength, const float* output, uint32_t outputLength) {
        auto* s = static_cast<Spectra*>(c);
        std::lock_guard lock(s->mutex);
        // Copies the bins under the lock, so the test never looks at the callback's own buffers.
        s->input.assign(input, input + inputLength);
        s->output.assign(output, output + outputLength);
      },
      &spectra);
  // The output may run at another rate than the source: its bins span half of that one.
  engine.setChangeOutputSamplingrateCallback(
      [](void* c, uint32_t rateHz) { static_cast<Spectra*>(c)->outputRate.store(rateHz); }, &spectra);
  const platform::Url u = platform::Url::parse("file:///music/tone.flac");
  // Opened only after the callbacks are set, so that a rate reported during the open is not
  // missed; the wait below needs it.
  engine.setDataSource(&u);
  engine.play(false);
  // Skips infinite and NaN bins. With no finite bin, or before the first report, it returns minus
  // infinity, which keeps the wait going.
  auto peak = [](const std::vector<float>& bins) {
    float best = -INFINITY;
    for (float b : bins)
      if (std::isfinite(b)) best = std::max(best, b);
    return best;
  };
  // Bins span 0 Hz to half the rate.
  auto peakFrequency = [](const std::vector<float>& bins, uint32_t rate) {
    const auto at = std::max_element(bins.begin(), bins.end()) - bins.begin();
    // The last bin stands at half the rate, so there is one step fewer than bins. With 16385 bins
    // at 96000 Hz a step is about 2.93 Hz, and 1000 Hz lands near bin 341, read back as 999 Hz.
    // Needs at least two bins.
    return double(at) * rate / (2.0 * double(bins.size() - 1));
  };
  const bool lit = platform::RunLoop::main().runUntil(
      [&] {
        std::lock_guard lock(spectra.mutex);
        // The rate and both spectra must be there together, since the checks below use all three.
        return spectra.outputRate.load() != 0 && peak(spectra.input) > -20 && peak(spectra.output) > -20;
      },
      10000ms);
  ASSERT_TRUE(lit);
  {
    // Playback goes on, so a new report could replace the vectors while they are searched.
    std::lock_guard lock(spectra.mutex);
    EXPECT_NEAR(peakFrequency(spectra.input, kRate), kTone, 10);
    EXPECT_NEAR(peakFrequency(spectra.output, spectra.outputRate.load()), kTone, 10);
  }
  engine.closeDataSource();
}

}  // namespace
