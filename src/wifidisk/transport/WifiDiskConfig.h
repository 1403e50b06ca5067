// Ports and timings of the Wi-Fi disk client. The defaults are the device's own values; tests and
// the developer tools shorten the periods and move the ports so that they run side by side.
#pragma once

#include <cstdint>

struct WifiDiskConfig {
  uint16_t deviceDiscoveryPort = 27212;  // the device's UDP port for search, detail and heartbeat
  uint16_t phoneDiscoveryPort = 27213;   // our UDP port for the answers; 0 picks a free one
  int cycleMs = 500;                     // one heartbeat cycle
  int broadcastPauseMs = 100;            // pause after each search broadcast
  int broadcastEveryCycles = 2;          // a search starts every second cycle
  int listenTimeoutMs = 500;             // one receive of the discovery listener
  int heartbeatLife = 20;                // life after each heartbeat answer
  int describedLife = 100;               // life when a device is first described
  int exchangeTimeoutMs = 10000;         // one TCP request/reply exchange
  uint16_t deviceCommandPort = 13111;    // the device's client, router and file commands
  uint16_t phoneStatusPort = 13101;      // our UDP port for status notifications; 0 picks a free one
  int statusMask = 31;                   // the five status kinds asked for at connect
  int rawListWaitMs = 100000;            // each wait of a listing read until the device closes
  int copyPollMs = 500;                  // each wait of a copy or plain delete, a poke before it
  int deleteWaitMs = 25000;              // each wait of a delete with progress
  int copyIdleLimitMs = 600000;          // a copy or delete with no reply nor progress this long fails
  int downloadWaitMs = 15000;            // a download worker's wait for its reply and for each chunk
  int uploadReplyWaitMs = 60000;         // an upload worker's wait for the device's reply
  int uploadSendWaitMs = 15000;          // an upload worker's wait for room to send
  int freshRewriteSeconds = 5;           // record file rewrite period of a fresh download
  // Bounds of every call, whatever the device does: a request and its reply, a TCP connect, a
  // copy, a delete or a whole-folder listing on the device, and a transfer, which earns more
  // time with every byte it moves at no less than the given rate.
  int callDeadlineMs = 60000;
  int connectTimeoutMs = 5000;
  int copyDeadlineMs = 3600000;
  int64_t transferMinBytesPerSecond = 32 * 1024;
};

// The preference keys that move the program's ports (a developer's or a check's peer device);
// absent or out of range, the device's own ports stay.
inline constexpr const char* kWifiDiskDeviceDiscoveryPortKey = "WirelessStorageDeviceDiscoveryPort";
inline constexpr const char* kWifiDiskPhoneDiscoveryPortKey = "WirelessStoragePhoneDiscoveryPort";
inline constexpr const char* kWifiDiskDeviceCommandPortKey = "WirelessStorageDeviceCommandPort";
inline constexpr const char* kWifiDiskPhoneStatusPortKey = "WirelessStoragePhoneStatusPort";
// The deadline of one request and its reply, in ms; absent or outside 1 s .. 1 h, the default stays.
inline constexpr const char* kWifiDiskCallDeadlineKey = "WirelessStorageCallDeadlineMs";
