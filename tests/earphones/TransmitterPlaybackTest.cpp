// The play controller over the real engine with the transmitter attached: the link's states
// switch the engine to the 96 kHz offline render, an album reaches the fake transmitter as LHDC
// frames, and unplugging it mid-stream puts the engine back on its device with the queue kept.
#include <gtest/gtest.h>

#include "earphones/lhdc/LHDCLib.h"
#include "engine/core/OvAudioEngine.h"
#include "engine/core/OvWaveFile.h"
#include "fakes/FakeAudioRoute.h"
#include "fakes/lhdc/FakeTransmitter.h"
#include "support/StepLinkClock.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "platform/RunLoop.h"

using namespace controltest;

namespace {

using namespace std::chrono_literals;

class PlugSource final : public platform::AccessorySource {
 public:
  void start(platform::AccessorySink& sink) override { sink_ = &sink; }
  void stop() override { sink_ = nullptr; }
  void plug(const std::string& path) {
    platform::Accessory a;
    a.protocolStrings = {LHDCLib::kProtocolString};
    a.devicePath = path;
    sink_->accessoryConnected(a);
  }
  void unplug(const std::string& path) { sink_->accessoryDisconnected(path); }

 private:
  platform::AccessorySink* sink_ = nullptr;
};

bool spin(const std::function<bool()>& condition) { return platform::RunLoop::main().runUntil(condition, 30s); }

}  // namespace

TEST(TransmitterPlayback, AnAlbumStreamsAt96kAndUnpluggingReturnsToTheDeviceWithTheQueueKept) {
  // Three files at the rates a library holds; the engine renders each at 96 kHz for the transmitter.
  MusicPlayManager::ItemList album;
  const uint32_t rates[] = {44100, 96000, 48000};
  for (int k = 0; k < 3; ++k) {
    const std::string name = "track" + std::to_string(k + 1) + ".wav";
    OvWaveFile wave;
    ASSERT_TRUE(wave.openFloat(platform::Paths::documents() / name, rates[k], 2));
    std::vector<float> l(rates[k] / 2), r(rates[k] / 2);
    for (size_t n = 0; n < l.size(); ++n) l[n] = r[n] = float(0.3 * std::sin(double(n) * 0.05 * (k + 1)));
    const float* channels[2] = {l.data(), r.data()};
    ASSERT_TRUE(wave.write(channels, 2, uint32_t(l.size())));
    ASSERT_TRUE(wave.finish());
    album.push_back(song(name));
  }

  platform::NotificationCenter center;
  auto source = std::make_shared<PlugSource>();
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
  auto owned = std::make_unique<OvAudioPlayer>([] { return std::vector<uint32_t>{44100, 48000, 96000}; },
                                               device.route());
  OvAudioPlayer* player = owned.get();
  MusicPlayManager::Environment environment;
  environment.engine = std::make_unique<OvAudioPlayerEngine>(std::move(owned));
  environment.renderer = std::make_unique<DetachedRendererPlayer>();
  environment.presets = std::make_shared<NullPresets>();
  environment.random = seededRandom(1);
  environment.lhdc = &adaptor;
  MusicPlayManager manager(std::move(environment));

  FakeTransmitter fake;
  source->plug(fake.path());
  ASSERT_TRUE(spin([&] { return player->offlineRenderEnabled(); })) << "prepared: the engine renders offline";
  EXPECT_TRUE(manager.isLHDCPlaying());
  ASSERT_TRUE(manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeAll, album, album[0]));
  ASSERT_TRUE(fake.waitFor([](const FakeTransmitter::Counts& c) { return c.lastFrameNumber > 200; }));
  const auto counts = fake.counts();
  EXPECT_EQ(counts.sampleRate, 96000);
  EXPECT_EQ(counts.bitsPerSample, 24);
  EXPECT_EQ(counts.sequenceErrors, 0u);
  EXPECT_EQ(player->engine()->outputSampleRate(), 96000u);

  // The transmitter goes mid-stream.
  const uint64_t queued = manager.playListCount();
  fake.hangUp();
  source->unplug(fake.path());
  ASSERT_TRUE(spin([&] { return !player->offlineRenderEnabled() && link.state() == kAccessoryDisconnected; }));
  EXPECT_FALSE(manager.isLHDCPlaying());
  EXPECT_EQ(manager.playListCount(), queued) << "the queue is kept";
  ASSERT_TRUE(spin([&] { return !manager.isPlaying(); })) << "paused when the transmitter went";
  ASSERT_TRUE(manager.play());
  ASSERT_TRUE(spin([&] { return player->engine()->outputSampleRate() != 0 && manager.isPlaying(); }));
  EXPECT_FALSE(player->offlineRenderEnabled()) << "back on the device";
  manager.stop();
  adaptor.setLink(nullptr);
}
