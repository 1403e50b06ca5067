// The sound server's default output followed through the library's interface, against a
// stand-in library whose server the test scripts: tunnels and AirPlay receivers (marked as
// network sinks by PulseAudio, or as network nodes by PipeWire) are told apart from the rest.
#include "platform/SoundServerWatch.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/TestSupport.h"

namespace {

using platform::SoundServerWatch;

std::string fakeLibrary() { return std::string(testsupport::binaryDir()) + "/tests/platform/libfakepulse.so"; }

// The stand-in's controls, from the same loaded copy the watch uses.
struct FakeServer {
  void (*reset)() = nullptr;
  void (*addSink)(const char*, int, const char*) = nullptr;
  void (*setDefault)(const char*) = nullptr;
  void (*fail)() = nullptr;
  void (*back)() = nullptr;
  int (*answers)() = nullptr;

  FakeServer() {
    void* handle = dlopen(fakeLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    reset = reinterpret_cast<void (*)()>(dlsym(handle, "fake_pulse_reset"));
    addSink = reinterpret_cast<void (*)(const char*, int, const char*)>(dlsym(handle, "fake_pulse_add_sink"));
    setDefault = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "fake_pulse_set_default"));
    fail = reinterpret_cast<void (*)()>(dlsym(handle, "fake_pulse_fail"));
    back = reinterpret_cast<void (*)()>(dlsym(handle, "fake_pulse_back"));
    answers = reinterpret_cast<int (*)()>(dlsym(handle, "fake_pulse_answers"));
  }
  bool loaded() const { return reset && addSink && setDefault && fail && back && answers; }
};

constexpr int kHardware = 0x0004, kNetwork = 0x0008;

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 10000) == 1;
}

// Waits (generously) until the server answered `count` questions in all.
bool answered(const FakeServer& server, int count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server.answers() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(SoundServerWatch, TellsWhetherTheDefaultOutputIsANetworkSink) {
  FakeServer server;
  ASSERT_TRUE(server.loaded()) << dlerror();
  server.reset();
  server.addSink("alsa_output.pci-0000_00_1f.3.analog-stereo", kHardware, nullptr);
  server.addSink("tunnel.studio.local.alsa_output", kNetwork, nullptr);
  server.addSink("raop_sink.living-room", 0, "true");
  server.addSink("effect_output.equalizer", 0, "false");
  server.setDefault("alsa_output.pci-0000_00_1f.3.analog-stereo");

  auto watch = SoundServerWatch::start(fakeLibrary());
  ASSERT_NE(watch, nullptr);
  // The first answers: the server, then its default sink.
  ASSERT_TRUE(answered(server, 2));
  EXPECT_FALSE(watch->defaultOutputIsNetwork());

  struct Step {
    const char* sink;
    bool network;
  };
  const Step steps[] = {
      {"tunnel.studio.local.alsa_output", true},   // PulseAudio's tunnel to another machine
      {"alsa_output.pci-0000_00_1f.3.analog-stereo", false},
      {"raop_sink.living-room", true},             // a network node of PipeWire's
      {"effect_output.equalizer", false},
      {"tunnel.studio.local.alsa_output", true},
      {"a sink that is gone", false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.sink);
    const int before = server.answers();
    server.setDefault(step.sink);
    ASSERT_TRUE(readable(watch->changeFd())) << "a change is told";
    watch->drainChanges();
    ASSERT_TRUE(answered(server, before + 2));
    EXPECT_EQ(watch->defaultOutputIsNetwork(), step.network);
  }

  // Other sinks of the same kind: no change to tell.
  const int before = server.answers();
  server.setDefault("effect_output.equalizer");
  server.setDefault("alsa_output.pci-0000_00_1f.3.analog-stereo");
  ASSERT_TRUE(answered(server, before + 4));
  pollfd quiet{watch->changeFd(), POLLIN, 0};
  EXPECT_EQ(::poll(&quiet, 1, 0), 0);

  // The server goes away while a network sink plays: no route is left.
  server.setDefault("raop_sink.living-room");
  ASSERT_TRUE(readable(watch->changeFd()));
  watch->drainChanges();
  ASSERT_TRUE(watch->defaultOutputIsNetwork());
  server.fail();
  ASSERT_TRUE(readable(watch->changeFd()));
  watch->drainChanges();
  EXPECT_FALSE(watch->defaultOutputIsNetwork());

  // It comes back (a restart of the sound server): the watch follows it again.
  const int beforeBack = server.answers();
  server.back();
  ASSERT_TRUE(answered(server, beforeBack + 2)) << "the watch never asked the server that came back";
  ASSERT_TRUE(readable(watch->changeFd())) << "the network sink still the default is told again";
  watch->drainChanges();
  EXPECT_TRUE(watch->defaultOutputIsNetwork());
  server.setDefault("alsa_output.pci-0000_00_1f.3.analog-stereo");
  ASSERT_TRUE(readable(watch->changeFd())) << "a change after the restart is told";
  EXPECT_FALSE(watch->defaultOutputIsNetwork());
}

TEST(SoundServerWatch, NothingToFollowWithoutTheLibrary) {
  EXPECT_EQ(SoundServerWatch::start("/nonexistent/libpulse.so.0"), nullptr);
}

}  // namespace
