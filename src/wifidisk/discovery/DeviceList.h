// The discovered-device list: every device that answered a search, keyed by its IPv4 address,
// with its details once it has described itself and the life counter its heartbeats refresh.
// Every operation holds the list's mutex for its whole scan; readers get copies, never the
// records themselves, because the heartbeat thread frees a lost device's record at any time.
#pragma once

#include <mutex>
#include <string>
#include <vector>

constexpr size_t kDmMacBytes = 32;
constexpr size_t kDmTypeNameBytes = 64;
constexpr size_t kDmDeviceIdBytes = 48;
constexpr size_t kDmP2pUuidBytes = 32;
constexpr size_t kDmDeviceNameBytes = 512;
constexpr size_t kDmMiscellaneousBytes = 32;

struct DeviceRecord {
  std::string mac;
  std::string ip;  // dotted IPv4, the key
  std::string typeName;
  int type = 0;
  std::string device_id;
  std::string p2pUuid;
  std::string device_name;
  int port = 0;
  int suppServ = 0;
  std::string miscellaneous;
  int life = 0;   // remaining heartbeat cycles
  int known = 0;  // 1 once the details are stored
};

// Modes of dm_dev_update.
constexpr int DM_DEV_ADD = 0;
constexpr int DM_DEV_REMOVE = 1;
constexpr int DM_DEV_TICK = 2;
constexpr int DM_DEV_REFRESH = 3;
constexpr int DM_DEV_DESCRIBE = 4;

// Devices that answered a search but have not described themselves yet: at most this many are
// listed (each is asked for its details every cycle), and each only for a heartbeat life.
constexpr size_t kDmMaxUndescribedDevices = 64;

struct DeviceList {
  std::mutex mutex;
  std::vector<DeviceRecord> records;
  int heartbeatLife = 20;
  int describedLife = 100;
};

// The kit's name of a device type (1 to 3), "" for any other.
const char* dm_dev_type_name(int type);

void dm_dev_list_init(DeviceList& list, int heartbeatLife = 20, int describedLife = 100);
void dm_dev_list_free(DeviceList& list);
// Adds, removes, ticks, refreshes or describes the device record->ip names (modes above);
// -1 without a record. Tick gives 1 when the device's life has run out (it is lost).
int dm_dev_update(DeviceList& list, DeviceRecord* record, int mode);
int is_dev_exist(DeviceList& list, const char* ip);
int dm_dev_count(DeviceList& list);
// Copies of the described devices, in list order.
std::vector<DeviceRecord> dm_get_dev_detail_list(DeviceList& list);
// Copies of every listed device, described or not (the heartbeat thread's snapshot).
std::vector<DeviceRecord> dm_dev_snapshot(DeviceList& list);
