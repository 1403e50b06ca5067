// The request and answer of one kit command. The caller fills the tag, its own command number and
// the request; the kit sets the response just before it answers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "wifidisk/records/DMPMDeviceInfo.h"
#include "wifidisk/records/DMPMDiskInfo.h"
#include "wifidisk/records/DMPMEventInfo.h"
#include "wifidisk/records/DMPMFileInfo.h"
#include "wifidisk/records/DMPMRouterInfo.h"

// What a request or response entry can hold: numbers, texts and the kit's own records.
using KitValue = std::variant<std::monostate, int64_t, std::string, DMPMDeviceInfo, std::vector<DMPMDeviceInfo>,
                              DMPMDiskListInfo, DMPMFileListInfo, DMPMWifiInfo, DMPMRemoteAPInfo,
                              std::vector<DMPMScanApInfo>, DMPMFunctionInfo>;
using KitDictionary = std::map<std::string, KitValue>;

struct DMPMTaskInfo {
  uint64_t commandTag = 0;
  int commandStatus = 0;
  KitDictionary requestDict;
  std::optional<KitDictionary> responseDict;
};

// The entry under key when it holds a T; nullptr otherwise.
template <typename T>
const T* kitEntry(const KitDictionary& dict, const std::string& key) {
  const auto it = dict.find(key);
  return it == dict.end() ? nullptr : std::get_if<T>(&it->second);
}
