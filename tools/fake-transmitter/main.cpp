// Runs the fake LHDC transmitter on a pseudo-terminal by hand: it prints the terminal's path and
// the $ORVALO_ACCESSORIES entry that makes the program see it, takes frames at 96000/512 a second
// with a flow report every 100 ms, and on exit (after --seconds, or at Ctrl+C) prints what it
// received as JSON.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fakes/lhdc/FakeTransmitter.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }
}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  FakeTransmitter::Options options;
  options.framesPerSecond = 96000.0 / 512;
  options.reportIntervalMs = 100;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--plain") {
      options.protocolOption = 0;
    } else if (a == "--fast") {
      options.framesPerSecond = 0;
      options.reportIntervalMs = 20;
    } else {
      std::fprintf(stderr, "usage: fake-transmitter [--seconds N] [--plain] [--fast]\n");
      return 2;
    }
  }
  FakeTransmitter fake(options);
  if (fake.path().empty()) {
    std::fprintf(stderr, "fake-transmitter: no pseudo-terminal\n");
    return 1;
  }
  std::printf("%s\nORVALO_ACCESSORIES=%s=com.savitech-ic.bt00@Transmitter\n", fake.path().c_str(), fake.path().c_str());
  std::fflush(stdout);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!gStop && (seconds <= 0 || std::chrono::steady_clock::now() < end))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto c = fake.counts();
  const auto decoded = fake.decode(c.bitsPerSample == 16 ? 16 : 24);
  std::printf(
      "{\"opens\": %llu, \"frames\": %llu, \"sequenceErrors\": %llu, \"streamStarts\": %llu, \"sampleRate\": %d, "
      "\"audioFrames\": %llu, \"audioBytes\": %llu, \"lastFrameNumber\": %d, \"decodedBlocks\": %zu, "
      "\"decodeError\": \"%s\"}\n",
      (unsigned long long)c.opens, (unsigned long long)c.frames, (unsigned long long)c.sequenceErrors,
      (unsigned long long)c.streamStarts, c.sampleRate, (unsigned long long)c.audioFrames,
      (unsigned long long)c.audioBytes, c.lastFrameNumber, decoded.blocks, decoded.error.c_str());
  return 0;
}
