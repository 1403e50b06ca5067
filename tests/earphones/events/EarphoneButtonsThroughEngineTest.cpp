// A button of the old-type earphone (the fake chip on a pseudo-terminal) pressed while a song
// plays through the real controller and engine (the transmitter's offline path, paced like a
// device): the equaliser switches on, both prompts are heard in what the engine put out, one
// after the other, the music under them at 0.4 of its level, and back at full level once the
// manager's clock has passed the three seconds of two prompts.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>

#include "earphones/avnera/AvneraModel.h"
#include "earphones/events/EarphoneEventManager.h"
#include "earphones/events/EarphoneEventTestSupport.h"
#include "earphones/library/OvOldEarphoneLibrary.h"
#include "fakes/FakeAudioRoute.h"
#include "fakes/ManualClock.h"
#include "fakes/earphone/FakeEarphoneChip.h"
#include "library/prefs/PreferenceManager.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "platform/RunLoop.h"
#include "platform/accessory/AccessoryManager.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace {

using namespace std::chrono_literals;
constexpr uint32_t kOutRateHz = 96000;
constexpr double kMusicHz = 1000, kOnHz = 3000, kPresetHz = 5000;
constexpr double kMusicAmplitude = 0.2;

struct CollectingTransmitter : OvLHDC {
  bool opened() override { return true; }
  bool startWithSamplingrate(uint32_t, uint32_t) override { return true; }
  void writeNonInterleavedFloatBuffer(const float* const* channels, uint32_t frames, uint32_t channelCount) override {
    if (channelCount < 1 || !channels[0]) return;
    std::lock_guard lock(mutex);
    left.insert(left.end(), channels[0], channels[0] + frames);
    collected.store(left.size());
  }
  std::vector<float> copy() {
    std::lock_guard lock(mutex);
    return left;
  }
  std::mutex mutex;
  std::vector<float> left;
  std::atomic<size_t> collected{0};
};

// The amplitude of `hz` over a block (a whole number of its cycles at the output rate).
double amplitudeAt(const std::vector<float>& s, size_t start, size_t count, double hz) {
  std::complex<double> sum;
  for (size_t n = 0; n < count; ++n)
    sum += double(s[start + n]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(n) / kOutRateHz);
  return 2 * std::abs(sum) / double(count);
}

std::vector<uint8_t> buttonPacket(uint8_t sequence, uint8_t value) {
  return {0x00, sequence, 0, 0, 0x40, 0x08, 0x82, 0x00, 0x00, 0x00, 0x01, 0xC8, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, value};
}

TEST(EarphoneButtonsThroughEngine, APressIsHeardAndTheMusicDucksAndReturns) {
  FakeEarphoneChip chip;
  if (chip.path().empty()) GTEST_SKIP() << "no pseudo-terminal for the fake earphone";
  const auto voices = testsupport::makeTempDir("voices");
  earphonetest::writeToneWave(voices / "voice_e_on.wav", kOnHz, 0.25);
  earphonetest::writeToneWave(voices / "voice_e_p1.wav", kPresetHz, 0.25);
  earphonetest::writeToneWave(platform::Paths::documents() / "music.wav", kMusicHz, 20, 44100, kMusicAmplitude);

  platform::NotificationCenter center;
  platform::AccessoryManager accessories({{}, chip.path() + "=jp.co.brevant.vxt7@VX-T47", false, &center, {}});
  ManualClock clock;
  AvneraModel kit(AvneraModel::Options{{&clock, &center, &accessories, 10}, 0x5C});
  auto oldLibrary = std::make_shared<OvOldEarphoneLibrary>(OvOldEarphoneLibrary::Options{&accessories, &center, &kit});
  auto library = std::make_shared<OvEarphoneLibrary>(OvEarphoneLibrary::Parts{oldLibrary, nullptr, &accessories});
  accessories.registerForLocalNotifications();

  FakeAudioRoute noDevice;
  CollectingTransmitter transmitter;
  auto player = std::make_unique<OvAudioPlayer>([] { return std::vector<uint32_t>{kOutRateHz}; }, noDevice.route());
  MusicPlayManager::Environment environment;
  environment.engine = std::make_unique<OvAudioPlayerEngine>(std::move(player));
  environment.renderer = std::make_unique<DetachedRendererPlayer>();
  environment.presets = std::make_shared<controltest::NullPresets>();
  environment.random = controltest::seededRandom(1);
  environment.lhdc = &transmitter;
  MusicPlayManager controller(std::move(environment));
  MusicPlayManagerSoundControl sound(controller);
  PreferenceManager preferences;
  EarphoneEventManager manager({library, &sound, &center, &clock, &preferences, voices});
  ASSERT_TRUE(library->isOpened()) << "the old-type session opens when the protocols are set";
  EXPECT_EQ(manager.currentDeviceName(), kEarphoneModelVXT47);

  controller.setEqualizerOn(false);
  controller.lhdcDiPrepared(transmitter);
  MusicPlayManager::ItemList album{controltest::song("music.wav")};
  ASSERT_TRUE(controller.playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  auto& loop = platform::RunLoop::main();
  ASSERT_TRUE(loop.runUntil([&] { return transmitter.collected.load() > kOutRateHz / 2; }, testsupport::kHangLimit));

  // A long click on the old type switches the function on: two prompts.
  chip.sendRaw(buttonPacket(1, EarphoneButtonEventLongClick));
  ASSERT_TRUE(loop.runUntil([&] { return controller.equalizerOn(); }, testsupport::kHangLimit));
  const size_t pressed = transmitter.collected.load();
  ASSERT_TRUE(loop.runUntil([&] { return transmitter.collected.load() > pressed + kOutRateHz * 3 / 2; },
                            testsupport::kHangLimit));
  clock.advance(2999ms);
  EXPECT_TRUE(manager.isVolumeRestorePending());
  clock.advance(1ms);
  EXPECT_FALSE(manager.isVolumeRestorePending());
  const size_t restored = transmitter.collected.load();
  ASSERT_TRUE(loop.runUntil([&] { return transmitter.collected.load() > restored + kOutRateHz; }, testsupport::kHangLimit));
  controller.stop();
  const auto out = transmitter.copy();

  // Blocks of 1/50 s (whole cycles of every tone) from shortly before the press.
  constexpr size_t kBlock = kOutRateHz / 50;
  size_t firstOn = 0, firstPreset = 0;
  for (size_t at = pressed > kOutRateHz / 5 ? pressed - kOutRateHz / 5 : 0; at + kBlock <= restored; at += kBlock) {
    if (!firstOn && amplitudeAt(out, at, kBlock, kOnHz) > 0.3) firstOn = at;
    if (!firstPreset && amplitudeAt(out, at, kBlock, kPresetHz) > 0.3) firstPreset = at;
  }
  ASSERT_GT(firstOn, 0u) << "the first prompt is heard";
  ASSERT_GT(firstPreset, firstOn) << "the second follows it";
  EXPECT_LT(firstPreset - firstOn, kOutRateHz * 3 / 10);
  // Under and after the prompts, before the restore: the music at 0.4.
  const size_t ducked = firstPreset + kOutRateHz / 2;
  ASSERT_LT(ducked + kBlock, restored);
  EXPECT_NEAR(amplitudeAt(out, ducked, kBlock, kMusicHz), 0.4 * kMusicAmplitude, 0.1 * kMusicAmplitude);
  EXPECT_NEAR(amplitudeAt(out, out.size() - kBlock, kBlock, kMusicHz), kMusicAmplitude, 0.1 * kMusicAmplitude);
  accessories.unregisterForLocalNotifications();
}

}  // namespace
