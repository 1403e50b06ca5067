// Drives the Wi-Fi disk client from the command line (not installed), printing JSON:
//   wifidisk-cli discover [--broadcast ADDR] [--seconds N] [--device-port N] [--listen-port N]
//                         [--cycle-ms N]
// discover prints one line per event ({"event":"added",...} or {"event":"lost","ip":...}) while it
// runs, then {"devices":[...]} with the devices still described at the end.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "wifidisk/discovery/DiscoveryService.h"
#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

std::mutex outputMutex;

int usage() {
  std::fprintf(stderr,
               "usage: wifidisk-cli discover [--broadcast ADDR] [--seconds N] [--device-port N] [--listen-port N]\n"
               "                             [--cycle-ms N]\n");
  return 2;
}

json_object* deviceJson(const DeviceRecord& device) {
  json_object* object = json_object_new_object();
  const auto text = [&](const char* key, const std::string& value) {
    json_object_object_add(object, key, json_object_new_string_len(value.data(), int(value.size())));
  };
  text("ip", device.ip);
  text("device_name", device.device_name);
  text("mac", device.mac);
  text("device_id", device.device_id);
  text("p2pUuid", device.p2pUuid);
  text("miscellaneous", device.miscellaneous);
  text("typeName", device.typeName);
  json_object_object_add(object, "type", json_object_new_int(device.type));
  json_object_object_add(object, "port", json_object_new_int(device.port));
  json_object_object_add(object, "suppServ", json_object_new_int(device.suppServ));
  return object;
}

void printLine(json_object* object) {
  DmJson owned(object);
  std::lock_guard lock(outputMutex);
  std::printf("%s\n", dm_json_plain(owned.get()).c_str());
  std::fflush(stdout);
}

int discover(int argc, char** argv) {
  DiscoveryContext ctx;
  ctx.broadcastAddress = "255.255.255.255";
  int seconds = 5;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (arg == "--broadcast") ctx.broadcastAddress = value;
    else if (arg == "--seconds") seconds = std::atoi(value);
    else if (arg == "--device-port") ctx.config.deviceDiscoveryPort = uint16_t(std::atoi(value));
    else if (arg == "--listen-port") ctx.config.phoneDiscoveryPort = uint16_t(std::atoi(value));
    else if (arg == "--cycle-ms") ctx.config.cycleMs = std::atoi(value);
    else return usage();
  }
  // The kit's log lines would mix with the JSON on standard output.
  dm_set_log_sink([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); });
  ctx.deviceAdded = [](const DeviceRecord& device) {
    json_object* line = deviceJson(device);
    json_object_object_add(line, "event", json_object_new_string("added"));
    printLine(line);
  };
  ctx.deviceLost = [](const DeviceRecord& device) {
    json_object* line = json_object_new_object();
    json_object_object_add(line, "event", json_object_new_string("lost"));
    json_object_object_add(line, "ip", json_object_new_string(device.ip.c_str()));
    printLine(line);
  };
  if (dm_discovery_start(ctx) != 0) {
    std::fprintf(stderr, "wifidisk-cli: discovery did not start\n");
    return 1;
  }
  if (dm_discovery_listen_port(ctx) == 0) {
    dm_discovery_stop(ctx);
    std::fprintf(stderr, "wifidisk-cli: cannot listen on UDP port %u\n", ctx.config.phoneDiscoveryPort);
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  for (int tenths = 0; tenths < seconds * 10 && !stopRequested; ++tenths) {
    timespec pause{0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  json_object* devices = json_object_new_array();
  for (const DeviceRecord& device : dm_get_dev_detail_list(ctx.devices))
    json_object_array_add(devices, deviceJson(device));
  dm_discovery_stop(ctx);
  json_object* result = json_object_new_object();
  json_object_object_add(result, "devices", devices);
  printLine(result);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "discover") return discover(argc - 2, argv + 2);
  return usage();
}
