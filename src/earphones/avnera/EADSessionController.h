// The owner of the earphone chip's accessory session: it opens the session's streams on the main
// queue, keeps the bytes waiting to be written and those read and not yet taken, and posts
// "EADSessionDataReceivedNotification" (object: itself) after it has read bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/accessory/AccessorySession.h"

inline constexpr const char* kEADSessionDataReceivedNotification = "EADSessionDataReceivedNotification";

class EADSessionController final : public platform::AccessorySessionDelegate {
 public:
  explicit EADSessionController(platform::NotificationCenter& center);
  ~EADSessionController() override;
  EADSessionController(const EADSessionController&) = delete;
  EADSessionController& operator=(const EADSessionController&) = delete;

  // Whether a session exists afterwards.
  bool openSession(const platform::Accessory& accessory, const std::string& protocolString);
  void closeSession();

  // Queues the bytes and writes what the device takes now; false when the stream had no space
  // or failed (the bytes stay queued and go out with the next write or when space comes).
  bool writeData(const std::vector<uint8_t>& bytes);
  // Writes what still waits; bytes not yet taken by the device are dropped by discardWaiting().
  bool flush() { return writeWaiting(); }
  bool hasWaitingBytes() const { return !writeData_.empty(); }
  void discardWaiting() { writeData_.clear(); }
  // `count` bytes from the front of what was read, none when fewer are there.
  std::optional<std::vector<uint8_t>> readData(size_t count);
  size_t readBytesAvailable() const { return readData_.size(); }
  bool sessionOpened() const { return sessionOpened_; }
  bool hasSession() const { return session_ != nullptr; }
  void accessoryDidDisconnect() { sessionOpened_ = false; }

  void accessorySessionStreamEvent(platform::AccessorySession& session, platform::AccessoryStream stream,
                                   platform::AccessoryStreamEvent event) override;

 private:
  bool writeWaiting();

  platform::NotificationCenter& center_;
  std::unique_ptr<platform::AccessorySession> session_;
  std::string protocolString_;
  std::vector<uint8_t> writeData_;
  std::vector<uint8_t> readData_;
  bool sessionOpened_ = false;
};
