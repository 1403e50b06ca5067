// The play controller over the real engine with the transmitter attached: the link's states
// switch the engine to the 96 kHz offline render, an album reaches the fake transmitter as LHDC
// frames, unplugging it mid-song plays on on the device with the queue kept, and a surround change
// keeps the transmitter's stream.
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

// A stereo float WAV in Documents: a sine of this amplitude.
std::shared_ptr<BaseMediaItem> track(const std::string& name, uint32_t rate, double seconds, double amplitude,
                                     double step = 0.05) {
  OvWaveFile wave;
  EXPECT_TRUE(wave.openFloat(platform::Paths::documents() / name, rate, 2));
  std::vector<float> l(size_t(rate * seconds));
  for (size_t n = 0; n < l.size(); ++n) l[n] = float(amplitude * std::sin(double(n) * step));
  const float* channels[2] = {l.data(), l.data()};
  EXPECT_TRUE(wave.write(channels, 2, uint32_t(l.size())));
  EXPECT_TRUE(wave.finish());
  return song(name);
}

// The controller over the real engine (no sound card: the null device), the link on a clock of the
// test's, and the fake transmitter plugged in and prepared.
struct TransmitterRig {
  platform::NotificationCenter center;
  std::shared_ptr<PlugSource> source = std::make_shared<PlugSource>();
  std::unique_ptr<platform::AccessoryManager> accessories;
  StepLinkClock clock;
  std::unique_ptr<LHDCLib> link;
  OvLHDC adaptor;
  FakeAudioRoute device;
  OvAudioPlayer* player = nullptr;
  std::unique_ptr<MusicPlayManager> manager;
  FakeTransmitter fake;

  TransmitterRig() {
    platform::AccessoryManager::Options options;
    options.watchUdev = false;
    options.center = &center;
    options.sources = {source};
    accessories = std::make_unique<platform::AccessoryManager>(std::move(options));
    accessories->registerForLocalNotifications();
    link = std::make_unique<LHDCLib>(
        LHDCLib::Options{accessories.get(), &center, LHDCLib::kProtocolString, &clock, {}});
    adaptor.setLink(link.get());
    adaptor.setAutoConnect(LHDCLib::kProtocolString);
    auto owned = std::make_unique<OvAudioPlayer>([] { return std::vector<uint32_t>{44100, 48000, 96000}; },
                                                 device.route());
    player = owned.get();
    MusicPlayManager::Environment environment;
    environment.engine = std::make_unique<OvAudioPlayerEngine>(std::move(owned));
    environment.renderer = std::make_unique<DetachedRendererPlayer>();
    environment.presets = std::make_shared<NullPresets>();
    environment.random = seededRandom(1);
    environment.lhdc = &adaptor;
    manager = std::make_unique<MusicPlayManager>(std::move(environment));
    source->plug(fake.path());
    EXPECT_TRUE(spin([&] { return player->offlineRenderEnabled(); })) << "prepared: the engine renders offline";
  }
  ~TransmitterRig() {
    manager->stop();
    adaptor.setLink(nullptr);
  }
  bool framesPast(int frame) {
    return fake.waitFor([frame](const FakeTransmitter::Counts& c) { return c.lastFrameNumber > frame; });
  }
  bool positionMoves() {
    const double from = manager->selectedMediaItemCurrentPosition();
    return spin([&] { return manager->selectedMediaItemCurrentPosition() > from + 0.05; });
  }
};

}  // namespace

TEST(TransmitterPlayback, AnAlbumStreamsAt96kAndUnpluggingPausesWithTheQueueKept) {
  // Three files at the rates a library holds; the engine renders each at 96 kHz for the transmitter.
  TransmitterRig rig;
  MusicPlayManager::ItemList album;
  const uint32_t rates[] = {44100, 96000, 48000};
  for (int k = 0; k < 3; ++k)
    album.push_back(track("track" + std::to_string(k + 1) + ".wav", rates[k], 8, 0.3, 0.05 * (k + 1)));
  EXPECT_TRUE(rig.manager->isLHDCPlaying());
  ASSERT_TRUE(rig.manager->playWithMode(MusicPlayModeNormal, MusicRepeatModeAll, album, album[0]));
  ASSERT_TRUE(rig.framesPast(200));
  const auto counts = rig.fake.counts();
  EXPECT_EQ(counts.sampleRate, 96000);
  EXPECT_EQ(counts.bitsPerSample, 24);
  EXPECT_EQ(counts.sequenceErrors, 0u);
  EXPECT_EQ(rig.player->engine()->outputSampleRate(), 96000u);

  // The transmitter goes mid-song: what was heard privately is not carried on out loud, the
  // engine pauses.
  const uint64_t queued = rig.manager->playListCount();
  rig.fake.hangUp();
  rig.source->unplug(rig.fake.path());
  ASSERT_TRUE(spin([&] { return !rig.player->offlineRenderEnabled() && rig.link->state() == kAccessoryDisconnected; }));
  EXPECT_FALSE(rig.manager->isLHDCPlaying());
  EXPECT_EQ(rig.manager->playListCount(), queued) << "the queue is kept";
  EXPECT_FALSE(rig.manager->isPlaying());
  EXPECT_FALSE(rig.player->isPlaying());
  EXPECT_EQ(rig.player->engine()->outputSampleRate(), 44100u) << "at the song's own rate again";

  // Resumed by the user, it plays on the device.
  ASSERT_TRUE(rig.manager->play());
  ASSERT_TRUE(spin([&] { return rig.manager->isPlaying(); }));
  EXPECT_TRUE(rig.positionMoves()) << "a resume after the transmitter went plays";
  EXPECT_FALSE(rig.player->offlineRenderEnabled());

  // The link's end told once more, late (its hang-up and the accessory's going each tell it): the
  // song the user resumed on the device plays on.
  rig.adaptor.stateChanged(kAccessoryDisconnected);
  EXPECT_TRUE(rig.manager->isPlaying()) << "a late second disconnect paused the resumed song";
  EXPECT_TRUE(rig.positionMoves());
}

TEST(TransmitterPlayback, SurroundChangesKeepTheTransmittersStream) {
  TransmitterRig rig;
  const auto music = track("music.wav", 96000, 8, 0.3);
  ASSERT_TRUE(rig.manager->playWithMode(MusicPlayModeNormal, MusicRepeatModeAll, {music}, music));
  ASSERT_TRUE(rig.framesPast(50));
  const auto before = rig.fake.counts();
  for (const bool on : {true, false, true}) {
    SCOPED_TRACE(on);
    rig.manager->setSurroundOn(on);
    EXPECT_EQ(rig.player->surroundEnabled(), on);
    ASSERT_TRUE(rig.framesPast(rig.fake.counts().lastFrameNumber + 50)) << "audio goes on";
    const auto now = rig.fake.counts();
    EXPECT_EQ(now.streamStops, before.streamStops);
    EXPECT_EQ(now.streamStarts, before.streamStarts);
    EXPECT_EQ(now.opens, before.opens);
    EXPECT_EQ(rig.link->state(), kStreamStarted);
  }
}

