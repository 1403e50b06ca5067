// One snapshot of the current output route: the output's kind, its port name, and the display
// name under which the player shows it. The maker's own DACs, adapters, Bluetooth earphones and
// headphone accessories are recognised by fixed tables of port and accessory names and get
// their model names; every other output is shown as the localised "other device" text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/AudioSession.h"
#include "platform/Value.h"

enum OvDeviceType : int {
  OvDeviceTypeNone = 0,            // no output
  OvDeviceTypeBuiltInSpeaker = 1,
  OvDeviceTypeHeadphones = 2,
  OvDeviceTypeAirPlay = 3,
  OvDeviceTypeUSBAudio = 4,
  OvDeviceTypeBluetooth = 5,       // A2DP, LE or HFP
  OvDeviceTypeOther = 6,           // any other port
};

class OvDeviceInfo {
 public:
  // Keys of connectedDeviceInfo_USBSupport's dictionary.
  static constexpr const char* kNewDeviceNameKey = "newDeviceName";
  static constexpr const char* kNewDeviceFirmwareRevisionKey = "newDeviceFirmwareRevision";
  static constexpr const char* kNewDeviceHardwareRevisionKey = "newDeviceHardwareRevision";
  static constexpr const char* kBrevantDACKey = "brevantDAC";
  // The port identifier of the maker's own headphone connector.
  static constexpr const char* kMikeybusHeadphonesUID = "Mikeybus Headphones";

  // The shared session's current route.
  OvDeviceInfo();
  explicit OvDeviceInfo(const platform::AudioSession& session);
  // The route whose first output is `firstOutput` (none: no output), with these accessories.
  OvDeviceInfo(const platform::AudioPort* firstOutput,
               const std::vector<platform::AudioAccessory>& accessories);

  const std::string& deviceName() const { return deviceName_; }
  const std::string& deviceDacName() const { return deviceDacName_; }
  OvDeviceType deviceType() const { return deviceType_; }
  const std::string& deviceFirmwareRevision() const { return deviceFirmwareRevision_; }
  const std::string& deviceHardwareRevision() const { return deviceHardwareRevision_; }
  bool brevantDAC() const { return brevantDAC_; }

  static OvDeviceType deviceTypeForPort(platform::AudioPortType type);

  // The display name, revisions and maker flag for an output of `type` named `portName` with
  // identifier `uid`; headphones look at the first of `accessories`.
  static platform::Dictionary connectedDeviceInfo_USBSupport(
      OvDeviceType type, const std::string& portName, const std::string& uid,
      const std::vector<platform::AudioAccessory>& accessories);
  // As above, with the shared session's accessories.
  static platform::Dictionary connectedDeviceInfo_USBSupport(OvDeviceType type,
                                                             const std::string& portName,
                                                             const std::string& uid);

  // The maker's model name for a USB port, or nullopt when the port is not the maker's.
  static std::optional<std::string> brevantDacNameForUSBTypeC(const std::string& portName,
                                                              const std::string& uid,
                                                              bool* isBrevantDac);

  // The localised "other device" name.
  static std::string otherDeviceName();
  // The sound server's shared device as the user knows it ("Desktop Sound (PipeWire)").
  static std::string soundServerDisplayName(const platform::AudioPort& port);
  // What the output chooser calls a port: the sound server's name, the maker's model name, else
  // the card's or the USB product's own name.
  static std::string outputDisplayName(const platform::AudioPort& port);

 private:
  std::string deviceName_;
  std::string deviceDacName_;
  OvDeviceType deviceType_ = OvDeviceTypeNone;
  std::string deviceFirmwareRevision_;
  std::string deviceHardwareRevision_;
  bool brevantDAC_ = false;
};
