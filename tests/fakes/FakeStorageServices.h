// In-memory stand-ins for the storage accessories and the storage file manager, for tests and
// the screenshot tool: connection state is set by the test, and the file operations record
// their requests and answer with what the test scripted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "storage/facade/IOvStorageAccessories.h"
#include "storage/facade/StorageFileManager.h"

// Plays the storage side with plain public fields: the test sets connection state, device names
// and a failure point, and the code under test reads them through the two interfaces. The copy and
// move calls all end in one private helper that records the request and then reports scripted
// results, while removal records and answers by itself. No file is touched, so the URLs handed
// back are made up from the request. Nothing here is locked, so the test must not change or read
// the fields while another thread is making calls.
class FakeStorageAccessories final : public IOvStorageAccessories {
 public:
  std::vector<std::string> protocols;
  bool discovering = false;
  std::optional<std::string> externalName;
  std::optional<std::string> wirelessName;

  void setSupportedProtocols(const std::vector<std::string>& p) override { protocols = p; }
  void startDiscoverService() override { discovering = true; }
  void stopDiscoverService() override { discovering = false; }
  std::optional<std::string> externalStorageDeviceName() const override { return externalName; }
  std::optional<std::string> wirelessStorageDeviceName() const override { return wirelessName; }
};

class FakeStorageFileManager final : public StorageFileManager {
 public:
  // One entry is stored per call, before its outcome is decided, so calls scripted to fail are
  // recorded too, with the full list of URLs asked for.
  struct Request {
    std::string operation;  // "copyFromHD", "moveFromHD", "copyFromStorage", "moveFromStorage", "remove"
    std::vector<platform::Url> fileURLs;
    OvStorageType source = OvStorageTypeLocal;
    OvStorageType target = OvStorageTypeLocal;
  };

  bool externalConnected = false;
  bool wirelessDiscovered = false;
  // Matters only while wirelessDiscovered is true; with discovery off, opening fails whatever this
  // holds.
  bool wirelessOpens = true;
  // How many files of a request succeed before the scripted failure; -1: all do.
  int failAfter = -1;
  std::vector<Request> requests;

  bool isConnectedExternalStorage() const override { return externalConnected; }
  bool isDiscoveredWirelessStorage() const override { return wirelessDiscovered; }
  int openWirelessStorageIfNeeds() override {
    return wirelessDiscovered && wirelessOpens ? kWirelessStorageOpen : kWirelessStorageOpenFailed;
  }
  bool copyFromHDLibraryFileURLs(const std::vector<platform::Url>& urls, std::vector<platform::Url>& to,
                                 std::vector<platform::Url>& done, OvStorageType type) override {
    return transfer("copyFromHD", urls, to, done, OvStorageTypeLocal, type);
  }
  bool moveFromHDLibraryFileURLs(const std::vector<platform::Url>& urls, std::vector<platform::Url>& to,
                                 std::vector<platform::Url>& done, OvStorageType type) override {
    return transfer("moveFromHD", urls, to, done, OvStorageTypeLocal, type);
  }
  bool copyFromStorageFileURLs(const std::vector<platform::Url>& urls, std::vector<platform::Url>& to,
                               std::vector<platform::Url>& done, OvStorageType src, OvStorageType dst) override {
    return transfer("copyFromStorage", urls, to, done, src, dst);
  }
  bool moveFromStorageFileURLs(const std::vector<platform::Url>& urls, std::vector<platform::Url>& to,
                               std::vector<platform::Url>& done, OvStorageType src, OvStorageType dst) override {
    return transfer("moveFromStorage", urls, to, done, src, dst);
  }
  // There is no success flag here, so a caller sees a partial failure only by comparing sizes:
  // five URLs with failAfter at 2 return the first two. The type is recorded as both source and
  // target.
  std::vector<platform::Url> removeFileURLs(const std::vector<platform::Url>& urls, OvStorageType type) override {
    requests.push_back({"remove", urls, type, type});
    const size_t count = failAfter < 0 ? urls.size() : std::min(urls.size(), size_t(failAfter));
    return {urls.begin(), urls.begin() + long(count)};
  }

 private:
  // Appends to `to` and `done` in step and never clears them, so entries a caller already had stay
  // in front. With failAfter at 2, three URLs give two pairs and false, while two URLs succeed. An
  // empty list succeeds. failAfter is not used up, so it applies afresh to each request.
  bool transfer(const char* operation, const std::vector<platform::Url>& urls, std::vector<platform::Url>& to,
                std::vector<platform::Url>& done, OvStorageType src, OvStorageType dst) {
    requests.push_back({operation, urls, src, dst});
    const size_t count = failAfter < 0 ? urls.size() : std::min(urls.size(), size_t(failAfter));
    for (size_t i = 0; i < count; ++i) {
      done.push_back(urls[i]);
      // Only the last path component is kept and `dst` plays no part, so sources of the same name
      // in different folders give equal destination URLs.
      to.push_back(platform::Url::parse("storage:///Orvalo/" + urls[i].lastPathComponent()));
    }
    return count == urls.size();
  }
};
