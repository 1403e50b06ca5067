// Device discovery and heartbeat over UDP: the heartbeat thread broadcasts a search (cmd 1024)
// every second cycle, asks each newly listed device for its details (1025) and sends heartbeats
// (1027) to described ones, counting their life down; the listener thread receives the devices'
// answers on the phone's discovery port and keeps the device list. A device that stops answering
// is lost in the 21st cycle after its last answer. The two callbacks run on these threads,
// without the list's mutex held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "wifidisk/discovery/DeviceList.h"
#include "wifidisk/transport/ClientInfo.h"
#include "wifidisk/transport/WifiDiskCall.h"
#include "wifidisk/transport/WifiDiskConfig.h"

struct DiscoveryContext {
  WifiDiskConfig config;
  std::string broadcastAddress;  // dotted IPv4 the searches go to
  std::function<void(const DeviceRecord&)> deviceAdded;
  std::function<void(const DeviceRecord&)> deviceLost;

  DeviceList devices;
  std::atomic<bool> exitFlag{false};
  int listenFd = -1;     // the listener's socket, opened by dm_discovery_start
  int broadcastFd = -1;  // owned by the heartbeat thread
  std::thread heartbeatThread;
  std::thread listenerThread;
  std::mutex wakeMutex;  // lets a stop end a cycle's pause at once
  std::condition_variable wake;
  // Wakes the listener's receive when a stop comes; made anew at each start.
  std::unique_ptr<DmCancel> listenStop;
};

// Opens the listener socket and starts both threads; -1 when already running or without a
// broadcast address. With config.phoneDiscoveryPort 0 the listener takes a free port.
int dm_discovery_start(DiscoveryContext& ctx);
// Sets the exit flag, joins both threads and frees the list (no lost callbacks).
void dm_discovery_stop(DiscoveryContext& ctx);
// The port the listener is bound to (0 when it could not bind).
uint16_t dm_discovery_listen_port(const DiscoveryContext& ctx);

// Messages out (each on a record whose ip holds the device address; the broadcast on ctx's socket).
int client_search_broadcast(DiscoveryContext& ctx, client_info& info);
int client_detail_unicast(DiscoveryContext& ctx, client_info& info);
int client_beat_unicast(DiscoveryContext& ctx, client_info& info);

// Messages in: one received answer, its sender in info.ip and its text in info.rcv_buf. On a
// first description, details->known is 1 and details holds them. 0, or -1 when it is dropped.
int dis_handle_client_json_req(DeviceList& list, client_info& info, DeviceRecord* details);

// One heartbeat cycle: a search when *cycleCounter has reached the broadcast interval, then a
// detail request or a heartbeat (or the loss) for each listed device. The thread runs it in a loop.
void client_heart_beat_cycle(DiscoveryContext& ctx, client_info& info, int* cycleCounter);
