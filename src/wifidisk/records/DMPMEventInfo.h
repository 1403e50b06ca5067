// The kit's event and capability records: a power report, the progress of a copy on the device,
// and the device's optional functions, one flag per bit of its function mask.
#pragma once

#include <cstdint>

#include "wifidisk/session/DmServiceContext.h"
#include "wifidisk/records/KitRecordText.h"

struct DMPMPowerInfo {
  int power_status = 0;
  int power = 0;

  static DMPMPowerInfo from(const DmPowerRecord& core);

  std::string debugDescription() const;
  std::string description() const { return debugDescription(); }
};

struct DMPMCopyProgressInfo {
  uint32_t copy_seq = 0;
  int copy_status = 0;
  uint64_t total_progress = 0;
  uint64_t cur_progress = 0;
  uint32_t curFiles = 0;
  int nfiles = 0;
  KitText cur_name;

  static DMPMCopyProgressInfo from(const DmCopyRecord& core);

  std::string debugDescription() const;
  std::string description() const { return debugDescription(); }
};

struct DMPMFunctionInfo {
  bool powerAccess = false;               // bit 0
  bool wifiAccess = false;                // 1
  bool remoteapAccess = false;            // 2
  bool fileTypeAccess = false;            // 3
  bool autoBackupAccess = false;          // 4
  bool copyToAccess = false;              // 5
  bool retreatSafelyAccess = false;       // 7 (bit 6 belongs to the core's listing)
  bool accessPasswordAccess = false;      // 8
  bool asynchronousDeleteAccess = false;  // 9
  bool searchFileAccess = false;          // 10
  bool sequenceAccess = false;            // 11
  bool hideFileAccess = false;            // 12
  bool insertHideAPAccess = false;        // 13
  bool controlMountAccess = false;        // 14
  bool remoteAPIPAccess = false;          // 15
  bool advancedSetAccess = false;         // 16
  bool deleteListAccess = false;          // 17

  static DMPMFunctionInfo fromMask(uint32_t mask);

  std::string debugDescription() const;
  std::string description() const { return debugDescription(); }
};
