// The object face of the Wi-Fi disk client: one method per command, each running its core call on
// the caller's thread and returning the answer ({"responseCode", "DiskClientCommand", "data"}),
// which it also sets as the task's response. Answers go straight back to the caller rather than
// through the main thread, so a command issued off the main thread never waits on it (a device
// lost during a stop would otherwise deadlock the two). Device, status and progress events are
// re-posted to the main queue for the delegate.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/UserDefaults.h"
#include "wifidisk/records/DMPMTaskInfo.h"
#include "wifidisk/session/DmServiceContext.h"

// Messages of the kit; every one arrives on the main queue.
class DMPMSDKManagerDelegate {
 public:
  virtual ~DMPMSDKManagerDelegate() = default;
  virtual void dmDiskClientDeviceAdd(const DMPMDeviceInfo&) {}
  virtual void dmDiskClientDeviceDel(const DMPMDeviceInfo&) {}
  virtual void dmDiskClientPowerChanged(const DMPMPowerInfo&) {}
  virtual void dmDiskClientDiskStorgeChanged(const DMPMDiskListInfo&) {}
  virtual void dmDiskClientDiskAccessPasswordChanged() {}
  virtual void dmDiskDownloadTaskDidReceivedProgress(float bytesDone) { (void)bytesDone; }
  virtual void dmDiskUploadTaskDidReceivedProgress(float bytesDone) { (void)bytesDone; }
  virtual void dmDiskBackupTaskDidReceivedProgress(float bytesDone) { (void)bytesDone; }
  virtual void dmDiskCopyToTask(const DMPMCopyProgressInfo&) {}
};

// One network interface as the broadcast address choice sees it.
struct KitInterface {
  std::string name;
  bool up = false;
  bool loopback = false;
  bool wireless = false;
  std::optional<std::string> broadcast;  // dotted IPv4; none without a broadcast address
};

class DMPMSDKLibrary {
 public:
  static class DMPMSDKManagerImplement& shareSdkManager();
  // The broadcast address of the network devices are searched on, or none.
  static std::optional<std::string> getGatewayIPAddress();
  // The choice over a given interface list: an up IPv4 interface with a broadcast address, a
  // wireless one first, in list order otherwise; loopback never.
  static std::optional<std::string> broadcastAddressOf(const std::vector<KitInterface>& interfaces);
  static std::vector<KitInterface> systemInterfaces();
};

// Kit command numbers ("DiskClientCommand").
enum DMPMDiskClientCommand : int64_t {
  kDMCmdStartService = 1,
  kDMCmdStopService = 2,
  kDMCmdDeviceList = 3,
  kDMCmdConnectStatus = 5,
  kDMCmdConnect = 6,
  kDMCmdDisconnect = 7,
  kDMCmdVersion = 8,
  kDMCmdStorage = 9,
  kDMCmdFileList = 10,
  kDMCmdMkdir = 11,
  kDMCmdMove = 12,
  kDMCmdExists = 13,
  kDMCmdDownload = 14,
  kDMCmdUpload = 16,
  kDMCmdDelete = 18,
  kDMCmdWifiGet = 19,
  kDMCmdWifiSet = 20,
  kDMCmdRemoteApGet = 21,
  kDMCmdRemoteApSet = 22,
  kDMCmdRemoteApList = 23,
  kDMCmdFuncList = 36,
  kDMCmdCopy = 52,
  kDMCmdLogin = 111,
};

class DMPMSDKManagerImplement {
 public:
  static constexpr int kTransferSeqBase = 10240;
  static constexpr int kBackupSeqBase = 20480;  // upload task numbers from here on are backups
  static constexpr int kCopySeqBase = 30720;
  static constexpr int kDeleteSeqBase = 40960;
  // Sent as device id and name when a connect's record has none.
  static constexpr const char* kFallbackDeviceText = "DMPMKit";

  // The core's configuration (ports, timings) and its kit directory; the shared manager uses the
  // defaults and userKitDirectory().
  DMPMSDKManagerImplement(WifiDiskConfig config, std::string kitDirectory);
  ~DMPMSDKManagerImplement();
  DMPMSDKManagerImplement(const DMPMSDKManagerImplement&) = delete;
  DMPMSDKManagerImplement& operator=(const DMPMSDKManagerImplement&) = delete;

  static DMPMSDKManagerImplement& shareManagerImplement();
  // Where the shared kit keeps the device's session and the listing settings: "wifidisk" in the
  // cache folder, which a reboot keeps (the device's session and the user's listing order
  // survive it). State files found where earlier versions kept them, below the temporary
  // folder, are moved here first, each whole or not at all; one already here wins, and the old
  // folder goes. Should one not move (a full disk), nothing does and the kit works from the old
  // folder until a later start moves them. A cache folder that is not the user's alone or
  // cannot be written is not used: the old folder, in the private temporary folder, is.
  static std::filesystem::path userKitDirectory();
  static constexpr const char* kKitStateFiles[] = {"session.json", "sort.json", "hide.json"};
  // The shared kit's ports: the device's own, each moved by its preference when one is set.
  static WifiDiskConfig configFromPreferences(const platform::UserDefaults& defaults);
  static DMPMDeviceInfo getDeviceDictWithInfo(const DeviceRecord& record);
  // No stream upload exists, so no stream is ever registered: always -1.
  static int64_t dmReadFileStreamBuffer(int seq, uint8_t* buffer, int64_t maxLength);

  // Service.
  KitDictionary dmStartServiceWithTask(DMPMTaskInfo& task, DMPMSDKManagerDelegate* delegate);
  KitDictionary dmStopServiceWithTask(DMPMTaskInfo& task);
  KitDictionary dmConnectDeviceWithTask(DMPMTaskInfo& task);
  KitDictionary dmDisconnectDevice(DMPMTaskInfo& task);
  KitDictionary dmLoginDeviceWithTask(DMPMTaskInfo& task);
  void dmLogoutDeviceWithTask(DMPMTaskInfo& task);
  // Device.
  KitDictionary dmGetDeviceInfoListWithTask(DMPMTaskInfo& task);
  void dmFreeDeviceInfoListWithTask(DMPMTaskInfo& task);
  KitDictionary dmGetConnectStatus(DMPMTaskInfo& task);
  KitDictionary dmRGetFuncListWithTask(DMPMTaskInfo& task);
  KitDictionary dmDGetVersion(DMPMTaskInfo& task);
  KitDictionary dmFGetStorageWithIp(DMPMTaskInfo& task);
  // Router.
  KitDictionary dmRGetWifiSettingTask(DMPMTaskInfo& task);
  KitDictionary dmRSetWifiSettingWithWifiTask(DMPMTaskInfo& task);
  KitDictionary dmRGetRemoteAPWithTask(DMPMTaskInfo& task);
  KitDictionary dmRSetRemoteAPWithTask(DMPMTaskInfo& task);
  KitDictionary dmRGetRemoteAPListWithTask(DMPMTaskInfo& task);
  // File.
  KitDictionary dmFGetFileListWithTask(DMPMTaskInfo& task);
  KitDictionary dmFMkdirsWithTask(DMPMTaskInfo& task);
  KitDictionary dmFMoveWithTask(DMPMTaskInfo& task);
  KitDictionary dmFIsExistedWithTask(DMPMTaskInfo& task);
  KitDictionary dmFDownloadWithTask(DMPMTaskInfo& task);
  void dmFCloseDownloadOperate();
  void dmFStreamDownloadTask(DMPMTaskInfo& task);
  KitDictionary dmFUploadWithTask(DMPMTaskInfo& task);
  KitDictionary dmFDeleteWithTask(DMPMTaskInfo& task);
  KitDictionary dmFCopyWithTask(DMPMTaskInfo& task);

  dm_service_ctx& context() { return ctx_; }

 private:
  struct Sink;
  KitDictionary answer(DMPMTaskInfo& task, int64_t responseCode, int64_t command, KitValue data = {});
  void installEventHandlers();
  void post(std::function<void(DMPMSDKManagerDelegate&)> message);

  dm_service_ctx ctx_;
  std::shared_ptr<Sink> sink_;
  // Commands from several threads at once would share these; the wrapper serialises only per call.
  std::mutex counterMutex_;
  int transferSeq_ = kTransferSeqBase;
  int copySeq_ = kCopySeqBase;
  int deleteSeq_ = kDeleteSeqBase;
};
