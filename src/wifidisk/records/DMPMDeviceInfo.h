// One discovered Wi-Fi storage device as the kit hands it to the storage layer, archivable with
// keyed coding. The login's user name and pass phrase are never archived nor described.
#pragma once

#include <optional>

#include "platform/Value.h"
#include "wifidisk/discovery/DeviceList.h"
#include "wifidisk/records/KitRecordText.h"

struct DMPMDeviceInfo {
  KitText ip;
  KitText mac;
  int type = 0;
  KitText dev_uuid;
  KitText dev_name;
  int pri_port = 0;
  int support_serv = 0;
  KitText miscellaneous;
  KitText device_id;
  KitText device_type;
  KitText device_user;
  KitText device_pwd;

  static DMPMDeviceInfo from(const DeviceRecord& record);

  platform::Dictionary encodeWithCoder() const;
  static DMPMDeviceInfo initWithCoder(const platform::Dictionary& properties);

  std::string debugDescription() const;
  std::string description() const { return debugDescription(); }
};
