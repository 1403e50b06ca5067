#include "storage/wireless/OvWirelessStorageFileManager.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "storage/facade/OvFileError.h"
#include "storage/facade/StagedName.h"
#include "storage/wireless/OvWirelessStorageByteStreams.h"
#include "wifidisk/transport/WifiDiskCall.h"

namespace fs = std::filesystem;

namespace {

// A name a device sent that would make its URL name another place (or none at all).
bool isUsableName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string joinPath(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() != '/') return base + "/" + name;
  return base + name;
}

// A device path named `name` in the folder of `devicePath`'s item.
std::string besidePath(const std::string& devicePath, const std::string& name) {
  const size_t slash = devicePath.rfind('/');
  return (slash == std::string::npos ? std::string() : devicePath.substr(0, slash + 1)) + name;
}

// Moves a file, copying when the two paths are on different file systems.
bool moveFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (!error) return true;
  if (error != std::errc::cross_device_link) return false;
  if (!fs::copy_file(from, to, fs::copy_options::none, error) || error) {
    fs::remove(to, error);
    return false;
  }
  fs::remove(from, error);
  return true;
}

}  // namespace

OvWirelessStorageFileManager::OvWirelessStorageFileManager(OvWirelessStorageFileManagerInitializer& session, Sleeper sleeper)
    : session_(session), sleeper_(std::move(sleeper)) {
  if (!sleeper_) sleeper_ = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
}

OvWirelessStorageFileManager& OvWirelessStorageFileManager::defaultManager() {
  static auto* shared = [] {
    auto* files = new OvWirelessStorageFileManager(OvWirelessStorageFileManagerInitializer::sharedInitializer());
    const int64_t port = platform::UserDefaults::standard().integerForKey(kDeviceHttpPortKey, kDeviceHttpPort);
    if (port > 0 && port <= 65535) files->setDeviceHttpPort(uint16_t(port));
    // The engine reads the shared back-end's files over HTTP; it lives as long as the process.
    OvRegisterWirelessStorageByteStreams(std::shared_ptr<OvWirelessStorageFileManager>(files, [](auto*) {}));
    return files;
  }();
  return *shared;
}

bool OvWirelessStorageFileManager::isWirelessStorageAtURL(const platform::Url& url) { return url.scheme() == kScheme; }

platform::Url OvWirelessStorageFileManager::URLForUserDirectory() {
  return platform::Url::parse(std::string(kScheme) + ":///");
}

std::optional<std::string> OvWirelessStorageFileManager::URLToPath(const platform::Url& url) const {
  if (!url.isValid()) return std::nullopt;
  if (!isWirelessStorageAtURL(url)) {
    if (!url.isFileUrl()) return std::nullopt;
    return url.path();
  }
  const auto location = session_.location();
  if (!location || location->rootDir.empty()) return std::nullopt;
  std::string path = url.path();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") return "/" + location->rootDir;
  return "/" + location->rootDir + (path.front() == '/' ? path : "/" + path);
}

std::optional<platform::Url> OvWirelessStorageFileManager::convertHttpURL(const platform::Url& url) const {
  const auto path = URLToPath(url);
  if (!path || !isWirelessStorageAtURL(url)) return std::nullopt;
  // Percent-encoded, so names with spaces, "#", "?" or "%" stay part of the path.
  const std::string port = deviceHttpPort_ == kDeviceHttpPort ? "" : ":" + std::to_string(deviceHttpPort_);
  return platform::Url::parse("http://" + url.host() + port + platform::percentEncode(*path));
}

std::optional<std::vector<OvFileInfo>> OvWirelessStorageFileManager::contentsOfDirectoryAtURL(const platform::Url& url,
                                                                                            bool skipsHiddenFiles) {
  return listing(url, skipsHiddenFiles, false);
}

std::optional<std::vector<OvFileInfo>> OvWirelessStorageFileManager::listing(const platform::Url& url,
                                                                           bool skipsHiddenFiles, bool showsStaged) {
  const auto path = URLToPath(url);
  if (!path) return std::nullopt;
  const DMResponse answer = session_.protocol().dmFileGetFileListWithPath(*path);
  const auto* list = dmResponseData<DMPMFileListInfo>(answer);
  if (!dmResponseSucceeded(answer)) return std::nullopt;
  std::vector<OvFileInfo> out;
  if (!list || !list->fileList) return out;
  const auto location = session_.location();
  const std::string host = location ? location->device.ip.value_or("") : "";
  const auto now = std::chrono::system_clock::now();
  for (const DMPMFileInfo& entry : *list->fileList) {
    if (skipsHiddenFiles && entry.attrState) continue;
    if (!entry.name || !isUsableName(*entry.name)) continue;
    if (!showsStaged && stagedname::kindOf(*entry.name) == stagedname::Kind::Part) continue;
    OvFileInfo info;
    info.url = platform::Url::parse(std::string(kScheme) + "://" + host +
                                    platform::percentEncode(joinPath(url.path().empty() ? "/" : url.path(), *entry.name)));
    info.isDirectory = entry.isFolder;
    info.fileSize = entry.size;
    const auto date = entry.isFolder || entry.date == 0
                          ? now
                          : std::chrono::system_clock::time_point(std::chrono::seconds(int64_t(entry.date)));
    info.createDate = info.modifyDate = date;
    out.push_back(std::move(info));
  }
  std::sort(out.begin(), out.end(), [](const OvFileInfo& a, const OvFileInfo& b) {
    return a.url.lastPathComponent() < b.url.lastPathComponent();
  });
  return out;
}

bool OvWirelessStorageFileManager::createDirectoryAtURL(const platform::Url& url) {
  const auto path = URLToPath(url);
  return path && dmResponseSucceeded(session_.protocol().dmFileCreateFolderWithFolderPath(*path));
}

bool OvWirelessStorageFileManager::removeItemAtURL(const platform::Url& url) {
  const auto path = URLToPath(url);
  return path && deviceDelete(*path);
}

bool OvWirelessStorageFileManager::fileExistsAtURL(const platform::Url& url, bool* isDirectory) {
  if (isDirectory) *isDirectory = false;
  const auto path = URLToPath(url);
  if (!path || !dmResponseSucceeded(session_.protocol().dmFileIsExistedWithPath(*path))) return false;
  if (!isDirectory) return true;
  std::string urlPath = url.path();
  while (urlPath.size() > 1 && urlPath.back() == '/') urlPath.pop_back();
  if (urlPath.empty() || urlPath == "/") {
    *isDirectory = true;
    return true;
  }
  // The kind comes from the folder's own entry: a device may answer a listing for a file's path
  // as well, and a file taken for a folder would be moved as an empty one and then deleted.
  const fs::path named(urlPath);
  const auto parent = listing(
      platform::Url::parse(std::string(kScheme) + "://" + url.host() + platform::percentEncode(named.parent_path().string())),
      false, true);
  if (parent) {
    for (const OvFileInfo& entry : *parent) {
      if (entry.url.lastPathComponent() != named.filename().string()) continue;
      *isDirectory = entry.isDirectory;
      return true;
    }
  }
  // Said to exist, yet not found in its folder: it is there, but never taken for a folder (a
  // file handled as one would be deleted with a folder's contents).
  *isDirectory = false;
  return true;
}

std::optional<uint64_t> OvWirelessStorageFileManager::fileSizeAtURL(const platform::Url& url) {
  if (!isWirelessStorageAtURL(url)) return std::nullopt;
  const fs::path path = url.path();
  const std::string name = path.filename().string();
  if (name.empty()) return std::nullopt;
  // The device has no size query: the entry of its folder's listing tells.
  const auto parent = listing(
      platform::Url::parse(std::string(kScheme) + "://" + url.host() + platform::percentEncode(path.parent_path().string())),
      false, true);
  if (!parent) return std::nullopt;
  for (const OvFileInfo& entry : *parent)
    if (!entry.isDirectory && entry.url.lastPathComponent() == name) return entry.fileSize;
  return std::nullopt;
}

bool OvWirelessStorageFileManager::moveItemAtURL(const platform::Url& src, const platform::Url& dst) {
  const auto from = URLToPath(src), to = URLToPath(dst);
  if (!from || !to) return false;
  if (isWirelessStorageAtURL(src) == isWirelessStorageAtURL(dst)) {
    if (!isWirelessStorageAtURL(src)) return false;  // local moves are the facade's own
    return deviceMove(*from, *to);
  }
  if (isWirelessStorageAtURL(src)) return false;  // the facade copies, then removes
  if (!upload(*from, dst, *to)) return false;
  std::error_code error;
  fs::remove(*from, error);  // a source left behind does not undo the upload
  return true;
}

bool OvWirelessStorageFileManager::copyItemAtURL(const platform::Url& src, const platform::Url& dst) {
  const auto from = URLToPath(src), to = URLToPath(dst);
  if (!from || !to) return false;
  const bool fromDevice = isWirelessStorageAtURL(src), toDevice = isWirelessStorageAtURL(dst);
  if (fromDevice && toDevice) return deviceCopy(*from, *to);
  if (!fromDevice && toDevice) return upload(*from, dst, *to);
  if (!fromDevice) return false;
  return download(*from, *to);
}

std::optional<uint64_t> OvWirelessStorageFileManager::deviceFileSize(const std::string& devicePath) {
  const fs::path path(devicePath);
  const DMResponse answer = session_.protocol().dmFileGetFileListWithPath(path.parent_path().string());
  const auto* list = dmResponseData<DMPMFileListInfo>(answer);
  if (!dmResponseSucceeded(answer) || !list || !list->fileList) return std::nullopt;
  const std::string name = path.filename().string();
  for (const DMPMFileInfo& entry : *list->fileList)
    if (!entry.isFolder && entry.name && *entry.name == name) return entry.size;
  return std::nullopt;
}

bool OvWirelessStorageFileManager::upload(const std::string& localPath, const platform::Url& dst,
                                          const std::string& devicePath) {
  std::error_code error;
  const uint64_t size = fs::file_size(localPath, error);
  const std::string name = fs::path(devicePath).filename().string();
  if (error || name.empty()) return false;
  bool isFolder = false;
  const bool existed = fileExistsAtURL(dst, &isFolder);
  if (isFolder) return false;
  // The device writes an upload straight into the file it names: the bytes go to a file beside
  // the destination, which takes its name only once the device holds all of them, so a cut
  // upload neither leaves half a file under the name nor spoils the file already there.
  const std::string staged = besidePath(devicePath, stagedname::make(name, stagedname::Kind::Part));
  const auto fail = [&] {
    deviceDelete(staged);
    return false;
  };
  if (!deviceUpload(localPath, staged)) return fail();
  if (deviceFileSize(staged) != size) return fail();
  if (!existed) return deviceMove(staged, devicePath) || fail();
  // The device moves nothing onto an existing name: the old file steps aside until the new one
  // has its name, and comes back if it cannot.
  const std::string old = besidePath(devicePath, stagedname::make(name, stagedname::Kind::Old));
  if (!deviceMove(devicePath, old)) return fail();
  if (!deviceMove(staged, devicePath)) {
    deviceMove(old, devicePath);
    return fail();
  }
  deviceDelete(old);
  return true;
}

bool OvWirelessStorageFileManager::download(const std::string& devicePath, const std::string& localPath) {
  std::error_code error;
  const fs::path folder = platform::Paths::temporary() / platform::newUUIDString();
  if (!fs::create_directories(folder, error) || error) return false;
  const auto cleanUp = [&] { fs::remove_all(folder, error); };
  if (!dmResponseSucceeded(session_.protocol().dmFileDownloadFromPath(devicePath, folder.string()))) {
    cleanUp();
    return false;
  }
  // The kit names the file after the device path's last component; the name is kept as given.
  const fs::path downloaded = folder / fs::path(devicePath).filename();
  // The kit trusts the length the device announces for the transfer; the device's own listing
  // must agree before the download replaces anything.
  const uint64_t got = fs::file_size(downloaded, error);
  if (error || deviceFileSize(devicePath) != got) {
    cleanUp();
    return false;
  }
  const fs::path target(localPath);
  fs::path aside;
  if (fs::is_regular_file(target, error)) {
    aside = target.string() + platform::newUUIDString();
    fs::rename(target, aside, error);
    if (error) {
      cleanUp();
      return false;
    }
  }
  if (!moveLocalFile(downloaded.string(), target.string())) {
    if (!aside.empty()) fs::rename(aside, target, error);
    cleanUp();
    return false;
  }
  cleanUp();
  if (!aside.empty()) fs::remove(aside, error);
  return true;
}

namespace {

// One call around everything the thread asks of the device: the control's cancel wakes its
// waits, and what it heard no answer to is told to the control as the guard goes.
struct CallWatch {
  explicit CallWatch(TransferControl& control)
      : control(control), cancel(std::make_shared<DmCancel>()), call(0, 0, cancel.get()) {
    control.setCanceller([cancel = cancel] { cancel->cancel(); });
  }
  ~CallWatch() {
    control.setCanceller({});
    if (call.unanswered()) control.noteNoAnswer();
  }
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;

  TransferControl& control;
  std::shared_ptr<DmCancel> cancel;
  DmCallScope call;
};

}  // namespace

std::shared_ptr<void> OvWirelessStorageFileManager::watchCalls(TransferControl& control) {
  return std::make_shared<CallWatch>(control);
}

bool OvWirelessStorageFileManager::moveLocalFile(const std::string& from, const std::string& to) {
  return moveFile(from, to);
}

bool OvWirelessStorageFileManager::openWirelessStorageWithError() {
  if (!session_.setupStorageWithError()) return false;
  tidyStagedFiles();
  return true;
}

std::optional<std::string> OvWirelessStorageFileManager::deviceKey() const {
  const auto location = session_.location();
  if (!location) return std::nullopt;
  const DMPMDeviceInfo& device = location->device;
  for (const KitText* text : {&device.mac, &device.device_id, &device.dev_uuid, &device.ip})
    if (*text && !(*text)->empty()) return **text;
  return std::nullopt;
}

namespace {

bool isStaged(const std::string& devicePath) {
  return stagedname::kindOf(fs::path(devicePath).filename().string()) != stagedname::Kind::None;
}

}  // namespace

void OvWirelessStorageFileManager::noteStaged(const std::string& devicePath) {
  if (!isStaged(devicePath)) return;
  if (const auto device = deviceKey()) staged_.remember(*device, devicePath);
}

void OvWirelessStorageFileManager::dropStaged(const std::string& devicePath) {
  if (!isStaged(devicePath)) return;
  if (const auto device = deviceKey()) staged_.forget(*device, devicePath);
}

bool OvWirelessStorageFileManager::deviceMove(const std::string& from, const std::string& to) {
  noteStaged(to);
  if (!dmResponseSucceeded(session_.protocol().dmFileMoveFromPath(from, to))) return false;
  dropStaged(from);
  return true;
}

bool OvWirelessStorageFileManager::deviceCopy(const std::string& from, const std::string& to) {
  noteStaged(to);
  return dmResponseSucceeded(session_.protocol().dmFileCopyFromPath(from, to));
}

bool OvWirelessStorageFileManager::deviceDelete(const std::string& path) {
  if (!dmResponseSucceeded(session_.protocol().dmFileDeleteWithPath(path))) return false;
  dropStaged(path);
  return true;
}

bool OvWirelessStorageFileManager::deviceUpload(const std::string& localPath, const std::string& devicePath) {
  noteStaged(devicePath);
  return dmResponseSucceeded(session_.protocol().dmFileUploadFromPath(localPath, devicePath));
}

std::optional<std::vector<std::string>> OvWirelessStorageFileManager::deviceNames(const std::string& folder) {
  const DMResponse answer = session_.protocol().dmFileGetFileListWithPath(folder);
  const auto* list = dmResponseData<DMPMFileListInfo>(answer);
  if (!dmResponseSucceeded(answer)) return std::nullopt;
  std::vector<std::string> names;
  if (list && list->fileList)
    for (const DMPMFileInfo& entry : *list->fileList)
      if (entry.name) names.push_back(*entry.name);
  return names;
}

std::optional<bool> OvWirelessStorageFileManager::devicePresence(const std::string& devicePath) {
  if (dmResponseSucceeded(session_.protocol().dmFileIsExistedWithPath(devicePath))) return true;
  // A refusal is no answer: the device says the same of a disk it has not mounted yet. Gone is
  // only what a folder above it lists without, the disk's own folder the highest asked (the
  // device's top lists its disks, and one not yet mounted is not among them).
  fs::path below(devicePath);
  for (fs::path folder = below.parent_path(); folder.has_relative_path(); below = folder, folder = folder.parent_path()) {
    if (folder == below) break;
    const auto names = deviceNames(folder.string());
    if (!names) continue;
    if (std::find(names->begin(), names->end(), below.filename().string()) == names->end()) return false;
    return std::nullopt;
  }
  return std::nullopt;
}

void OvWirelessStorageFileManager::tidyStagedFiles() {
  const auto device = deviceKey();
  if (!device) return;
  // A path leaves the record only once the device shows it gone: taken away here, or missing
  // from its folder. A folder that does not list (an error, a disk not yet mounted, more entries
  // than a listing holds) has its names asked about one by one; what cannot be told now waits
  // for the next connect.
  for (const std::string& path : staged_.pathsOf(*device)) {
    const fs::path named(path);
    const std::string name = named.filename().string();
    const std::string originalName = stagedname::original(name);
    const auto names = deviceNames(named.parent_path().string());
    const auto listed = [&](const std::string& wanted) {
      return std::find(names->begin(), names->end(), wanted) != names->end();
    };
    const std::optional<bool> present = names ? std::optional<bool>(listed(name)) : devicePresence(path);
    if (!present) continue;
    if (!*present) {
      staged_.forget(*device, path);
      continue;
    }
    if (stagedname::kindOf(name) != stagedname::Kind::Old) {
      deviceDelete(path);
      continue;
    }
    // An old file alone is the user's own, stepped aside by an upload that never finished; one
    // beside a file of its name was replaced by a whole upload. The device moves nothing onto a
    // name that is taken, so the move back is tried whenever the name may be free.
    const std::string original = besidePath(path, originalName);
    const bool originalListed = names && listed(originalName);
    if (!originalListed && deviceMove(path, original)) continue;
    if (originalListed || devicePresence(original) == true) deviceDelete(path);
  }
}

std::optional<DMPMDiskInfo> OvWirelessStorageFileManager::firstDisk() {
  const auto location = session_.location();
  if (!location) return std::nullopt;
  const DMResponse answer = session_.protocol().dmGetStorageInfoWithDevice(location->device);
  const auto* disks = dmResponseData<DMPMDiskListInfo>(answer);
  if (!dmResponseSucceeded(answer) || !disks || !disks->diskList || disks->diskList->empty()) return std::nullopt;
  return disks->diskList->front();
}

uint64_t OvWirelessStorageFileManager::totalDiskSpace() {
  const auto disk = firstDisk();
  return disk ? disk->total_size * 1024 : 0;
}

uint64_t OvWirelessStorageFileManager::freeDiskSpace() {
  const auto disk = firstDisk();
  return disk ? disk->free_size * 1024 : 0;
}

std::optional<std::vector<OvAccessPointInfo>> OvWirelessStorageFileManager::remoteAccessPointListWithError() {
  const DMResponse answer = session_.protocol().dmGetRemoteAPListWithError();
  if (!dmResponseSucceeded(answer)) return std::nullopt;
  std::vector<OvAccessPointInfo> out;
  if (const auto* scan = dmResponseData<std::vector<DMPMScanApInfo>>(answer))
    for (const DMPMScanApInfo& entry : *scan) out.push_back(OvAccessPointInfo::initWithScanInfo(entry));
  return out;
}

std::optional<OvAccessPointInfo> OvWirelessStorageFileManager::accessPoint() {
  const DMResponse answer = session_.protocol().dmGetRemoteAPWithError();
  const auto* remote = dmResponseData<DMPMRemoteAPInfo>(answer);
  if (!dmResponseSucceeded(answer) || !remote) return std::nullopt;
  return OvAccessPointInfo::initWithRemoteAccessPointInfo(*remote);
}

bool OvWirelessStorageFileManager::setAccessPoint(const OvAccessPointInfo& info, const std::string& password,
                                                  platform::Error* error) {
  DMPMRemoteAPInfo remote;
  remote.ssid = info.ssid();
  remote.mac = info.macAddress();
  remote.password = password;
  remote.channel = info.channel();
  remote.encrypt = info.encrypt();
  remote.tkip_aes = info.tkipAES();
  return setAccessPointWithRemoteAPInfo(remote, error);
}

bool OvWirelessStorageFileManager::setAccessPointWithSSID(const std::string& ssid, const std::string& encryptType,
                                                          const std::string& password, platform::Error* error) {
  DMPMRemoteAPInfo remote;
  remote.ssid = ssid;
  remote.mac = "";
  remote.password = password;
  remote.encrypt = encryptType;
  remote.tkip_aes = "";
  return setAccessPointWithRemoteAPInfo(remote, error);
}

bool OvWirelessStorageFileManager::setAccessPointWithRemoteAPInfo(const DMPMRemoteAPInfo& info, platform::Error* error) {
  if (!dmResponseSucceeded(session_.protocol().dmSetRemoteAPWithRemoteAP(info))) return false;
  for (int poll = 0; poll < kJoinPolls; ++poll) {
    const auto joined = accessPoint();
    if (joined && joined->connected()) return true;
    if (poll + 1 < kJoinPolls) sleeper_(kJoinPollInterval);
  }
  return platform::setError(error, OvFileErrorDomain, 1);
}

std::string OvWirelessStorageFileManager::wifiPassword() {
  const DMResponse answer = session_.protocol().dmGetWifiSettingWithError();
  const auto* wifi = dmResponseData<DMPMWifiInfo>(answer);
  if (!dmResponseSucceeded(answer) || !wifi) return "";
  return wifi->wifi_password.value_or("");
}

bool OvWirelessStorageFileManager::setWifiPassword(const std::optional<std::string>& password) {
  const std::string phrase = password.value_or("");
  // Counted in bytes: a WPA pass phrase is 8 to 63 bytes (the standard's printable ASCII
  // characters). A text of fewer characters but more than 63 bytes in UTF-8 is no pass phrase any
  // network takes, and the device would be left with a network nobody can join.
  if ((!phrase.empty() && phrase.size() < 8) || phrase.size() > 63) return false;
  const DMResponse answer = session_.protocol().dmGetWifiSettingWithError();
  const auto* read = dmResponseData<DMPMWifiInfo>(answer);
  if (!dmResponseSucceeded(answer) || !read) return false;
  DMPMWifiInfo wifi = *read;
  wifi.wifi_password = phrase;
  wifi.encrypt = phrase.empty() ? "NONE" : "WPA/WPA2";
  return dmResponseSucceeded(session_.protocol().dmSetWifiSettingWithWifiInfo(wifi));
}
