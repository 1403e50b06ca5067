// The session with the watch companion: messages with a reply, application contexts and file
// transfers, as a connectivity framework would offer them. WatchSocketSession is the one in
// use; tests put their own in its place.
#pragma once

#include <functional>
#include <string>

#include "extras/watch/WatchValue.h"
#include "platform/Error.h"

class WatchSession;

class WatchSessionDelegate {
 public:
  virtual ~WatchSessionDelegate() = default;
  virtual void sessionActivationDidComplete(WatchSession&, bool /*activated*/, const platform::Error* /*error*/) {}
  virtual void sessionDidBecomeInactive(WatchSession&) {}
  virtual void sessionDidDeactivate(WatchSession&) {}
  // Called on the session's own thread; `replyHandler` must be called exactly once.
  virtual void sessionDidReceiveMessage(WatchSession&, const WatchDictionary& message,
                                        const std::function<void(const WatchDictionary&)>& replyHandler) = 0;
  virtual void sessionDidReceiveApplicationContext(WatchSession&, const WatchDictionary& context) = 0;
};

class WatchSession {
 public:
  using ReplyHandler = std::function<void(const WatchDictionary&)>;
  using ErrorHandler = std::function<void(const platform::Error&)>;

  virtual ~WatchSession() = default;
  virtual bool isSupported() const { return true; }
  virtual void setDelegate(WatchSessionDelegate* delegate) = 0;
  virtual void activate() = 0;
  // Stops serving at an orderly end: the peer is let go and the session's address removed. It can
  // be activated again.
  virtual void deactivate() {}
  virtual bool isReachable() const = 0;
  // One of the two handlers is called once, on a thread of the session's choosing.
  virtual void sendMessage(const WatchDictionary& message, ReplyHandler replyHandler, ErrorHandler errorHandler) = 0;
  // Hands the file over; the session owns it from here and removes it once the peer has it.
  virtual bool transferFile(const std::string& path, const WatchDictionary& metadata, platform::Error* error) = 0;
};
