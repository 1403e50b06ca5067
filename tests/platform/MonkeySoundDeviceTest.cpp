// The sound device the window monkey plays the program into (its paced PCM plugin), driven by
// the program's own output device: it takes frames no faster than their time, counts every byte
// it took, and a drop never finds half-written frames, however often a handled signal lands on
// the writer (a loaded machine's watchdog and the like): the file PCM over a pipe it replaces
// aborted the program there.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/AudioDevice.h"
#include "support/ScopedAlsaConfig.h"
#include "support/TestSupport.h"

namespace {

using platform::AudioDevice;

class MonkeySoundDevice : public ::testing::Test {
 protected:
  std::filesystem::path record_ = testsupport::testHome() / "device.bytes";
  testsupport::ScopedAlsaConfig config_{
      testsupport::testHome() / "asoundrc",
      "pcm_type.orvalopaced { lib \"" + std::string(testsupport::binaryDir()) +
          "/tools/window-monkey/libasound_module_pcm_orvalopaced.so\" }\n"
          "pcm.monkey { type orvalopaced record \"" + record_.string() + "\" }\n"};

  uint64_t recordedBytes() const {
    std::ifstream in(record_, std::ios::binary);
    uint64_t total = 0, taken = 0;
    while (in.read(reinterpret_cast<char*>(&taken), sizeof taken)) total += taken;
    return total;
  }

  static AudioDevice::Config stereo48k() {
    AudioDevice::Config config;
    config.sampleRate = 48000;
    config.formats = {AudioDevice::SampleFormat::S32LE};
    return config;
  }
};

extern "C" void ignoreSignal(int) {}

TEST_F(MonkeySoundDevice, TakesFramesNoFasterThanTheirTimeAndCountsEveryByte) {
  AudioDevice device;
  ASSERT_TRUE(device.open("monkey", stereo48k()));
  const std::vector<uint8_t> second(size_t{48000} * device.bytesPerFrame(), 0);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(device.writeInterleaved(second));
  device.drain();
  // Only a lower bound: a loaded machine makes it later, never earlier.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(999));
  EXPECT_EQ(recordedBytes(), second.size());
}

TEST_F(MonkeySoundDevice, DropsBetweenSignalsNeverAbort) {
  struct sigaction action {};
  action.sa_handler = ignoreSignal;
  action.sa_flags = SA_RESTART;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR2, &action, &previous), 0);
  AudioDevice device;
  ASSERT_TRUE(device.open("monkey", stereo48k()));
  const std::vector<uint8_t> period(size_t{device.periodFrames()} * device.bytesPerFrame(), 0);
  const pthread_t writer = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread kicker([&] {
    while (!done) {
      ::pthread_kill(writer, SIGUSR2);
      std::this_thread::yield();
    }
  });
  // Songs that end at once, over and over: a full buffer dropped each time.
  for (int song = 0; song < 50; ++song) {
    for (uint32_t p = 0; p < AudioDevice::kPeriodsPerBuffer; ++p) ASSERT_TRUE(device.writeInterleaved(period));
    device.drop();
  }
  done = true;
  kicker.join();
  ::sigaction(SIGUSR2, &previous, nullptr);
  EXPECT_EQ(recordedBytes(), uint64_t{50} * AudioDevice::kPeriodsPerBuffer * period.size());
}

}  // namespace
