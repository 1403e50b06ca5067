/*
 * Gives IdleTimer and UserNotificationCenter their static accessors, each backed by one
 * process-wide slot that is built on first use around a fallback with no effect on the desktop,
 * until install() passes in another implementation.
 */
#include "platform/IdleTimer.h"
#include "platform/ServiceSlot.h"
#include "platform/UserNotificationCenter.h"

namespace platform {
namespace {

// Keeps nothing awake, but remembers the state asked for.
class UnmanagedIdleTimer final : public IdleTimer {
 public:
  // Holds the last value and no count: after two calls with true, a single false makes
  // isIdleTimerDisabled() return false.
  void setIdleTimerDisabled(bool disabled) override { disabled_ = disabled; }
  bool isIdleTimerDisabled() const override { return disabled_; }

 private:
  bool disabled_ = false;
};

// Answers false to both requests on the calling thread, before the method returns, so a handler
// must not take a non-recursive lock its caller still holds.
class NoUserNotifications final : public UserNotificationCenter {
 public:
  void getNotificationSettings(std::function<void(bool)> handler) override {
    // Calling an empty std::function would throw std::bad_function_call, so a caller may pass no
    // handler.
    if (handler) handler(false);
  }
  void addNotificationRequest(const std::string&, const std::string&, const std::string&,
                              std::function<void(bool)> handler) override {
    if (handler) handler(false);
  }
};

// Never destroyed: objects with static lifetime (the shared alarm manager) still reach them
// while the program exits.
ServiceSlot<IdleTimer>& idleTimerSlot() {
  static auto* slot = new ServiceSlot<IdleTimer>(std::make_shared<UnmanagedIdleTimer>());
  return *slot;
}

ServiceSlot<UserNotificationCenter>& notificationSlot() {
  static auto* slot = new ServiceSlot<UserNotificationCenter>(std::make_shared<NoUserNotifications>());
  return *slot;
}

}  // namespace

std::shared_ptr<IdleTimer> IdleTimer::shared() { return idleTimerSlot().get(); }
// A pointer obtained from shared() earlier keeps referring to the former timer after this call.
void IdleTimer::install(std::shared_ptr<IdleTimer> timer) { idleTimerSlot().install(std::move(timer)); }

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::current() { return notificationSlot().get(); }
void UserNotificationCenter::install(std::shared_ptr<UserNotificationCenter> center) {
  notificationSlot().install(std::move(center));
}

}  // namespace platform
