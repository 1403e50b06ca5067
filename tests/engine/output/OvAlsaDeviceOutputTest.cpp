// The ALSA device output against ALSA's own plugins, no sound card needed: the test's asoundrc
// defines "capture" (and "default") as a "file" PCM over "null", so every byte the output thread
// writes lands in a file, in the device's sample format.
#include "engine/output/OvAlsaDeviceOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fakes/FakeAudioBackend.h"
#include "platform/AudioSession.h"
#include "support/ScopedAlsaConfig.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace {

using platform::AudioDevice;
using Format = AudioDevice::SampleFormat;
using namespace std::chrono_literals;

constexpr uint32_t kPcmRate = 48000;
constexpr uint32_t kDoPRate = 176400;  // DSD64 as DoP

// Points ALSA at an asoundrc in the test's home for the test's lifetime.
class AlsaCaptureConfig : public testsupport::ScopedAlsaConfig {
 public:
  AlsaCaptureConfig()
      : ScopedAlsaConfig(testsupport::testHome() / "asoundrc",
                         rawFilePcm("capture", capture()) + rawFilePcm("default", fallbackCapture())) {}
  static std::filesystem::path capture() { return testsupport::testHome() / "device.raw"; }
  static std::filesystem::path fallbackCapture() { return testsupport::testHome() / "default.raw"; }
};

std::vector<uint8_t> readAll(const std::filesystem::path& file) { return testsupport::readBytes(file); }

void appendLittleEndian(std::vector<uint8_t>& out, int64_t value, uint32_t bytes) {
  for (uint32_t b = 0; b < bytes; ++b) out.push_back(static_cast<uint8_t>(uint64_t(value) >> (8 * b)));
}

OvStreamDescription floatFormat(uint32_t rate = kPcmRate) {
  OvStreamDescription format;
  OvMakeFloatPlanarDescription(&format, rate, 2);
  return format;
}

// The DoP format of the graph: packed 3-byte words, or (int32) words aligned high in 4 bytes.
OvStreamDescription dopFormat(bool int32Container) {
  OvStreamDescription format;
  OvMakeIntegerPCMDescription(&format, kDoPRate, 24, 2);
  if (int32Container) {
    format.mFormatFlags = kOvAudioFormatFlagIsSignedInteger | kOvAudioFormatFlagIsAlignedHigh;
    format.mBytesPerFrame = format.mBytesPerPacket = 8;
  }
  return format;
}

OvAlsaDeviceOutput::Options captureOptions(std::vector<Format> formats) {
  OvAlsaDeviceOutput::Options options;
  options.pcmName = "capture";
  options.formats = std::move(formats);
  return options;
}

// A count of render calls that the test waits on.
class Calls {
 public:
  void add() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  uint64_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // False only when the output thread hung.
  bool waitFor(uint64_t atLeast) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, testsupport::kHangLimit, [&] { return count_ >= atLeast; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t count_ = 0;
};

// The null device never blocks and the output thread may run at real-time priority: a render that
// plays no real audio takes this long, so that the thread neither fills the disk nor holds a core
// while the test looks. It is no wait for anything; the tests hold at any speed.
void paceRender() { std::this_thread::sleep_for(1ms); }

// A render function playing a fixed stereo stream of integer-valued floats once; after its end it
// fails without touching the buffers, as a graph with nothing to play may.
struct PcmSource {
  std::vector<float> left, right;
  size_t cursor = 0;
  Calls callsAfterEnd;

  static int32_t render(void* context, uint32_t frames, OvAudioBufferList* buffers) {
    auto* self = static_cast<PcmSource*>(context);
    if (self->cursor >= self->left.size()) {
      self->callsAfterEnd.add();
      paceRender();
      return -1;
    }
    const size_t n = std::min<size_t>(frames, self->left.size() - self->cursor);
    auto* l = static_cast<float*>(buffers->mBuffers[0].mData);
    auto* r = static_cast<float*>(buffers->mBuffers[1].mData);
    std::copy_n(self->left.begin() + self->cursor, n, l);
    std::copy_n(self->right.begin() + self->cursor, n, r);
    self->cursor += n;
    return 0;
  }
};

}  // namespace

TEST(OvAlsaDeviceOutput, IntegerSourcesReachTheDeviceExactlyInEveryFormat) {
  struct Case {
    int sourceBits;
    Format device;
  };
  const Case cases[] = {
      {16, Format::S16LE}, {16, Format::S24_3LE}, {16, Format::S32LE},
      {24, Format::S24_3LE}, {24, Format::S32LE},
  };
  AlsaCaptureConfig alsa;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceBits << "-bit source to "
                                    << AudioDevice::formatName(c.device));
    std::filesystem::remove(alsa.capture());
    // Not a whole number of periods, so the last period is part source, part silence.
    const uint32_t frames = 10007;
    const int64_t fullScale = int64_t{1} << (c.sourceBits - 1);
    std::mt19937 random(c.sourceBits * 10 + static_cast<int>(c.device));
    std::uniform_int_distribution<int64_t> sample(-fullScale, fullScale - 1);
    PcmSource source;
    std::vector<uint8_t> expected;
    const uint32_t sampleBytes = AudioDevice::bytesPerSample(c.device);
    const int shift = int(sampleBytes) * 8 - c.sourceBits;
    for (uint32_t f = 0; f < frames; ++f) {
      const int64_t l = f == 0 ? -fullScale : f == 1 ? fullScale - 1 : sample(random);
      const int64_t r = sample(random);
      source.left.push_back(static_cast<float>(double(l) / double(fullScale)));
      source.right.push_back(static_cast<float>(double(r) / double(fullScale)));
      appendLittleEndian(expected, l * (int64_t{1} << shift), sampleBytes);
      appendLittleEndian(expected, r * (int64_t{1} << shift), sampleBytes);
    }

    OvAlsaDeviceOutput output(captureOptions({c.device}));
    output.setRenderFunction(&PcmSource::render, &source);
    ASSERT_TRUE(output.open(floatFormat())) << output.openError().description;
    EXPECT_FALSE(output.isDirect());
    EXPECT_EQ(output.device().format(), c.device);
    EXPECT_EQ(output.device().sampleRate(), kPcmRate);
    ASSERT_TRUE(output.start());
    // Failed renders after the end: they must play silence, not the last period again.
    ASSERT_TRUE(source.callsAfterEnd.waitFor(2));
    output.stop();
    const uint64_t periods = output.renderedPeriods();
    const uint32_t periodFrames = output.device().periodFrames();
    EXPECT_EQ(output.xrunCount(), 0u);
    output.close();

    const auto written = readAll(alsa.capture());
    const size_t frameBytes = size_t{2} * sampleBytes;
    ASSERT_EQ(written.size(), periods * periodFrames * frameBytes);
    ASSERT_GT(written.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.begin()));
    EXPECT_TRUE(std::all_of(written.begin() + expected.size(), written.end(),
                            [](uint8_t b) { return b == 0; }));
  }
}

namespace {

// What a DoP stream on the device must look like: frame i carries marker 0x05 when i is even and
// 0xFA when odd, in both channels. The source writes real frames in that phase (placing them by
// the device frame index), records them, and fails in scripted ways in between.
struct DoPSource {
  enum class Step {
    Full,          // a whole period of DoP frames
    PartThenJunk,  // some DoP frames, zeros after them, render error
    PartThenNone,  // some DoP frames, the rest untouched, render error
    Nothing,       // render error, buffers untouched
  };
  OvAlsaDeviceOutput* output = nullptr;
  uint32_t containerBytes = 3;
  std::vector<Step> script;
  size_t call = 0;
  Calls calls;
  std::mt19937 random{7};
  // Device frame index → the 3 significant bytes of each channel's word.
  std::map<uint64_t, std::array<uint8_t, 6>> real;

  static uint8_t markerAt(uint64_t frame) { return frame % 2 ? kOvDoPMarkerOdd : kOvDoPMarkerEven; }

  static int32_t render(void* context, uint32_t frames, OvAudioBufferList* buffers) {
    auto* self = static_cast<DoPSource*>(context);
    const Step step = self->call < self->script.size() ? self->script[self->call] : Step::Nothing;
    ++self->call;
    self->calls.add();
    if (step == Step::Nothing) {
      paceRender();
      return -1;
    }
    // Periods already written are where this one starts on the device.
    const uint64_t base = self->output->renderedPeriods() * frames;
    const uint32_t count = step == Step::Full ? frames : frames / 3 + 1;
    auto* out = static_cast<uint8_t*>(buffers->mBuffers[0].mData);
    for (uint32_t f = 0; f < count; ++f) {
      std::array<uint8_t, 6> word{};
      for (int ch = 0; ch < 2; ++ch) {
        word[ch * 3] = static_cast<uint8_t>(self->random());
        word[ch * 3 + 1] = static_cast<uint8_t>(self->random());
        word[ch * 3 + 2] = markerAt(base + f);
        if (self->containerBytes == 4) *out++ = 0;
        for (int b = 0; b < 3; ++b) *out++ = word[ch * 3 + b];
      }
      self->real[base + f] = word;
    }
    if (step == Step::Full) return 0;
    if (step == Step::PartThenJunk)
      std::memset(out, 0, size_t{frames - count} * 2 * self->containerBytes);
    return -1;
  }
};

}  // namespace

TEST(OvAlsaDeviceOutput, DirectOutputPassesDoPFramesAndFillsEveryGapInPhase) {
  struct Case {
    bool int32Container;  // the graph's word container
    Format device;
  };
  const Case cases[] = {
      {false, Format::S24_3LE}, {false, Format::S32LE}, {true, Format::S32LE}, {true, Format::S24_3LE}};
  using Step = DoPSource::Step;
  AlsaCaptureConfig alsa;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.int32Container ? "4" : "3") << "-byte DoP words to "
                                    << AudioDevice::formatName(c.device));
    std::filesystem::remove(alsa.capture());
    // S16_LE first: direct output must skip it.
    OvAlsaDeviceOutput output(captureOptions({Format::S16LE, c.device}));
    DoPSource source;
    source.output = &output;
    source.containerBytes = c.int32Container ? 4 : 3;
    output.setRenderFunction(&DoPSource::render, &source);
    ASSERT_TRUE(output.open(dopFormat(c.int32Container))) << output.openError().description;
    EXPECT_TRUE(output.isDirect());
    ASSERT_EQ(output.device().format(), c.device);
    EXPECT_EQ(output.device().sampleRate(), kDoPRate);

    // Two play/stop cycles: the stop's idle tail and the restart keep the phase too.
    source.script = {Step::Full, Step::PartThenJunk, Step::Nothing, Step::Full, Step::PartThenNone};
    ASSERT_TRUE(output.start());
    ASSERT_TRUE(source.calls.waitFor(6));
    output.stop();
    const uint64_t firstCycleCalls = source.calls.count();
    source.script.resize(source.call);
    source.script.insert(source.script.end(), {Step::Full, Step::Full});
    ASSERT_TRUE(output.start());
    ASSERT_TRUE(source.calls.waitFor(firstCycleCalls + 3));
    output.stop();
    const uint64_t periods = output.renderedPeriods();
    const uint32_t periodFrames = output.device().periodFrames();
    // Every render call gave one period; the rest are the two stops' idle tails.
    EXPECT_GT(periods, source.calls.count() + 2);
    output.close();

    const auto written = readAll(alsa.capture());
    const uint32_t sampleBytes = AudioDevice::bytesPerSample(c.device);
    const size_t frameBytes = size_t{2} * sampleBytes;
    ASSERT_EQ(written.size(), periods * periodFrames * frameBytes);
    size_t realFrames = 0, idleFrames = 0, wrongFrames = 0;
    for (uint64_t f = 0; f < written.size() / frameBytes; ++f) {
      const uint8_t* frame = written.data() + f * frameBytes;
      std::array<uint8_t, 6> word{};
      bool lowBytesZero = true;
      for (int ch = 0; ch < 2; ++ch) {
        const uint8_t* sample = frame + ch * sampleBytes;
        if (sampleBytes == 4) lowBytesZero = lowBytesZero && sample[0] == 0;
        std::memcpy(&word[ch * 3], sample + sampleBytes - 3, 3);
      }
      auto it = source.real.find(f);
      std::array<uint8_t, 6> expected{};
      if (it != source.real.end()) {
        expected = it->second;
        ++realFrames;
      } else {
        const uint8_t m = DoPSource::markerAt(f);
        expected = {kOvDoPIdlePayload, kOvDoPIdlePayload, m, kOvDoPIdlePayload, kOvDoPIdlePayload, m};
        ++idleFrames;
      }
      if (word != expected || !lowBytesZero || word[2] != DoPSource::markerAt(f)) {
        if (wrongFrames++ < 5) ADD_FAILURE() << "frame " << f << " is not as expected";
      }
    }
    EXPECT_EQ(wrongFrames, 0u);
    EXPECT_EQ(realFrames, source.real.size());
    EXPECT_GT(idleFrames, 0u);
  }
}

TEST(OvAlsaDeviceOutput, StopReturnsOnlyOnceNoRenderRunsAndStartResumes) {
  struct Probe {
    std::atomic<int> inside{0};
    Calls calls;
    // Set while the test holds the output stopped: no render may come then.
    std::atomic<bool> stopped{false};
    std::atomic<int> callsWhileStopped{0};
    // The render after holdNext() stays inside until release().
    std::mutex mutex;
    std::condition_variable changed;
    bool holdNext = false, holding = false;

    static int32_t render(void* context, uint32_t frames, OvAudioBufferList* buffers) {
      auto* self = static_cast<Probe*>(context);
      self->inside.fetch_add(1);
      if (self->stopped) self->callsWhileStopped.fetch_add(1);
      {
        std::unique_lock lock(self->mutex);
        if (self->holdNext) {
          self->holdNext = false;
          self->holding = true;
          self->changed.notify_all();
          self->changed.wait(lock, [&] { return !self->holding; });
        }
      }
      paceRender();
      for (uint32_t c = 0; c < buffers->mNumberBuffers; ++c)
        std::fill_n(static_cast<float*>(buffers->mBuffers[c].mData), frames, 0.25f);
      self->calls.add();
      self->inside.fetch_sub(1);
      return 0;
    }
    bool holdARender() {
      std::unique_lock lock(mutex);
      holdNext = true;
      return changed.wait_for(lock, testsupport::kHangLimit, [&] { return holding; });
    }
    void release() {
      {
        std::lock_guard lock(mutex);
        holdNext = holding = false;
      }
      changed.notify_all();
    }
  };
  AlsaCaptureConfig alsa;
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "pcm");
    Probe probe;
    OvAlsaDeviceOutput output(captureOptions({Format::S32LE}));
    output.setRenderFunction(&Probe::render, &probe);
    ASSERT_TRUE(output.open(direct ? dopFormat(false) : floatFormat()));
    EXPECT_EQ(output.isDirect(), direct);
    for (int cycle = 0; cycle < 3; ++cycle) {
      const uint64_t before = probe.calls.count();
      probe.stopped = false;
      ASSERT_TRUE(output.start());
      EXPECT_TRUE(output.start());  // already running: no second thread
      ASSERT_TRUE(probe.calls.waitFor(before + 3));
      // The stop comes while a render runs: that render is let go once stop() waits (or has
      // wrongly returned).
      EXPECT_TRUE(probe.holdARender());
      int insideWhenStopped = -1;
      {
        testsupport::WatchedThread stopper([&] {
          output.stop();
          insideWhenStopped = probe.inside.load();
        });
        EXPECT_TRUE(stopper.waitUntilBlocked());
        probe.release();
      }
      probe.stopped = true;
      EXPECT_EQ(insideWhenStopped, 0);
    }
    EXPECT_FALSE(output.isDeviceLost());
    output.stop();  // stopping a stopped output is harmless
    output.close();
    EXPECT_FALSE(output.start());
    EXPECT_EQ(probe.callsWhileStopped, 0);
  }
}

TEST(OvAlsaDeviceOutput, RefusedOpensReportWhyAndLeaveNothingRunning) {
  struct Case {
    const char* what;
    std::string pcm;
    std::vector<Format> formats;
    OvStreamDescription format;
    const char* errorDomain;
  };
  OvStreamDescription int16;
  OvMakeIntegerPCMDescription(&int16, kPcmRate, 16, 2);
  OvStreamDescription fractionalRate = floatFormat();
  fractionalRate.mSampleRate = 44100.5;
  const Case cases[] = {
      {"missing PCM", "nowhere", {Format::S32LE}, floatFormat(), AudioDevice::kErrorDomain},
      {"missing PCM, direct", "nowhere", {Format::S24_3LE}, dopFormat(false), AudioDevice::kErrorDomain},
      // DoP words do not fit 16 bits.
      {"direct on a 16-bit-only device", "capture", {Format::S16LE}, dopFormat(false),
       "OvAlsaDeviceOutput"},
      {"16-bit integer graph format", "capture", {Format::S32LE}, int16, "OvAlsaDeviceOutput"},
      {"fractional rate", "capture", {Format::S32LE}, fractionalRate, "OvAlsaDeviceOutput"},
  };
  AlsaCaptureConfig alsa;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OvAlsaDeviceOutput::Options options;
    options.pcmName = c.pcm;
    options.formats = c.formats;
    OvAlsaDeviceOutput output(options);
    std::atomic<int> calls{0};
    output.setRenderFunction(
        [](void* context, uint32_t, OvAudioBufferList*) -> int32_t {
          static_cast<std::atomic<int>*>(context)->fetch_add(1);
          return 0;
        },
        &calls);
    EXPECT_FALSE(output.open(c.format));
    EXPECT_FALSE(output.isOpen());
    EXPECT_EQ(output.openError().domain, c.errorDomain);
    EXPECT_FALSE(output.openError().description.empty());
    EXPECT_FALSE(output.start());
    output.stop();
    output.close();
    EXPECT_EQ(calls.load(), 0);
  }
  // The same output opens once the format fits.
  OvAlsaDeviceOutput output(captureOptions({Format::S16LE}));
  EXPECT_FALSE(output.open(dopFormat(false)));
  EXPECT_TRUE(output.open(floatFormat())) << output.openError().description;
  EXPECT_TRUE(output.openError().description.empty());
}

TEST(OvAlsaDeviceOutput, OpensTheSessionsCurrentOutputAndFallsBackOnlyForPcm) {
  struct Case {
    const char* what;
    std::vector<platform::AudioPort> ports;
    bool direct;
    bool opens;
    const char* pcm;  // what opened
    bool fallback;
  };
  auto port = [](const char* pcm) {
    auto p = FakeAudioBackend::port("usb:1", "DAC", platform::AudioPortType::UsbAudio);
    p.pcmName = pcm;
    return p;
  };
  const Case cases[] = {
      {"route present", {port("capture")}, false, true, "capture", false},
      {"route present, direct", {port("capture")}, true, true, "capture", false},
      {"route gone", {port("hw:CARD=Gone,DEV=0")}, false, true, "default", true},
      {"route gone, direct", {port("hw:CARD=Gone,DEV=0")}, true, false, "", false},
      {"no sound card", {}, false, true, "default", true},
      {"no sound card, direct", {}, true, false, "", false},
  };
  AlsaCaptureConfig alsa;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto backend = std::make_unique<FakeAudioBackend>();
    backend->setPorts(c.ports);
    platform::AudioSession session(std::move(backend));
    session.setPreferredIOBufferDuration(0.01);
    OvAlsaDeviceOutput::Options options;
    options.session = &session;
    OvAlsaDeviceOutput output(options);
    ASSERT_EQ(output.open(c.direct ? dopFormat(false) : floatFormat()), c.opens)
        << output.openError().description;
    if (!c.opens) continue;
    EXPECT_EQ(output.device().pcmName(), c.pcm);
    EXPECT_EQ(output.device().isFallback(), c.fallback);
    // The session's IO buffer duration sets the period.
    const double rate = c.direct ? kDoPRate : kPcmRate;
    EXPECT_EQ(output.device().periodFrames(), static_cast<uint32_t>(std::lround(rate * 0.01)));
  }
}

TEST(OvAlsaDeviceOutput, LatencyReadsSafelyWhileTheOutputThreadReplacesALostDevice) {
  // "lostdac" is gone once it has taken this many frames; "default", the shared device, is a file PCM.
  constexpr uint32_t kLostAfterFrames = 8192;
  const std::string plugin =
      std::string(testsupport::binaryDir()) + "/tests/engine/libasound_module_pcm_orvalolost.so";
  testsupport::ScopedAlsaConfig alsa(
      testsupport::testHome() / "asoundrc-lost",
      testsupport::ScopedAlsaConfig::rawFilePcm("default", AlsaCaptureConfig::fallbackCapture()) +
          "pcm_type.orvalolost { lib \"" + plugin + "\" }\n" + "pcm.lostdac { type orvalolost frames " +
          std::to_string(kLostAfterFrames) + " }\n");
  auto backend = std::make_unique<FakeAudioBackend>();
  auto dac = FakeAudioBackend::port("usb:1", "DAC", platform::AudioPortType::UsbAudio);
  dac.pcmName = "lostdac";
  backend->setPorts({dac});
  platform::AudioSession session(std::move(backend));
  session.setPreferredIOBufferDuration(0.01);

  std::mutex mutex;
  std::condition_variable told;
  std::vector<long> routeCodes;  // 0: the route's own device plays
  OvAlsaDeviceOutput::Options options;
  options.session = &session;
  options.onRouteOpened = [&](const platform::Error* fallback) {
    {
      std::lock_guard lock(mutex);
      routeCodes.push_back(fallback ? fallback->code : 0);
    }
    told.notify_all();
  };
  OvAlsaDeviceOutput output(options);
  output.setRenderFunction(
      [](void*, uint32_t, OvAudioBufferList*) -> int32_t {
        paceRender();
        return 0;
      },
      nullptr);
  ASSERT_TRUE(output.open(floatFormat())) << output.openError().description;
  ASSERT_EQ(output.device().pcmName(), "lostdac");
  const uint32_t dacLatency = output.latencyFrames();
  EXPECT_EQ(dacLatency, output.device().bufferFrames());
  EXPECT_GT(dacLatency, 0u);

  // The latency is read on another thread (as the engine's caller does) all the while the output
  // thread loses the DAC and opens the shared device in its place.
  std::atomic<bool> reading{true};
  std::vector<uint32_t> seen;  // each change the reader saw
  std::thread reader([&] {
    while (reading.load(std::memory_order_relaxed)) {
      const uint32_t latency = output.latencyFrames();
      if (seen.empty() || seen.back() != latency) seen.push_back(latency);
    }
  });
  ASSERT_TRUE(output.start());
  bool replaced = false;
  {
    std::unique_lock lock(mutex);
    replaced = told.wait_for(lock, testsupport::kHangLimit, [&] {
      return std::find(routeCodes.begin(), routeCodes.end(), long(OvAlsaDeviceOutput::kErrorDeviceLost)) !=
             routeCodes.end();
    });
  }
  reading = false;
  reader.join();
  output.stop();
  ASSERT_TRUE(replaced) << "the lost DAC was not replaced";
  EXPECT_FALSE(output.isDeviceLost());
  EXPECT_EQ(output.device().pcmName(), "default");
  // The latency is the buffer of the device that plays now; the reader only ever saw that of
  // the one device or the other.
  const uint32_t sharedLatency = output.latencyFrames();
  EXPECT_EQ(sharedLatency, output.device().bufferFrames());
  for (uint32_t latency : seen) EXPECT_TRUE(latency == dacLatency || latency == sharedLatency) << latency;
  output.close();
  EXPECT_EQ(output.latencyFrames(), 0u);
}
