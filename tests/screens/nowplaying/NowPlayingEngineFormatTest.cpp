// The now-playing texts for files the real engine plays: FLAC at 16/44.1, 24/96 and 24/192,
// DSD64 sent as DoP and as PCM (and a 5.1 DSD64 file as PCM), MP3 and AAC, each written by the
// test (libFLAC, a DSF writer of our own, the ffmpeg tool) and played by the real controller
// and engine into an ALSA file PCM that writes into a pipe nobody reads, so the output waits
// while the screen is looked at.
#include <FLAC/stream_encoder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/Paths.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "support/DsfWriter.h"
#include "support/EngineDeviceController.h"
#include "support/PcmPipeDevice.h"
#include "support/TestSupport.h"

using namespace nowplayingtest;

namespace {

// Each case writes one audio file, plays it through the real controller and engine into a
// pipe-backed PCM, and compares what a freshly built now-playing screen says with the texts held
// in the case. The fixture owns the pipe, the manager and the screen, and the pipe isn't read
// until teardown. A file therefore has to exist, the DSD mode be chosen and playback begun before
// the screen is built, and teardown undoes this in its own strict order.
constexpr const char* kPcmName = "nowplayingpipe";
// 176400 serves both DSD64 routes: 2822400 / 16 = 176400, the frame rate of DoP, which carries 16
// DSD bits a frame, and also the PCM rate the converted cases expect.
const std::vector<uint32_t> kDeviceRates = {44100, 48000, 88200, 96000, 176400, 192000};

bool writeFlac(const std::filesystem::path& path, uint32_t rate, uint32_t bits, double seconds) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
  FLAC__stream_encoder_set_sample_rate(encoder, rate);
  bool ok = FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  const uint32_t frames = uint32_t(rate * seconds);
  std::vector<FLAC__int32> block(2 * 1024);
  // 30% of full scale at the given depth: 0.3 * 32768 = 9830.4 for 16 bits, 0.3 * 8388608 =
  // 2516582.4 for 24.
  const double amplitude = 0.3 * double(1 << (bits - 1));
  for (uint32_t start = 0; ok && start < frames; start += 1024) {
    // The last block is usually short: 44100 frames make 43 blocks of 1024 and one of 68. The
    // encoder counts n per channel, so it reads 2 * n values.
    const uint32_t n = std::min<uint32_t>(1024, frames - start);
    for (uint32_t i = 0; i < n; ++i)
      block[2 * i] = block[2 * i + 1] = FLAC__int32(std::lround(amplitude * std::sin(2 * M_PI * 997.0 * (start + i) / rate)));
    ok = FLAC__stream_encoder_process_interleaved(encoder, block.data(), n);
  }
  // Finish stands on the left of && so that it runs even after a failed step; swapped, a false ok
  // would skip it.
  ok = FLAC__stream_encoder_finish(encoder) && ok;
  FLAC__stream_encoder_delete(encoder);
  return ok;
}

struct FileCase {
  const char* name;
  std::function<bool(const std::filesystem::path&)> write;
  const char* file;
  // Picks the DSD mode before playback and also the expected output mode, 1 for DoP and 0
  // otherwise.
  bool dop;
  const char* format;
  const char* input;
  const char* bitRow;
  // Checked twice, against the screen's output rate text and the output row of the information
  // panel.
  const char* output;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

bool ffmpeg(const std::filesystem::path& path, const std::string& codec, uint32_t rate) {
  const std::string command = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=997:sample_rate=" +
                              std::to_string(rate) + ":duration=2 -ac 2 -c:a " + codec + " {out}";
  return testsupport::madeOnce(command, path) == 0;
}

class EngineFormats : public ::testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(output.ok());
    manager = testsupport::engineDeviceController(kPcmName, kDeviceRates);
    environment_.device = {"HD-DAC1", "USB", OvDeviceTypeUSBAudio, true};
    environment_.dacModels["HD-DAC1"] = "HD-DAC1";
  }
  void TearDown() override {
    // The screen was built on *manager, so it goes first. The pipe is released before stop() so
    // that output waiting on a full pipe can move again. The manager is null when SetUp failed at
    // its first assertion.
    screen.reset();
    output.release();
    if (manager) manager->stop();
    manager.reset();
    ui::settle();
  }
  // Read only once the test is done, so that playback stays at its start meanwhile.
  testsupport::PcmPipeDevice output{kPcmName, testsupport::PcmPipeDevice::Format::Raw,
                                    testsupport::PcmPipeDevice::Reading::WhenReleased};
  FakeEnvironment environment_;
  std::unique_ptr<MusicPlayManager> manager;
  std::unique_ptr<MusicViewController> screen;
};

}  // namespace

TEST_P(EngineFormats, NowPlayingShowsWhatTheEngineOpened) {
  const FileCase& c = GetParam();
  // Only the MP3 and AAC cases need the external tool; the FLAC and DSF ones run without it.
  if (std::string(c.file).ends_with(".mp3") || std::string(c.file).ends_with(".m4a")) {
    if (!testsupport::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  }
  std::filesystem::create_directories(platform::Paths::documents());
  ASSERT_TRUE(c.write(platform::Paths::documents() / c.file));
  manager->setDSDModeDoP(c.dop);
  auto row = std::make_shared<SongItemData>();
  // Relative to the documents directory, where the file was just written.
  row->path = c.file;
  row->title = c.name;
  MusicPlayManager::ItemList album{std::make_shared<DocumentItem>(row)};
  ASSERT_TRUE(manager->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  controltest::drainMainQueue();
  screen = std::make_unique<MusicViewController>(*manager);

  EXPECT_EQ(screen->formatBadgeText(), c.format);
  EXPECT_EQ(screen->inputSamplingText(), c.input);
  EXPECT_EQ(screen->outputSamplingText(), c.output);
  EXPECT_EQ(screen->outputBadgeText(), "HD-DAC1");
  const auto& rows = screen->playMusicInfoView()->dataSource();
  EXPECT_EQ(rows[0].rows[4].value, c.bitRow);
  EXPECT_EQ(rows[1].rows[1].value, c.output);
  EXPECT_EQ(manager->currentOutputMode(), c.dop ? 1 : 0);
}

// Every case has a file name of its own, so none plays what another wrote. The two stereo DSD64
// cases differ only in the mode: the output reads 2.8MHz as DoP, not the carrier's 176.4kHz, which
// shows only for PCM.
INSTANTIATE_TEST_SUITE_P(
    NowPlaying, EngineFormats,
    ::testing::Values(
        FileCase{"Flac16_44k", [](const auto& p) { return writeFlac(p, 44100, 16, 1.0); }, "a.flac", false, "FLAC",
                 "44.1kHz", "16bit", "44.1kHz"},
        FileCase{"Flac24_96k", [](const auto& p) { return writeFlac(p, 96000, 24, 1.0); }, "b.flac", false, "FLAC",
                 "96kHz", "24bit", "96kHz"},
        FileCase{"Flac24_192k", [](const auto& p) { return writeFlac(p, 192000, 24, 1.0); }, "c.flac", false, "FLAC",
                 "192kHz", "24bit", "192kHz"},
        FileCase{"Dsd64AsDoP", [](const auto& p) { return testsupport::writeIdleDsf(p, 1.0); }, "d.dsf", true, "DSD",
                 "2.8MHz", "1bit", "2.8MHz"},
        FileCase{"Dsd64AsPcm", [](const auto& p) { return testsupport::writeIdleDsf(p, 1.0); }, "e.dsf", false, "DSD",
                 "2.8MHz", "1bit", "176.4kHz"},
        FileCase{"Dsd64SixChannelsAsPcm", [](const auto& p) { return testsupport::writeIdleDsf(p, 1.0, 6); }, "i.dsf",
                 false, "DSD", "2.8MHz", "1bit", "176.4kHz"},
        FileCase{"Mp3", [](const auto& p) { return ffmpeg(p, "libmp3lame", 44100); }, "f.mp3", false, "MP3", "44.1kHz",
                 "16bit", "44.1kHz"},
        FileCase{"Aac", [](const auto& p) { return ffmpeg(p, "aac", 48000); }, "g.m4a", false, "AAC", "48kHz", "16bit",
                 "48kHz"}),
    [](const auto& info) { return std::string(info.param.name); });
