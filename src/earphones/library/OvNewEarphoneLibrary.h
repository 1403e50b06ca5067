// The new-type earphone library. No new-type session exists on this desktop: the library is a
// placeholder that opens nothing, posts nothing and refuses firmware updates (so that a caller
// fails at once rather than polling an update that never runs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the new-type library asks of the facade.
class AudioPlayDelegate {
 public:
  virtual ~AudioPlayDelegate() = default;
  virtual bool isShouldAffirm() = 0;
};

class OvNewEarphoneLibrary {
 public:
  const std::vector<std::string>& supportedProtocols() const { return supportedProtocols_; }
  void setSupportedProtocols(std::vector<std::string> protocols) { supportedProtocols_ = std::move(protocols); }
  AudioPlayDelegate* delegate() const { return delegate_; }
  void setDelegate(AudioPlayDelegate* delegate) { delegate_ = delegate; }

  bool openSession() { return false; }
  void closeSession() {}
  bool isConnected() const { return false; }
  bool isOpened() const { return false; }
  bool isCompleted() const { return false; }
  bool updateFirmwareWithFirmware(const std::string& /*path*/, int /*type*/) { return false; }
  bool updateVersionWithVersion(uint32_t /*version*/) { return false; }
  bool startUpdate() { return false; }
  // No accessory: none.
  std::string currentConnectedAccessory() const { return {}; }
  void statusRefresh() {}

  bool isFWCompleted() const { return isFWCompleted_; }
  bool isParamCompleted() const { return isParamCompleted_; }
  bool isDataCompleted() const { return isDataCompleted_; }
  bool isPersistCompleted() const { return isPersistCompleted_; }
  bool isSucceeded() const { return isSucceeded_; }
  bool isProcessing() const { return isProcessing_; }

 private:
  std::vector<std::string> supportedProtocols_;
  AudioPlayDelegate* delegate_ = nullptr;
  bool isFWCompleted_ = false;
  bool isParamCompleted_ = false;
  bool isDataCompleted_ = false;
  bool isPersistCompleted_ = false;
  bool isSucceeded_ = false;
  bool isProcessing_ = false;
};
