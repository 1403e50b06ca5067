/*
 * Lists the playback outputs once, or follows device changes until interrupted. The listing joins
 * three sources: the ALSA backend's ports, the audio session's current route, matched by uid, and
 * its accessories, from which the shown device details are built. The monitor prints the device
 * manager's present state, registers two observers on it and then hands the thread to the main run
 * loop. Both print to standard output and refuse extra arguments with a usage line and status 1.
 */
#include "DevicesCommand.h"
#include "StopOnInterrupt.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "engine/output/OvAudioDeviceManager.h"
#include "engine/output/OvDeviceInfo.h"
#include "platform/AlsaBackend.h"
#include "platform/AudioSession.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace {

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  // Holds local time such as 09:05:07, eight characters and the terminator.
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", std::localtime(&now));
  return text;
}

// Busy and unavailable devices end early because their rate list says nothing about the hardware.
// A device that did open but accepted none of the rates tried is reported differently.
void printRates(const platform::AudioRateProbe& probe) {
  switch (probe.status) {
    case platform::AudioRateProbe::Status::Busy:
      std::printf("  rates: none (another program plays on it)\n");
      return;
    case platform::AudioRateProbe::Status::Unavailable:
      std::printf("  rates: none (cannot be opened)\n");
      return;
    case platform::AudioRateProbe::Status::Ok:
      break;
  }
  std::printf("  rates:");
  if (probe.rates.empty()) std::printf(" none of the probe rates");
  for (uint32_t rate : probe.rates) std::printf(" %u", rate);
  std::printf("\n");
}

}  // namespace

int runDevicesCommand(int argc, char** argv) {
  // argv[1] is the command's own name, so a count above 2 means an argument this command does not
  // take.
  if (argc > 2) {
    std::fprintf(stderr, "usage: engine-cli devices\n");
    return 1;
  }
  platform::AlsaBackend backend;
  const auto ports = backend.outputPorts();
  auto& session = platform::AudioSession::shared();
  const auto current = session.currentRouteOutputs();
  const auto accessories = session.connectedAccessories();
  // Having no sound card is a valid answer and not a failure: the status is 0, and the line shows
  // what the engine would report as its device.
  if (ports.empty()) {
    std::printf("no playback devices: device type %d (%s)\n", int(OvDeviceTypeNone),
                OvDeviceInfo::otherDeviceName().c_str());
    return 0;
  }
  for (const auto& port : ports) {
    // Only the first output of the current route is marked. With an empty route no port gets the
    // star, and the test for empty must come first because front() needs an element.
    const bool isCurrent = !current.empty() && current.front().uid == port.uid;
    const OvDeviceInfo info(&port, accessories);
    std::printf("%s%s\n", isCurrent ? "* " : "  ", port.name.c_str());
    std::printf("  type: %d (%s)  pcm: %s  card %d device %d  driver %s\n", int(info.deviceType()),
                platform::audioPortTypeName(port.type), port.pcmName.c_str(), port.card,
                port.device, port.driver.c_str());
    std::printf("  shown as: %s%s\n", info.deviceName().c_str(),
                info.brevantDAC() ? " (maker device)" : "");
    // Either a product name or a vendor id is enough to print this line. The ids are padded to
    // four hex digits, so 0x1f appears as 001f.
    if (!port.product.empty() || port.vendorId != 0)
      std::printf("  USB: %s %s, revision %s, id %04x:%04x\n", port.manufacturer.c_str(),
                  port.product.c_str(), port.revision.empty() ? "?" : port.revision.c_str(),
                  port.vendorId, port.productId);
    printRates(backend.probeRates(port, kOvDeviceProbeRates));
  }
  std::printf("(* current output)\n");
  return 0;
}

int runMonitorCommand(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: engine-cli monitor\n");
    return 1;
  }
  // Nothing else in this command stops the run loop, so without this call run() below would not
  // return.
  stopMainLoopOnInterrupt();

  auto& manager = OvAudioDeviceManager::sharedManager();
  std::printf("%s current: %s (type %d, port \"%s\")%s\n", timestamp().c_str(),
              manager.deviceName().c_str(), int(manager.deviceType()),
              manager.deviceDacName().c_str(),
              platform::AudioSession::shared().isWatching() ? ""
                                                            : "; hot-plug events are not available");
  // Standard output is buffered in blocks when it goes to a pipe or file. Flushing after each
  // event lets a reader see it at once, though the command keeps running.
  std::fflush(stdout);
  auto& center = platform::NotificationCenter::defaultCenter();
  auto change = center.addObserver(
      OvAudioDeviceManagerDeviceChangeNotification, &manager, [&](const platform::Notification& n) {
        // Either key may be absent from the notification: a missing name prints as nothing and a
        // missing type as -1.
        const auto name = n.userInfo.find(OvAudioDeviceManagerDeviceChangeDeviceNameKey);
        const auto type = n.userInfo.find(OvAudioDeviceManagerDeviceChangeDeviceTypeKey);
        std::printf("%s %s: %s (type %lld)", timestamp().c_str(), n.name.c_str(),
                    name != n.userInfo.end() ? name->second.toString().c_str() : "",
                    static_cast<long long>(type != n.userInfo.end() ? type->second.toInt() : -1));
        // The rates come from the manager's state at this moment, not from the notification. They
        // are looked up under the current port name and left out when the map has no entry for it.
        const auto rates = manager.samplingMap();
        if (auto it = rates.find(manager.deviceDacName()); it != rates.end()) {
          std::printf(", rates:");
          for (uint32_t r : it->second) std::printf(" %u", r);
        }
        std::printf("\n");
        std::fflush(stdout);
      });
  auto disconnect = center.addObserver(OvAudioDeviceManagerDeviceDisconnectNotification, &manager,
                                       [](const platform::Notification& n) {
                                         std::printf("%s %s\n", timestamp().c_str(), n.name.c_str());
                                         std::fflush(stdout);
                                       });
  // Blocks here while the observers print; both registrations stay in local variables until it
  // returns.
  platform::RunLoop::main().run();
  return 0;
}
