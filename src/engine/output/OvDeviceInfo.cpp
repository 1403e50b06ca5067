#include "engine/output/OvDeviceInfo.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/LocalizedString.h"

namespace {

// Port and accessory names of the maker's devices (exact, case-sensitive) → model names.
const std::map<std::string, std::string>& bluetoothNames() {
  static const std::map<std::string, std::string> table = {
      {"brevant VX-W64", "VX-W64"},
      {"brevant VX-W49", "VX-W49"},
  };
  return table;
}

const std::map<std::string, std::string>& headphoneAccessoryNames() {
  static const std::map<std::string, std::string> table = {
      {"Interactive Headphone", "VX-T36"},
      {"VX-T47", "VX-T47"},
      {"VX-C58", "VX-C58"},
      {"VX-K84", "VX-K84"},
  };
  return table;
}

const std::map<std::string, std::string>& dacPortNames() {
  static const std::map<std::string, std::string> table = {
      {"VX-P42S/T", "VX-P42S/T"},   {"USB Audio", "VX-P42E"},       {"VX-P57", "VX-P57"},
      {"brevant VX-M28", "VX-M28"}, {"brevant VX-B73", "VX-B73"}, {"brevant VX-B92", "VX-B92"},
  };
  return table;
}

// Only for ports whose identifier names the maker: these names are generic chip and adapter names.
const std::map<std::string, std::string>& adapterPortNames() {
  static const std::map<std::string, std::string> table = {
      {"NuvotonAudio", "VX-P13/26"},
      {"Audio Adapter with USB type-C", "VX-M39"},
      {"Audio Adapter with Lightning", "VX-M95"},
  };
  return table;
}

constexpr const char* kMakerMark = "brevant";

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string OvDeviceInfo::otherDeviceName() {
  return platform::localizedString("IDS_DACNAME_OTHER", "AudioLibrary");
}

std::string OvDeviceInfo::soundServerDisplayName(const platform::AudioPort& port) {
  if (port.product.empty()) return platform::localizedString("IDS_DACNAME_SOUND_SERVER", "AudioLibrary");
  std::string text = platform::localizedString("IDS_DACNAME_SOUND_SERVER_NAMED", "AudioLibrary");
  if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, port.product);
  return text;
}

std::string OvDeviceInfo::outputDisplayName(const platform::AudioPort& port) {
  if (port.type == platform::AudioPortType::SoundServer) return soundServerDisplayName(port);
  const auto type = deviceTypeForPort(port.type);
  bool maker = false;
  if (type == OvDeviceTypeUSBAudio || type == OvDeviceTypeHeadphones)
    if (auto model = brevantDacNameForUSBTypeC(port.name, port.uid, &maker)) return *model;
  return port.name.empty() ? otherDeviceName() : port.name;
}

OvDeviceType OvDeviceInfo::deviceTypeForPort(platform::AudioPortType type) {
  switch (type) {
    case platform::AudioPortType::Headphones: return OvDeviceTypeHeadphones;
    case platform::AudioPortType::BuiltInSpeaker: return OvDeviceTypeBuiltInSpeaker;
    case platform::AudioPortType::UsbAudio: return OvDeviceTypeUSBAudio;
    case platform::AudioPortType::Bluetooth: return OvDeviceTypeBluetooth;
    case platform::AudioPortType::Hdmi:
    case platform::AudioPortType::Other:
    case platform::AudioPortType::SoundServer: return OvDeviceTypeOther;
  }
  return OvDeviceTypeOther;
}

OvDeviceInfo::OvDeviceInfo() : OvDeviceInfo(platform::AudioSession::shared()) {}

OvDeviceInfo::OvDeviceInfo(const platform::AudioSession& session) {
  const auto outputs = session.currentRouteOutputs();
  *this = OvDeviceInfo(outputs.empty() ? nullptr : &outputs.front(), session.connectedAccessories());
}

OvDeviceInfo::OvDeviceInfo(const platform::AudioPort* firstOutput,
                           const std::vector<platform::AudioAccessory>& accessories) {
  // The sound server playing to a network sink is the desktop's wireless route.
  OvDeviceType type = !firstOutput             ? OvDeviceTypeNone
                      : firstOutput->networkSink ? OvDeviceTypeAirPlay
                                                 : deviceTypeForPort(firstOutput->type);
  // The maker's earphone plays through the desktop's sound server (it is a Bluetooth or USB
  // device of the server's), so while one is connected the server's route is the headphone route
  // a phone reports for a plugged earphone: named by its model, its revisions read, the maker's.
  if (firstOutput && firstOutput->type == platform::AudioPortType::SoundServer && !firstOutput->networkSink &&
      !accessories.empty() && accessories.front().manufacturer.find(kMakerMark) != std::string::npos &&
      headphoneAccessoryNames().count(accessories.front().name) > 0)
    type = OvDeviceTypeHeadphones;
  const std::string portName = firstOutput ? firstOutput->name : std::string();
  const std::string uid = firstOutput ? firstOutput->uid : std::string();
  if (type == OvDeviceTypeHeadphones || type == OvDeviceTypeUSBAudio ||
      type == OvDeviceTypeBluetooth) {
    const auto info = connectedDeviceInfo_USBSupport(type, portName, uid, accessories);
    deviceName_ = info.at(kNewDeviceNameKey).toString();
    deviceFirmwareRevision_ = info.at(kNewDeviceFirmwareRevisionKey).toString();
    deviceHardwareRevision_ = info.at(kNewDeviceHardwareRevisionKey).toString();
    brevantDAC_ = info.at(kBrevantDACKey).toBool();
  } else if (firstOutput && firstOutput->type == platform::AudioPortType::SoundServer) {
    // The sound server is the desktop's shared route, an output the phone's routes have no port
    // for. Where the sound goes is the server's output of the moment (the one chosen in the
    // route menu or the desktop's sound settings): it is named as the desktop names it, as a
    // phone names the port it plays to; a server that names none is named as the server. (The
    // output chooser and the fall-back notice name the route as the server, beside the cards.)
    deviceName_ = firstOutput->serverOutputName.empty() ? soundServerDisplayName(*firstOutput)
                                                       : firstOutput->serverOutputName;
  } else {
    deviceName_ = otherDeviceName();
  }
  deviceDacName_ = portName;
  deviceType_ = type;
}

platform::Dictionary OvDeviceInfo::connectedDeviceInfo_USBSupport(OvDeviceType type,
                                                                  const std::string& portName,
                                                                  const std::string& uid) {
  return connectedDeviceInfo_USBSupport(type, portName, uid,
                                        platform::AudioSession::shared().connectedAccessories());
}

platform::Dictionary OvDeviceInfo::connectedDeviceInfo_USBSupport(
    OvDeviceType type, const std::string& portName, const std::string& uid,
    const std::vector<platform::AudioAccessory>& accessories) {
  std::string name = otherDeviceName();
  std::string firmware, hardware;
  bool maker = false;
  auto dacRule = [&] {
    bool isMaker = false;
    if (auto model = brevantDacNameForUSBTypeC(portName, uid, &isMaker)) {
      name = *model;
      maker = true;
    }
  };
  switch (type) {
    case OvDeviceTypeBluetooth: {
      auto it = bluetoothNames().find(portName);
      if (it != bluetoothNames().end()) {
        name = it->second;
        maker = true;
      }
      break;
    }
    case OvDeviceTypeUSBAudio:
      dacRule();
      break;
    case OvDeviceTypeHeadphones: {
      const platform::AudioAccessory* accessory = accessories.empty() ? nullptr : &accessories.front();
      if (accessory && accessory->manufacturer.find(kMakerMark) != std::string::npos) {
        auto it = headphoneAccessoryNames().find(accessory->name);
        name = it != headphoneAccessoryNames().end() ? it->second : accessory->name;
        hardware = accessory->hardwareRevision;
        firmware = accessory->firmwareRevision;
        maker = true;
      } else if (uid == kMikeybusHeadphonesUID) {
        name = "Lightning";
        maker = true;
      } else {
        dacRule();
      }
      break;
    }
    default:
      break;
  }
  return {
      {kNewDeviceNameKey, name},
      {kNewDeviceFirmwareRevisionKey, firmware},
      {kNewDeviceHardwareRevisionKey, hardware},
      {kBrevantDACKey, maker},
  };
}

std::optional<std::string> OvDeviceInfo::brevantDacNameForUSBTypeC(const std::string& portName,
                                                                   const std::string& uid,
                                                                   bool* isBrevantDac) {
  if (isBrevantDac) *isBrevantDac = false;
  if (portName.empty()) return std::nullopt;
  if (auto it = dacPortNames().find(portName); it != dacPortNames().end()) {
    if (isBrevantDac) *isBrevantDac = true;
    return it->second;
  }
  if (lowercase(uid).find(kMakerMark) != std::string::npos) {
    if (isBrevantDac) *isBrevantDac = true;
    auto it = adapterPortNames().find(portName);
    return it != adapterPortNames().end() ? it->second : portName;
  }
  return std::nullopt;
}
