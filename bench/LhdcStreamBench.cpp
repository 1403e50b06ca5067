// The wireless transmitter's whole path (offline render at 96 kHz, 24-bit packing, the LHDC
// encoder, framing and the link's writes) beside playing the same file to ALSA's "null" device
// with `engine-cli play`. The transmitter is the fake one, in a child process on a pseudo-terminal,
// taking frames at 96000/512 a second with flow reports, so the path runs at the pace a real
// transmitter sets. Printed: CPU seconds per second of audio for each, as a share of one core, and
// their ratio. Nothing is asserted.
//
//   lhdc_stream_bench [--seconds N] [--engine-cli PATH]
#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "earphones/lhdc/LHDCLib.h"
#include "engine/output/OvLHDC.h"
#include "engine/player/OvAudioPlayer.h"
#include "fakes/lhdc/FakeTransmitter.h"
#include "platform/RunLoop.h"
#include "platform/Url.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// User and system time are added, so kernel work such as writes counts too; 1 s user plus 250000
// µs system gives 1.25.
double cpuSeconds(const rusage& u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Covers all threads of this process but not its children, so the fake transmitter's work stays
// out of the figure.
double selfCpu() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return cpuSeconds(u);
}

// Writes a 24-bit stereo test tone at 96 kHz; false if the encoder could not be opened, fed or
// finished.
bool writeFlac(const fs::path& path, double seconds) {
  FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(e, 2);
  FLAC__stream_encoder_set_bits_per_sample(e, 24);
  FLAC__stream_encoder_set_sample_rate(e, 96000);
  // The format has to be set before this call, as libFLAC refuses changes to it once the encoder
  // is initialised.
  bool ok = FLAC__stream_encoder_init_file(e, path.c_str(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  std::vector<FLAC__int32> block(2 * 4096);
  const long frames = long(seconds * 96000);
  for (long at = 0; ok && at < frames; at += 4096) {
    // The last block may be short: 15 s is 1,440,000 frames, or 351 full blocks and one of 2,304.
    const long n = std::min<long>(4096, frames - at);
    // The peaks add up to at most 3,200,000, well inside the 24-bit limit of 8,388,607, so nothing
    // clips. Left and right get different low tones, about 718 and 474 Hz, under a shared one near
    // 13.8 kHz.
    for (long i = 0; i < n; ++i)
      for (int c = 0; c < 2; ++c)
        block[size_t(i * 2 + c)] = FLAC__int32(3000000 * std::sin((at + i) * (c ? 0.031 : 0.047)) +
                                               200000 * std::sin((at + i) * 0.9));
    // The count is per channel, so it is n and not the 2n values in the block.
    ok = FLAC__stream_encoder_process_interleaved(e, block.data(), unsigned(n));
  }
  // Finish stands first so that it runs even after a failed block; it writes out what is still
  // buffered and closes the file.
  ok = FLAC__stream_encoder_finish(e) && ok;
  FLAC__stream_encoder_delete(e);
  return ok;
}

// Carries the player's offline-rendered audio and its start and stop to the adaptor, which must be
// set before the player runs.
struct Bridge : OvAudioPlayerOfflineRenderDelegate {
  OvLHDC* adaptor = nullptr;
  void audioPlayerPreparedOfflineDataFrames(OvAudioPlayer&, uint32_t frames, OvAudioBufferList* list) override {
    const float* channels[2] = {static_cast<const float*>(list->mBuffers[0].mData),
                                list->mNumberBuffers > 1 ? static_cast<const float*>(list->mBuffers[1].mData) : nullptr};
    // A mono list is passed as one channel, so the null second pointer goes with a count of 1.
    adaptor->writeNonInterleavedFloatBuffer(channels, frames, list->mNumberBuffers > 1 ? 2 : 1);
  }
  void audioPlayerDidStart(OvAudioPlayer&) override { adaptor->startWithSamplingrate(OvLHDC::kSamplingRateHz, 2); }
  void audioPlayerDidStop(OvAudioPlayer&) override { adaptor->stop(); }
};

// Streams the file to the fake transmitter for `seconds` of wall time; CPU per second of audio.
double transmitterPath(const fs::path& flac, double seconds, double& audioSeconds) {
  // toParent brings the terminal's path from the child; hold carries no data and only keeps the
  // child alive until the parent closes its end.
  int toParent[2], hold[2];
  if (::pipe(toParent) != 0 || ::pipe(hold) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(toParent[0]);
    ::close(hold[1]);
    FakeTransmitter::Options o;
    o.framesPerSecond = 96000.0 / 512;
    o.reportIntervalMs = 20;
    // Created after the fork, so its CPU time belongs to the child and not to the process being
    // measured.
    FakeTransmitter fake(o);
    const std::string line = fake.path() + "\n";
    [[maybe_unused]] auto n = ::write(toParent[1], line.data(), line.size());
    char c;
    // Blocks until end of file, which comes only when every write end of hold is closed; that is
    // why the child closed its own copy above.
    while (::read(hold[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  ::close(toParent[1]);
  ::close(hold[0]);
  char buffer[256] = {};
  const ssize_t got = ::read(toParent[0], buffer, sizeof buffer - 1);
  std::string path(buffer, got > 0 ? size_t(got) : 0);
  if (!path.empty() && path.back() == '\n') path.pop_back();

  platform::AccessoryManager::Options mo;
  mo.watchUdev = false;
  mo.environment = path + "=" + LHDCLib::kProtocolString + "@Transmitter";
  platform::AccessoryManager manager(std::move(mo));
  LHDCLib link(LHDCLib::Options{&manager, nullptr, LHDCLib::kProtocolString, nullptr, {}});
  OvLHDC adaptor;
  adaptor.setLink(&link);
  adaptor.setAutoConnect(LHDCLib::kProtocolString);
  auto& loop = platform::RunLoop::main();
  // The session opens while the main loop runs, so playback and the CPU count start only after the
  // connection is up.
  if (!loop.runUntil([&] { return link.state() == kSessionOpened; }, std::chrono::seconds(10))) {
    std::fprintf(stderr, "the fake transmitter did not open\n");
    return -1;
  }
  Bridge bridge;
  bridge.adaptor = &adaptor;
  double cpu = 0;
  {
    // Declared after the bridge and in an inner scope, so the player is gone before the bridge it
    // calls.
    OvAudioPlayer player;
    player.setAnalyze(false);
    player.setOfflineRenderDelegate(&bridge);
    player.setOfflineRenderEnabled(true);
    player.setOverrideFormatWithSamplingRate(OvLHDC::kSamplingRateHz);
    player.engine()->setOfflineRenderPacing(false);
    player.setDataSource(platform::Url::fileUrl(flac));
    const double before = selfCpu();
    const auto start = Clock::now();
    player.play();
    loop.runFor(std::chrono::milliseconds(long(seconds * 1000)));
    cpu = selfCpu() - before;
    // Counts encoded audio rather than wall time: 1,875 frames of 512 samples at 96 kHz are 10 s.
    // It is read before stop so that it matches the CPU interval just taken.
    audioSeconds = double(link.counters().framesEncoded) * 512 / 96000;
    player.stop();
    player.setOfflineRenderDelegate(nullptr);
    (void)start;
  }
  adaptor.setLink(nullptr);
  ::close(hold[1]);
  ::close(toParent[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return audioSeconds > 0 ? cpu / audioSeconds : -1;
}

// Runs the command-line player as a child and divides its CPU time, process start included, by the
// length of audio given; -1 if it fails.
double alsaPath(const std::string& engineCli, const fs::path& flac, double audioSeconds) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::execl(engineCli.c_str(), engineCli.c_str(), "play", "--device", "null", flac.c_str(), nullptr);
    // Reached only when exec fails; the non-zero status makes the parent return -1.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return cpuSeconds(usage) / audioSeconds;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::string engineCli = ORVALO_ENGINE_CLI;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--engine-cli" && i + 1 < argc) {
      engineCli = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--engine-cli PATH]\n", argv[0]);
      return 2;
    }
  }
  const fs::path folder = fs::temp_directory_path() / ("lhdc-stream-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path flac = folder / "sine-24-96.flac";
  // The file is five seconds longer than the timed run, so the transmitter path does not reach its
  // end while being measured.
  if (!writeFlac(flac, seconds + 5)) {
    std::fprintf(stderr, "cannot write %s\n", flac.c_str());
    return 1;
  }
  double streamed = 0;
  const double transmitter = transmitterPath(flac, seconds, streamed);
  // The player is given the whole file, so its divisor is the full length and not the timed part.
  const double alsa = alsaPath(engineCli, flac, seconds + 5);
  std::printf("transmitter path  %.1f %% of one core (%.1f s of audio streamed)\n", transmitter * 100, streamed);
  std::printf("ALSA null device  %.1f %% of one core\n", alsa * 100);
  if (transmitter > 0 && alsa > 0) std::printf("ratio             %.2f\n", transmitter / alsa);
  fs::remove_all(folder);
  return transmitter > 0 ? 0 : 1;
}
