// The old-type earphone: its accessory session, the 20-byte event packets found in the bytes it
// sends (posted one by one as "OvOldEarphoneLibraryDataReceivedNotification"), and its connect and
// disconnect notifications. Lives on the main queue, where the session's events arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "earphones/library/OvEarphoneData.h"

class AvneraModel;
class OvAvaneraSDKWrapper;
#include "platform/NotificationCenter.h"
#include "platform/accessory/AccessoryManager.h"
#include "platform/accessory/AccessorySession.h"

class OvOldEarphoneLibrary final : public platform::AccessorySessionDelegate {
 public:
  struct Options {
    platform::AccessoryManager* accessoryManager = nullptr;  // the shared manager when null
    platform::NotificationCenter* center = nullptr;          // the default centre when null
    AvneraModel* chipKit = nullptr;                          // the shared model when null
  };

  explicit OvOldEarphoneLibrary(Options options);
  ~OvOldEarphoneLibrary() override;
  OvOldEarphoneLibrary(const OvOldEarphoneLibrary&) = delete;
  OvOldEarphoneLibrary& operator=(const OvOldEarphoneLibrary&) = delete;

  const std::vector<std::string>& supportedProtocols() const { return supportedProtocols_; }
  void setSupportedProtocols(std::vector<std::string> protocols) { supportedProtocols_ = std::move(protocols); }

  bool openSession();
  // Drops the session and the bytes not yet consumed; the accessory and protocol stay known.
  void closeSession();
  bool isConnected() const { return currentConnectedAccessory().has_value(); }
  bool isOpened() const { return session_ != nullptr; }
  // The first connected accessory that speaks a supported protocol, and the first such protocol.
  std::optional<platform::Accessory> currentConnectedAccessory() const;
  std::optional<std::string> currentConnectedProtocolName() const;
  const std::optional<platform::Accessory>& accessory() const { return accessory_; }
  const std::string& protocolString() const { return protocolString_; }
  // Takes what the session has and posts every packet found; bytes after the last stay.
  void readData();
  // A firmware update through the chip kit: the event session is closed, the accessory handed
  // to the kit, and once the kit reported the end it is taken back (the session opened again
  // when it was open) before `completion` learns whether the update succeeded. False, with
  // nothing changed, without an earphone, for an image that is not whole sectors, or when the
  // kit cannot open the accessory or does not start; the type is not used.
  bool updateFirmware(std::vector<uint8_t> image, int type, std::function<void(bool succeeded)> completion);
  bool isUpdating() const { return wrapper_ != nullptr; }
  // Bytes received and not yet part of a packet.
  size_t bufferedByteCount() const { return readDataBuffer_.size(); }

  void accessorySessionStreamEvent(platform::AccessorySession& session, platform::AccessoryStream stream,
                                   platform::AccessoryStreamEvent event) override;

 private:
  void accessoryDidConnect(const platform::Notification& n);
  void accessoryDidDisconnect(const platform::Notification& n);
  void postForMatchingProtocols(const platform::Notification& n, const char* name);

  platform::AccessoryManager* accessoryManager_;
  platform::NotificationCenter* center_;
  std::vector<std::string> supportedProtocols_;
  std::optional<platform::Accessory> accessory_;
  std::string protocolString_;
  std::unique_ptr<platform::AccessorySession> session_;
  std::vector<uint8_t> readDataBuffer_;
  std::vector<platform::ObserverToken> observers_;
  AvneraModel* chipKit_;
  std::unique_ptr<OvAvaneraSDKWrapper> wrapper_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
