#include "wifidisk/kit/DMPMSDKManagerImplement.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/DamagedFiles.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"
#include "wifidisk/file/FileClient.h"
#include "wifidisk/router/DmRouter.h"
#include "wifidisk/session/DmClient.h"
#include "wifidisk/transfer/Transfer.h"
#include "wifidisk/transport/WifiDiskLog.h"

// Holds the delegate for re-posted messages, which may run after the manager is gone.
struct DMPMSDKManagerImplement::Sink {
  std::mutex mutex;
  DMPMSDKManagerDelegate* delegate = nullptr;
};

namespace {

std::string textAt(const KitDictionary& dict, const std::string& key) {
  const std::string* text = kitEntry<std::string>(dict, key);
  return text ? *text : std::string();
}

}  // namespace

DMPMSDKManagerImplement& DMPMSDKLibrary::shareSdkManager() { return DMPMSDKManagerImplement::shareManagerImplement(); }

std::optional<std::string> DMPMSDKLibrary::broadcastAddressOf(const std::vector<KitInterface>& interfaces) {
  for (const bool wirelessPass : {true, false})
    for (const KitInterface& entry : interfaces)
      if (entry.up && !entry.loopback && entry.broadcast && entry.wireless == wirelessPass) return entry.broadcast;
  return std::nullopt;
}

std::vector<KitInterface> DMPMSDKLibrary::systemInterfaces() {
  std::vector<KitInterface> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    DM_ERROR("getifaddrs failed");
    return out;
  }
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    KitInterface one;
    one.name = entry->ifa_name;
    one.up = (entry->ifa_flags & IFF_UP) != 0;
    one.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    std::error_code error;
    one.wireless = std::filesystem::exists("/sys/class/net/" + one.name + "/wireless", error);
    if ((entry->ifa_flags & IFF_BROADCAST) && entry->ifa_broadaddr && entry->ifa_broadaddr->sa_family == AF_INET) {
      char text[INET_ADDRSTRLEN] = {};
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr);
      if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) one.broadcast = std::string(text);
    }
    out.push_back(std::move(one));
  }
  ::freeifaddrs(list);
  return out;
}

std::optional<std::string> DMPMSDKLibrary::getGatewayIPAddress() { return broadcastAddressOf(systemInterfaces()); }

DMPMSDKManagerImplement::DMPMSDKManagerImplement(WifiDiskConfig config, std::string kitDirectory)
    : sink_(std::make_shared<Sink>()) {
  ctx_.config = config;
  ctx_.kitDirectory = std::move(kitDirectory);
  if (ctx_.kitDirectory.size() >= kDmKitDirectoryMax) ctx_.kitDirectory.resize(kDmKitDirectoryMax - 1);
  // Set once, before any transfer can run: transfers, copies and deletes on several threads read
  // them at their start, and each reports through its own record, so none belongs to one task.
  ctx_.downloadCallback = [this](DmTransferRecord& record) {
    const float done = float(record.done.load());
    post([done](DMPMSDKManagerDelegate& d) { d.dmDiskDownloadTaskDidReceivedProgress(done); });
  };
  ctx_.uploadCallback = [this](DmTransferRecord& record) {
    const float done = float(record.done.load());
    DM_DEBUG("DM Uploading... (seq= %d,total:%lld, already:%lld,status = %d)\n", record.taskSeq,
             (long long)record.total.load(), (long long)record.done.load(), record.stop.load());
    if (record.taskSeq < kBackupSeqBase)
      post([done](DMPMSDKManagerDelegate& d) { d.dmDiskUploadTaskDidReceivedProgress(done); });
    else
      post([done](DMPMSDKManagerDelegate& d) { d.dmDiskBackupTaskDidReceivedProgress(done); });
  };
  // Deletes share the copy records but report nothing: they are told apart by their task numbers.
  ctx_.copyCallback = [this](DmCopyRecord& record) {
    if (record.status != 1 || record.seq > kDeleteSeqBase) return;
    const DMPMCopyProgressInfo info = DMPMCopyProgressInfo::from(record);
    post([info](DMPMSDKManagerDelegate& d) { d.dmDiskCopyToTask(info); });
  };
}

DMPMSDKManagerImplement::~DMPMSDKManagerImplement() {
  {
    std::lock_guard lock(sink_->mutex);
    sink_->delegate = nullptr;
  }
  dmStopService(ctx_);
}

namespace {

namespace fs = std::filesystem;

// `folder`, made when missing, taken only when it is really this user's and can keep a sign-in:
// a folder (not a link) of this user's, private, that no other user can reach into or rename
// away, and that can be written.
bool takeKitFolder(const fs::path& folder) {
  if (folder.empty()) return false;
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return platform::Paths::isOutOfOthersReach(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Puts a whole copy of the regular file `from` at `to` (never replacing anything there), leaving
// `from` as it is: a second link on the same file system, else a copy made beside `to` that takes
// the name only once written and flushed whole. EEXIST when `to` is taken; false (nothing left
// at `to`) when no whole copy could be made.
bool placeCopy(const fs::path& from, const fs::path& to, int* error) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    // As the kit writes its files: the session is the device's key to this user's disk.
    ::chmod(to.c_str(), 0600);
    return true;
  }
  *error = errno;
  if (*error == EEXIST) return false;
  const platform::RegularFileRead read = platform::readRegularFile(from, kDmStateFileMaxBytes, false);
  if (!read) {
    *error = read.errorNumber ? read.errorNumber : EINVAL;
    return false;
  }
  std::string part = (to.parent_path() / ("." + to.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(part.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  size_t written = 0;
  while (written < read.bytes.size()) {
    const ssize_t n = ::write(fd, read.bytes.data() + written, read.bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += size_t(n);
  }
  *error = written == read.bytes.size() && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0 ? 0 : (errno ? errno : EIO);
  if (::close(fd) != 0 && *error == 0) *error = errno;
  if (*error == 0 && ::link(part.c_str(), to.c_str()) != 0) *error = errno;
  // The part goes whatever happened: it is whole at `to`, or never passes for the state.
  ::unlink(part.c_str());
  return *error == 0;
}

void flushFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::filesystem::path DMPMSDKManagerImplement::userKitDirectory() {
  const fs::path temporary = platform::Paths::temporary();
  const fs::path old = temporary.empty() ? fs::path() : temporary / "wifidisk-kit";
  const fs::path caches = platform::Paths::caches();
  // The cache folder as the temporary one is taken: only one that is this user's alone, checked
  // before anything is made in it. Otherwise the kit keeps its state below the temporary folder,
  // as earlier versions did: its sign-in lasts until a reboot, which is better than none.
  const bool cachesOurs = platform::Paths::isOutOfOthersReach(caches);
  const fs::path folder = caches / "wifidisk";
  if (!cachesOurs || !takeKitFolder(folder)) {
    std::fprintf(stderr, "orvalo: the cache folder %s is not the user's own or cannot be written; the Wi-Fi storage "
                         "keeps its state in %s\n", caches.c_str(), old.c_str());
    takeKitFolder(old);
    return old;
  }
  std::error_code error;
  if (old.empty() || !fs::is_directory(fs::symlink_status(old, error))) return folder;
  // What an earlier start left of a copy it could not end.
  for (const char* name : kKitStateFiles) platform::DamagedFiles::removeInterruptedSaves(folder / name);
  // Every file is placed whole before any original goes: should one not fit (a full disk), the
  // others placed now go again and the kit keeps working from where the state still is; the
  // next start tries again. A kill at any step leaves each file whole in one place or both.
  std::vector<fs::path> placed, taken;
  bool failed = false;
  for (const char* name : kKitStateFiles) {
    const fs::path from = old / name, to = folder / name;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // An empty file beside a state file that is not empty is what an earlier version's copy left
    // on a full disk: a part, never the state.
    struct stat placedBefore {};
    if (st.st_size > 0 && ::lstat(to.c_str(), &placedBefore) == 0 && S_ISREG(placedBefore.st_mode) &&
        placedBefore.st_size == 0)
      ::unlink(to.c_str());
    if (fs::exists(fs::symlink_status(to, error))) {
      // One already here wins: the folder is this user's alone, so it is the user's own.
      taken.push_back(from);
      continue;
    }
    // No state file the kit writes is that large: it is none of them, and stays where it is.
    if (uint64_t(st.st_size) > kDmStateFileMaxBytes) {
      std::fprintf(stderr, "orvalo: %s is larger than %llu bytes and is not taken over\n", from.c_str(),
                   static_cast<unsigned long long>(kDmStateFileMaxBytes));
      continue;
    }
    int why = 0;
    if (placeCopy(from, to, &why)) {
      placed.push_back(to);
      taken.push_back(from);
    } else if (why == EEXIST) {
      taken.push_back(from);
    } else {
      std::fprintf(stderr, "orvalo: %s could not be taken over to %s: %s\n", from.c_str(), folder.c_str(),
                   std::strerror(why));
      failed = true;
      break;
    }
  }
  if (failed) {
    for (const fs::path& copy : placed) ::unlink(copy.c_str());
    return old;
  }
  flushFolder(folder);
  for (const fs::path& from : taken) ::unlink(from.c_str());
  // Only once empty: anything else there was never the kit's.
  fs::remove(old, error);
  return folder;
}

DMPMSDKManagerImplement& DMPMSDKManagerImplement::shareManagerImplement() {
  static DMPMSDKManagerImplement* shared = new DMPMSDKManagerImplement(
      configFromPreferences(platform::UserDefaults::standard()), userKitDirectory().string());
  return *shared;
}

WifiDiskConfig DMPMSDKManagerImplement::configFromPreferences(const platform::UserDefaults& defaults) {
  WifiDiskConfig config;
  const auto port = [&](const char* key, uint16_t& value, bool zeroAllowed) {
    const int64_t read = defaults.integerForKey(key, -1);
    if (read > 65535 || read < (zeroAllowed ? 0 : 1)) return;
    value = uint16_t(read);
  };
  port(kWifiDiskDeviceDiscoveryPortKey, config.deviceDiscoveryPort, false);
  port(kWifiDiskDeviceCommandPortKey, config.deviceCommandPort, false);
  // Ours may be 0: any free port.
  port(kWifiDiskPhoneDiscoveryPortKey, config.phoneDiscoveryPort, true);
  port(kWifiDiskPhoneStatusPortKey, config.phoneStatusPort, true);
  const int64_t deadlineMs = defaults.integerForKey(kWifiDiskCallDeadlineKey, -1);
  if (deadlineMs >= 1000 && deadlineMs <= 3600000) config.callDeadlineMs = int(deadlineMs);
  return config;
}

DMPMDeviceInfo DMPMSDKManagerImplement::getDeviceDictWithInfo(const DeviceRecord& record) {
  return DMPMDeviceInfo::from(record);
}

int64_t DMPMSDKManagerImplement::dmReadFileStreamBuffer(int seq, uint8_t* buffer, int64_t maxLength) {
  (void)seq, (void)buffer, (void)maxLength;
  return -1;
}

KitDictionary DMPMSDKManagerImplement::answer(DMPMTaskInfo& task, int64_t responseCode, int64_t command, KitValue data) {
  KitDictionary response{{"responseCode", responseCode}, {"DiskClientCommand", command}};
  if (!std::holds_alternative<std::monostate>(data)) response["data"] = std::move(data);
  task.responseDict = response;
  return response;
}

void DMPMSDKManagerImplement::post(std::function<void(DMPMSDKManagerDelegate&)> message) {
  platform::MainQueue::async([sink = sink_, message = std::move(message)] {
    std::lock_guard lock(sink->mutex);
    if (sink->delegate) message(*sink->delegate);
  });
}

void DMPMSDKManagerImplement::installEventHandlers() {
  ctx_.discovery.deviceAdded = [this](const DeviceRecord& record) {
    const DMPMDeviceInfo info = getDeviceDictWithInfo(record);
    DM_DEBUG("%s", info.description().c_str());
    post([info](DMPMSDKManagerDelegate& d) { d.dmDiskClientDeviceAdd(info); });
  };
  ctx_.discovery.deviceLost = [this](const DeviceRecord& record) {
    const DMPMDeviceInfo info = getDeviceDictWithInfo(record);
    DM_DEBUG("%s", info.description().c_str());
    post([info](DMPMSDKManagerDelegate& d) { d.dmDiskClientDeviceDel(info); });
  };
  // Runs on the status listener; the context's status fields are valid only during the call.
  ctx_.statusCallback = [this](dm_service_ctx& ctx) {
    switch (ctx.statusKind) {
      case 1: {
        const DMPMPowerInfo power = DMPMPowerInfo::from(ctx.power);
        post([power](DMPMSDKManagerDelegate& d) { d.dmDiskClientPowerChanged(power); });
        break;
      }
      case 2: {
        const DMPMDiskListInfo disks = DMPMDiskListInfo::from(ctx.diskList, ctx.diskFolderState, false);
        post([disks](DMPMSDKManagerDelegate& d) { d.dmDiskClientDiskStorgeChanged(disks); });
        break;
      }
      case 16:
        post([](DMPMSDKManagerDelegate& d) { d.dmDiskClientDiskAccessPasswordChanged(); });
        break;
      default:
        break;
    }
  };
}

KitDictionary DMPMSDKManagerImplement::dmStartServiceWithTask(DMPMTaskInfo& task, DMPMSDKManagerDelegate* delegate) {
  {
    std::lock_guard lock(sink_->mutex);
    sink_->delegate = delegate;
  }
  std::string target = textAt(task.requestDict, "ipAddress");
  if (target.size() > 31) target.resize(31);
  ctx_.discovery.broadcastAddress = target;
  ctx_.config.statusMask = 31;
  installEventHandlers();
  const int rc = dmStartService(ctx_);
  if (rc != 0) DM_ERROR("dmStartService Error , res : %d", rc);
  return answer(task, rc, kDMCmdStartService);
}

KitDictionary DMPMSDKManagerImplement::dmStopServiceWithTask(DMPMTaskInfo& task) {
  const int rc = dmStopService(ctx_);
  if (rc != 0) DM_ERROR("dmStopService Error , res : %d", rc);
  return answer(task, rc, kDMCmdStopService);
}

KitDictionary DMPMSDKManagerImplement::dmGetDeviceInfoListWithTask(DMPMTaskInfo& task) {
  std::vector<DMPMDeviceInfo> devices;
  for (const DeviceRecord& record : dm_get_dev_detail_list(ctx_.discovery.devices)) {
    devices.push_back(getDeviceDictWithInfo(record));
    DM_DEBUG("deviceInfo \n : %s", devices.back().description().c_str());
  }
  const int64_t code = devices.empty() ? 1 : 0;
  return answer(task, code, kDMCmdDeviceList, std::move(devices));
}

void DMPMSDKManagerImplement::dmFreeDeviceInfoListWithTask(DMPMTaskInfo&) {
  DM_DEBUG("the device list is released with each answer");
}

namespace {

// The core's device record of a connect or login: address, name and id; the rest stays zero.
DmConnectParams connectParams(const DMPMDeviceInfo* device, bool withLogin) {
  DmConnectParams params;
  if (!device) return params;
  params.device.ip = device->ip.value_or("").substr(0, 31);
  std::string name = device->dev_name.value_or(DMPMSDKManagerImplement::kFallbackDeviceText);
  if (name.size() > kDmCurrentNameBytes - 1) name.resize(kDmCurrentNameBytes - 1);
  params.device.device_name = name;
  params.device.device_id = device->dev_uuid.value_or(DMPMSDKManagerImplement::kFallbackDeviceText).substr(0, 47);
  if (withLogin) {
    // A missing user name or pass phrase is sent as the kit's fallback text, as a missing name is.
    params.username = device->device_user.value_or(DMPMSDKManagerImplement::kFallbackDeviceText).substr(0, 63);
    params.password = device->device_pwd.value_or(DMPMSDKManagerImplement::kFallbackDeviceText).substr(0, 63);
  }
  return params;
}

}  // namespace

KitDictionary DMPMSDKManagerImplement::dmConnectDeviceWithTask(DMPMTaskInfo& task) {
  const int rc = dmConnectDevice(connectParams(kitEntry<DMPMDeviceInfo>(task.requestDict, "data"), false), ctx_);
  if (rc != 0) DM_ERROR("dmConnectDevice Error , res : %d", rc);
  return answer(task, rc, kDMCmdConnect);
}

KitDictionary DMPMSDKManagerImplement::dmLoginDeviceWithTask(DMPMTaskInfo& task) {
  const int rc = dmLoginDevice(connectParams(kitEntry<DMPMDeviceInfo>(task.requestDict, "data"), true), ctx_);
  return answer(task, rc, kDMCmdLogin);
}

void DMPMSDKManagerImplement::dmLogoutDeviceWithTask(DMPMTaskInfo&) { DM_DEBUG("logout happens at disconnect"); }

KitDictionary DMPMSDKManagerImplement::dmGetConnectStatus(DMPMTaskInfo& task) {
  const int rc = dmIsConnected(ctx_);
  DM_DEBUG(rc == 0 ? "the device is connected" : "the device is disconnected");
  return answer(task, rc, kDMCmdConnectStatus);
}

KitDictionary DMPMSDKManagerImplement::dmDisconnectDevice(DMPMTaskInfo& task) {
  const int rc = ::dmDisconnectDevice(ctx_);
  if (rc != 0) DM_ERROR("dmDisconnectDevice Error , res : %d", rc);
  return answer(task, rc, kDMCmdDisconnect);
}

KitDictionary DMPMSDKManagerImplement::dmRGetFuncListWithTask(DMPMTaskInfo& task) {
  int mask = 0;
  const int rc = dmRGetFuncList(ctx_, &mask);
  DM_DEBUG("funcListStatus : %d", mask);
  return answer(task, rc, kDMCmdFuncList, rc == 0 ? DMPMFunctionInfo::fromMask(uint32_t(mask)) : DMPMFunctionInfo());
}

KitDictionary DMPMSDKManagerImplement::dmDGetVersion(DMPMTaskInfo& task) {
  std::string version;
  const int rc = DM_RouterGetFwVersion(ctx_, &version);
  if (rc < 0) DM_ERROR("get version error");
  if (version.size() > kDmVersionBytes - 1) version.resize(kDmVersionBytes - 1);
  KitDictionary response = answer(task, rc, kDMCmdVersion, kitText(version).value_or(""));
  DM_DEBUG("dmDGetVersion ver = %s", version.c_str());
  return response;
}

KitDictionary DMPMSDKManagerImplement::dmFGetStorageWithIp(DMPMTaskInfo& task) {
  {
    std::lock_guard lock(ctx_.connectionMutex);
    ctx_.connection.deviceIp = textAt(task.requestDict, "ipAddress").substr(0, 31);
  }
  DiskList disks;
  int state = 0;
  const int rc = dmFGetStorage(ctx_, &disks, &state);
  return answer(task, rc, kDMCmdStorage, rc == 0 ? DMPMDiskListInfo::from(disks, state, true) : DMPMDiskListInfo());
}

KitDictionary DMPMSDKManagerImplement::dmRGetWifiSettingTask(DMPMTaskInfo& task) {
  DmWifiInfo core;
  const int rc = DM_RouterGetWifiSetting(ctx_, &core);
  return rc == 0 ? answer(task, rc, kDMCmdWifiGet, DMPMWifiInfo::from(core)) : answer(task, rc, kDMCmdWifiGet);
}

KitDictionary DMPMSDKManagerImplement::dmRSetWifiSettingWithWifiTask(DMPMTaskInfo& task) {
  DmWifiInfo core;
  if (const auto* wifi = kitEntry<DMPMWifiInfo>(task.requestDict, "data")) {
    core.wifi_type = wifi->wifi_type;
    core.disabled = wifi->disabled;
    core.ssid = wifi->ssid.value_or("").substr(0, 63);
    core.encrypt = wifi->encrypt.value_or("").substr(0, 31);
    core.wifi_password = wifi->wifi_password.value_or("").substr(0, 63);
    core.channel = wifi->channel;
    core.encrypt_len = wifi->encrypt_len;
    core.format = wifi->format.value_or("").substr(0, 31);
    core.addr = wifi->addr.value_or("").substr(0, 15);
    core.netmask = wifi->netmask.value_or("").substr(0, 15);
    core.bcast = wifi->bcast.value_or("").substr(0, 15);
    core.mac = wifi->mac.value_or("").substr(0, 31);
  }
  const int rc = DM_RouterSetWifiSetting(ctx_, &core);
  return answer(task, rc, kDMCmdWifiSet);
}

KitDictionary DMPMSDKManagerImplement::dmRGetRemoteAPWithTask(DMPMTaskInfo& task) {
  DmRemoteApInfo core;
  const int rc = DM_RouterGetRemoteAP(ctx_, &core);
  return rc == 0 ? answer(task, rc, kDMCmdRemoteApGet, DMPMRemoteAPInfo::from(core))
                 : answer(task, rc, kDMCmdRemoteApGet);
}

KitDictionary DMPMSDKManagerImplement::dmRSetRemoteAPWithTask(DMPMTaskInfo& task) {
  DmRemoteApInfo core;
  if (const auto* ap = kitEntry<DMPMRemoteAPInfo>(task.requestDict, "data")) {
    core.mac = ap->mac.value_or("").substr(0, 31);
    core.ssid = ap->ssid.value_or("").substr(0, 63);
    core.password = ap->password.value_or("").substr(0, 63);
    core.channel = ap->channel;
    core.encrypt = ap->encrypt.value_or("").substr(0, 31);
    core.tkip_aes = ap->tkip_aes.value_or("").substr(0, 15);
  }
  const int rc = DM_RouterSetRemoteAP(ctx_, &core);
  return answer(task, rc, kDMCmdRemoteApSet);
}

KitDictionary DMPMSDKManagerImplement::dmRGetRemoteAPListWithTask(DMPMTaskInfo& task) {
  DmScanList scan;
  const int rc = DM_RouterGetRemoteAPList(ctx_, &scan);
  std::vector<DMPMScanApInfo> list;
  if (rc == 0)
    for (int i = 0; i < scan.count && size_t(i) < scan.entries.size() && i < 100; ++i)
      list.push_back(DMPMScanApInfo::from(scan.entries[size_t(i)]));
  return answer(task, rc, kDMCmdRemoteApList, std::move(list));
}

KitDictionary DMPMSDKManagerImplement::dmFGetFileListWithTask(DMPMTaskInfo& task) {
  FileListRecord list;
  const int rc = dmFGetList(ctx_, textAt(task.requestDict, "searchPath"), -1, &list);
  if (rc == 0)
    for (const FileNode& node : list.nodes) DM_DEBUG("dn->name : %s", kitLogText(node.name).c_str());
  return answer(task, rc, kDMCmdFileList, rc == 0 ? DMPMFileListInfo::from(list) : DMPMFileListInfo());
}

KitDictionary DMPMSDKManagerImplement::dmFMkdirsWithTask(DMPMTaskInfo& task) {
  return answer(task, dmFMkdir(ctx_, textAt(task.requestDict, "dirPath")), kDMCmdMkdir);
}

KitDictionary DMPMSDKManagerImplement::dmFMoveWithTask(DMPMTaskInfo& task) {
  return answer(task, dmFRename(ctx_, textAt(task.requestDict, "fromPath"), textAt(task.requestDict, "toPath")),
                kDMCmdMove);
}

KitDictionary DMPMSDKManagerImplement::dmFIsExistedWithTask(DMPMTaskInfo& task) {
  return answer(task, dmFIsExisted(ctx_, textAt(task.requestDict, "existPath")), kDMCmdExists);
}

KitDictionary DMPMSDKManagerImplement::dmFDownloadWithTask(DMPMTaskInfo& task) {
  int seq;
  {
    std::lock_guard lock(counterMutex_);
    seq = ++transferSeq_;
  }
  const int rc = dmFDownload(seq, textAt(task.requestDict, "localPath"), textAt(task.requestDict, "downloadPath"), ctx_);
  DM_DEBUG("download task %d ended: %d", seq, rc);
  return answer(task, rc, kDMCmdDownload);
}

void DMPMSDKManagerImplement::dmFCloseDownloadOperate() { dmFDownloadCancel(ctx_); }

void DMPMSDKManagerImplement::dmFStreamDownloadTask(DMPMTaskInfo&) { DM_DEBUG("stream downloads are not supported"); }

KitDictionary DMPMSDKManagerImplement::dmFUploadWithTask(DMPMTaskInfo& task) {
  int seq;
  {
    std::lock_guard lock(counterMutex_);
    seq = ++transferSeq_;
  }
  const int rc = dmFUpload(seq, textAt(task.requestDict, "filePath"), textAt(task.requestDict, "targetPath"), ctx_);
  return answer(task, rc, kDMCmdUpload);
}

KitDictionary DMPMSDKManagerImplement::dmFDeleteWithTask(DMPMTaskInfo& task) {
  int seq;
  {
    std::lock_guard lock(counterMutex_);
    seq = ++deleteSeq_;
  }
  const std::string path = textAt(task.requestDict, "deletePath");
  return answer(task, dmFDeleteCb(seq, path.c_str(), ctx_), kDMCmdDelete);
}

KitDictionary DMPMSDKManagerImplement::dmFCopyWithTask(DMPMTaskInfo& task) {
  int seq;
  {
    std::lock_guard lock(counterMutex_);
    seq = ++copySeq_;
  }
  return answer(task, dmFCopy(seq, textAt(task.requestDict, "filePath"), textAt(task.requestDict, "targetPath"), ctx_),
                kDMCmdCopy);
}
