/*
 * Takes messages from the session's thread to the main thread and brings the replies back.
 * Messages and application contexts both go through carryOut(), which queues the command, waits in
 * two stages and turns a failure or a time-out into the failure reply. The two threads meet in a
 * small shared record guarded by a mutex.
 */
#include "extras/watch/WatchConnectivityManager.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "extras/watch/WatchSocketSession.h"
#include "platform/MainQueue.h"

WatchConnectivityManager& WatchConnectivityManager::sharedConnectivityManager() {
  // Never destroyed: the session's thread may still deliver to it while the process ends.
  static auto* manager = new WatchConnectivityManager(defaultWatchSession());
  return *manager;
}

WatchConnectivityManager::WatchConnectivityManager(WatchSession& session) : session_(session) {}

// The session holds a pointer to this object, which must not outlast it.
WatchConnectivityManager::~WatchConnectivityManager() { session_.setDelegate(nullptr); }

bool WatchConnectivityManager::activateWatchSession() {
  if (!session_.isSupported()) return false;
  session_.setDelegate(this);
  session_.activate();
  return true;
}

void WatchConnectivityManager::sessionActivationDidComplete(WatchSession&, bool, const platform::Error*) {}

void WatchConnectivityManager::sessionDidBecomeInactive(WatchSession&) {}

void WatchConnectivityManager::sessionDidDeactivate(WatchSession& session) { session.activate(); }

WatchDictionary WatchConnectivityManager::carryOut(const WatchDictionary& message) {
  // The request is captured by value because the queued block may run after the caller has given
  // up and its message is gone.
  auto handle = [this, request = Request::requestFromMessage(message)] {
    auto response = phoneResponder_.handleRequest(request);
    return (response ? *response : Response::failure()).messageDictionary();
  };
  // Queueing and then waiting on the main thread would block the very thread that has to run the
  // command.
  if (platform::MainQueue::isMainThread()) return handle();

  // Held by a shared_ptr, since whichever thread finishes last still needs the mutex and flags.
  struct Hop {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    bool abandoned = false;
    std::optional<WatchDictionary> reply;
  };
  auto hop = std::make_shared<Hop>();
  platform::MainQueue::async([hop, handle] {
    {
      std::lock_guard lock(hop->mutex);
      // Checked under the same lock that sets started, so a command is either dropped or run,
      // never reported as dropped and then begun.
      if (hop->abandoned) return;
      hop->started = true;
      hop->done.notify_all();
    }
    // Runs without the lock, so that the waiting thread can wake up and time out meanwhile.
    auto reply = handle();
    std::lock_guard lock(hop->mutex);
    hop->reply = std::move(reply);
    hop->done.notify_all();
  });
  std::unique_lock lock(hop->mutex);
  const auto answered = [&] { return hop->reply.has_value(); };
  // Once started, a command runs to its end (a half-done play query is worse than a late one),
  // but the session does not wait for it without end: its peer must not hang on one command.
  hop->done.wait_for(lock, handlerTimeout_, [&] { return hop->started; });
  // With the default limits the longest wait is 10 s to start plus 10 s to finish.
  if (hop->started && hop->done.wait_for(lock, runningHandlerTimeout_, answered)) return *hop->reply;
  hop->abandoned = true;
  return Response::failure().messageDictionary();
}

void WatchConnectivityManager::sessionDidReceiveMessage(
    WatchSession&, const WatchDictionary& message, const std::function<void(const WatchDictionary&)>& replyHandler) {
  replyHandler(carryOut(message));
}

void WatchConnectivityManager::sessionDidReceiveApplicationContext(WatchSession&, const WatchDictionary& context) {
  // A context has no reply handler, so the result is discarded.
  carryOut(context);
}
