// FLAC files played through the player and the engine to a device, as the application plays
// them: the audio session's current output is a USB device whose PCM is ALSA's "file" plugin
// over "null" (no sound card needed), so every sample the device receives lands in a file in the
// device's sample format, to be compared with the encoded samples. Without any output the player
// plays through the null device to the end.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/FlacTestSupport.h"
#include "engine/output/OvAlsaDeviceOutput.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "engine/core/OvAudioEngine.h"
#include "engine/player/OvAudioPlayer.h"
#include "engine/convert/OvLocalConverterFactory.h"
#include "engine/output/OvNullDeviceOutput.h"
#include "fakes/FakeAudioBackend.h"
#include "fakes/FakeAudioRoute.h"
#include "platform/AudioSession.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "support/ScopedAlsaConfig.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using Format = platform::AudioDevice::SampleFormat;

// Points ALSA at an asoundrc in the test's home for the test's lifetime: "usbdac" is a file PCM
// over null writing raw frames into device.raw.
class AlsaFileDeviceConfig : public testsupport::ScopedAlsaConfig {
 public:
  AlsaFileDeviceConfig()
      : ScopedAlsaConfig(testsupport::testHome() / "asoundrc", rawFilePcm("usbdac", capture())) {}
  static std::filesystem::path capture() { return testsupport::testHome() / "device.raw"; }
};

struct FinishDelegate : OvAudioPlayerDelegate {
  bool finished = false;
  std::vector<platform::Error> errors;
  std::vector<platform::Error> fallbacks;
  void audioPlayerDidFinishPlaying(OvAudioPlayer&) override { finished = true; }
  void audioPlayerPlaysWithoutSoundCard(OvAudioPlayer&, const platform::Error& error) override { errors.push_back(error); }
  void audioPlayerDidFallBackToSharedOutput(OvAudioPlayer&, const platform::Error& error) override {
    fallbacks.push_back(error);
  }
};

// A session over a scriptable backend and the device manager following it.
using Devices = FakeAudioRoute;

platform::AudioPort usbDac() {
  auto port = FakeAudioBackend::port("usb-dac", "USB DAC", platform::AudioPortType::UsbAudio);
  port.pcmName = "usbdac";
  return port;
}

// Device samples, sign-extended, from raw little-endian frames.
// Samples of the device's word size, sign-extended, from `count` samples at `at`.
std::vector<int64_t> deviceSamples(const std::vector<uint8_t>& bytes, size_t at, size_t count, uint32_t bytesPerSample) {
  std::vector<int64_t> samples(count);
  const uint32_t shift = 64 - 8 * bytesPerSample;
  for (size_t i = 0; i < count; ++i) {
    uint64_t v = 0;
    for (uint32_t b = 0; b < bytesPerSample; ++b) v |= uint64_t(bytes[(at + i) * bytesPerSample + b]) << (8 * b);
    samples[i] = int64_t(v << shift) >> shift;
  }
  return samples;
}

size_t leadingSilentFrames(const std::vector<int64_t>& samples, uint32_t channels) {
  size_t frame = 0;
  while ((frame + 1) * channels <= samples.size()) {
    for (uint32_t c = 0; c < channels; ++c)
      if (samples[frame * channels + c] != 0) return frame;
    ++frame;
  }
  return frame;
}

// The file device takes periods faster than real time, so the silence after the song runs as long
// as the player takes to notice its end: megabytes under load. Scanned a block at a time.
size_t firstNonZeroByte(const std::vector<uint8_t>& bytes, size_t from) {
  static const std::vector<uint8_t> zeros(1 << 16);
  size_t at = from;
  while (at < bytes.size()) {
    const size_t n = std::min(zeros.size(), bytes.size() - at);
    if (std::memcmp(bytes.data() + at, zeros.data(), n) != 0) break;
    at += n;
  }
  while (at < bytes.size() && bytes[at] == 0) ++at;
  return at;
}

std::vector<uint8_t> readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(std::filesystem::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

struct DeviceCase {
  std::string name;
  uint32_t bits;
  uint32_t rate;
  std::vector<Format> formats;  // the device output's preference; empty: its default order
  Format expected;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

void expectExactSamples(const std::filesystem::path& capture, const std::vector<int32_t>& samples, uint32_t bits,
                        Format format);

class DeviceOutputThroughEngine : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceOutputThroughEngine, DeviceReceivesExactlyTheSourceSamples) {
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "flac tool not installed";
  const DeviceCase& c = GetParam();
  AlsaFileDeviceConfig config;
  const auto encoded = flactest::encodeFlac(
      {.name = c.name, .bits = c.bits, .channels = 2, .rate = c.rate, .frames = c.rate / 2},
      testsupport::makeTempDir("flac"));
  ASSERT_FALSE(HasFailure());

  // The device accepts the source rate and a higher one; the source rate is chosen.
  Devices devices({usbDac()}, {c.rate, 192000});
  ASSERT_EQ(devices.manager->deviceType(), OvDeviceTypeUSBAudio);
  FinishDelegate delegate;
  Format opened{};
  {
    OvAudioPlayer::DeviceRoute route;
    route.devices = devices.manager.get();
    route.session = devices.session.get();
    route.formats = c.formats;
    OvAudioPlayer player({}, route);
    // The file-over-null device takes periods as fast as they come, faster than real time, so
    // the short source is decoded whole before playing: an underrun would rightly play silence.
    IOvAudioConverter* converter = nullptr;
    player.engine()->setLocalConverterFactory([&converter](const platform::Url& url) {
      auto made = OvLocalConverterFactory::create(url);
      converter = made.get();
      return made;
    });
    player.setDelegate(&delegate);
    player.setMasterVolume(1.0f);
    player.setEqualizerEnabled(false);
    ASSERT_TRUE(player.setDataSource(platform::Url::fileUrl(encoded.path)));
    ASSERT_NE(converter, nullptr);
    uint32_t whole = c.rate / 2;
    ASSERT_TRUE(converter->waitUntilReadable(whole, 10000ms));
    ASSERT_EQ(whole, c.rate / 2);
    ASSERT_TRUE(player.play());
    EXPECT_EQ(player.engine()->outputSampleRate(), c.rate);
    auto* output = dynamic_cast<OvAlsaDeviceOutput*>(player.engine()->mixer().outputUnit());
    ASSERT_NE(output, nullptr) << "the current USB device plays through ALSA";
    ASSERT_TRUE(output->isOpen());
    EXPECT_EQ(output->device().pcmName(), "usbdac");
    EXPECT_FALSE(output->device().isFallback());
    opened = output->device().format();
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return delegate.finished; }, 20000ms));
  }  // the player closes the device, which flushes the file
  ASSERT_EQ(opened, c.expected);

  expectExactSamples(AlsaFileDeviceConfig::capture(), encoded.samples, c.bits, c.expected);
}

// Whether `capture` holds exactly the source's samples in the device format `format`, from the
// first sounding frame on, and only silence after them.
void expectExactSamples(const std::filesystem::path& capture, const std::vector<int32_t>& samples, uint32_t bits,
                        Format format) {
  const uint32_t deviceBytes = platform::AudioDevice::bytesPerSample(format);
  const uint32_t deviceBits = deviceBytes == 4 ? 32 : deviceBytes * 8;
  const std::vector<uint8_t> bytes = readWhole(capture);
  ASSERT_EQ(bytes.size() % (deviceBytes * 2), 0u);

  // The source scaled into the device word; both compared from their first sounding frame.
  std::vector<int64_t> expected;
  for (int32_t s : samples) expected.push_back(int64_t(s) * (int64_t(1) << (deviceBits - bits)));
  const size_t sourceLead = leadingSilentFrames(expected, 2);
  const size_t deviceLead = firstNonZeroByte(bytes, 0) / (deviceBytes * 2);
  ASSERT_LT(sourceLead, expected.size() / 2);
  const std::vector<int64_t> sourceTail(expected.begin() + sourceLead * 2, expected.end());
  const size_t deviceSampleCount = bytes.size() / deviceBytes;
  ASSERT_GE(deviceSampleCount, deviceLead * 2 + sourceTail.size()) << "frames missing at the device";
  const std::vector<int64_t> received = deviceSamples(bytes, deviceLead * 2, sourceTail.size(), deviceBytes);
  size_t differing = 0, firstDifference = SIZE_MAX;
  for (size_t i = 0; i < sourceTail.size(); ++i) {
    if (received[i] != sourceTail[i]) {
      ++differing;
      firstDifference = std::min(firstDifference, i);
    }
  }
  EXPECT_EQ(differing, 0u) << "first at sample " << firstDifference;
  // After the last frame only silence.
  const size_t tailStart = (deviceLead * 2 + sourceTail.size()) * deviceBytes;
  EXPECT_EQ(firstNonZeroByte(bytes, tailStart), bytes.size()) << "sound after the last frame";
}

INSTANTIATE_TEST_SUITE_P(
    SourcesAndDeviceFormats, DeviceOutputThroughEngine,
    ::testing::Values(DeviceCase{"s16_into_S16_LE", 16, 44100, {Format::S16LE}, Format::S16LE},
                      DeviceCase{"s16_into_default_S32_LE", 16, 44100, {}, Format::S32LE},
                      DeviceCase{"s24_into_S24_3LE", 24, 48000, {Format::S24_3LE}, Format::S24_3LE},
                      DeviceCase{"s24_into_S32_LE", 24, 96000, {Format::S32LE}, Format::S32LE}),
    [](const auto& info) { return info.param.name; });

TEST(DeviceOutputWithoutDevice, PlaysThroughTheNullOutputToTheEnd) {
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "flac tool not installed";
  const auto encoded = flactest::encodeFlac({.name = "none", .bits = 16, .rate = 44100, .frames = 22050},
                                            testsupport::makeTempDir("flac"));
  ASSERT_FALSE(HasFailure());
  Devices devices;
  ASSERT_EQ(devices.manager->deviceType(), OvDeviceTypeNone);
  FinishDelegate delegate;
  OvAudioPlayer::DeviceRoute route;
  route.devices = devices.manager.get();
  route.session = devices.session.get();
  OvAudioPlayer player({}, route);
  player.setDelegate(&delegate);
  ASSERT_TRUE(player.setDataSource(platform::Url::fileUrl(encoded.path)));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(player.play());
  EXPECT_NE(dynamic_cast<OvNullDeviceOutput*>(player.engine()->mixer().outputUnit()), nullptr);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return delegate.finished; }, 20000ms));
  // The null device keeps real-time pace: half a second of sound takes about that long.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
  EXPECT_FALSE(player.isPlaying());
  // The user is told, once, that nothing can be heard (it used to play on in silence).
  ASSERT_EQ(delegate.errors.size(), 1u);
  EXPECT_EQ(delegate.errors[0].domain, OvAudioPlayerErrorDomain);
  EXPECT_EQ(delegate.errors[0].code, OvAudioPlayerNoSoundCardErrorCode);
  // Played again: still no card, nothing new to tell.
  delegate.finished = false;
  ASSERT_TRUE(player.setDataSource(platform::Url::fileUrl(encoded.path)));
  ASSERT_TRUE(player.play());
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return delegate.finished; }, 20000ms));
  EXPECT_EQ(delegate.errors.size(), 1u);
}

// With a sound card there is nothing to tell.
TEST(DeviceOutputWithoutDevice, ACardPresentIsNotReportedMissing) {
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "flac tool not installed";
  AlsaFileDeviceConfig config;
  const auto encoded = flactest::encodeFlac({.name = "card", .bits = 16, .rate = 44100, .frames = 4410},
                                            testsupport::makeTempDir("flac"));
  ASSERT_FALSE(HasFailure());
  Devices devices({usbDac()}, {44100});
  FinishDelegate delegate;
  OvAudioPlayer::DeviceRoute route;
  route.devices = devices.manager.get();
  route.session = devices.session.get();
  OvAudioPlayer player({}, route);
  player.setDelegate(&delegate);
  ASSERT_TRUE(player.setDataSource(platform::Url::fileUrl(encoded.path)));
  ASSERT_TRUE(player.play());
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return delegate.finished; }, 20000ms));
  EXPECT_TRUE(delegate.errors.empty()) << delegate.errors.front().description;
}

// The outputs of a Linux desktop as ALSA PCMs of the test's asoundrc, no sound card needed:
// "default" (the sound server's device) and "usbdac" (a DAC) are file PCMs over null writing raw
// frames, "helddac" refuses every open with EBUSY (a card another program holds), "gonedac" is a
// card that is not there.
class AlsaDesktopConfig : public testsupport::ScopedAlsaConfig {
 public:
  AlsaDesktopConfig() : ScopedAlsaConfig(testsupport::testHome() / "asoundrc-desktop", text()) {}
  // "lostdac" is a DAC that is gone once it has taken this many frames.
  static constexpr uint32_t kLostAfterFrames = 8192;
  static std::filesystem::path server() { return testsupport::testHome() / "server.raw"; }
  static std::filesystem::path dac() { return testsupport::testHome() / "dac.raw"; }

 private:
  // The test PCM plugins this build made beside the engine's tests.
  static std::string plugin(const std::string& name) {
    return std::string(testsupport::binaryDir()) + "/tests/engine/libasound_module_pcm_" + name + ".so";
  }
  static std::string text() {
    return rawFilePcm("default", server()) + rawFilePcm("usbdac", dac()) +
           "pcm_type.orvalobusy { lib \"" + plugin("orvalobusy") + "\" }\n"
           "pcm.helddac { type orvalobusy }\n"
           "pcm.gonedac { type hw card 31 }\n"
           "pcm_type.orvalolost { lib \"" + plugin("orvalolost") + "\" }\n"
           "pcm.lostdac { type orvalolost frames " + std::to_string(kLostAfterFrames) + " }\n";
  }
};

platform::AudioPort desktopPort(std::string uid, platform::AudioPortType type, std::string pcm) {
  auto port = FakeAudioBackend::port(uid, uid, type);
  port.pcmName = std::move(pcm);
  return port;
}

struct RouteCase {
  std::string name;
  std::string chosen;     // the stored choice's uid; empty: none
  std::string pcm;        // what the output opens
  bool toServer;          // the capture that gets the song
  long fallbackCode;      // 0: the route's own device plays
  bool busy;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class DesktopRoutes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(DesktopRoutes, TheSongReachesTheChosenOutputOrTheSoundServer) {
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "flac tool not installed";
  const RouteCase& c = GetParam();
  AlsaDesktopConfig config;
  const auto encoded = flactest::encodeFlac({.name = c.name, .bits = 24, .channels = 2, .rate = 48000, .frames = 24000},
                                            testsupport::makeTempDir("flac"));
  ASSERT_FALSE(HasFailure());
  // The choice stored before the session starts, as at a program's start: a route change now
  // would reopen the output (and the file PCM) part-way.
  if (!c.chosen.empty()) platform::UserDefaults::standard().setString(c.chosen, platform::AudioSession::kPreferredOutputKey);
  // The DAC listed first: without a choice the sound server still wins.
  Devices devices({desktopPort("usbdac", platform::AudioPortType::UsbAudio, "usbdac"),
                   desktopPort("helddac", platform::AudioPortType::UsbAudio, "helddac"),
                   desktopPort("gonedac", platform::AudioPortType::UsbAudio, "gonedac"),
                   desktopPort("alsa:default", platform::AudioPortType::SoundServer, "default")},
                  {48000, 96000});
  ASSERT_EQ(devices.session->currentRouteOutputs().front().uid, c.chosen.empty() ? "alsa:default" : c.chosen);
  // A held card tells no rates: the player plays all the same.
  devices.backend->setHeldByAnotherProgram("helddac", true);
  FinishDelegate delegate;
  uint32_t outputRate = 0;
  {
    OvAudioPlayer player({}, devices.route());
    IOvAudioConverter* converter = nullptr;
    player.engine()->setLocalConverterFactory([&converter](const platform::Url& url) {
      auto made = OvLocalConverterFactory::create(url);
      converter = made.get();
      return made;
    });
    player.setDelegate(&delegate);
    player.setMasterVolume(1.0f);
    player.setEqualizerEnabled(false);
    ASSERT_TRUE(player.setDataSource(platform::Url::fileUrl(encoded.path)));
    ASSERT_NE(converter, nullptr);
    uint32_t whole = 24000;
    ASSERT_TRUE(converter->waitUntilReadable(whole, 10000ms));
    ASSERT_EQ(whole, 24000u);
    ASSERT_TRUE(player.play());
    auto* output = dynamic_cast<OvAlsaDeviceOutput*>(player.engine()->mixer().outputUnit());
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(output->isOpen());
    EXPECT_EQ(output->device().pcmName(), c.pcm);
    outputRate = player.engine()->outputSampleRate();
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return delegate.finished; }, 20000ms));
  }
  EXPECT_TRUE(delegate.errors.empty());
  if (c.fallbackCode == 0) {
    EXPECT_TRUE(delegate.fallbacks.empty()) << delegate.fallbacks.front().description;
  } else {
    // Told once, with the device that did not play and why.
    ASSERT_EQ(delegate.fallbacks.size(), 1u);
    const platform::Error& told = delegate.fallbacks.front();
    EXPECT_EQ(told.domain, OvAlsaDeviceOutput::kErrorDomain);
    EXPECT_EQ(told.code, c.fallbackCode);
    EXPECT_EQ(told.userInfo.at(OvAlsaDeviceOutput::kFallbackPcmKey).toString(), c.chosen);
    EXPECT_EQ(told.userInfo.at(OvAlsaDeviceOutput::kFallbackBusyKey).toBool(), c.busy);
  }
  const auto played = c.toServer ? AlsaDesktopConfig::server() : AlsaDesktopConfig::dac();
  const auto silent = c.toServer ? AlsaDesktopConfig::dac() : AlsaDesktopConfig::server();
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(silent, ec) && std::filesystem::file_size(silent) > 0)
      << silent << " got sound too";
  if (!c.busy) {
    // File PCMs take the source rate, so the sound server's stand-in is bit-perfect too.
    expectExactSamples(played, encoded.samples, 24, Format::S32LE);
    return;
  }
  // A held card told no rates, so the engine chose its own output rate: the whole song is heard
  // there all the same, resampled.
  const std::vector<uint8_t> bytes = readWhole(played);
  const size_t frames = bytes.size() / 8, sounding = firstNonZeroByte(bytes, 0) / 8;
  ASSERT_GT(outputRate, 0u);
  EXPECT_LT(sounding, frames);
  EXPECT_GE(frames - sounding, size_t(outputRate) / 2 * 9 / 10) << "at " << outputRate << " Hz";
}

TEST(DesktopRouteLost, ADacGoneMidSongHandsTheRestToTheSoundServer) {
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "flac tool not installed";
  AlsaDesktopConfig config;
  constexpr uint32_t kFrames = 48000;
  const auto encoded = flactest::encodeFlac({.name = "lost", .bits = 24, .channels = 2, .rate = 48000, .frames = kFrames},
                                            testsupport::makeTempDir("flac"));
  ASSERT_FALSE(HasFailure());
  platform::UserDefaults::standard().setString("lostdac", platform::AudioSession::kPreferredOutputKey);
  Devices devices({desktopPort("lostdac", platform::AudioPortType::UsbAudio, "lostdac"),
                   desktopPort("alsa:default", platform::AudioPortType::SoundServer, "default")},
                  {48000});
  FinishDelegate delegate;
  {
    OvAudioPlayer player({}, devices.route());
    IOvAudioConverter* converter = nullptr;
    player.engine()->setLocalConverterFactory([&converter](const platform::Url& url) {
      auto made = OvLocalConverterFactory::create(url);
      converter = made.get();
      return made;
    });
    player.setDelegate(&delegate);
    player.setMasterVolume(1.0f);
    player.setEqualizerEnabled(false);
    ASSERT_TRUE(player.setDataSource(platform::Url::fileUrl(encoded.path)));
    ASSERT_NE(converter, nullptr);
    uint32_t whole = kFrames;
    ASSERT_TRUE(converter->waitUntilReadable(whole, 10000ms));
    ASSERT_TRUE(player.play());
    auto* output = dynamic_cast<OvAlsaDeviceOutput*>(player.engine()->mixer().outputUnit());
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return delegate.finished; }, 20000ms))
        << "the song stopped with its device: playing to " << output->device().pcmName() << ", lost "
        << output->isDeviceLost();
    EXPECT_EQ(output->device().pcmName(), "default");
    EXPECT_FALSE(output->isDeviceLost());
  }
  ASSERT_EQ(delegate.fallbacks.size(), 1u);
  EXPECT_EQ(delegate.fallbacks[0].code, OvAlsaDeviceOutput::kErrorDeviceLost);
  EXPECT_EQ(delegate.fallbacks[0].userInfo.at(OvAlsaDeviceOutput::kFallbackPcmKey).toString(), "lostdac");
  // The rest of the song, less the period that was being written when the DAC went, plays on.
  const std::vector<uint8_t> bytes = readWhole(AlsaDesktopConfig::server());
  const size_t frames = bytes.size() / 8;
  EXPECT_LT(firstNonZeroByte(bytes, 0), bytes.size()) << "nothing sounded after the DAC went";
  EXPECT_GE(frames + AlsaDesktopConfig::kLostAfterFrames + 2 * platform::AudioDevice::kMaxPeriodFrames, kFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, DesktopRoutes,
    ::testing::Values(RouteCase{"no_choice_plays_through_the_sound_server", "", "default", true, 0, false},
                      RouteCase{"the_chosen_dac_plays_bit_perfect", "usbdac", "usbdac", false, 0, false},
                      RouteCase{"the_sound_server_chosen", "alsa:default", "default", true, 0, false},
                      RouteCase{"a_held_dac_falls_back", "helddac", "default", true,
                                OvAlsaDeviceOutput::kErrorFellBack, true},
                      RouteCase{"a_missing_card_falls_back", "gonedac", "default", true,
                                OvAlsaDeviceOutput::kErrorFellBack, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
