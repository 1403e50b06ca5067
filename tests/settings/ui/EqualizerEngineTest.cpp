// The engine hears what the equaliser screens set: a fixture of ten tones at the graphic bands'
// centres plays offline through the real controller and engine (the wireless-transmitter path,
// 96 kHz) after a curve was set from the graphic editor and from the spline editor, and the
// rendered level of each tone matches, within 0.1 dB, the response of the bands and the overall
// gain that the editor handed to the player (RBJ peaking filters with the bandwidth in octaves).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>

#include "engine/core/OvAudioEngine.h"
#include "engine/core/OvWaveFile.h"
#include "fakes/FakeAudioRoute.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "settings/models/EqualizerEditorsTestSupport.h"
#include "settings/models/GraphicEqualizerEditor.h"
#include "settings/models/SplineEqualizerEditor.h"
#include "settings/ui/ports/MusicPlayManagerEqualizerPort.h"

using namespace controltest;

namespace {

constexpr uint32_t kRateHz = 96000;
constexpr double kToneAmplitude = 0.01;
const std::vector<double> kProbes{32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

struct CollectingTransmitter : OvLHDC {
  bool opened() override { return true; }
  bool startWithSamplingrate(uint32_t, uint32_t) override { return true; }
  void writeNonInterleavedFloatBuffer(const float* const* channels, uint32_t frames, uint32_t channelCount) override {
    if (channelCount < 1 || !channels[0]) return;
    std::lock_guard lock(mutex);
    left.insert(left.end(), channels[0], channels[0] + frames);
    collected.store(left.size());
  }
  std::mutex mutex;
  std::vector<float> left;
  std::atomic<size_t> collected{0};
};

// The magnitude of one peaking band at `hz` (the engine's filter).
double peakingMagnitude(double hz, double centreHz, double gainDb, double octaves) {
  const double a = std::pow(10.0, gainDb / 40.0);
  const double w0 = 2 * std::numbers::pi * centreHz / kRateHz;
  const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * octaves * w0 / std::sin(w0));
  const double c = std::cos(w0);
  const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / kRateHz);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> num = (1 + alpha * a) - 2 * c * z1 + (1 - alpha * a) * z2;
  const std::complex<double> den = (1 + alpha / a) - 2 * c * z1 + (1 - alpha / a) * z2;
  return std::abs(num / den);
}

double expectedDb(const OvEqualizerSettings& settings, double hz) {
  double db = settings.gain();
  for (const auto& band : settings.bandData())
    if (band->enabled() && band->gain() != 0)
      db += 20 * std::log10(peakingMagnitude(hz, band->frequency(), band->gain(), band->bandwidth()));
  return db;
}

// The level of a tone over a whole number of its cycles (a second holds one of each probe).
double measuredDb(const std::vector<float>& samples, size_t start, double hz) {
  std::complex<double> sum;
  for (size_t n = 0; n < kRateHz; ++n)
    sum += double(samples[start + n]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(n) / kRateHz);
  const double amplitude = 2 * std::abs(sum) / kRateHz;
  return 20 * std::log10(amplitude / kToneAmplitude);
}

class EqualizerThroughEngine : public testing::Test {
 protected:
  void SetUp() override {
    // Two seconds of the ten tones, each at the same level.
    OvWaveFile wave;
    ASSERT_TRUE(wave.openFloat(platform::Paths::documents() / "tones.wav", kRateHz, 2));
    std::vector<float> l(2 * kRateHz);
    for (size_t n = 0; n < l.size(); ++n) {
      double v = 0;
      for (double hz : kProbes) v += kToneAmplitude * std::sin(2 * std::numbers::pi * hz * double(n) / kRateHz);
      l[n] = float(v);
    }
    const float* channels[2] = {l.data(), l.data()};
    ASSERT_TRUE(wave.write(channels, 2, uint32_t(l.size())));
    ASSERT_TRUE(wave.finish());

    auto player = std::make_unique<OvAudioPlayer>([] { return std::vector<uint32_t>{kRateHz}; }, noDevice.route());
    player->engine()->setOfflineRenderPacing(false);
    MusicPlayManager::Environment environment;
    environment.engine = std::make_unique<OvAudioPlayerEngine>(std::move(player));
    environment.renderer = std::make_unique<DetachedRendererPlayer>();
    environment.presets = std::make_shared<NullPresets>();
    environment.random = seededRandom(1);
    environment.lhdc = &transmitter;
    manager = std::make_unique<MusicPlayManager>(std::move(environment));
    port = std::make_unique<MusicPlayManagerEqualizerPort>(*manager);
    store = std::make_unique<EqualizerManager>(eqtest::writeFixedPresets(), testsupport::makeTempDir("eq-docs"));
    session = std::make_unique<EqualizerEditSession>(*store, *port);
  }
  void TearDown() override {
    if (manager) manager->stop();
    manager.reset();
  }

  // Plays the tones with what the controller holds now and checks every probe.
  void expectEngineFollows(const OvEqualizerSettings& handed) {
    manager->setEqualizerOn(true);
    manager->lhdcDiPrepared(transmitter);
    MusicPlayManager::ItemList album{song("tones.wav")};
    ASSERT_TRUE(manager->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
    // Leading silence, then half a second for the filters to settle, then a second measured.
    auto firstSound = [&] {
      std::lock_guard lock(transmitter.mutex);
      size_t i = 0;
      while (i < transmitter.left.size() && transmitter.left[i] == 0.0f) ++i;
      return i;
    };
    const bool done = platform::RunLoop::main().runUntil(
        [&] { return transmitter.collected.load() > firstSound() + kRateHz * 3 / 2; }, std::chrono::seconds(120));
    manager->stop();
    ASSERT_TRUE(done) << "rendered " << transmitter.collected.load() << " frames";
    const size_t start = firstSound() + kRateHz / 2;
    std::lock_guard lock(transmitter.mutex);
    for (double hz : kProbes)
      EXPECT_NEAR(measuredDb(transmitter.left, start, hz), expectedDb(handed, hz), 0.1) << hz << " Hz";
  }

  FakeAudioRoute noDevice;
  CollectingTransmitter transmitter;
  std::unique_ptr<MusicPlayManager> manager;
  std::unique_ptr<MusicPlayManagerEqualizerPort> port;
  std::unique_ptr<EqualizerManager> store;
  std::unique_ptr<EqualizerEditSession> session;
};

}  // namespace

TEST_F(EqualizerThroughEngine, TheGraphicEditorsCurveIsWhatPlays) {
  GraphicEqualizerEditor editor(*session);
  editor.startEditing({0, 0});
  const double gains[] = {6, 3, -4, 0, 2.5, -6, 4, -2, 5, -3};
  for (size_t i = 0; i < 10; ++i) editor.setSliderValue(i, gains[i], true);
  editor.setGain(-1.5, true);
  const auto handed = manager->curEqualizerSettings();
  ASSERT_TRUE(handed);
  ASSERT_EQ(handed->bandData().size(), 10u);
  EXPECT_FLOAT_EQ(handed->gain(), -1.5f);
  expectEngineFollows(*handed);
}

TEST_F(EqualizerThroughEngine, TheSplineEditorsCurveIsWhatPlays) {
  SplineEqualizerEditor editor(*session);
  editor.model().setSize(300, 110);
  editor.startEditing({0, 0});
  // A boost in the lows and a dip in the mids, drawn by taps on the flat line and drags.
  ASSERT_TRUE(editor.model().tap({60, 50}));
  ASSERT_TRUE(editor.model().tap({150, 50}));
  editor.model().panPoint(1, 0, -30);
  editor.model().panPoint(2, 0, 25);
  editor.pointsDidChange();
  const auto handed = manager->curEqualizerSettings();
  ASSERT_TRUE(handed);
  ASSERT_EQ(handed->bandData().size(), 4u);
  EXPECT_GT(handed->bandData()[1]->gain(), 5);
  EXPECT_LT(handed->bandData()[2]->gain(), -4);
  expectEngineFollows(*handed);
}
