/*
 * Turns each disk operation into one blocking kit call. An operation packs its arguments into a
 * dictionary under the keys its kit method reads, and invokeWithCommand wraps them in a tagged
 * task, runs the method and hands back what the task then holds as its answer. Starting the
 * service also registers this object as the kit's delegate, which is how device events reach the
 * two handlers at the end. The address source is asked again at each use, so a changed network is
 * noticed without a new wrapper.
 */
#include "storage/wireless/DMProtocolWrapper.h"

#include <filesystem>

#include "platform/UserDefaults.h"

// A "responseCode" that is absent or not held as an int64_t counts as a failure too, because
// kitEntry then gives no pointer to compare.
bool dmResponseSucceeded(const DMResponse& response) {
  if (!response) return false;
  const int64_t* code = kitEntry<int64_t>(*response, "responseCode");
  return code && *code == 0;
}

DMProtocolWrapper::DMProtocolWrapper(DMPMSDKManagerImplement& kit, AddressSource broadcastAddress)
    : clientLib_(kit), broadcastAddress_(std::move(broadcastAddress)) {
  if (!broadcastAddress_) broadcastAddress_ = [] { return DMPMSDKLibrary::getGatewayIPAddress(); };
}

DMProtocolWrapper& DMProtocolWrapper::defaultProtocol() {
  // Built once, on the first call, and never deleted, so it stays usable while the process shuts
  // down. The preference is read only then; changing it later has no effect until the next start.
  static DMProtocolWrapper* shared = [] {
    const std::string address = platform::UserDefaults::standard().stringForKey(kBroadcastAddressKey);
    if (address.empty()) return new DMProtocolWrapper(DMPMSDKLibrary::shareSdkManager());
    // The address is captured by value, as the lambda outlives the local string.
    return new DMProtocolWrapper(DMPMSDKLibrary::shareSdkManager(),
                                 [address]() -> std::optional<std::string> { return address; });
  }();
  return *shared;
}

bool DMProtocolWrapper::accesspointConnected() const { return broadcastAddress_().has_value(); }

DMPMTaskInfo DMProtocolWrapper::createDMPMTaskInfoWithCommand(int command) {
  DMPMTaskInfo task;
  // The increment comes first and the counter starts at 1, so the first tag is 2 + 1024 = 1026.
  task.commandTag = uint64_t(++requestCount_) + kTagBase;
  task.commandStatus = command;
  return task;
}

// The dictionary that `call` returns is dropped; the answer is taken from the task, so a kit
// method has to have filled responseDict by the time it returns. The task is a local passed by
// reference and must not be kept beyond the call.
DMResponse DMProtocolWrapper::invokeWithCommand(
    int command, KitDictionary request, const std::function<KitDictionary(DMPMSDKManagerImplement&, DMPMTaskInfo&)>& call) {
  DMPMTaskInfo task = createDMPMTaskInfoWithCommand(command);
  task.requestDict = std::move(request);
  call(clientLib_, task);
  return task.responseDict;
}

DMResponse DMProtocolWrapper::dmStartServiceWithError() {
  const auto address = broadcastAddress_();
  // Without an address the kit is not called at all, and the caller sees the same empty answer as
  // for a kit that gave none.
  if (!address) return std::nullopt;
  return invokeWithCommand(1, {{"ipAddress", *address}}, [this](DMPMSDKManagerImplement& kit, DMPMTaskInfo& task) {
    return kit.dmStartServiceWithTask(task, this);
  });
}

DMResponse DMProtocolWrapper::dmStopServiceWithError() {
  return invokeWithCommand(2, {}, [](auto& kit, auto& task) { return kit.dmStopServiceWithTask(task); });
}

DMResponse DMProtocolWrapper::dmGetDeviceInfoListWithError() {
  return invokeWithCommand(3, {}, [](auto& kit, auto& task) { return kit.dmGetDeviceInfoListWithTask(task); });
}

DMResponse DMProtocolWrapper::dmFreeDeviceInfoListWithError() {
  // This kit method's result is not used; the empty dictionary only satisfies the signature of
  // `call`.
  return invokeWithCommand(4, {}, [](auto& kit, auto& task) {
    kit.dmFreeDeviceInfoListWithTask(task);
    return KitDictionary();
  });
}

DMResponse DMProtocolWrapper::dmConnectDeviceWithDevice(const DMPMDeviceInfo& device) {
  return invokeWithCommand(6, {{"data", device}}, [](auto& kit, auto& task) { return kit.dmConnectDeviceWithTask(task); });
}

DMResponse DMProtocolWrapper::dmDisconnectDeviceWithDevice(const DMPMDeviceInfo&) {
  return invokeWithCommand(7, {}, [](auto& kit, auto& task) { return kit.dmDisconnectDevice(task); });
}

DMResponse DMProtocolWrapper::dmGetVersionWithError() {
  return invokeWithCommand(8, {}, [](auto& kit, auto& task) { return kit.dmDGetVersion(task); });
}

DMResponse DMProtocolWrapper::dmGetStorageInfoWithDevice(const DMPMDeviceInfo& device) {
  // A device without an address is still asked about, with an empty "ipAddress".
  return invokeWithCommand(9, {{"ipAddress", device.ip.value_or("")}},
                           [](auto& kit, auto& task) { return kit.dmFGetStorageWithIp(task); });
}

DMResponse DMProtocolWrapper::dmFileCreateFolderWithFolderPath(const std::string& devicePath) {
  return invokeWithCommand(11, {{"dirPath", devicePath}}, [](auto& kit, auto& task) { return kit.dmFMkdirsWithTask(task); });
}

DMResponse DMProtocolWrapper::dmFileIsExistedWithPath(const std::string& devicePath) {
  return invokeWithCommand(13, {{"existPath", devicePath}},
                           [](auto& kit, auto& task) { return kit.dmFIsExistedWithTask(task); });
}

// The local side is a folder, not a file name. The file manager afterwards looks there for the
// device path's last component: "/disk/a/song.mp3" fetched into "/tmp/x" is expected as
// "/tmp/x/song.mp3".
DMResponse DMProtocolWrapper::dmFileDownloadFromPath(const std::string& devicePath, const std::string& localFolder) {
  return invokeWithCommand(14, {{"localPath", localFolder}, {"downloadPath", devicePath}},
                           [](auto& kit, auto& task) { return kit.dmFDownloadWithTask(task); });
}

DMResponse DMProtocolWrapper::dmFileUploadFromPath(const std::string& localPath, const std::string& devicePath) {
  std::error_code error;
  // The overload with an error code does not throw. On failure it returns the largest unsigned
  // value, which would turn into -1 as an int64_t, so the error is checked and 0 sent instead.
  const auto size = std::filesystem::file_size(localPath, error);
  KitDictionary request{{"filePath", localPath},
                        {"fileName", std::filesystem::path(localPath).filename().string()},
                        {"targetPath", devicePath},
                        {"totalSize", int64_t(error ? 0 : size)}};
  return invokeWithCommand(16, std::move(request), [](auto& kit, auto& task) { return kit.dmFUploadWithTask(task); });
}

DMResponse DMProtocolWrapper::dmFileDeleteWithPath(const std::string& devicePath) {
  return invokeWithCommand(18, {{"deletePath", devicePath}}, [](auto& kit, auto& task) { return kit.dmFDeleteWithTask(task); });
}

DMResponse DMProtocolWrapper::dmGetWifiSettingWithError() {
  return invokeWithCommand(20, {}, [](auto& kit, auto& task) { return kit.dmRGetWifiSettingTask(task); });
}

DMResponse DMProtocolWrapper::dmSetWifiSettingWithWifiInfo(const DMPMWifiInfo& info) {
  return invokeWithCommand(20, {{"data", info}}, [](auto& kit, auto& task) { return kit.dmRSetWifiSettingWithWifiTask(task); });
}

DMResponse DMProtocolWrapper::dmGetRemoteAPWithError() {
  return invokeWithCommand(21, {}, [](auto& kit, auto& task) { return kit.dmRGetRemoteAPWithTask(task); });
}

DMResponse DMProtocolWrapper::dmSetRemoteAPWithRemoteAP(const DMPMRemoteAPInfo& info) {
  return invokeWithCommand(22, {{"data", info}}, [](auto& kit, auto& task) { return kit.dmRSetRemoteAPWithTask(task); });
}

DMResponse DMProtocolWrapper::dmGetRemoteAPListWithError() {
  return invokeWithCommand(23, {}, [](auto& kit, auto& task) { return kit.dmRGetRemoteAPListWithTask(task); });
}

DMResponse DMProtocolWrapper::dmFileGetFileListWithPath(const std::string& devicePath) {
  return invokeWithCommand(34, {{"searchPath", devicePath}},
                           [](auto& kit, auto& task) { return kit.dmFGetFileListWithTask(task); });
}

// Copy and move name their paths by different keys: "filePath" and "targetPath" here, "fromPath"
// and "toPath" for the move.
DMResponse DMProtocolWrapper::dmFileCopyFromPath(const std::string& from, const std::string& to) {
  return invokeWithCommand(52, {{"filePath", from}, {"targetPath", to}},
                           [](auto& kit, auto& task) { return kit.dmFCopyWithTask(task); });
}

DMResponse DMProtocolWrapper::dmFileMoveFromPath(const std::string& from, const std::string& to) {
  return invokeWithCommand(53, {{"fromPath", from}, {"toPath", to}}, [](auto& kit, auto& task) { return kit.dmFMoveWithTask(task); });
}

// Called by the kit once dmStartServiceWithError has passed this object to it; with no delegate
// set the event is dropped.
void DMProtocolWrapper::dmDiskClientDeviceAdd(const DMPMDeviceInfo& device) {
  if (delegate_) delegate_->protocolWrapperAppearDevice(*this, device);
}

void DMProtocolWrapper::dmDiskClientDeviceDel(const DMPMDeviceInfo& device) {
  if (delegate_) delegate_->protocolWrapperDisappearDevice(*this, device);
}
