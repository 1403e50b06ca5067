// A notification centre in the manner of the desktop and phone frameworks: named notifications
// carrying a sender (compared by address only) and a Value dictionary, delivered synchronously
// on the posting thread to every observer of that name whose sender filter matches.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/Value.h"

namespace platform {

// User-info entries that are objects rather than plain values (a media item, say), under
// keys of their own; observers read them with std::any_cast.
using UserObjects = std::map<std::string, std::any>;

struct Notification {
  std::string name;
  const void* object = nullptr;  // the sender; only ever compared, never dereferenced
  Dictionary userInfo;
  UserObjects userObjects;
};

// Keeps an observation alive; destroying it (or remove()) ends the observation. Once remove()
// has returned, the handler is not called again; if it is running on another thread at that
// moment, remove() waits for it to finish. A handler may remove its own observation.
class ObserverToken {
 public:
  ObserverToken() = default;
  ~ObserverToken() { remove(); }
  ObserverToken(ObserverToken&& other) noexcept = default;
  ObserverToken& operator=(ObserverToken&& other) noexcept;
  ObserverToken(const ObserverToken&) = delete;
  ObserverToken& operator=(const ObserverToken&) = delete;

  void remove();
  bool isActive() const;

 private:
  friend class NotificationCenter;
  struct Entry;
  struct Registry;
  ObserverToken(std::weak_ptr<Registry> registry, std::shared_ptr<Entry> entry)
      : registry_(std::move(registry)), entry_(std::move(entry)) {}

  std::weak_ptr<Registry> registry_;
  std::shared_ptr<Entry> entry_;
};

class NotificationCenter {
 public:
  using Notification = platform::Notification;
  using Handler = std::function<void(const Notification&)>;

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  static NotificationCenter& defaultCenter();

  // Observes `name` from `object` only, or from every sender when `object` is null. Observers
  // added while a post is being delivered receive the next posts, not that one.
  [[nodiscard]] ObserverToken addObserver(std::string name, const void* object, Handler handler);
  // Calls the matching observers on the calling thread, in the order they were added, and returns
  // when all have run.
  void post(const std::string& name, const void* object = nullptr, Dictionary userInfo = {});
  // The same with object entries beside the plain ones.
  void post(const std::string& name, const void* object, Dictionary userInfo, UserObjects userObjects);
  // Posts later on the main queue; returns at once.
  void postOnMainQueue(std::string name, const void* object = nullptr, Dictionary userInfo = {});

 private:
  std::shared_ptr<ObserverToken::Registry> registry_;
};

}  // namespace platform
