// The maximum output rate chosen in the list reaches the engine's output-rate choice at once: a
// 96 kHz FLAC played by the real controller and engine into an ALSA file PCM (WAV format, into
// a pipe the test reads) is written at 48 kHz while 48 kHz is chosen, and at 96 kHz as soon as
// 384 kHz is chosen again during playback. The rates are read from the WAV headers the PCM
// writes each time it is opened.
#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "playback/control/ControllerTestSupport.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "settings/ui/rate/OvMaxOutputDACViewController.h"
#include "shell/list/OvTableViewController.h"
#include "support/TestSupport.h"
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

// The PCM's output: WAV streams into a pipe, read all the time; the rate of every header seen.
class WavPipeCapture {
 public:
  WavPipeCapture() {
    const auto dir = testsupport::makeTempDir("maxrate-pipe");
    pipe_ = dir / "out.pipe";
    ::mkfifo(pipe_.c_str(), 0600);
    fd_ = ::open(pipe_.c_str(), O_RDWR | O_NONBLOCK);
    config_ = dir / "asoundrc";
    std::ofstream(config_) << "pcm." << kPcmName << " { type file slave.pcm { type null } file \"" << pipe_.string()
                           << "\" format wav }\n";
    if (const char* previous = std::getenv("ALSA_CONFIG_PATH")) previous_ = previous;
    ::setenv("ALSA_CONFIG_PATH", config_.c_str(), 1);
    reader_ = std::thread([this] { read(); });
  }
  ~WavPipeCapture() {
    stop_ = true;
    reader_.join();
    if (fd_ >= 0) ::close(fd_);
    if (previous_)
      ::setenv("ALSA_CONFIG_PATH", previous_->c_str(), 1);
    else
      ::unsetenv("ALSA_CONFIG_PATH");
  }
  bool ok() const { return fd_ >= 0; }
  std::vector<uint32_t> rates() const {
    std::lock_guard lock(mutex_);
    return rates_;
  }

 private:
  void read() {
    std::string window;
    char buffer[1 << 16];
    while (!stop_) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        std::this_thread::yield();
        continue;
      }
      window.append(buffer, size_t(n));
      // A header: "RIFF", size, "WAVE", "fmt ", size, format, channels, then the rate.
      size_t at;
      while ((at = window.find("RIFF")) != std::string::npos && window.size() >= at + 28) {
        uint32_t rate = 0;
        std::memcpy(&rate, window.data() + at + 24, 4);
        if (window.compare(at + 8, 4, "WAVE") == 0) {
          std::lock_guard lock(mutex_);
          rates_.push_back(rate);
        }
        window.erase(0, at + 4);
      }
      // Keep only what could be the start of a header cut by this read.
      if (window.find("RIFF") == std::string::npos && window.size() > 64) window.erase(0, window.size() - 64);
    }
  }

  std::filesystem::path pipe_, config_;
  int fd_ = -1;
  std::optional<std::string> previous_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<uint32_t> rates_;
};

}  // namespace

TEST(MaxOutputRateDevice, TheChosenLimitReachesTheDeviceAtOnce) {
  WavPipeCapture capture;
  ASSERT_TRUE(capture.ok());
  std::filesystem::create_directories(platform::Paths::documents());
  ASSERT_TRUE(writeQuietFlac(platform::Paths::documents() / "hires.flac", 96000, 120));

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
  MusicPlayManager manager(std::move(environment));
  shell::installListPlayManager(&manager);

  settingsui::OvMaxOutputDACViewController screen;
  screen.loadViewIfNeeded();
  screen.didSelectRow({0, 1});
  ASSERT_EQ(manager.maxSamplingRateOutputDAC(), 48000u);

  MusicPlayManager::ItemList album{controltest::song("hires.flac")};
  ASSERT_TRUE(manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  const bool opened = platform::RunLoop::main().runUntil([&] { return !capture.rates().empty(); },
                                                         std::chrono::seconds(60));
  ASSERT_TRUE(opened) << "the device was never opened";
  for (uint32_t rate : capture.rates()) EXPECT_EQ(rate, 48000u);

  screen.didSelectRow({0, 7});
  EXPECT_EQ(manager.maxSamplingRateOutputDAC(), 384000u);
  const bool reopened = platform::RunLoop::main().runUntil(
      [&] { return !capture.rates().empty() && capture.rates().back() == 96000u; }, std::chrono::seconds(60));
  EXPECT_TRUE(reopened) << "rates seen: " << testing::PrintToString(capture.rates());
  EXPECT_TRUE(manager.isPlaying());

  manager.stop();
  shell::installListPlayManager(nullptr);
  ui::settle();
}
