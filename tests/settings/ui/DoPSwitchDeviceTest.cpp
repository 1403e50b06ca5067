// The DoP switch of the playback settings decides what a DAC receives for a DSF: a DSD64 file
// played by the real controller and engine into an ALSA file PCM (WAV, into a pipe the test
// reads) arrives as DoP frames with the switch on (24-bit DoP words in 32-bit samples, the top
// byte 0x05 and 0xFA in turn, the same in both channels) and as PCM with it off.
#include <gtest/gtest.h>

#include <cstring>

#include "settings/ui/playback/OvSettingPlaybackViewController.h"
#include "shell/list/OvTableViewController.h"
#include "support/DsfWriter.h"
#include "support/EngineDeviceController.h"
#include "support/PcmPipeDevice.h"
#include "ui/kit/Settle.h"

namespace {

constexpr const char* kPcmName = "dopswitchcapture";
constexpr size_t kWantedBytes = size_t(256) << 10;
const std::vector<uint32_t> kDeviceRates = {44100, 48000, 88200, 96000, 176400, 192000};

struct WavStream {
  uint32_t rate = 0;
  uint16_t channels = 0, bits = 0;
  std::string samples;
};

// The first stream's format and the sample bytes after its "data" chunk header.
std::optional<WavStream> parseWav(const std::string& bytes) {
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
  WavStream wav;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "fmt ") == 0 && at + 24 <= bytes.size()) {
      std::memcpy(&wav.channels, bytes.data() + at + 10, 2);
      std::memcpy(&wav.rate, bytes.data() + at + 12, 4);
      std::memcpy(&wav.bits, bytes.data() + at + 22, 2);
    } else if (bytes.compare(at, 4, "data") == 0) {
      wav.samples = bytes.substr(at + 8);
      return wav;
    }
    at += 8 + size;
  }
  return std::nullopt;
}

// Frames whose top bytes carry DoP markers in phase with their neighbours.
struct MarkerCount {
  size_t frames = 0, dopFrames = 0, markerFrames = 0;
};

MarkerCount countMarkers(const WavStream& wav) {
  MarkerCount count;
  const size_t frameBytes = size_t(wav.channels) * 4;
  const size_t frames = wav.samples.size() / frameBytes;
  count.frames = frames;
  auto top = [&](size_t frame, size_t channel) { return uint8_t(wav.samples[frame * frameBytes + channel * 4 + 3]); };
  auto isMarker = [](uint8_t b) { return b == 0x05 || b == 0xFA; };
  for (size_t f = 0; f < frames; ++f) {
    if (isMarker(top(f, 0))) ++count.markerFrames;
    const bool sameInChannels = top(f, 0) == top(f, 1);
    const bool alternates = f == 0 || (isMarker(top(f - 1, 0)) && top(f, 0) == uint8_t(top(f - 1, 0) ^ 0xFF));
    if (isMarker(top(f, 0)) && sameInChannels && alternates) ++count.dopFrames;
  }
  return count;
}

}  // namespace

TEST(DoPSwitchDevice, ADsfReachesTheDacAsDoPOnlyWhileTheSwitchIsOn) {
  std::filesystem::create_directories(platform::Paths::documents());
  ASSERT_TRUE(testsupport::writeIdleDsf(platform::Paths::documents() / "d.dsf", 2.0));
  for (bool dop : {true, false}) {
    SCOPED_TRACE(dop ? "DoP on" : "DoP off");
    testsupport::PcmPipeDevice capture(kPcmName, testsupport::PcmPipeDevice::Format::Wav,
                                       testsupport::PcmPipeDevice::Reading::AtOnce, kWantedBytes);
    ASSERT_TRUE(capture.ok());
    auto controller = testsupport::engineDeviceController(kPcmName, kDeviceRates);
    MusicPlayManager& manager = *controller;
    shell::installListPlayManager(&manager);

    settingsui::OvSettingPlaybackViewController screen;
    const auto row = screen.indexPathFromSettingRow(settingsui::OvSettingPlaybackViewController::SettingRowDSDOverPCM);
    ASSERT_TRUE(row);
    // From the other state, so the switch really changes it.
    manager.setDSDModeDoP(!dop);
    screen.settingCellDidChangeSwitchOn(*row, dop);
    ASSERT_EQ(manager.DSDModeDoP(), dop);

    MusicPlayManager::ItemList album{controltest::song("d.dsf")};
    ASSERT_TRUE(manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
    const bool filled = platform::RunLoop::main().runUntil([&] { return capture.bytes().size() >= kWantedBytes; },
                                                           std::chrono::seconds(60));
    manager.stop();
    shell::installListPlayManager(nullptr);
    ui::settle();
    ASSERT_TRUE(filled) << "the device received " << capture.bytes().size() << " bytes";

    const auto wav = parseWav(capture.bytes());
    ASSERT_TRUE(wav) << "no WAV stream";
    ASSERT_EQ(wav->channels, 2);
    const MarkerCount count = countMarkers(*wav);
    ASSERT_GT(count.frames, 1000u);
    if (dop) {
      EXPECT_EQ(wav->rate, 176400u);  // DSD64 as DoP
      EXPECT_EQ(wav->bits, 32);
      EXPECT_EQ(count.dopFrames, count.frames);
    } else {
      // The decimated idle pattern is silence: no DoP marker anywhere.
      EXPECT_EQ(count.markerFrames, 0u);
    }
  }
}
