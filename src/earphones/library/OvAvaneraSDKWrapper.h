// Hands an old-type earphone to the chip kit for a firmware update: opens the kit's session on the
// accessory, reads the image type and versions, starts the flash update and reports its end (the
// kit's completion message) once, with success only for status 0.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "earphones/avnera/AvneraModel.h"

class OvAvaneraSDKWrapper {
 public:
  explicit OvAvaneraSDKWrapper(AvneraModel& model) : model_(model) {}
  ~OvAvaneraSDKWrapper();
  OvAvaneraSDKWrapper(const OvAvaneraSDKWrapper&) = delete;
  OvAvaneraSDKWrapper& operator=(const OvAvaneraSDKWrapper&) = delete;

  bool openAccessory(const platform::Accessory& accessory, const std::string& protocol);
  // False, with nothing sent, for an image that is empty or not whole sectors, or when the kit
  // does not start; otherwise `completion` runs once the update ended.
  bool updateFirmware(std::vector<uint8_t> image, std::function<void(bool succeeded)> completion);
  // Drops the kit's caches and gives the accessory back.
  void close();

 private:
  AvneraModel& model_;
  platform::ObserverToken completionObserver_;
};
