// storage-cli: a developer harness that drives the storage facade from the command line.
//
//   storage-cli ls URL [--all]        entries of a folder (hidden ones too with --all)
//   storage-cli cp SRC DST            a file or a folder, between any two storages
//   storage-cli mv SRC DST
//   storage-cli rm URL
//   storage-cli df URL                total and free bytes of the URL's storage, its file system
//                                     (a removable volume) or its name (a Wi-Fi storage device)
//   storage-cli watch [--seconds N]   removable volumes connecting and disconnecting, as they happen
//
// URLs are "file:///...", plain paths, "storage:///..." (the removable volume: the last one
// mounted below /media/$USER, /run/media/$USER or $ORVALO_REMOVABLE_ROOT; --label NAME picks one
// by name) and "wireless://host/..." (the Wi-Fi storage: the first device found by a search
// broadcast on the network, or on --broadcast ADDR; --command-port, --discovery-port and
// --phone-port reach a device on other ports, such as tools/fake-wifidisk). Each command prints
// one JSON object; watch prints one per event. A failure prints the storage error and ends with
// status 1, a wrong command line with status 2.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "storage/facade/OvFileError.h"
#include "storage/facade/OvFileManager.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

using nlohmann::json;

void usage() {
  std::fprintf(stderr,
               "usage: storage-cli [--label NAME] [--broadcast ADDR] [--command-port N] [--discovery-port N]\n"
               "                   [--phone-port N] ls URL [--all]\n"
               "       storage-cli [--label NAME] cp|mv SRC DST\n"
               "       storage-cli [--label NAME] rm URL\n"
               "       storage-cli [--label NAME] df URL\n"
               "       storage-cli [--label NAME] watch [--seconds N]\n");
}

// An argument with a scheme is a URL unless a file of that name exists; anything else a path.
// A URL may be typed unencoded ("storage:///Music/Disc 2").
platform::Url urlOfArgument(const std::string& argument) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(argument, ec))) {
    platform::Url url = platform::Url::parse(argument);
    if (url.isValid()) return url;
    const size_t authority = argument.find("://");
    if (authority != std::string::npos) {
      const size_t path = argument.find('/', authority + 3);
      const std::string head = argument.substr(0, path == std::string::npos ? argument.size() : path);
      url = platform::Url::parse(head + (path == std::string::npos ? "" : platform::percentEncode(argument.substr(path), "/")));
      if (url.isValid()) return url;
    }
  }
  return platform::Url::fileUrl(std::filesystem::absolute(argument, ec));
}

int fail(const platform::Error& error) {
  json out;
  out["ok"] = false;
  out["error"] = {{"domain", error.domain}, {"code", error.code}, {"description", error.description}};
  std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << std::endl;
  return 1;
}

std::string isoTime(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Opens the external storage when one of the URLs names it.
// The Wi-Fi storage for this run: discovery until the first device answers, then its session.
struct WirelessStorage {
  std::optional<std::string> broadcast;
  WifiDiskConfig config;
  std::unique_ptr<DMPMSDKManagerImplement> kit;
  std::unique_ptr<DMProtocolWrapper> wrapper;
  std::unique_ptr<OvWirelessStorageFileManagerInitializer> session;
  std::shared_ptr<OvWirelessStorageFileManager> files;

  bool open(OvFileManager& facade) {
    // A fresh folder of the user's own (mode 0700): a name another user could guess and make
    // first would hand them the session id written into it.
    std::string folder = (std::filesystem::temp_directory_path() / "storage-cli-kit-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return false;
    kit = std::make_unique<DMPMSDKManagerImplement>(config, folder);
    wrapper = std::make_unique<DMProtocolWrapper>(
        *kit, [this]() -> std::optional<std::string> { return broadcast ? broadcast : DMPMSDKLibrary::getGatewayIPAddress(); });
    session = std::make_unique<OvWirelessStorageFileManagerInitializer>(*wrapper);
    files = std::make_shared<OvWirelessStorageFileManager>(*session);
    if (!session->startDiscoverService()) return false;
    if (!platform::RunLoop::main().runUntil([&] { return session->discoveredCount() > 0; }, std::chrono::seconds(10)))
      return false;
    if (!files->openWirelessStorageWithError()) return false;
    facade.setWirelessStorage(files);
    return true;
  }
  ~WirelessStorage() {
    if (!session) return;
    OvFileManager::defaultManager().setWirelessStorage(nullptr);
    session->closeStorage();
    session->stopDiscoverService();
    std::error_code error;
    std::filesystem::remove_all(kit->context().kitDirectory, error);
  }
};

bool openStorageFor(OvFileManager& files, const std::vector<platform::Url>& urls, platform::Error* error) {
  for (const auto& url : urls)
    if (files.storageTypeForURL(url) == OvStorageTypeExternal) return files.openExternalStorageWithError(error);
  return true;
}

int list(OvFileManager& files, const platform::Url& url, bool all) {
  platform::Error error;
  const auto entries = files.contentsOfDirectoryAtURL(url, !all, &error);
  if (!entries) return fail(error);
  json rows = json::array();
  for (const OvFileInfo& entry : *entries)
    rows.push_back({{"url", entry.url.string()},
                    {"name", entry.url.lastPathComponent()},
                    {"directory", entry.isDirectory},
                    {"size", entry.fileSize},
                    {"created", isoTime(entry.createDate)},
                    {"modified", isoTime(entry.modifyDate)}});
  std::cout << json{{"ok", true}, {"url", url.string()}, {"entries", rows}}.dump(2, ' ', false, json::error_handler_t::replace) << std::endl;
  return 0;
}

int transfer(OvFileManager& files, bool move, const platform::Url& src, const platform::Url& dst) {
  platform::Error error;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = move ? files.moveItemAtURL(src, dst, &error) : files.copyItemAtURL(src, dst, &error);
  if (!ok) return fail(error);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << json{{"ok", true}, {move ? "moved" : "copied", src.string()}, {"to", dst.string()}, {"seconds", seconds}}.dump(2, ' ', false, json::error_handler_t::replace)
            << std::endl;
  return 0;
}

int remove(OvFileManager& files, const platform::Url& url) {
  platform::Error error;
  if (!files.removeItemAtURL(url, &error)) return fail(error);
  std::cout << json{{"ok", true}, {"removed", url.string()}}.dump(2, ' ', false, json::error_handler_t::replace) << std::endl;
  return 0;
}

int space(OvFileManager& files, const platform::Url& url, const WirelessStorage& wireless) {
  const OvStorageType type = files.storageTypeForURL(url);
  json out{{"ok", true}, {"storageType", int64_t(type)}};
  if (type == OvStorageTypeWireless) {
    // The facade does not reach the Wi-Fi back-end's space; it is asked directly.
    const uint64_t total = wireless.files->totalDiskSpace();
    // The back-end answers 0 when the device did not tell.
    if (total == 0) {
      platform::Error error;
      platform::setError(&error, OvFileErrorDomain, 1);
      return fail(error);
    }
    out["totalBytes"] = total;
    out["freeBytes"] = wireless.files->freeDiskSpace();
    out["name"] = wireless.files->wirelessStorageDeviceName();
  } else {
    out["totalBytes"] = files.totalDiskSpace(type);
    out["freeBytes"] = files.freeDiskSpace(type);
  }
  if (type == OvStorageTypeExternal) {
    out["name"] = files.externalStorageDeviceName().value_or("");
    const int64_t fs = OvExternalStorageFileManagerInitializer::sharedInitializer().fileSystem();
    out["fileSystem"] = fs == 1 ? "FAT32" : fs == 2 ? "exFAT" : "other";
    out["removable"] = files.isRemovable();
  }
  std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << std::endl;
  return 0;
}

std::atomic<bool> gInterrupted{false};

int watch(OvFileManager& files, double seconds) {
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto print = [](const json& event) { std::cout << event.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl; };
  auto connected = center.addObserver(OvFileManagerDidConnectExternalStorageNotification, nullptr,
                                      [&](const platform::Notification& n) {
                                        const auto it = n.userInfo.find(OvFileManagerDidConnectExternalStorageDeviceNameKey);
                                        print({{"event", "connect"},
                                               {"name", it == n.userInfo.end() ? "" : it->second.toString()}});
                                      });
  auto disconnected = center.addObserver(OvFileManagerDidDisconnectExternalStorageNotification, nullptr,
                                         [&](const platform::Notification&) { print({{"event", "disconnect"}}); });
  print({{"event", "watching"}, {"connected", files.isConnectedExternalStorage()},
         {"name", files.externalStorageDeviceName().value_or("")}});
  std::signal(SIGINT, [](int) { gInterrupted = true; });
  std::signal(SIGTERM, [](int) { gInterrupted = true; });
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds > 0 ? seconds : 1e9);
  while (!gInterrupted && std::chrono::steady_clock::now() < end)
    platform::RunLoop::main().runFor(std::chrono::milliseconds(100));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::MainQueue::setMainThread();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string rule = "removable";
  // The Wi-Fi disk client's log goes to standard error: standard output is the JSON answer.
  dm_set_log_sink([](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
  });
  WirelessStorage wireless;
  while (args.size() >= 2 && args[0].rfind("--", 0) == 0) {
    const std::string& option = args[0];
    const std::string& value = args[1];
    if (option == "--label") rule = "label:" + value;
    else if (option == "--broadcast") wireless.broadcast = value;
    else if (option == "--command-port") wireless.config.deviceCommandPort = uint16_t(std::atoi(value.c_str()));
    else if (option == "--discovery-port") wireless.config.deviceDiscoveryPort = uint16_t(std::atoi(value.c_str()));
    else if (option == "--phone-port") wireless.config.phoneDiscoveryPort = uint16_t(std::atoi(value.c_str()));
    else break;
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    usage();
    return 2;
  }
  OvFileManager& files = OvFileManager::defaultManager();
  files.setSupportedProtocols({rule});
  const std::string& command = args[0];
  std::vector<platform::Url> urls;
  bool all = false;
  double seconds = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    if (command == "ls" && args[i] == "--all") all = true;
    else if (command == "watch" && args[i] == "--seconds" && i + 1 < args.size()) seconds = std::atof(args[++i].c_str());
    else urls.push_back(urlOfArgument(args[i]));
  }
  const size_t want = command == "cp" || command == "mv" ? 2 : command == "watch" ? 0 : 1;
  if (urls.size() != want || (command != "ls" && command != "cp" && command != "mv" && command != "rm" &&
                              command != "df" && command != "watch")) {
    usage();
    return 2;
  }
  if (command == "watch") return watch(files, seconds);
  platform::Error error;
  if (!openStorageFor(files, urls, &error)) return fail(error);
  for (const auto& url : urls)
    if (files.storageTypeForURL(url) == OvStorageTypeWireless) {
      if (!wireless.open(files)) {
        std::cout << json{{"ok", false}, {"code", 1}, {"message", "no Wi-Fi storage found"}}.dump(2, ' ', false, json::error_handler_t::replace) << std::endl;
        return 1;
      }
      break;
    }
  int status;
  if (command == "ls") status = list(files, urls[0], all);
  else if (command == "cp" || command == "mv") status = transfer(files, command == "mv", urls[0], urls[1]);
  else if (command == "rm") status = remove(files, urls[0]);
  else status = space(files, urls[0], wireless);
  files.closeExternalStorage();
  return status;
}
