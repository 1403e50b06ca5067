// The sound server's default output followed through the library's interface, against a
// stand-in library whose server the test scripts: tunnels and AirPlay receivers (marked as
// network sinks by PulseAudio, or as network nodes by PipeWire) are told apart from the rest.
#include "platform/SoundServerWatch.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>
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

  // Another sink of the same kind is a change too: the output chooser marks the default.
  const int before = server.answers();
  server.setDefault("alsa_output.pci-0000_00_1f.3.analog-stereo");
  ASSERT_TRUE(answered(server, before + 2));
  ASSERT_TRUE(readable(watch->changeFd()));
  watch->drainChanges();
  EXPECT_EQ(watch->defaultOutput(), "alsa_output.pci-0000_00_1f.3.analog-stereo");
  // The same default again: nothing to tell.
  const int again = server.answers();
  server.setDefault("alsa_output.pci-0000_00_1f.3.analog-stereo");
  ASSERT_TRUE(answered(server, again + 2));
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

// The outputs by their descriptions, in the server's order, each marked network or not; one chosen
// becomes the server's default (the server answers with the change), an unknown one is refused.
TEST(SoundServerWatch, ListsTheOutputsAndMakesTheChosenOneTheDefault) {
  FakeServer server;
  ASSERT_TRUE(server.loaded()) << dlerror();
  void* handle = dlopen(fakeLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
  auto describe = reinterpret_cast<void (*)(const char*, const char*)>(dlsym(handle, "fake_pulse_describe_sink"));
  auto chosen = reinterpret_cast<const char* (*)()>(dlsym(handle, "fake_pulse_default_set_by_client"));
  ASSERT_TRUE(describe && chosen);
  server.reset();
  server.addSink("alsa_output.pci.analog-stereo", kHardware, nullptr);
  describe("alsa_output.pci.analog-stereo", "Built-in Audio Analog Stereo");
  server.addSink("tunnel.studio.local", kNetwork, nullptr);
  describe("tunnel.studio.local", "Studio on studio.local");
  server.addSink("bluez_output.headset", 0, nullptr);  // no description: its name stands
  server.setDefault("alsa_output.pci.analog-stereo");

  auto watch = SoundServerWatch::start(fakeLibrary());
  ASSERT_NE(watch, nullptr);
  ASSERT_TRUE(readable(watch->changeFd()));
  watch->drainChanges();
  const std::vector<SoundServerWatch::Output> expected{
      {"alsa_output.pci.analog-stereo", "Built-in Audio Analog Stereo", false},
      {"tunnel.studio.local", "Studio on studio.local", true},
      {"bluez_output.headset", "bluez_output.headset", false}};
  EXPECT_EQ(watch->outputs(), expected);
  EXPECT_EQ(watch->defaultOutput(), "alsa_output.pci.analog-stereo");

  ASSERT_TRUE(watch->setDefaultOutput("tunnel.studio.local"));
  ASSERT_TRUE(readable(watch->changeFd())) << "the server's answer is told";
  watch->drainChanges();
  EXPECT_STREQ(chosen(), "tunnel.studio.local");
  EXPECT_EQ(watch->defaultOutput(), "tunnel.studio.local");
  EXPECT_TRUE(watch->defaultOutputIsNetwork());

  // A name the server does not have changes nothing.
  watch->setDefaultOutput("no such output");
  EXPECT_STREQ(chosen(), "tunnel.studio.local");
  EXPECT_FALSE(watch->setDefaultOutput(""));

  // The server gone: no outputs to choose.
  server.fail();
  ASSERT_TRUE(readable(watch->changeFd()));
  watch->drainChanges();
  EXPECT_TRUE(watch->outputs().empty());
  EXPECT_FALSE(watch->setDefaultOutput("alsa_output.pci.analog-stereo"));
  server.back();
}

TEST(SoundServerWatch, NothingToFollowWithoutTheLibrary) {
  EXPECT_EQ(SoundServerWatch::start("/nonexistent/libpulse.so.0"), nullptr);
}

}  // namespace
