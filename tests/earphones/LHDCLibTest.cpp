// The transmitter link against the fake transmitter on a pseudo-terminal: its states as the
// transmitter attaches, opens, streams and goes; the audio the fake decodes against the PCM that
// was handed over; a render's wait for room on the link's clock; a stop that drops what the link
// still held; flow reports, underruns and the automatic bit rate; the firmware upgrade with its
// failures; and pause, stop and unplug mid-stream, repeated, without a hang.
#include <gtest/gtest.h>

#include <cstdlib>

#include <chrono>
#include <cmath>
#include <thread>

#include "earphones/lhdc/LHDCLib.h"
#include "engine/output/OvLHDC.h"
#include "fakes/lhdc/FakeTransmitter.h"
#include "support/StepLinkClock.h"
#include "support/Waits.h"
#include "platform/RunLoop.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kLimit = 20s;  // only a hang reaches it

class TestAccessories final : public platform::AccessorySource {
 public:
  void start(platform::AccessorySink& sink) override {
    std::lock_guard lock(mutex_);
    sink_ = &sink;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    sink_ = nullptr;
  }
  void plug(const std::string& path, std::vector<std::string> protocols = {LHDCLib::kProtocolString}) {
    platform::Accessory a;
    a.name = "Transmitter";
    a.manufacturer = "Fake Devices";
    a.protocolStrings = std::move(protocols);
    a.devicePath = path;
    std::lock_guard lock(mutex_);
    if (sink_) sink_->accessoryConnected(a);
  }
  void unplug(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (sink_) sink_->accessoryDisconnected(path);
  }

 private:
  std::mutex mutex_;
  platform::AccessorySink* sink_ = nullptr;
};

struct Recorder : LHDCLibDelegate, OvLHDCDelegate {
  std::vector<int> states;
  std::vector<int> progress;
  std::vector<int> volumes;
  std::vector<int> keys;
  platform::Dictionary info;
  int prepared = 0, disconnected = 0;
  OvLHDC* forward = nullptr;  // the adaptor, when it is the link's delegate
  void stateChanged(int state) override {
    states.push_back(state);
    if (forward) forward->stateChanged(state);
  }
  void volumeChanged(int v) override { volumes.push_back(v); }
  void avrcpKeyNotify(uint8_t k) override { keys.push_back(k); }
  void deviceInfo(const platform::Dictionary& d) override { info = d; }
  void upgradeFirmwareProgress(int p) override { progress.push_back(p); }
  void lhdcDiPrepared(OvLHDC&) override { ++prepared; }
  void lhdcDidDisconnected(OvLHDC&) override { ++disconnected; }
};

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kLimit) {
  return platform::RunLoop::main().runUntil(condition, limit);
}

struct Rig {
  platform::NotificationCenter center;
  std::shared_ptr<TestAccessories> source = std::make_shared<TestAccessories>();
  std::unique_ptr<platform::AccessoryManager> manager;
  StepLinkClock clock;
  std::unique_ptr<LHDCLib> link;
  Recorder recorder;

  Rig() {
    platform::AccessoryManager::Options o;
    o.watchUdev = false;
    o.center = &center;
    o.sources = {source};
    manager = std::make_unique<platform::AccessoryManager>(std::move(o));
    manager->registerForLocalNotifications();
    link = std::make_unique<LHDCLib>(LHDCLib::Options{manager.get(), &center, LHDCLib::kProtocolString, &clock, {}});
    link->setDelegate(&recorder);
  }
  ~Rig() {
    link.reset();
    manager->unregisterForLocalNotifications();
    // Posts of the link still queued run against nothing.
    platform::RunLoop::main().runFor(0ms);
  }
  bool attach(FakeTransmitter& fake) {
    source->plug(fake.path());
    return runUntil([&] { return link->state() == kAccessoryConnected; });
  }
  bool open() {
    return link->openSession(LHDCLib::kProtocolString) == 0 && runUntil([&] { return link->state() == kSessionOpened; });
  }
};

TEST(LHDCLibStates, AttachOpenCloseAndGo) {
  Rig rig;
  FakeTransmitter fake;
  ASSERT_FALSE(fake.path().empty());
  EXPECT_EQ(rig.link->state(), kAccessoryDisconnected);
  EXPECT_EQ(rig.link->closeSession(), -1) << "no session";

  // Another accessory, even one the program knows, is not the transmitter.
  rig.source->plug("/dev/null-earphone", {"jp.co.brevant.vxc5"});
  platform::RunLoop::main().runFor(0ms);
  ASSERT_TRUE(rig.attach(fake));
  EXPECT_EQ(rig.link->closeSession(), -1) << "state 1 has no session to close";
  EXPECT_EQ(fake.counts().frames, 0u);

  ASSERT_TRUE(rig.open());
  ASSERT_TRUE(runUntil([&] { return rig.recorder.info.count("ModelName") > 0; }));
  EXPECT_EQ(rig.recorder.info.at("ModelName").toString(), "LT-1");
  EXPECT_EQ(rig.recorder.info.at("Vid").toInt(), 4660);
  EXPECT_EQ(rig.recorder.info.at("ProtocolString").toString(), LHDCLib::kProtocolString);
  EXPECT_EQ(rig.link->counters().protocolOption, 1);
  EXPECT_EQ(fake.counts().session, 1);

  EXPECT_EQ(rig.link->setVolume(11), 0);
  ASSERT_TRUE(runUntil([&] { return !rig.recorder.volumes.empty(); }));
  EXPECT_EQ(rig.recorder.volumes.back(), 11);
  fake.sendKey(0x144);
  ASSERT_TRUE(runUntil([&] { return !rig.recorder.keys.empty(); }));
  EXPECT_EQ(rig.recorder.keys.back(), 0x44);

  // Closing: the transmitter answers that the session is closed, and the link is back at 1.
  EXPECT_EQ(rig.link->closeSession(), 0);
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kAccessoryConnected; }));
  // Opened again, then unplugged; unplugging another accessory changed nothing.
  ASSERT_TRUE(rig.open());
  EXPECT_EQ(fake.counts().session, 2);
  rig.source->unplug("/dev/null-earphone");
  platform::RunLoop::main().runFor(0ms);
  EXPECT_EQ(rig.link->state(), kSessionOpened);
  rig.source->unplug(fake.path());
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kAccessoryDisconnected; }));
  ASSERT_TRUE(runUntil([&] { return !rig.recorder.states.empty() && rig.recorder.states.back() == 0; }));
  EXPECT_EQ(rig.recorder.states, (std::vector<int>{1, 2, 1, 2, 0}));
  EXPECT_EQ(fake.counts().sequenceErrors, 0u);
}

// The link's diagnostics: on the error stream, as written, only when asked for.
TEST(LHDCLibStates, RefusedCallsAreSaidWhenDiagnosticsAreAsked) {
  // What the calls the link refuses write on the error stream.
  auto refusals = [](bool asked) {
    if (asked) setenv("ORVALO_EARPHONE_LOG", "1", 1);
    std::string written;
    {
      Rig rig;
      FakeTransmitter fake;
      testing::internal::CaptureStderr();
      EXPECT_EQ(rig.link->openSession(LHDCLib::kProtocolString), -1);
      EXPECT_EQ(rig.link->closeSession(), -1);
      EXPECT_EQ(rig.link->stopTest(), -1);
      EXPECT_TRUE(rig.attach(fake));
      EXPECT_TRUE(rig.open());
      EXPECT_EQ(rig.link->startStream(96000, 24, 2, 0, nullptr), -1);
      EXPECT_EQ(rig.link->stopStream(), -1);
      const uint8_t shortImage[3] = {};
      EXPECT_EQ(rig.link->getFirmwareInfo({}, nullptr), 0);
      EXPECT_EQ(rig.link->getFirmwareInfo(shortImage, nullptr), 0);
      written = testing::internal::GetCapturedStderr();
    }
    unsetenv("ORVALO_EARPHONE_LOG");
    return written;
  };
  EXPECT_EQ(refusals(false), "");
  const std::string said = refusals(true);
  for (const char* line : {"openSession: accessory not found!\n", "closeSession: wrong state(0)!\n",
                           "stopTest: wrong state(0)!\n", "startStream: requestDataCallback is nil!\n",
                           "stopStream: wrong state(2)!\n", "Buffer is null\n", "img_parser_init: len(3) too short!\n",
                           "img_parser_init failed!\n"})
    EXPECT_NE(said.find(line), std::string::npos) << line << " in:\n" << said;
}

TEST(LHDCLibStates, AStreamThatEndsWhileTheTransmitterIsListedCanBeOpenedAgain) {
  Rig rig;
  FakeTransmitter fake;
  ASSERT_TRUE(rig.attach(fake));
  ASSERT_TRUE(rig.open());
  fake.hangUp();
  // The link sees the end before the accessory list does: back to attached, not gone.
  ASSERT_TRUE(runUntil([&] { return rig.recorder.states.size() >= 4; }));
  EXPECT_EQ(rig.recorder.states, (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(rig.link->state(), kAccessoryConnected);
  rig.source->unplug(fake.path());
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kAccessoryDisconnected; }));
}

// A transmitter that ends every session as soon as it opens is opened again by the adaptor each
// time, but only after a wait on the link's clock that doubles up to a bound; the host's own close
// costs no wait.
TEST(LHDCLibStates, ATransmitterThatEndsEverySessionIsOpenedAgainAfterAGrowingWait) {
  Rig rig;
  constexpr int kEnds = 8;
  FakeTransmitter fake(FakeTransmitter::Options{.endSessionsAtOnce = kEnds, .files = {}});
  ASSERT_FALSE(fake.path().empty());
  OvLHDC adaptor;
  rig.recorder.forward = &adaptor;
  adaptor.setLink(rig.link.get());
  adaptor.setDelegate(&rig.recorder);
  adaptor.setAutoConnect(LHDCLib::kProtocolString);
  const auto start = rig.clock.now();
  rig.source->plug(fake.path());
  // Session kEnds + 1 is the first the fake keeps.
  ASSERT_TRUE(runUntil([&] { return fake.counts().opens == kEnds + 1 && rig.link->state() == kSessionOpened; }))
      << fake.counts().opens << " opens";
  EXPECT_EQ(rig.clock.now() - start, 250ms + 500ms + 1s + 2s + 4s + 8s + 8s + 8s);
  platform::RunLoop::main().runFor(0ms);
  EXPECT_EQ(fake.counts().opens, uint64_t(kEnds + 1));

  const auto before = rig.clock.now();
  ASSERT_EQ(rig.link->closeSession(), 0);
  ASSERT_TRUE(runUntil([&] { return fake.counts().opens == kEnds + 2 && rig.link->state() == kSessionOpened; }));
  EXPECT_EQ(rig.clock.now(), before);
  EXPECT_EQ(fake.counts().sequenceErrors, 0u);
}

TEST(LHDCLibCalls, ACallGivenUpWhileQueuedNeverRuns) {
  Rig rig;
  FakeTransmitter::Options options;
  options.reportFlow = false;
  FakeTransmitter fake(options);
  ASSERT_TRUE(rig.attach(fake));
  ASSERT_TRUE(rig.open());
  // The PCM source holds the link's thread at its first request until released.
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, released = false;
  auto feed = [&](uint8_t*, int64_t length) {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return length;
  };
  struct Release {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& released;
    ~Release() {
      std::lock_guard lock(mutex);
      released = true;
      changed.notify_all();
    }
  } release{mutex, changed, released};
  ASSERT_EQ(rig.link->startStream(96000, 24, 2, 660, feed), 0);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kLimit, [&] { return entered; }));
  }
  EXPECT_EQ(rig.link->getVolume(), -1) << "the link's thread is held past the call's limit";
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  // The volume asked for later is the only one that comes back.
  EXPECT_EQ(rig.link->setVolume(11), 0);
  ASSERT_TRUE(runUntil([&] { return !rig.recorder.volumes.empty(); }));
  EXPECT_EQ(rig.link->stopStream(), 0);
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kSessionOpened; }));
  EXPECT_EQ(rig.recorder.volumes, (std::vector<int>{11}));
}

// A signal in three parts, like three tracks played back to back.
float album(int c, long i) {
  if (i < 16384) return float(0.5 * std::sin(i * (c ? 0.031 : 0.047)));
  if (i < 32768) return float(((i * 7919 + c * 104729) % 2001 - 1000) / 4000.0);
  return float(((i % 3000) - 1500) / 1600.0 * (c ? -1 : 1));
}

TEST(LHDCLibStream, TheFakeDecodesWhatTheRenderHandedOver) {
  Rig rig;
  FakeTransmitter fake;
  OvLHDC adaptor;
  rig.recorder.forward = &adaptor;
  adaptor.setLink(rig.link.get());
  rig.link->setDelegate(&rig.recorder);  // the recorder forwards to the adaptor
  adaptor.setDelegate(&rig.recorder);
  adaptor.setAutoConnect(LHDCLib::kProtocolString);
  rig.source->plug(fake.path());
  ASSERT_TRUE(runUntil([&] { return rig.recorder.prepared == 1; })) << "opened automatically";

  ASSERT_TRUE(adaptor.startWithSamplingrate(44100, 2));
  ASSERT_TRUE(runUntil([&] { return adaptor.playing(); }));
  EXPECT_EQ(fake.counts().sampleRate, 96000);
  EXPECT_EQ(fake.counts().bitsPerSample, 24);
  constexpr long kFrames = 48 * 1024;
  std::thread render([&] {
    std::vector<float> left(1024), right(1024);
    for (long at = 0; at < kFrames; at += 1024) {
      for (long i = 0; i < 1024; ++i) left[size_t(i)] = album(0, at + i), right[size_t(i)] = album(1, at + i);
      const float* channels[2] = {left.data(), right.data()};
      adaptor.writeNonInterleavedFloatBuffer(channels, 1024, 2);
      ASSERT_EQ(adaptor.lastWrittenBytes(), 6144u);
    }
  });
  render.join();
  const long frames = kFrames / 512;
  ASSERT_TRUE(fake.waitFor([&](const FakeTransmitter::Counts& c) { return c.lastFrameNumber == frames; }));
  const auto counters = rig.link->counters();
  ASSERT_EQ(counters.framesEncoded, uint64_t(frames))
      << "state " << rig.link->state() << ", reports " << counters.flowReports << ", frame " << counters.frameNo;
  ASSERT_TRUE(fake.waitFor([&](const FakeTransmitter::Counts& c) { return c.audioBytes == counters.encodedBytes; }));
  adaptor.stop();
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kSessionOpened; }));

  const auto c = fake.counts();
  EXPECT_LE(c.largestAudioPayload, 2048u);
  EXPECT_EQ(c.sequenceErrors, 0u);
  const auto decoded = fake.decode();
  ASSERT_EQ(decoded.error, "");
  ASSERT_EQ(decoded.blocks, size_t(frames));
  ASSERT_EQ(decoded.channel[0].size(), size_t(kFrames));
  // The coder delays its input by 7 samples at 96000 Hz; every value is the input within a step.
  int worst = 0;
  for (int ch = 0; ch < 2; ++ch)
    for (long k = 0; k < kFrames; ++k) {
      const int64_t input = k < 7 ? 0 : OvLHDC::toInt24(album(ch, k - 7));
      const int64_t step = decoded.step[ch][size_t(k)];
      if (std::llabs(input - decoded.channel[ch][size_t(k)]) >= step) ++worst;
    }
  EXPECT_EQ(worst, 0);
  adaptor.setLink(nullptr);
}

TEST(LHDCLibStream, ARenderWaitsForRoomOnTheLinksClock) {
  Rig rig;
  FakeTransmitter fake;
  OvLHDC adaptor;
  adaptor.setLink(rig.link.get());
  rig.link->setDelegate(&rig.recorder);
  ASSERT_TRUE(rig.attach(fake));
  ASSERT_TRUE(rig.open());
  // The transmitter holds back its answer to the start: the link takes nothing and the FIFO fills.
  fake.holdStreamStart(true);
  ASSERT_TRUE(adaptor.startWithSamplingrate(96000, 2));
  std::vector<float> block(1024, 0.25f);
  const float* channels[2] = {block.data(), block.data()};
  for (int i = 0; i < 10; ++i) {
    adaptor.writeNonInterleavedFloatBuffer(channels, 1024, 2);
    ASSERT_EQ(adaptor.lastWrittenBytes(), 6144u);
  }
  auto blockedWrite = [&] {
    return std::make_unique<testsupport::WatchedThread>(
        [&] { adaptor.writeNonInterleavedFloatBuffer(channels, 1024, 2); });
  };

  // A full second of the link's time without room: the block is dropped.
  uint64_t waits = rig.clock.answerWaits();
  auto render = blockedWrite();
  ASSERT_TRUE(rig.clock.waitForAnswerWaits(waits + 1)) << "the render waits on the link's clock";
  rig.clock.advance(1000ms);
  render->join();
  EXPECT_EQ(adaptor.lastWrittenBytes(), 0u);

  // Short of it, the block waits on, and goes in once the link takes blocks.
  waits = rig.clock.answerWaits();
  render = blockedWrite();
  ASSERT_TRUE(rig.clock.waitForAnswerWaits(waits + 1));
  rig.clock.advance(999ms);
  ASSERT_TRUE(rig.clock.waitForAnswerWaits(waits + 2)) << "still waiting after 999 ms";
  fake.holdStreamStart(false);
  render->join();
  EXPECT_EQ(adaptor.lastWrittenBytes(), 6144u);
  adaptor.stop();
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kSessionOpened; }));
  adaptor.setLink(nullptr);
}

// The frames queued for the terminal and the encoded audio not yet framed go out ahead of the stop
// command: the transmitter gets every encoded byte of the stream, and no audio follows the stop.
TEST(LHDCLibStream, AStopSendsTheQueuedFramesFirstAndTheNextStartPlaysOnlyItsOwn) {
  Rig rig;
  FakeTransmitter::Options options;
  options.reportFlow = false;
  FakeTransmitter fake(options);
  ASSERT_TRUE(rig.attach(fake));
  ASSERT_TRUE(rig.open());
  std::atomic<bool> loud{true};
  auto feed = [&](uint8_t* destination, int64_t length) {
    for (int64_t i = 0; i + 3 <= length; i += 3) {
      const int32_t v = loud ? OvLHDC::toInt24(float(0.5 * std::sin(double(i / 6) * 0.05))) : 0;
      destination[i] = uint8_t(v), destination[i + 1] = uint8_t(v >> 8), destination[i + 2] = uint8_t(v >> 16);
    }
    return length;
  };
  ASSERT_EQ(rig.link->startStream(96000, 24, 2, 660, feed), 0);
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kStreamStarted; }));

  // The transmitter stops reading; its reports keep the window open until the terminal is full and
  // the link holds encoded audio and whole frames back.
  fake.holdReading(true);
  int32_t stamp = 0;
  LHDCLib::Counters held;
  for (;;) {
    held = rig.link->counters();
    if (held.txBytes > 5 * LHDCLib::kMaxWriteBytes && held.encDataBytes > 0) break;
    fake.sendFlowReport(6000, stamp += 10, held.frameNo);
    ASSERT_TRUE(runUntil([&] { return rig.link->counters().flowReports > held.flowReports; }));
  }
  ASSERT_EQ(rig.link->stopStream(), 0);
  fake.holdReading(false);
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kSessionOpened; }));
  EXPECT_EQ(fake.counts().audioFramesAfterStop, 0u) << "audio reached the transmitter after its stop";
  const uint64_t encoded = rig.link->counters().encodedBytes;
  const uint64_t received = fake.counts().audioBytes;
  EXPECT_EQ(received, encoded) << "encoded audio of the stream did not reach the transmitter";

  // The next stream is silence, and nothing else.
  loud = false;
  ASSERT_EQ(rig.link->startStream(96000, 24, 2, 660, feed), 0);
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kStreamStarted; }));
  ASSERT_TRUE(fake.waitFor([](const FakeTransmitter::Counts& c) { return c.lastFrameNumber >= 100; }));
  ASSERT_EQ(rig.link->stopStream(), 0);
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kSessionOpened; }));
  const auto decoded = fake.decode();
  ASSERT_EQ(decoded.error, "");
  ASSERT_GE(decoded.blocks, 100u);
  for (int ch = 0; ch < 2; ++ch)
    EXPECT_TRUE(std::all_of(decoded.channel[ch].begin(), decoded.channel[ch].end(), [](int64_t v) { return v == 0; }))
        << "old audio in the new stream";
}

TEST(LHDCLibStream, UnderrunAndFlowReportsDriveTheAutomaticRate) {
  Rig rig;
  FakeTransmitter::Options options;
  options.reportFlow = false;
  FakeTransmitter fake(options);
  ASSERT_TRUE(rig.attach(fake));
  ASSERT_TRUE(rig.open());
  std::atomic<bool> feed{true};
  ASSERT_EQ(rig.link->startStream(96000, 24, 2, 0, [&](uint8_t*, int64_t length) { return feed ? length : 0; }), 0);
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kStreamStarted; }));
  EXPECT_TRUE(rig.link->autoBitRateEnabled());
  EXPECT_EQ(rig.link->bitRateInKbps(), 400);
  // Without reports the link sends what its window allows and no more.
  ASSERT_TRUE(fake.waitFor([](const FakeTransmitter::Counts& c) { return c.lastFrameNumber == 187; }));
  EXPECT_EQ(rig.link->counters().allowedTxFrames, 0);

  fake.sendError(99);
  ASSERT_TRUE(fake.waitFor([](const FakeTransmitter::Counts& c) { return c.underruns == 1; }));

  int32_t stamp = 0;
  uint16_t frame = 0;
  uint64_t sent = rig.link->counters().flowReports;
  auto report = [&](int frames, int ms, int32_t empty) {
    stamp += ms;
    frame = uint16_t(frame + frames);
    fake.sendFlowReport(empty, stamp, frame);
    ++sent;
    const bool seen = fake.waitFor([&](const FakeTransmitter::Counts&) { return rig.link->counters().flowReports >= sent; }, 0ms) ||
                      runUntil([&] { return rig.link->counters().flowReports >= sent; });
    EXPECT_TRUE(seen);
    return rig.link->bitRateInKbps();
  };
  rig.link->setBitRate(660);
  ASSERT_TRUE(runUntil([&] { return rig.link->bitRateInKbps() == 660; }));
  rig.link->setBitRate(0);
  // The rates the link takes while the reports say the same thing, each change once, from `from`.
  auto ratesWhile = [&](int from, int frames, int32_t empty, size_t changes) {
    std::vector<int> rates;
    for (int i = 0; i < 200 && rates.size() < changes; ++i) {
      const int r = report(frames, 100, empty);
      if (r != (rates.empty() ? from : rates.back())) rates.push_back(r);
    }
    return rates;
  };
  report(0, 0, 5000);
  // 19 frames per 100 ms (97 sample frames a millisecond) with the buffer full: up by 100 to 1100.
  EXPECT_EQ(ratesWhile(400, 19, 1000, 7), (std::vector<int>{500, 600, 700, 800, 900, 1000, 1100}));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(report(19, 100, 1000), 1100) << "capped";
  // 5 frames per 100 ms (25 a millisecond) while the buffer empties: straight down to 400.
  EXPECT_EQ(ratesWhile(1100, 5, 5000, 1), (std::vector<int>{400}));
  EXPECT_EQ(ratesWhile(400, 19, 1000, 2), (std::vector<int>{500, 600})) << "and up again as delivery recovers";
  feed = false;
  EXPECT_EQ(rig.link->stopStream(), 0);
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kSessionOpened; }));
}

TEST(LHDCLibStream, AReportOfTheStreamBeforeARestartDoesNotCloseTheWindow) {
  Rig rig;
  FakeTransmitter::Options options;
  options.reportFlow = false;
  FakeTransmitter fake(options);
  ASSERT_TRUE(rig.attach(fake));
  ASSERT_TRUE(rig.open());
  auto feed = [](uint8_t*, int64_t length) { return length; };
  ASSERT_EQ(rig.link->startStream(96000, 24, 2, 660, feed), 0);
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kStreamStarted; }));
  ASSERT_TRUE(fake.waitFor([](const FakeTransmitter::Counts& c) { return c.lastFrameNumber == 187; }));
  EXPECT_EQ(rig.link->stopStream(), 0);
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kSessionOpened; }));

  // Started again (the link counts from 0), and the transmitter's report of the old stream's last
  // frame arrives before its answer to the start.
  fake.holdStreamStart(true);
  ASSERT_EQ(rig.link->startStream(96000, 24, 2, 660, feed), 0);
  ASSERT_TRUE(fake.waitFor([](const FakeTransmitter::Counts& c) { return c.streamStarts == 2; }));
  const uint64_t reports = rig.link->counters().flowReports;
  fake.sendFlowReport(6000, 2000, 187);
  ASSERT_TRUE(runUntil([&] { return rig.link->counters().flowReports > reports; }));
  EXPECT_EQ(rig.link->counters().allowedTxFrames, 187);
  const uint64_t before = fake.counts().audioFrames;
  fake.holdStreamStart(false);
  // With no other report coming, the new stream's whole window still goes out.
  EXPECT_TRUE(fake.waitFor(
      [&](const FakeTransmitter::Counts& c) { return c.audioFrames > before && c.lastFrameNumber == 187; }));
  EXPECT_EQ(rig.link->stopStream(), 0);
  ASSERT_TRUE(runUntil([&] { return rig.link->state() == kSessionOpened; }));
}

// ---------------------------------------------------------------------------------------------
// Firmware

void putImageWord(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> image(std::initializer_list<std::tuple<uint32_t, uint32_t, size_t>> sections) {
  std::vector<uint8_t> out;
  for (auto [index, address, length] : sections) {
    putImageWord(out, lhdc::kImageMagic);
    putImageWord(out, index);
    putImageWord(out, address);
    putImageWord(out, uint32_t(length));
    for (size_t i = 0; i < length; ++i) out.push_back(uint8_t(i * 13 + index));
  }
  return out;
}

TEST(LHDCLibFirmware, UpgradesAgainstTheFakeAndFailuresNeverReadAsSuccess) {
  const uint32_t mcu = 0x08004000;
  // More than a hundred jobs: the first job sent is under 1 %, so progress starts at 0.
  const auto good = image({{2, mcu, 9000}, {0, 0, 7000}});
  struct Case {
    const char* name;
    std::function<void(FakeTransmitter&)> arrange;
    std::vector<uint8_t> image;
    int last;
    bool advance;  // the test moves the clock past the time-out
  };
  auto malformed = good;
  malformed.resize(good.size() - 3);
  const Case cases[] = {
      {"good image", [](FakeTransmitter&) {}, good, 100, false},
      {"refused write", [](FakeTransmitter& f) { f.fault(2200 + 241, FakeTransmitter::DownloaderFault::Refuse, 1); },
       good, 255, false},
      {"bad CRC status", [](FakeTransmitter& f) { f.setVerifyStatus(3); }, good, 255, false},
      {"withheld reboot answer",
       [](FakeTransmitter& f) { f.fault(2200 + 202, FakeTransmitter::DownloaderFault::Withhold); }, good, 255, true},
      {"malformed image", [](FakeTransmitter&) {}, malformed, 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    FakeTransmitter fake;
    c.arrange(fake);
    ASSERT_TRUE(rig.attach(fake));
    ASSERT_TRUE(rig.open());
    const int started = rig.link->upgradeFirmware(c.image);
    if (c.advance) {
      ASSERT_TRUE(rig.clock.waitForAnswerWaits(1));
      rig.clock.advance(5000ms);
    }
    ASSERT_TRUE(runUntil([&] { return !rig.recorder.progress.empty() && rig.recorder.progress.back() >= 100; }));
    const auto& p = rig.recorder.progress;
    EXPECT_EQ(p.back(), c.last);
    EXPECT_EQ(std::count(p.begin(), p.end(), 100), c.last == 100 ? 1 : 0) << "no success after a failure";
    if (c.image.size() != good.size()) {
      EXPECT_EQ(started, -1);
      EXPECT_EQ(fake.counts().downloaderPackets, 0u) << "nothing is sent for a malformed image";
    } else {
      EXPECT_EQ(p.front(), 0);
    }
    if (c.last == 100) {
      const auto parsed = lhdc::img_parser_init(good);
      const auto& mcuData = parsed->sections[2]->data;
      EXPECT_EQ(fake.flash(mcu, mcuData.size()), std::vector<uint8_t>(mcuData.begin(), mcuData.end()));
      const auto& bt = parsed->sections[0]->data;
      EXPECT_EQ(fake.bluetoothImage(), std::vector<uint8_t>(bt.begin(), bt.end()));
      EXPECT_TRUE(fake.bluetoothVerified());
    }
    EXPECT_EQ(rig.link->state(), kSessionOpened) << "the upgrade leaves the state alone";
  }
}

// The transmitter leaving mid-upgrade ends the upgrade as a failure rather than never.
TEST(LHDCLibFirmware, AnUpgradeTheTransmitterLeavesFails) {
  Rig rig;
  FakeTransmitter fake;
  fake.fault(2200 + 202, FakeTransmitter::DownloaderFault::Withhold);  // it never reaches the end
  ASSERT_TRUE(rig.attach(fake));
  ASSERT_TRUE(rig.open());
  ASSERT_EQ(rig.link->upgradeFirmware(image({{2, 0x08004000, 700}, {0, 0, 500}})), 0);
  ASSERT_TRUE(rig.clock.waitForAnswerWaits(1));
  fake.hangUp();
  ASSERT_TRUE(runUntil([&] { return !rig.recorder.progress.empty() && rig.recorder.progress.back() >= 100; }));
  EXPECT_EQ(rig.recorder.progress.back(), 255);
  EXPECT_EQ(std::count(rig.recorder.progress.begin(), rig.recorder.progress.end(), 100), 0);
  // Still listed, the transmitter is back at attached.
  EXPECT_TRUE(runUntil([&] { return rig.link->state() == kAccessoryConnected; }));
}

TEST(LHDCLibFirmware, ImageChecksWithoutATransmitter) {
  Rig rig;
  std::vector<uint8_t> cfg(400, 0);
  const uint32_t pointer = 0x0801D800 + 100;
  for (int i = 0; i < 4; ++i) cfg[68 + size_t(i)] = uint8_t(pointer >> (8 * i));
  const uint32_t stamp = 26u << 26 | 12u << 22 | 14u << 17 | 21u << 12 | 30u << 6 | 5u;
  for (int i = 0; i < 4; ++i) cfg[100 + size_t(i)] = uint8_t(stamp >> (8 * i));
  std::vector<uint8_t> withCfg;
  putImageWord(withCfg, lhdc::kImageMagic);
  putImageWord(withCfg, 5);
  putImageWord(withCfg, 0x0801D000);
  putImageWord(withCfg, uint32_t(cfg.size()));
  withCfg.insert(withCfg.end(), cfg.begin(), cfg.end());
  std::string info;
  EXPECT_EQ(rig.link->getFirmwareInfo(withCfg, &info), 1);
  EXPECT_EQ(info, "26-12-14 21:30:05");
  EXPECT_EQ(rig.link->getFirmwareInfo(image({{2, 0, 10}}), &info), 0) << "no configuration section";
  EXPECT_EQ(rig.link->getFirmwareInfo({}, &info), 0);
  EXPECT_TRUE(rig.link->verifyFirmware(withCfg));
  EXPECT_FALSE(rig.link->verifyFirmware(std::vector<uint8_t>(withCfg.begin(), withCfg.end() - 1)));
  EXPECT_EQ(rig.link->upgradeFirmware(withCfg), -1) << "only with an open session";
}

// ---------------------------------------------------------------------------------------------
// Pause, stop and unplug mid-stream, repeated

TEST(LHDCLibStress, PauseStopAndUnplugMidStreamNeverHang) {
  Rig rig;
  OvLHDC adaptor;
  rig.recorder.forward = &adaptor;
  adaptor.setLink(rig.link.get());
  rig.link->setDelegate(&rig.recorder);
  adaptor.setDelegate(&rig.recorder);
  adaptor.setAutoConnect(LHDCLib::kProtocolString);
  auto timed = [](const char* what, const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << what << " hung";
  };
  constexpr int kRepetitions = 50;
  for (int rep = 0; rep < kRepetitions; ++rep) {
    SCOPED_TRACE(rep);
    FakeTransmitter fake;
    const int prepared = rig.recorder.prepared;
    rig.source->plug(fake.path());
    ASSERT_TRUE(runUntil([&] { return rig.recorder.prepared > prepared && rig.link->state() == kSessionOpened; }));
    std::atomic<bool> rendering{true};
    std::thread render;
    // A failed assertion leaves the round with the render stopped (its wait for room is ended: the
    // link's clock does not move by itself).
    struct JoinRender {
      std::atomic<bool>& rendering;
      std::thread& render;
      OvLHDC& adaptor;
      ~JoinRender() {
        rendering = false;
        adaptor.audioBuffer().queue().cancel();
        if (render.joinable()) render.join();
      }
    } joinRender{rendering, render, adaptor};
    timed("start", [&] { ASSERT_TRUE(adaptor.startWithSamplingrate(96000, 2)); });
    render = std::thread([&] {
      std::vector<float> block(1024, 0.25f);
      const float* channels[2] = {block.data(), block.data()};
      while (rendering) adaptor.writeNonInterleavedFloatBuffer(channels, 1024, 2);
    });
    ASSERT_TRUE(fake.waitFor([](const FakeTransmitter::Counts& c) { return c.audioFrames > 2; }));
    switch (rep % 3) {
      case 0: {  // paused: the render and the stream stop, then play on in the same session
        rendering = false;
        timed("pause", [&] { adaptor.stop(); });
        render.join();
        ASSERT_TRUE(runUntil([&] { return rig.link->state() == kSessionOpened; }));
        const uint64_t before = fake.counts().audioFrames;
        timed("resume", [&] { ASSERT_TRUE(adaptor.startWithSamplingrate(96000, 2)); });
        rendering = true;
        render = std::thread([&] {
          std::vector<float> block(1024, -0.25f);
          const float* channels[2] = {block.data(), block.data()};
          while (rendering) adaptor.writeNonInterleavedFloatBuffer(channels, 1024, 2);
        });
        ASSERT_TRUE(fake.waitFor([&](const FakeTransmitter::Counts& c) { return c.audioFrames > before + 2; }));
        rendering = false;
        timed("stop", [&] { adaptor.stop(); });
        render.join();
        fake.hangUp();
        rig.source->unplug(fake.path());
        break;
      }
      case 1:  // stopped, then unplugged
        rendering = false;
        timed("stop", [&] { adaptor.stop(); });
        render.join();
        ASSERT_TRUE(runUntil([&] { return rig.link->state() == kSessionOpened; }));
        fake.hangUp();
        rig.source->unplug(fake.path());
        break;
      default: {  // unplugged while streaming
        const int disconnected = rig.recorder.disconnected;
        fake.hangUp();
        rig.source->unplug(fake.path());
        ASSERT_TRUE(runUntil([&] { return rig.link->state() == kAccessoryDisconnected; }));
        ASSERT_TRUE(runUntil([&] { return rig.recorder.disconnected > disconnected; }));
        rendering = false;
        timed("render", [&] { render.join(); });
        timed("stop", [&] { adaptor.stop(); });
        break;
      }
    }
    // Every report of this round has reached the delegates.
    ASSERT_TRUE(runUntil([&] { return rig.link->state() == kAccessoryDisconnected && rig.recorder.states.back() == 0; }))
        << "state " << rig.link->state() << " last reported " << rig.recorder.states.back();
    EXPECT_FALSE(adaptor.opened());
    EXPECT_EQ(fake.counts().sequenceErrors, 0u);
  }
  adaptor.setLink(nullptr);
}

}  // namespace
