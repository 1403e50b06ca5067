// Notifications shown by the desktop (a message with the default sound, delivered at once).
// org.freedesktop.Notifications serves the program (installed at start-up); until then, and
// in tests that install nothing, notifications are not authorized and nothing is shown.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

class UserNotificationCenter {
 public:
  virtual ~UserNotificationCenter() = default;
  // Answers whether notifications can be shown, on a thread of the centre.
  virtual void getNotificationSettings(std::function<void(bool authorized)> handler) = 0;
  // Shows a notification with `body` under `title` (the program's name); `identifier` names
  // the request. The handler, when given, is told on a thread of the centre whether it was
  // handed to the desktop.
  virtual void addNotificationRequest(const std::string& identifier, const std::string& title,
                                      const std::string& body, std::function<void(bool added)> handler = {}) = 0;

  static std::shared_ptr<UserNotificationCenter> current();
  // nullptr restores the fallback.
  static void install(std::shared_ptr<UserNotificationCenter> center);
};

}  // namespace platform
