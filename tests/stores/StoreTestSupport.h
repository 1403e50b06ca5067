// Shared pieces of the store client tests: the environment that points a client at its fake,
// waits that run the main queue and the test's clock, and a delegate log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/ManualClock.h"
#include "stores/download/StoreImportPorts.h"
#include "platform/OvCurl.h"
#include "platform/RunLoop.h"
#include "support/ScopedEnv.h"
#include "support/Waits.h"

namespace storetest {

using testsupport::ScopedEnv;

// The account the store tests sign in with.
inline const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline const std::string kMail = "user@example.com";

// libcurl refuses CURLOPT_PREREQFUNCTION, which every request needs, while this lives (as an
// older libcurl that lacks it would).
struct RefusedCurlOption {
  static constexpr const char* kName = "CURLOPT_PREREQFUNCTION";
  RefusedCurlOption() { ovcurl::refuseOptionsForTesting({CURLOPT_PREREQFUNCTION}); }
  ~RefusedCurlOption() { ovcurl::refuseOptionsForTesting({}); }
  RefusedCurlOption(const RefusedCurlOption&) = delete;
  RefusedCurlOption& operator=(const RefusedCurlOption&) = delete;
  // Whether a message the user gets names the option and the loaded libcurl's version.
  static bool named(const std::string& message) {
    return message.find(kName) != std::string::npos && message.find(ovcurl::version()) != std::string::npos;
  }
};

// Runs the main queue, and moves the clock to each scheduled call in turn, until `done`.
inline bool runUntil(ManualClock& clock, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = testsupport::kHangLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    if (auto next = clock.nextDelay()) {
      clock.advance(*next);
      continue;
    }
    platform::RunLoop::main().runUntil([&] { return done() || clock.pending() > 0; },
                                       std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
  }
  return done();
}

// Events as text lines, in arrival order, from any thread.
class EventLog {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  size_t count(const std::string& line) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& l : lines_) n += l == line;
    return n;
  }
  size_t countPrefix(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& l : lines_) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Import ports with no storage: finished files stay in the client's folder, and the library
// calls are recorded instead of building a library.
class FolderImportPorts final : public StoreImportPorts {
 public:
  int64_t importStorageLocation() override { return kStoreImportLibrary; }
  bool isConnectedExternalStorage() override { return false; }
  bool isDiscoveredWirelessStorage() override { return false; }
  bool fileExistsOnExternalStorage(StoreFolder, const std::string&) override { return false; }
  bool moveToStorage(StoreFolder, const std::filesystem::path&, int64_t) override { return false; }
  void libraryDidAddFiles(const std::vector<std::string>& paths) override {
    std::lock_guard lock(mutex_);
    added_.insert(added_.end(), paths.begin(), paths.end());
  }
  void libraryDidRemoveFile(const std::string& path) override {
    std::lock_guard lock(mutex_);
    removed_.push_back(path);
  }
  std::vector<std::string> added() const {
    std::lock_guard lock(mutex_);
    return added_;
  }
  std::vector<std::string> removed() const {
    std::lock_guard lock(mutex_);
    return removed_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> added_, removed_;
};

}  // namespace storetest
