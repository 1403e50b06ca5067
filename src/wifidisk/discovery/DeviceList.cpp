#include "wifidisk/discovery/DeviceList.h"

#include <algorithm>

#include "wifidisk/transport/WifiDiskLog.h"

namespace {

DeviceRecord* find(DeviceList& list, const std::string& ip) {
  for (DeviceRecord& record : list.records)
    if (record.ip == ip) return &record;
  return nullptr;
}

}  // namespace

const char* dm_dev_type_name(int type) {
  switch (type) {
    case 1: return "WIFIDISK";
    case 2: return "ROUTER";
    case 3: return "REPEATER";
    default: return "";
  }
}

void dm_dev_list_init(DeviceList& list, int heartbeatLife, int describedLife) {
  std::lock_guard lock(list.mutex);
  list.records.clear();
  list.heartbeatLife = heartbeatLife;
  list.describedLife = describedLife;
}

void dm_dev_list_free(DeviceList& list) {
  std::lock_guard lock(list.mutex);
  list.records.clear();
  list.records.shrink_to_fit();
}

int dm_dev_update(DeviceList& list, DeviceRecord* record, int mode) {
  if (record == nullptr) return -1;
  std::lock_guard lock(list.mutex);
  DeviceRecord* listed = find(list, record->ip);
  switch (mode) {
    case DM_DEV_ADD: {
      if (listed) {
        // A device that answers searches but not detail requests stays listed while it answers.
        if (listed->known != 1) listed->life = list.heartbeatLife;
        return 1;
      }
      // Answers to a search cost a detail request each cycle until described: spoofed answers
      // must not grow that without end.
      const auto undescribed = std::count_if(list.records.begin(), list.records.end(),
                                             [](const DeviceRecord& r) { return r.known != 1; });
      if (size_t(undescribed) >= kDmMaxUndescribedDevices) return -1;
      DeviceRecord added;
      added.ip = record->ip;
      added.life = list.heartbeatLife;
      try {
        list.records.push_back(std::move(added));
      } catch (const std::bad_alloc&) {
        DM_ERROR("bb_msg_memory_exhausted");
        return -1;
      }
      return 0;
    }
    case DM_DEV_REMOVE: {
      if (list.records.empty()) return -1;
      std::erase_if(list.records, [&](const DeviceRecord& r) { return r.ip == record->ip; });
      return 0;
    }
    case DM_DEV_TICK:
      // An undescribed entry goes once it has answered no search for a heartbeat life: any host
      // can answer a search under a forged address, and each listed entry is sent a detail request
      // every cycle, so kept for ever those answers would fill the bounded list for good and turn
      // this client into a sender of requests to addresses it never heard from again.
      if (!listed) return 0;
      if (listed->life > 0) {
        --listed->life;
        return 0;
      }
      listed->life = 0;
      return 1;
    case DM_DEV_REFRESH:
      if (listed && listed->known == 1 && listed->life > 0) listed->life = list.heartbeatLife;
      return 0;
    case DM_DEV_DESCRIBE:
      if (!listed || listed->known == 1) return 0;
      listed->port = record->port;
      listed->suppServ = record->suppServ;
      listed->type = record->type;
      listed->typeName = record->typeName;
      listed->miscellaneous = record->miscellaneous;
      listed->mac = record->mac;
      listed->device_id = record->device_id;
      listed->device_name = record->device_name;
      listed->p2pUuid = record->p2pUuid;
      listed->life = list.describedLife;
      listed->known = 1;
      record->known = 1;
      return 0;
    default:
      return -1;
  }
}

int is_dev_exist(DeviceList& list, const char* ip) {
  if (ip == nullptr) return -1;
  std::lock_guard lock(list.mutex);
  if (find(list, ip)) return 1;
  DM_DEBUG("the %s is not exist", ip);
  return 0;
}

int dm_dev_count(DeviceList& list) {
  std::lock_guard lock(list.mutex);
  return int(list.records.size());
}

std::vector<DeviceRecord> dm_get_dev_detail_list(DeviceList& list) {
  std::lock_guard lock(list.mutex);
  std::vector<DeviceRecord> described;
  for (const DeviceRecord& record : list.records) {
    if (record.known != 1) continue;
    DM_DEBUG("device_name = %s", record.device_name.c_str());
    described.push_back(record);
  }
  return described;
}

std::vector<DeviceRecord> dm_dev_snapshot(DeviceList& list) {
  std::lock_guard lock(list.mutex);
  return list.records;
}
