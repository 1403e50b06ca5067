// Soak of the device outputs at 384 kHz stereo: the null device (self-paced) and the ALSA output
// side by side for --seconds N (default 600), counting periods, xruns and late periods. Nothing is
// asserted; the figures are printed.
//
// The ALSA output needs a device that takes frames at real-time pace. Without a sound card the
// ALSA "null" plugin takes them as fast as they come, so the PCM used here is a "file" PCM over
// "null" whose file is a FIFO: a consumer thread drains it at exactly the device rate (after it
// has filled once, as a device starts on a full buffer), so the output thread is paced by the
// pipe's back-pressure, and a consumer tick that finds too little in the pipe is an underrun of
// this emulated device.
//
//   output_soak_bench [--seconds N] [--rate HZ] [--only null|alsa]
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/OvAlsaDeviceOutput.h"
#include "engine/output/OvNullDeviceOutput.h"
#include "platform/Thread.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Timing of the render calls, kept by the render function itself (no allocation, no locks).
struct RenderProbe {
  double rate = 384000;
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> frames{0};
  Clock::time_point first{};
  Clock::time_point previous{};
  Clock::duration maxGap{};
  Clock::duration maxLag{};
  uint64_t gapsOverTwoPeriods = 0;
  uint64_t lateOnSchedule = 0;  // more than one period behind first-call + frames / rate
  std::atomic<bool> measuring{true};
  float phase = 0;

  static int32_t render(void* context, uint32_t frameCount, OvAudioBufferList* buffers) {
    auto* self = static_cast<RenderProbe*>(context);
    const auto now = Clock::now();
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(frameCount / self->rate));
    const uint64_t done = self->frames.load(std::memory_order_relaxed);
    if (done == 0) {
      self->first = now;
    } else if (self->measuring.load(std::memory_order_relaxed)) {
      const auto gap = now - self->previous;
      self->maxGap = std::max(self->maxGap, gap);
      if (gap > 2 * period) ++self->gapsOverTwoPeriods;
      const auto due = self->first + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(done / self->rate));
      const auto lag = now - due;
      self->maxLag = std::max(self->maxLag, lag);
      if (lag > period) ++self->lateOnSchedule;
    }
    self->previous = now;
    // A quiet 1 kHz tone, so the device path converts real samples.
    const float step = float(2 * M_PI * 1000.0 / self->rate);
    for (uint32_t c = 0; c < buffers->mNumberBuffers; ++c) {
      auto* out = static_cast<float*>(buffers->mBuffers[c].mData);
      float p = self->phase;
      for (uint32_t i = 0; i < frameCount; ++i, p += step) out[i] = 0.25f * std::sin(p);
    }
    self->phase = std::fmod(self->phase + step * frameCount, float(2 * M_PI));
    self->frames.fetch_add(frameCount, std::memory_order_relaxed);
    self->calls.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
};

// Drains the FIFO at `bytesPerSecond` in 1 ms ticks once it has filled; counts ticks that found
// less than was due (underruns) and the time spent short; ticks on which the consumer itself woke
// more than 2 ms late are counted apart and not held against the output.
struct PacedConsumer {
  int fd = -1;
  double bytesPerSecond = 0;
  std::atomic<bool> measuring{true};
  std::atomic<bool> started{false};
  uint64_t underruns = 0;
  uint64_t shortTicks = 0;
  uint64_t lateTicks = 0;
  static constexpr auto kLateWake = 2ms;
  uint64_t bytesRead = 0;
  int pipeBytes = 0;

  void run() {
    std::vector<char> sink(1 << 20);
    // Start like a device: once the buffer (the pipe) is nearly full.
    for (;;) {
      int queued = 0;
      ::ioctl(fd, FIONREAD, &queued);
      if (queued >= pipeBytes * 3 / 4) break;
      if (!measuring.load()) break;
      std::this_thread::sleep_for(200us);
    }
    started = true;
    // Above the output thread, so that the pace is the device's, not the scheduler's.
    platform::setCurrentThreadRealtimePriority(OvAlsaDeviceOutput::kRealtimePriority + 1);
    const auto start = Clock::now();
    auto tick = start;
    bool starving = false;
    double skipped = 0;  // bytes a late tick of the consumer itself could not take
    while (measuring.load()) {
      tick += 1ms;
      std::this_thread::sleep_until(tick);
      // A consumer that wakes late catches up in a burst no device would ask for; a shortfall
      // then is the consumer's, not the output's.
      const bool consumerLate = Clock::now() - tick > kLateWake;
      const double due = std::chrono::duration<double>(tick - start).count() * bytesPerSecond - skipped;
      size_t want = size_t(std::max(0.0, due - double(bytesRead)));
      size_t got = 0;
      while (got < want) {
        const ssize_t n = ::read(fd, sink.data(), std::min(want - got, sink.size()));
        if (n <= 0) break;
        got += size_t(n);
      }
      bytesRead += got;
      if (consumerLate) {
        ++lateTicks;
        skipped += double(want - got);
      } else if (got < want) {
        ++shortTicks;
        if (!starving) ++underruns;
        starving = true;
      } else {
        starving = false;
      }
    }
    // Let the writer finish: read until it closes.
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    while (::read(fd, sink.data(), sink.size()) > 0) {
    }
  }
};

OvStreamDescription floatFormat(double rate) {
  OvStreamDescription format;
  OvMakeFloatPlanarDescription(&format, rate, 2);
  return format;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void printNull(const RenderProbe& probe, double seconds) {
  std::printf("null device: %llu periods (%.1f s of audio in %.1f s), late periods %llu (render more "
              "than one period behind schedule), max lag %.2f ms, gaps over two periods %llu, "
              "max gap %.2f ms\n",
              (unsigned long long)probe.calls.load(), probe.frames.load() / probe.rate, seconds,
              (unsigned long long)probe.lateOnSchedule, ms(probe.maxLag),
              (unsigned long long)probe.gapsOverTwoPeriods, ms(probe.maxGap));
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 600;
  double rate = 384000;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--rate" && i + 1 < argc) {
      rate = std::atof(argv[++i]);
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--rate HZ] [--only null|alsa]\n", argv[0]);
      return 2;
    }
  }
  const bool runNull = only.empty() || only == "null";
  const bool runAlsa = only.empty() || only == "alsa";

  // The paced ALSA device: a file PCM over null writing into a FIFO.
  const auto folder = std::filesystem::temp_directory_path() / ("output-soak-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto fifo = folder / "device.fifo";
  const auto config = folder / "asoundrc";
  std::ofstream(config) << "pcm.soak { type file slave.pcm { type null } file \"" << fifo.string()
                        << "\" format raw }\n";
  ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);

  RenderProbe nullProbe, alsaProbe;
  nullProbe.rate = alsaProbe.rate = rate;
  OvNullDeviceOutput nullOutput;
  OvAlsaDeviceOutput::Options options;
  options.pcmName = "soak";
  options.formats = {OvAlsaDeviceOutput::SampleFormat::S32LE};
  OvAlsaDeviceOutput alsaOutput(options);
  PacedConsumer consumer;
  std::thread consumerThread;

  if (runAlsa) {
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
      std::perror("mkfifo");
      return 1;
    }
    consumer.fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // Four periods of the device, as a sound card's buffer would hold.
    consumer.pipeBytes = ::fcntl(consumer.fd, F_SETPIPE_SZ, 4 * 4096 * 8);
    consumer.bytesPerSecond = rate * 8;
    alsaOutput.setRenderFunction(&RenderProbe::render, &alsaProbe);
    if (!alsaOutput.open(floatFormat(rate))) {
      std::fprintf(stderr, "alsa output: %s\n", alsaOutput.openError().description.c_str());
      return 1;
    }
    consumerThread = std::thread([&] { consumer.run(); });
  }
  if (runNull) {
    nullOutput.setRenderFunction(&RenderProbe::render, &nullProbe);
    if (!nullOutput.open(floatFormat(rate))) {
      std::fprintf(stderr, "null output refused %.0f Hz\n", rate);
      return 1;
    }
  }

  std::printf("soak: %.0f Hz stereo for %.0f s%s%s\n", rate, seconds, runNull ? ", null device" : "",
              runAlsa ? ", alsa output (file PCM over null into a paced FIFO)" : "");
  std::fflush(stdout);
  const auto start = Clock::now();
  if (runAlsa) alsaOutput.start();
  if (runNull) nullOutput.start();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  auto report = start + 60s;
  while (Clock::now() < end) {
    std::this_thread::sleep_until(std::min(end, report));
    if (Clock::now() >= report) {
      std::printf("  %.0f s: null %llu periods; alsa %llu periods, %llu xruns, %llu underruns\n",
                  std::chrono::duration<double>(Clock::now() - start).count(),
                  (unsigned long long)nullProbe.calls.load(), (unsigned long long)alsaProbe.calls.load(),
                  (unsigned long long)alsaOutput.xrunCount(), (unsigned long long)consumer.underruns);
      std::fflush(stdout);
      report += 60s;
    }
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  // Stop measuring before stopping, so the stop itself is not counted as lateness.
  nullProbe.measuring = false;
  alsaProbe.measuring = false;
  consumer.measuring = false;
  if (runNull) {
    nullOutput.stop();
    printNull(nullProbe, elapsed);
  }
  if (runAlsa) {
    const uint64_t xruns = alsaOutput.xrunCount();
    const auto& device = alsaOutput.device();
    std::printf("alsa output: %s %u Hz, period %u frames, buffer %u frames, pipe %d bytes\n",
                platform::AudioDevice::formatName(device.format()), device.sampleRate(),
                device.periodFrames(), device.bufferFrames(), consumer.pipeBytes);
    alsaOutput.close();
    consumerThread.join();
    ::close(consumer.fd);
    // The file plugin hands the FIFO a whole buffer at a time, so gaps between render calls say
    // little here; the paced consumer sees what a device would.
    std::printf("alsa output: %llu periods (%.1f s of audio in %.1f s), xruns %llu (ALSA), late "
                "periods %llu (device underruns: 1-ms ticks of the paced device short of frames, "
                "%llu ticks), %.1f s consumed by the paced device, %llu ticks on which the "
                "consumer itself woke late\n",
                (unsigned long long)alsaProbe.calls.load(), alsaProbe.frames.load() / rate, elapsed,
                (unsigned long long)xruns, (unsigned long long)consumer.underruns,
                (unsigned long long)consumer.shortTicks, consumer.bytesRead / (rate * 8),
                (unsigned long long)consumer.lateTicks);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
