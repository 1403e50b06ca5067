// Playback cost as whole processes, side by side with the reference player: `engine-cli play`
// plays a 24/96 FLAC, and `aplay` plays the same file decoded to WAV by `flac -d`, each to an ALSA
// "file" PCM over "null" whose file is a FIFO drained at exactly the device rate (as
// output_soak_bench does), so both run at real-time pace on an emulated device. For each process:
// CPU time (user + system, all threads), context switches (voluntary + involuntary) per second of
// audio, and the underruns the paced consumer saw. Runs alternate between the two; the medians of
// the runs and the CPU ratio are printed. Nothing is asserted. A third run pipes `flac -d` into
// `aplay`, the reference tools doing the whole job (decoding included), for a like-for-like ratio;
// its CPU counts both processes (the shell reaps them).
//
//   playback_cpu_bench [--seconds N] [--runs N] [--engine-cli PATH]
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kRate = 96000;

// Drains the FIFO at `bytesPerSecond` in 1 ms ticks once it has filled, as a device would take
// frames; a tick that finds less than was due while the player runs is an underrun.
struct PacedDrain {
  int fd = -1;
  int keepOpen = -1;  // a writer of our own: the player's probe closing the PCM is no end of file
  int pipeBytes = 0;
  double bytesPerSecond = 0;
  std::atomic<bool> playerRunning{true};
  uint64_t underruns = 0;
  uint64_t bytesRead = 0;

  void run() {
    std::vector<char> sink(1 << 20);
    for (;;) {
      int queued = 0;
      ::ioctl(fd, FIONREAD, &queued);
      if (queued >= pipeBytes * 3 / 4 || !playerRunning.load()) break;
      std::this_thread::sleep_for(200us);
    }
    const auto start = Clock::now();
    auto tick = start;
    bool starving = false;
    double skipped = 0;
    for (;;) {
      tick += 1ms;
      std::this_thread::sleep_until(tick);
      const bool running = playerRunning.load();
      const bool late = Clock::now() - tick > 2ms;
      const double due = std::chrono::duration<double>(tick - start).count() * bytesPerSecond - skipped;
      const size_t want = size_t(std::max(0.0, due - double(bytesRead)));
      size_t got = 0;
      while (got < want) {
        const ssize_t n = ::read(fd, sink.data(), std::min(want - got, sink.size()));
        if (n <= 0) break;
        got += size_t(n);
      }
      bytesRead += got;
      if (!running && got < want) break;  // the player ended and its last frames are out
      if (late) {
        skipped += double(want - got);
      } else if (got < want) {
        if (!starving) ++underruns;
        starving = true;
      } else {
        starving = false;
      }
    }
  }
};

struct Run {
  double cpuSeconds = 0;
  double switches = 0;
  double wallSeconds = 0;
  uint64_t underruns = 0;
  int status = 0;
};

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Plays through a fresh FIFO device; `bytesPerFrame` is the device format the player opens.
Run play(const fs::path& folder, const std::vector<std::string>& argv, uint32_t bytesPerFrame) {
  Run run;
  const fs::path fifo = folder / "device.fifo";
  const fs::path config = folder / "asoundrc";
  fs::remove(fifo);
  if (::mkfifo(fifo.c_str(), 0600) != 0) {
    std::perror("mkfifo");
    std::exit(1);
  }
  std::ofstream(config) << "pcm.bench { type file slave.pcm { type null } file \"" << fifo.string()
                        << "\" format raw }\n";
  PacedDrain drain;
  drain.fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  drain.keepOpen = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  drain.pipeBytes = ::fcntl(drain.fd, F_SETPIPE_SZ, 4 * 4096 * 8);
  drain.bytesPerSecond = kRate * bytesPerFrame;
  std::thread drainer([&] { drain.run(); });

  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  drain.playerRunning = false;
  drainer.join();
  ::close(drain.keepOpen);
  ::close(drain.fd);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.switches = double(usage.ru_nvcsw + usage.ru_nivcsw);
  run.underruns = drain.underruns;
  return run;
}

template <typename F>
double median(const std::vector<Run>& runs, F field) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(field(r));
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  int runs = 5;
  std::string engineCli = (fs::path(argv[0]).parent_path() / ".." / "tools" / "engine-cli" / "engine-cli").string();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (a == "--engine-cli" && i + 1 < argc) {
      engineCli = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--runs N] [--engine-cli PATH]\n", argv[0]);
      return 2;
    }
  }
  const fs::path folder = fs::temp_directory_path() / ("playback-cpu-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path source = folder / "source.wav", flac = folder / "music.flac", wav = folder / "decoded.wav";
  // Pink noise with a slow tone: FLAC compresses it about as well as music.
  const std::string secs = std::to_string(int(seconds));
  if (!shell("sox -q -n -r 96000 -b 24 -c 2 '" + source.string() + "' synth " + secs +
             " pinknoise sine 440 vol 0.4") ||
      !shell("flac -s -5 -f -o '" + flac.string() + "' '" + source.string() + "'") ||
      !shell("flac -s -d -f -o '" + wav.string() + "' '" + flac.string() + "'")) {
    std::fprintf(stderr, "needs sox and flac\n");
    return 1;
  }
  std::printf("playback of %.0f s of 24/96 stereo to a FIFO-paced ALSA file PCM, %d runs each\n", seconds, runs);
  std::printf("%-12s %10s %10s %14s %10s %8s\n", "player", "cpu s", "wall s", "switches/s", "underruns", "status");
  std::vector<Run> ours, peer, piped;
  const std::string pipeline = "flac -s -d -c '" + flac.string() + "' | aplay -q -D bench";
  for (int r = 0; r < runs; ++r) {
    // The engine opens the device in 32-bit words; aplay plays the 24-bit WAV in 3-byte words.
    ours.push_back(play(folder, {engineCli, "play", "--device", "bench", flac.string()}, 8));
    peer.push_back(play(folder, {"aplay", "-q", "-D", "bench", wav.string()}, 6));
    piped.push_back(play(folder, {"sh", "-c", pipeline}, 6));
    for (const auto* p : {&ours.back(), &peer.back(), &piped.back()}) {
      const char* name = p == &ours.back() ? "engine-cli" : p == &peer.back() ? "aplay" : "flac|aplay";
      std::printf("%-12s %10.3f %10.2f %14.1f %10llu %8d\n", name,
                  p->cpuSeconds, p->wallSeconds, p->switches / seconds, (unsigned long long)p->underruns, p->status);
    }
    std::fflush(stdout);
  }
  const double ourCpu = median(ours, [](const Run& r) { return r.cpuSeconds; });
  const double peerCpu = median(peer, [](const Run& r) { return r.cpuSeconds; });
  std::printf("median      engine-cli %.3f s cpu, %.1f switches/s | aplay %.3f s cpu, %.1f switches/s | "
              "cpu ratio %.2f\n",
              ourCpu, median(ours, [&](const Run& r) { return r.switches / seconds; }), peerCpu,
              median(peer, [&](const Run& r) { return r.switches / seconds; }), peerCpu > 0 ? ourCpu / peerCpu : 0);
  const double pipedCpu = median(piped, [](const Run& r) { return r.cpuSeconds; });
  std::printf("median      flac -d | aplay %.3f s cpu, %.1f switches/s | cpu ratio engine-cli / flac -d | aplay %.2f\n",
              pipedCpu, median(piped, [&](const Run& r) { return r.switches / seconds; }),
              pipedCpu > 0 ? ourCpu / pipedCpu : 0);
  fs::remove_all(folder);
  return 0;
}
