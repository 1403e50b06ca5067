// Plain synchronous calls over the Wi-Fi disk kit for the Wi-Fi storage: each operation makes a
// task with a fresh tag and its command number, runs the one kit method and returns the kit's
// answer, or none when the kit gave no answer (which every caller treats as a failure). Tags come
// from an atomic counter, so calls from several threads never share one. The kit's device events
// arrive on the main queue and are passed on to the wrapper's delegate there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "wifidisk/kit/DMPMSDKManagerImplement.h"

class DMProtocolWrapper;

class DMProtocolWrapperDelegate {
 public:
  virtual ~DMProtocolWrapperDelegate() = default;
  virtual void protocolWrapperAppearDevice(DMProtocolWrapper&, const DMPMDeviceInfo&) {}
  virtual void protocolWrapperDisappearDevice(DMProtocolWrapper&, const DMPMDeviceInfo&) {}
};

using DMResponse = std::optional<KitDictionary>;

// True only for an answer whose "responseCode" is 0; a missing answer is a failure.
bool dmResponseSucceeded(const DMResponse& response);
// The answer's "data" when it holds a T.
template <typename T>
const T* dmResponseData(const DMResponse& response) {
  return response ? kitEntry<T>(*response, "data") : nullptr;
}

class DMProtocolWrapper : private DMPMSDKManagerDelegate {
 public:
  static constexpr uint64_t kTagBase = 1024;
  using AddressSource = std::function<std::optional<std::string>()>;

  // The kit and where the search broadcast address comes from (the system's interfaces by default).
  explicit DMProtocolWrapper(DMPMSDKManagerImplement& kit, AddressSource broadcastAddress = {});
  // The process's wrapper over the shared kit; it searches on the network's broadcast address,
  // or on the one the preference below names (a peer device on this machine).
  static DMProtocolWrapper& defaultProtocol();
  static constexpr const char* kBroadcastAddressKey = "WirelessStorageBroadcastAddress";

  void setDelegate(DMProtocolWrapperDelegate* delegate) { delegate_ = delegate; }
  bool accesspointConnected() const;

  DMPMTaskInfo createDMPMTaskInfoWithCommand(int command);
  DMResponse invokeWithCommand(int command, KitDictionary request,
                               const std::function<KitDictionary(DMPMSDKManagerImplement&, DMPMTaskInfo&)>& call);

  DMResponse dmStartServiceWithError();
  DMResponse dmStopServiceWithError();
  DMResponse dmGetDeviceInfoListWithError();
  DMResponse dmFreeDeviceInfoListWithError();
  DMResponse dmConnectDeviceWithDevice(const DMPMDeviceInfo& device);
  DMResponse dmDisconnectDeviceWithDevice(const DMPMDeviceInfo& device);
  DMResponse dmGetVersionWithError();
  DMResponse dmGetStorageInfoWithDevice(const DMPMDeviceInfo& device);
  DMResponse dmFileCreateFolderWithFolderPath(const std::string& devicePath);
  DMResponse dmFileIsExistedWithPath(const std::string& devicePath);
  DMResponse dmFileDownloadFromPath(const std::string& devicePath, const std::string& localFolder);
  DMResponse dmFileUploadFromPath(const std::string& localPath, const std::string& devicePath);
  DMResponse dmFileDeleteWithPath(const std::string& devicePath);
  DMResponse dmGetWifiSettingWithError();
  DMResponse dmSetWifiSettingWithWifiInfo(const DMPMWifiInfo& info);
  DMResponse dmGetRemoteAPWithError();
  DMResponse dmSetRemoteAPWithRemoteAP(const DMPMRemoteAPInfo& info);
  DMResponse dmGetRemoteAPListWithError();
  DMResponse dmFileGetFileListWithPath(const std::string& devicePath);
  DMResponse dmFileCopyFromPath(const std::string& from, const std::string& to);
  DMResponse dmFileMoveFromPath(const std::string& from, const std::string& to);

 private:
  void dmDiskClientDeviceAdd(const DMPMDeviceInfo& device) override;
  void dmDiskClientDeviceDel(const DMPMDeviceInfo& device) override;

  DMPMSDKManagerImplement& clientLib_;
  AddressSource broadcastAddress_;
  std::atomic<int64_t> requestCount_{1};
  DMProtocolWrapperDelegate* delegate_ = nullptr;  // main queue only
};
