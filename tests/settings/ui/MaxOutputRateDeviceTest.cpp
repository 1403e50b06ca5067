// The maximum output rate chosen in the list reaches the engine's output-rate choice at once: a
// 96 kHz FLAC played by the real controller and engine into an ALSA file PCM (WAV format, into
// a pipe the test reads) is written at 48 kHz while 48 kHz is chosen, and at 96 kHz as soon as
// 384 kHz is chosen again during playback. The rates are read from the WAV headers the PCM
// writes each time it is opened.
#include <FLAC/stream_encoder.h>

#include <gtest/gtest.h>

#include "settings/ui/rate/OvMaxOutputDACViewController.h"
#include "shell/list/OvTableViewController.h"
#include "support/EngineDeviceController.h"
#include "support/PcmPipeDevice.h"
#include "ui/kit/Settle.h"

namespace {

constexpr const char* kPcmName = "maxratecapture";
const std::vector<uint32_t> kDeviceRates = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

bool writeQuietFlac(const std::filesystem::path& path, uint32_t rate, double seconds) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 24);
  FLAC__stream_encoder_set_sample_rate(encoder, rate);
  bool ok = FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  std::vector<FLAC__int32> block(2 * 4096, 0);
  for (uint32_t start = 0, frames = uint32_t(rate * seconds); ok && start < frames; start += 4096)
    ok = FLAC__stream_encoder_process_interleaved(encoder, block.data(), std::min<uint32_t>(4096, frames - start));
  ok = FLAC__stream_encoder_finish(encoder) && ok;
  FLAC__stream_encoder_delete(encoder);
  return ok;
}

}  // namespace

TEST(MaxOutputRateDevice, TheChosenLimitReachesTheDeviceAtOnce) {
  testsupport::PcmPipeDevice capture(kPcmName, testsupport::PcmPipeDevice::Format::Wav,
                                     testsupport::PcmPipeDevice::Reading::AtOnce);
  ASSERT_TRUE(capture.ok());
  std::filesystem::create_directories(platform::Paths::documents());
  ASSERT_TRUE(writeQuietFlac(platform::Paths::documents() / "hires.flac", 96000, 120));

  auto controller = testsupport::engineDeviceController(kPcmName, kDeviceRates);
  MusicPlayManager& manager = *controller;
  shell::installListPlayManager(&manager);

  settingsui::OvMaxOutputDACViewController screen;
  screen.loadViewIfNeeded();
  screen.didSelectRow({0, 1});
  ASSERT_EQ(manager.maxSamplingRateOutputDAC(), 48000u);

  MusicPlayManager::ItemList album{controltest::song("hires.flac")};
  ASSERT_TRUE(manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  const bool opened = platform::RunLoop::main().runUntil([&] { return !capture.wavRates().empty(); },
                                                         std::chrono::seconds(60));
  ASSERT_TRUE(opened) << "the device was never opened";
  for (uint32_t rate : capture.wavRates()) EXPECT_EQ(rate, 48000u);

  screen.didSelectRow({0, 7});
  EXPECT_EQ(manager.maxSamplingRateOutputDAC(), 384000u);
  const bool reopened = platform::RunLoop::main().runUntil(
      [&] { return !capture.wavRates().empty() && capture.wavRates().back() == 96000u; }, std::chrono::seconds(60));
  EXPECT_TRUE(reopened) << "rates seen: " << testing::PrintToString(capture.wavRates());
  EXPECT_TRUE(manager.isPlaying());

  manager.stop();
  shell::installListPlayManager(nullptr);
  ui::settle();
}
