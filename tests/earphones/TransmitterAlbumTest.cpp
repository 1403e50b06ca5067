// An album of three formats (44.1 kHz, 96 kHz, DSD64) played through the play controller to the fake
// transmitter: what the fake decodes is the engine's own offline render of the same queue at
// 96 kHz, packed to 24 bits and quantised with the steps the frames carry, frame for frame across
// every join (no gap, nothing repeated or dropped), in one stream.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

#include "earphones/lhdc/LHDCLib.h"
#include "engine/DsdTestSupport.h"
#include "engine/core/OvAudioEngine.h"
#include "engine/core/OvWaveFile.h"
#include "fakes/FakeAudioRoute.h"
#include "fakes/lhdc/FakeTransmitter.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "platform/RunLoop.h"
#include "support/StepLinkClock.h"

using namespace controltest;

namespace {

using namespace std::chrono_literals;

constexpr double kTrackSeconds = 0.25;
// The encoder codes each sample 7 samples late at full rate (its low-pass alignment).
constexpr size_t kCoderDelayFrames = 7;

class AlbumAccessories final : public platform::AccessorySource {
 public:
  void start(platform::AccessorySink& sink) override { sink_ = &sink; }
  void stop() override { sink_ = nullptr; }
  void plug(const std::string& path) {
    platform::Accessory a;
    a.protocolStrings = {LHDCLib::kProtocolString};
    a.devicePath = path;
    sink_->accessoryConnected(a);
  }

 private:
  platform::AccessorySink* sink_ = nullptr;
};

// A tone per channel that starts at full strength, so that the first rendered frame is not silence.
double toneAt(int track, int channel, double seconds) {
  const double hz = channel ? 660.0 + 110 * track : 440.0 + 55 * track;
  return (channel ? 0.2 : 0.3) * std::cos(2 * std::numbers::pi * hz * seconds);
}

void writeWav(const std::string& name, uint32_t rateHz, int track) {
  const auto frames = size_t(rateHz * kTrackSeconds);
  std::vector<float> l(frames), r(frames);
  for (size_t n = 0; n < frames; ++n) {
    l[n] = float(toneAt(track, 0, double(n) / rateHz));
    r[n] = float(toneAt(track, 1, double(n) / rateHz));
  }
  OvWaveFile wave;
  ASSERT_TRUE(wave.openFloat(platform::Paths::documents() / name, rateHz, 2));
  const float* channels[2] = {l.data(), r.data()};
  ASSERT_TRUE(wave.write(channels, 2, uint32_t(frames)));
  ASSERT_TRUE(wave.finish());
}

void writeDsf(const std::string& name) {
  constexpr uint32_t kDsdRate = 2822400;
  const auto bytes = uint64_t(kDsdRate * kTrackSeconds / 8);
  // Below the modulator's stable range (-6 dBFS).
  const std::vector<dsdtest::Bytes> channels{dsdtest::sineDSD(770, 0.3, kDsdRate, bytes, std::numbers::pi / 2),
                                             dsdtest::sineDSD(1100, 0.2, kDsdRate, bytes, std::numbers::pi / 2)};
  dsdtest::writeFile(platform::Paths::documents() / name, dsdtest::makeDSF(channels));
}

MusicPlayManager::ItemList makeAlbum() {
  writeWav("one.wav", 44100, 0);
  writeWav("two.wav", 96000, 1);
  writeDsf("three.dsf");
  return {song("one.wav"), song("two.wav"), song("three.dsf")};
}

// The player of both runs: unpaced offline render, and the controller given all the time it needs
// to name the next file (it always does under repeat-all), so that the render never waits out a
// grace and plays silence in between.
std::unique_ptr<OvAudioPlayer> makePlayer(FakeAudioRoute& device) {
  auto player = std::make_unique<OvAudioPlayer>([] { return std::vector<uint32_t>{44100, 48000, 96000}; },
                                                device.route());
  player->engine()->setOfflineRenderPacing(false);
  player->engine()->setOfflineNextGrace(30s);
  return player;
}

std::unique_ptr<MusicPlayManager> makeManager(std::unique_ptr<OvAudioPlayer> player, OvLHDC* lhdc) {
  MusicPlayManager::Environment environment;
  environment.engine = std::make_unique<OvAudioPlayerEngine>(std::move(player));
  environment.renderer = std::make_unique<DetachedRendererPlayer>();
  environment.presets = std::make_shared<NullPresets>();
  environment.random = seededRandom(1);
  environment.lhdc = lhdc;
  return std::make_unique<MusicPlayManager>(std::move(environment));
}

// The reference: every offline block as the transmitter adaptor packs it (24-bit words), kept.
struct RecordingTransmitter : OvLHDC {
  bool opened() override { return true; }
  bool startWithSamplingrate(uint32_t, uint32_t) override {
    ++starts;
    return true;
  }
  void stop() override { ++stops; }
  void writeNonInterleavedFloatBuffer(const float* const* channels, uint32_t frames, uint32_t count) override {
    std::lock_guard lock(mutex);
    for (uint32_t i = 0; i < frames; ++i)
      for (int c = 0; c < 2; ++c) packed[c].push_back(toInt24(channels[std::min<uint32_t>(c, count - 1)][i]));
    collected.store(packed[0].size());
  }
  std::mutex mutex;
  std::vector<int32_t> packed[2];
  std::atomic<size_t> collected{0};
  std::atomic<int> starts{0}, stops{0};
};

}  // namespace

TEST(TransmitterAlbum, TheFakeDecodesTheOfflineRenderQuantisedAcrossEveryJoin) {
  const MusicPlayManager::ItemList album = makeAlbum();
  ASSERT_FALSE(HasFailure());
  // One pass over the album and into the next, so that the wrap from the DSD file to the first is
  // a join too.
  const auto albumFrames = size_t(3 * kTrackSeconds * OvLHDC::kSamplingRateHz);
  const size_t wanted = albumFrames + albumFrames / 4;

  // The reference run: the same controller and engine, the blocks kept as rendered.
  RecordingTransmitter recorder;
  {
    FakeAudioRoute device;
    auto manager = makeManager(makePlayer(device), &recorder);
    manager->lhdcDiPrepared(recorder);
    ASSERT_TRUE(manager->playWithMode(MusicPlayModeNormal, MusicRepeatModeAll, album, album[0]));
    const bool done = platform::RunLoop::main().runUntil([&] { return recorder.collected.load() >= wanted + 8192; }, 60s);
    manager->stop();
    ASSERT_TRUE(done) << "rendered " << recorder.collected.load();
  }
  EXPECT_EQ(recorder.starts.load(), 1) << "one offline session over the files of every format";
  EXPECT_EQ(recorder.stops.load(), 1);
  std::lock_guard lock(recorder.mutex);
  const auto& reference = recorder.packed;
  // The render itself is gapless: the tones never rest for a run of frames.
  size_t zeros = 0;
  for (size_t n = 0; n < wanted; ++n) {
    zeros = (reference[0][n] == 0 && reference[1][n] == 0) ? zeros + 1 : 0;
    ASSERT_LT(zeros, 16u) << "a gap in the render at frame " << n;
  }

  // The transmitter run.
  platform::NotificationCenter center;
  auto source = std::make_shared<AlbumAccessories>();
  platform::AccessoryManager::Options options;
  options.watchUdev = false;
  options.center = &center;
  options.sources = {source};
  platform::AccessoryManager accessories(std::move(options));
  accessories.registerForLocalNotifications();
  StepLinkClock clock;
  LHDCLib link(LHDCLib::Options{&accessories, &center, LHDCLib::kProtocolString, &clock, {}});
  OvLHDC adaptor;
  adaptor.setLink(&link);
  adaptor.setAutoConnect(LHDCLib::kProtocolString);
  FakeAudioRoute device;
  auto owned = makePlayer(device);
  OvAudioPlayer* player = owned.get();
  auto manager = makeManager(std::move(owned), &adaptor);
  FakeTransmitter fake;
  source->plug(fake.path());
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return player->offlineRenderEnabled(); }, 30s));
  ASSERT_TRUE(manager->playWithMode(MusicPlayModeNormal, MusicRepeatModeAll, album, album[0]));
  const auto wantedFrames = int((wanted + kCoderDelayFrames) / 512 + 1);
  const bool streamed = platform::RunLoop::main().runUntil(
      [&] { return fake.counts().lastFrameNumber >= wantedFrames || fake.counts().streamStarts > 1; }, 60s);
  manager->stop();
  adaptor.setLink(nullptr);
  ASSERT_TRUE(streamed);
  const auto counts = fake.counts();
  EXPECT_EQ(counts.streamStarts, 1u) << "the album went as one stream";
  EXPECT_EQ(counts.sequenceErrors, 0u);

  const auto decoded = fake.decode();
  ASSERT_TRUE(decoded.error.empty()) << decoded.error;
  ASSERT_EQ(decoded.channel[0].size(), decoded.blocks * 512) << "every frame at full rate (660 kbps)";
  ASSERT_GE(decoded.channel[0].size(), wanted + kCoderDelayFrames);
  for (size_t n = 0; n < wanted + kCoderDelayFrames; ++n) {
    for (int c = 0; c < 2; ++c) {
      // The coder quantises the packed word by truncating toward zero to its step.
      const int64_t x = n < kCoderDelayFrames ? 0 : reference[c][n - kCoderDelayFrames];
      const int64_t step = decoded.step[c][n];
      ASSERT_GT(step, 0);
      ASSERT_EQ(decoded.channel[c][n], x / step * step)
          << "frame " << n << " (render frame " << int64_t(n) - int64_t(kCoderDelayFrames) << ") channel " << c
          << ", step " << step;
    }
  }
}
