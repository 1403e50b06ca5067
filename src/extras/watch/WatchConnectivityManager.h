// The player's end of the watch companion session: it receives the companion's commands, has
// its PhoneResponder carry them out and answers each one. The responder and what it calls (the
// libraries, the play controller, the artwork cache) are main-thread objects, so each command
// is carried out on the main thread while the session's thread waits for it: up to the handler
// time-out for the main thread to take it (else it is dropped), then up to the running time-out
// for a command it has taken to end (it runs on, its answer unused). Either way the companion
// gets the failure reply and the session goes on.
#pragma once

#include <chrono>

#include "extras/watch/PhoneResponder.h"
#include "extras/watch/WatchSession.h"

class WatchConnectivityManager final : public WatchSessionDelegate {
 public:
  static constexpr std::chrono::milliseconds kDefaultHandlerTimeout{10000};
  static constexpr std::chrono::milliseconds kDefaultRunningHandlerTimeout{10000};

  static WatchConnectivityManager& sharedConnectivityManager();
  explicit WatchConnectivityManager(WatchSession& session);
  ~WatchConnectivityManager() override;
  WatchConnectivityManager(const WatchConnectivityManager&) = delete;
  WatchConnectivityManager& operator=(const WatchConnectivityManager&) = delete;

  // False, changing nothing, where the session is not supported.
  bool activateWatchSession();
  PhoneResponder& phoneResponder() { return phoneResponder_; }
  void setHandlerTimeout(std::chrono::milliseconds timeout) { handlerTimeout_ = timeout; }
  void setRunningHandlerTimeout(std::chrono::milliseconds timeout) { runningHandlerTimeout_ = timeout; }

  void sessionActivationDidComplete(WatchSession&, bool activated, const platform::Error* error) override;
  void sessionDidBecomeInactive(WatchSession&) override;
  void sessionDidDeactivate(WatchSession& session) override;
  void sessionDidReceiveMessage(WatchSession&, const WatchDictionary& message,
                                const std::function<void(const WatchDictionary&)>& replyHandler) override;
  void sessionDidReceiveApplicationContext(WatchSession&, const WatchDictionary& context) override;

 private:
  // The command's reply: carried out on the main thread; the failure reply when it fails.
  WatchDictionary carryOut(const WatchDictionary& message);

  WatchSession& session_;
  PhoneResponder phoneResponder_;
  std::chrono::milliseconds handlerTimeout_ = kDefaultHandlerTimeout;
  std::chrono::milliseconds runningHandlerTimeout_ = kDefaultRunningHandlerTimeout;
};
