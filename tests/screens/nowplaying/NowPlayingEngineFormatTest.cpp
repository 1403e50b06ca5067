// The now-playing texts for files the real engine plays: FLAC at 16/44.1, 24/96 and 24/192,
// DSD64 sent as DoP and as PCM (and a 5.1 DSD64 file as PCM), MP3 and AAC, each written by the
// test (libFLAC, a DSF writer of our own, the ffmpeg tool) and played by the real controller
// and engine into an ALSA file PCM that writes into a pipe nobody reads, so the output waits
// while the screen is looked at.
#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "playback/control/OvAudioPlayerEngine.h"
#include "platform/Paths.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "support/TestSupport.h"

using namespace nowplayingtest;

namespace {

constexpr const char* kPcmName = "nowplayingpipe";
const std::vector<uint32_t> kDeviceRates = {44100, 48000, 88200, 96000, 176400, 192000};

bool writeFlac(const std::filesystem::path& path, uint32_t rate, uint32_t bits, double seconds) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
  FLAC__stream_encoder_set_sample_rate(encoder, rate);
  bool ok = FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  const uint32_t frames = uint32_t(rate * seconds);
  std::vector<FLAC__int32> block(2 * 1024);
  const double amplitude = 0.3 * double(1 << (bits - 1));
  for (uint32_t start = 0; ok && start < frames; start += 1024) {
    const uint32_t n = std::min<uint32_t>(1024, frames - start);
    for (uint32_t i = 0; i < n; ++i)
      block[2 * i] = block[2 * i + 1] = FLAC__int32(std::lround(amplitude * std::sin(2 * M_PI * 997.0 * (start + i) / rate)));
    ok = FLAC__stream_encoder_process_interleaved(encoder, block.data(), n);
  }
  ok = FLAC__stream_encoder_finish(encoder) && ok;
  FLAC__stream_encoder_delete(encoder);
  return ok;
}

// A DSF file of DSD64 idle pattern, stereo or 5.1 (DSF: "DSD ", "fmt " and "data" chunks,
// 4096-byte blocks per channel, least significant bit first).
bool writeDsf(const std::filesystem::path& path, double seconds, uint32_t channels = 2) {
  constexpr uint32_t kRate = 2822400, kBlock = 4096;
  const uint64_t blocks = uint64_t(std::ceil(kRate * seconds / 8.0 / kBlock));
  const uint64_t samples = blocks * kBlock * 8;
  const uint64_t dataBytes = blocks * kBlock * channels;
  std::string out;
  auto u32 = [&out](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i))); };
  auto u64 = [&out](uint64_t v) { for (int i = 0; i < 8; ++i) out.push_back(char(v >> (8 * i))); };
  out += "DSD ";
  u64(28);
  u64(28 + 52 + 12 + dataBytes);
  u64(0);
  out += "fmt ";
  u64(52);
  u32(1), u32(0), u32(channels == 6 ? 7 : 2), u32(channels), u32(kRate), u32(1);
  u64(samples);
  u32(kBlock), u32(0);
  out += "data";
  u64(12 + dataBytes);
  out.append(size_t(dataBytes), char(0x69));
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), std::streamsize(out.size()));
  return bool(file);
}

// The engine's output: an ALSA file PCM writing into a pipe the test holds open and reads only
// once it is done, so that playback stays at its start meanwhile.
class PipeOutput {
 public:
  PipeOutput() {
    const auto dir = testsupport::makeTempDir("np-pipe");
    pipe_ = dir / "out.pipe";
    ::mkfifo(pipe_.c_str(), 0600);
    fd_ = ::open(pipe_.c_str(), O_RDWR | O_NONBLOCK);
    config_ = dir / "asoundrc";
    std::ofstream(config_) << "pcm." << kPcmName << " { type file slave.pcm { type null } file \"" << pipe_.string()
                           << "\" format raw }\n";
    if (const char* previous = std::getenv("ALSA_CONFIG_PATH")) previous_ = previous;
    ::setenv("ALSA_CONFIG_PATH", config_.c_str(), 1);
  }
  ~PipeOutput() {
    release();
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    if (fd_ >= 0) ::close(fd_);
    if (previous_)
      ::setenv("ALSA_CONFIG_PATH", previous_->c_str(), 1);
    else
      ::unsetenv("ALSA_CONFIG_PATH");
  }
  bool ok() const { return fd_ >= 0; }
  // Lets the output run again (before the player stops, which waits for its writes).
  void release() {
    if (drain_.joinable() || fd_ < 0) return;
    drain_ = std::thread([this] {
      char buffer[1 << 15];
      while (!stop_)
        if (::read(fd_, buffer, sizeof buffer) <= 0) std::this_thread::yield();
    });
  }

 private:
  std::filesystem::path pipe_, config_;
  int fd_ = -1;
  std::optional<std::string> previous_;
  std::thread drain_;
  std::atomic<bool> stop_{false};
};

struct FileCase {
  const char* name;
  std::function<bool(const std::filesystem::path&)> write;
  const char* file;
  bool dop;
  const char* format;
  const char* input;
  const char* bitRow;
  const char* output;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

bool ffmpeg(const std::filesystem::path& path, const std::string& codec, uint32_t rate) {
  const std::string command = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=997:sample_rate=" +
                              std::to_string(rate) + ":duration=2 -ac 2 -c:a " + codec + " '" + path.string() + "'";
  return std::system(command.c_str()) == 0;
}

class EngineFormats : public ::testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(output.ok());
    OvAudioPlayer::DeviceRoute route;
    route.pcmName = kPcmName;
    MusicPlayManager::Environment environment;
    environment.engine =
        std::make_unique<OvAudioPlayerEngine>(std::make_unique<OvAudioPlayer>([] { return kDeviceRates; }, route));
    environment.renderer = std::make_unique<DetachedRendererPlayer>();
    environment.presets = std::make_shared<controltest::NullPresets>();
    environment.random = controltest::seededRandom(1);
    environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
    environment.renderers.research = [] {};
    manager = std::make_unique<MusicPlayManager>(std::move(environment));
    environment_.device = {"HD-DAC1", "USB", OvDeviceTypeUSBAudio, true};
    environment_.dacModels["HD-DAC1"] = "HD-DAC1";
  }
  void TearDown() override {
    screen.reset();
    output.release();
    if (manager) manager->stop();
    manager.reset();
    ui::settle();
  }
  PipeOutput output;
  FakeEnvironment environment_;
  std::unique_ptr<MusicPlayManager> manager;
  std::unique_ptr<MusicViewController> screen;
};

}  // namespace

TEST_P(EngineFormats, NowPlayingShowsWhatTheEngineOpened) {
  const FileCase& c = GetParam();
  if (std::string(c.file).ends_with(".mp3") || std::string(c.file).ends_with(".m4a")) {
    if (!testsupport::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  }
  std::filesystem::create_directories(platform::Paths::documents());
  ASSERT_TRUE(c.write(platform::Paths::documents() / c.file));
  manager->setDSDModeDoP(c.dop);
  auto row = std::make_shared<SongItemData>();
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

INSTANTIATE_TEST_SUITE_P(
    NowPlaying, EngineFormats,
    ::testing::Values(
        FileCase{"Flac16_44k", [](const auto& p) { return writeFlac(p, 44100, 16, 1.0); }, "a.flac", false, "FLAC",
                 "44.1kHz", "16bit", "44.1kHz"},
        FileCase{"Flac24_96k", [](const auto& p) { return writeFlac(p, 96000, 24, 1.0); }, "b.flac", false, "FLAC",
                 "96kHz", "24bit", "96kHz"},
        FileCase{"Flac24_192k", [](const auto& p) { return writeFlac(p, 192000, 24, 1.0); }, "c.flac", false, "FLAC",
                 "192kHz", "24bit", "192kHz"},
        FileCase{"Dsd64AsDoP", [](const auto& p) { return writeDsf(p, 1.0); }, "d.dsf", true, "DSD", "2.8MHz", "1bit",
                 "2.8MHz"},
        FileCase{"Dsd64AsPcm", [](const auto& p) { return writeDsf(p, 1.0); }, "e.dsf", false, "DSD", "2.8MHz", "1bit",
                 "176.4kHz"},
        FileCase{"Dsd64SixChannelsAsPcm", [](const auto& p) { return writeDsf(p, 1.0, 6); }, "i.dsf", false, "DSD",
                 "2.8MHz", "1bit", "176.4kHz"},
        FileCase{"Mp3", [](const auto& p) { return ffmpeg(p, "libmp3lame", 44100); }, "f.mp3", false, "MP3", "44.1kHz",
                 "16bit", "44.1kHz"},
        FileCase{"Aac", [](const auto& p) { return ffmpeg(p, "aac", 48000); }, "g.m4a", false, "AAC", "48kHz", "16bit",
                 "48kHz"}),
    [](const auto& info) { return std::string(info.param.name); });
