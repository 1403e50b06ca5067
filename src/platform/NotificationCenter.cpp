/*
 * Delivers named notifications through entries shared between a registry and the tokens that own
 * the observations. A post collects its matches under the registry lock, then calls each handler
 * with no lock held, so handlers may themselves post, add or remove observers. Removal takes the
 * entry out of the registry, marks it removed and waits until no other thread is inside its
 * handler. The registry and entry locks are taken one after the other, never nested. Tokens hold
 * the registry weakly, so a token may outlive its centre.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"

namespace platform {

struct ObserverToken::Entry {
  std::string name;
  const void* object = nullptr;
  NotificationCenter::Handler handler;

  std::mutex mutex;
  std::condition_variable idle;
  bool removed = false;
  std::vector<std::thread::id> callers;  // threads running the handler now

  // Drops the handler once nothing runs it any more; destroyed outside the lock, since its
  // captures may do anything when they go.
  NotificationCenter::Handler releaseIfIdle() {
    NotificationCenter::Handler released;
    // Whichever comes last takes the handler: remove() when nothing is running it, otherwise the
    // final call to leave.
    if (removed && callers.empty()) std::swap(released, handler);
    return released;
  }
};

struct ObserverToken::Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<Entry>> entries;

  void post(const std::string& name, const void* object, Dictionary userInfo, UserObjects userObjects = {}) {
    std::vector<std::shared_ptr<Entry>> matches;
    {
      std::lock_guard lock(mutex);
      for (const auto& entry : entries)
        if (entry->name == name && (!entry->object || entry->object == object)) matches.push_back(entry);
    }
    if (matches.empty()) return;
    const Notification notification{name, object, std::move(userInfo), std::move(userObjects)};
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& entry : matches) {
      {
        std::lock_guard lock(entry->mutex);
        // Checked again because the entry may have been removed since the matches were collected,
        // for instance by an earlier handler of this same post.
        if (entry->removed) continue;
        entry->callers.push_back(self);
      }
      // A destructor does the leaving so that it happens even when the handler throws; a leftover
      // id would keep a remove() on another thread waiting forever.
      struct Leave {
        Entry& entry;
        std::thread::id self;
        ~Leave() {
          NotificationCenter::Handler released;
          {
            std::lock_guard lock(entry.mutex);
            // Erases one occurrence only: a handler that posts its own notification has its thread
            // listed twice, and the outer call is still running when the inner one leaves.
            entry.callers.erase(std::find(entry.callers.begin(), entry.callers.end(), self));
            released = entry.releaseIfIdle();
          }
          entry.idle.notify_all();
        }
      } leave{*entry, self};
      entry->handler(notification);
    }
  }
};

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
  if (this != &other) {
    remove();
    registry_ = std::move(other.registry_);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

void ObserverToken::remove() {
  // The members are emptied before anything else, so a second call stops at the null check.
  std::shared_ptr<Entry> entry = std::move(entry_);
  std::shared_ptr<Registry> registry = registry_.lock();
  registry_.reset();
  if (!entry) return;
  if (registry) {
    std::lock_guard lock(registry->mutex);
    auto& entries = registry->entries;
    entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
  }
  NotificationCenter::Handler released;
  {
    std::unique_lock lock(entry->mutex);
    entry->removed = true;
    const std::thread::id self = std::this_thread::get_id();
    // A handler removing its own observation must not wait for itself.
    entry->idle.wait(lock, [&] {
      return std::all_of(entry->callers.begin(), entry->callers.end(), [&](auto id) { return id == self; });
    });
    released = entry->releaseIfIdle();
  }
}

bool ObserverToken::isActive() const { return entry_ != nullptr; }

NotificationCenter::NotificationCenter() : registry_(std::make_shared<ObserverToken::Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed, so tokens held by other statics can still remove themselves at exit.
  static NotificationCenter* center = new NotificationCenter;
  return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* object, Handler handler) {
  // An empty handler registers nothing and gives an inactive token.
  if (!handler) return {};
  auto entry = std::make_shared<ObserverToken::Entry>();
  entry->name = std::move(name);
  entry->object = object;
  entry->handler = std::move(handler);
  {
    std::lock_guard lock(registry_->mutex);
    registry_->entries.push_back(entry);
  }
  return ObserverToken(registry_, std::move(entry));
}

void NotificationCenter::post(const std::string& name, const void* object, Dictionary userInfo) {
  registry_->post(name, object, std::move(userInfo));
}

void NotificationCenter::post(const std::string& name, const void* object, Dictionary userInfo,
                              UserObjects userObjects) {
  registry_->post(name, object, std::move(userInfo), std::move(userObjects));
}

void NotificationCenter::postOnMainQueue(std::string name, const void* object, Dictionary userInfo) {
  // The task holds the registry itself, so a post already queued is still delivered if the centre
  // is destroyed first.
  MainQueue::async([registry = registry_, name = std::move(name), object, userInfo = std::move(userInfo)]() mutable {
    registry->post(name, object, std::move(userInfo));
  });
}

}  // namespace platform
