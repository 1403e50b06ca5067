// The network a media-server screen test runs against: discovery over the fake UPnP stack with
// the renderer and server lists kept from it, a fake media server answering Browse, and waits on
// the main queue with a generous deadline.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "fakes/FakeMediaServer.h"
#include "fakes/FakeUPnPStack.h"
#include "platform/RunLoop.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDeviceManager.h"

namespace nastest {

// Returns the run loop's own answer, so a caller has to assert on it. The loop keeps running
// during the wait, and 20 s is the longest a condition that stays false can hold up a test.
inline bool runUntil(const std::function<bool()>& condition) {
  using namespace std::chrono_literals;
  return platform::RunLoop::main().runUntil(condition, 20s);
}

class NetworkMonitor : public UPnPNetworkMonitor {
 public:
  int currentReachabilityStatus() const override { return 1; }
  const void* sender() const override { return this; }
};

inline constexpr const char* kServerUDN = "uuid:5e0e0000-0000-4000-8000-0000000000b1";
inline constexpr const char* kRendererUDN = "uuid:5e0e0000-0000-4000-8000-0000000000a1";

// Member order matters: the manager is built on the stack, both lists are built on the manager,
// and the media server takes the stack's poster. Reordering the fields would use one before it is
// constructed.
struct Network {
  std::shared_ptr<FakeUPnPStack> stack = std::make_shared<FakeUPnPStack>();
  std::unique_ptr<UPnPDeviceManager> manager =
      std::make_unique<UPnPDeviceManager>(stack, std::make_shared<NetworkMonitor>());
  std::unique_ptr<UPnPAVTransportManager> renderers = std::make_unique<UPnPAVTransportManager>(*manager);
  std::unique_ptr<UPnPContentDirectoryManager> servers = std::make_unique<UPnPContentDirectoryManager>(*manager);
  FakeMediaServer mediaServer{*stack->poster()};

  // Opens the media server and gives the main loop a zero-length turn while the managers still
  // exist. The two lists then go before the manager, because they were constructed from a
  // reference to it.
  ~Network() {
    mediaServer.open();
    platform::RunLoop::main().runFor(std::chrono::milliseconds(0));
    servers.reset();
    renderers.reset();
    manager.reset();
  }

  // Adds a device and waits until the lists hold it.
  void addServer(const std::string& udn = kServerUDN, const std::string& name = "Shelf Server",
                 std::vector<UPnPStackIcon> icons = {}) {
    auto description = FakeUPnPServices::server(udn, name);
    description.icons = std::move(icons);
    // The count is taken before the device is added, so the wait looks for growth and works for a
    // second device as well as the first. If the list does not grow, the assertion fails at the
    // deadline, but it leaves only this helper and the test body carries on.
    const size_t before = servers->numberOfDevices();
    stack->current()->add(std::move(description));
    ASSERT_TRUE(runUntil([&] { return servers->numberOfDevices() > before; }));
  }
  void addRenderer(const std::string& udn = kRendererUDN, const std::string& name = "Living Room") {
    const size_t before = renderers->numberOfDevices();
    stack->current()->add(FakeUPnPServices::renderer(udn, name));
    ASSERT_TRUE(runUntil([&] { return renderers->numberOfDevices() > before; }));
  }
  void dropServer(const std::string& udn = kServerUDN) {
    // The mirror of adding: the wait ends when the count falls below its starting value, so the
    // UDN has to belong to a listed server.
    const size_t before = servers->numberOfDevices();
    stack->current()->drop(udn);
    ASSERT_TRUE(runUntil([&] { return servers->numberOfDevices() < before; }));
  }
};

}  // namespace nastest
