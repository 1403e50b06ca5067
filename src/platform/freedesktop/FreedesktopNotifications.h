// Notifications through org.freedesktop.Notifications (the freedesktop.org notifications interface,
// 1.2): Notify with the program's name and icon, the title as summary, the body as plain text,
// no actions, the server's default time-out and sound. Calls run on a queue of their own, so a
// slow or missing server never holds the main thread; notifications count as authorized while
// a server answers GetServerInformation.
#pragma once

#include <memory>
#include <string>

#include "platform/UserNotificationCenter.h"

namespace platform {

class FreedesktopNotifications final : public UserNotificationCenter {
 public:
  static constexpr const char* kBusName = "org.freedesktop.Notifications";
  static constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
  static constexpr const char* kInterface = "org.freedesktop.Notifications";

  // `appName` and `appIcon` as the server shows them.
  FreedesktopNotifications(std::string appName, std::string appIcon);
  ~FreedesktopNotifications() override;

  void getNotificationSettings(std::function<void(bool authorized)> handler) override;
  void addNotificationRequest(const std::string& identifier, const std::string& title, const std::string& body,
                              std::function<void(bool added)> handler) override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
