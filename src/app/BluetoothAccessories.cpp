/*
 * Registers a BlueZ accessory source with the manager from a detached thread, and stops it on
 * destruction. Constructor, thread and destructor share one Start record through a shared_ptr, so
 * it outlives whichever side ends first. Its done flag, guarded by the mutex, tells the destructor
 * that addSource has returned.
 */
#include "app/BluetoothAccessories.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Thread.h"
#include "platform/accessory/AccessoryManager.h"
#include "platform/bluez/BluezAccessorySource.h"

namespace {
std::atomic<int> underway{0};
}  // namespace

struct BluetoothAccessories::Start {
  std::shared_ptr<platform::BluezAccessorySource> source;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
};

BluetoothAccessories::BluetoothAccessories(platform::AccessoryManager& manager) : start_(std::make_shared<Start>()) {
  start_->source = std::make_shared<platform::BluezAccessorySource>(
      platform::BluezAccessorySource::Options{manager.table(), platform::BluezAccessorySource::Bus::System});
  // Watching already, so the source starts when it is added and the manager's list of sources is
  // touched by nothing else until its watch ends.
  manager.registerForLocalNotifications();
  // Counted before the thread exists, so startsUnderway() cannot read zero while a start is still
  // pending.
  underway.fetch_add(1);
  std::thread([&manager, start = start_] {
    platform::setCurrentThreadName("orvalo.bluezstart");
    manager.addSource(start->source);
    {
      std::lock_guard lock(start->mutex);
      start->done = true;
    }
    start->ended.notify_all();
    underway.fetch_sub(1);
  }).detach();
}

BluetoothAccessories::~BluetoothAccessories() {
  std::unique_lock lock(start_->mutex);
  // A start that is already done passes at once; after a timeout, stop() is skipped because
  // addSource may still be running.
  if (!start_->ended.wait_for(lock, kStartWait, [&] { return start_->done; })) return;
  lock.unlock();
  start_->source->stop();
}

int BluetoothAccessories::startsUnderway() { return underway.load(); }
