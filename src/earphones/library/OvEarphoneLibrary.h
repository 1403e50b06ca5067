// The earphone library everybody calls: it sorts the accessory protocols into the old and the new
// type and hands each call to the library of the connected earphone's type. Without an old-type
// library (the process's default until start-up installs one) no earphone is ever connected and
// every operation answers no.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "earphones/library/OvEarphoneLibraryNotifications.h"
#include "earphones/library/OvNewEarphoneLibrary.h"

class OvOldEarphoneLibrary;
namespace platform {
class AccessoryManager;
}

// The player side the facade asks whether audio is active; a delegate that does not answer
// leaves it at no.
class PlaybackDelegate {
 public:
  virtual ~PlaybackDelegate() = default;
  virtual std::optional<bool> isAudioActive() { return std::nullopt; }
};

class OvEarphoneLibrary : public AudioPlayDelegate {
 public:
  struct Parts {
    std::shared_ptr<OvOldEarphoneLibrary> oldLibrary;
    std::shared_ptr<OvNewEarphoneLibrary> newLibrary;
    platform::AccessoryManager* accessoryManager = nullptr;  // where connected accessories are listed
  };

  OvEarphoneLibrary();
  explicit OvEarphoneLibrary(Parts parts);
  ~OvEarphoneLibrary() override;

  static std::shared_ptr<OvEarphoneLibrary> sharedLibrary();
  static void setSharedLibrary(std::shared_ptr<OvEarphoneLibrary> library);

  // Keys are protocol strings, values "OldType" or "NewType" (others are dropped).
  virtual void setSupportedProtocols(const std::map<std::string, std::string>& protocols);
  const std::vector<std::string>& oldEarphoneProtocols() const { return oldEarphoneProtocols_; }
  const std::vector<std::string>& newEarphoneProtocols() const { return newEarphoneProtocols_; }
  PlaybackDelegate* delegate() const { return delegate_; }
  void setDelegate(PlaybackDelegate* delegate) { delegate_ = delegate; }

  virtual bool openSession();
  // Closes the accessory session in use; nothing when none is open.
  virtual void closeSession();
  virtual bool isConnected() const;
  virtual bool isOpened() const;
  // Old type: the chip kit's update of `firmware` (image bytes), `completion` told the outcome
  // once the earphone is back; new type: the new library's update of the file at the path the
  // bytes name. False when nothing started.
  virtual bool updateFirmware(const std::vector<uint8_t>& firmware, int type,
                              std::function<void(bool succeeded)> completion = {});
  virtual std::optional<std::string> currentConnectedAccessory() const;
  virtual bool updateVersion(uint32_t version);
  virtual bool startUpdate();
  virtual bool isFWCompleted() const;
  virtual bool isDataCompleted() const;
  virtual bool isParamCompleted() const;
  virtual bool isPersistCompleted() const;
  virtual bool isSucceeded() const;
  virtual bool isProcessing() const;
  virtual bool isCompleted() const;
  virtual void statusRefresh();
  // "OldType", "NewType" or none: the first protocol of the connected accessories found in a list.
  virtual std::optional<std::string> isConnectedEarphone() const;
  bool isOld() const { return isConnectedEarphone() == std::optional<std::string>("OldType"); }
  bool isNew() const { return isConnectedEarphone() == std::optional<std::string>("NewType"); }
  bool getAudioActive() const;
  bool isShouldAffirm() override { return getAudioActive(); }

 private:
  Parts parts_;
  std::vector<std::string> oldEarphoneProtocols_;
  std::vector<std::string> newEarphoneProtocols_;
  PlaybackDelegate* delegate_ = nullptr;
};
