#include "platform/dbus/BusEventLoop.h"

#include <sdbus-c++/sdbus-c++.h>

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/DispatchQueue.h"
#include "platform/Thread.h"

namespace platform {

struct BusEventLoop::State {
  std::string name;
  Hooks hooks;
  std::chrono::milliseconds retryInterval;

  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  // The connection whose loop runs now; stop() asks it to leave under the mutex.
  sdbus::IConnection* current = nullptr;
  std::thread thread;

  // Runs the connection's loop until it is asked to leave (true) or its bus went away (false,
  // with why).
  bool loop(sdbus::IConnection& connection, std::string& why) {
    {
      std::lock_guard lock(mutex);
      if (stopping) return true;
      current = &connection;
    }
    try {
      // Asked to leave before it got here, it returns at its first wait.
      connection.enterEventLoop();
    } catch (const std::exception& error) {
      why = error.what();
    }
    std::lock_guard lock(mutex);
    current = nullptr;
    // An error that stop() raced with is a stop: the owner drops the connection itself.
    return stopping || why.empty();
  }

  // Waits out the retry interval; false once stopped.
  bool pause() {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, retryInterval, [&] { return stopping; });
  }

  static void run(std::shared_ptr<State> self, sdbus::IConnection* connection) {
    setCurrentThreadName(self->name);
    for (;;) {
      std::string why;
      if (self->loop(*connection, why)) return;
      const bool retries = static_cast<bool>(self->hooks.reconnect);
      std::fprintf(stderr, "orvalo: %s lost its bus (%s)%s\n", self->name.c_str(), why.c_str(),
                   retries ? "; it reconnects when the bus is back" : "");
      if (self->hooks.lost) self->hooks.lost(why);
      if (!retries) return;
      connection = nullptr;
      while (!connection) {
        if (!self->pause()) return;
        try {
          connection = &self->hooks.reconnect();
        } catch (const std::exception&) {
          // Not back yet.
        }
      }
      std::fprintf(stderr, "orvalo: %s is back on the bus\n", self->name.c_str());
    }
  }
};

BusEventLoop::BusEventLoop(std::string name, sdbus::IConnection& connection, Hooks hooks,
                           std::chrono::milliseconds retryInterval)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->hooks = std::move(hooks);
  state_->retryInterval = retryInterval;
  std::lock_guard lock(state_->mutex);
  state_->thread = std::thread(&State::run, state_, &connection);
}

BusEventLoop::~BusEventLoop() { stop(); }

void BusEventLoop::stop() {
  std::thread thread;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    // Only wakes the loop: the thread is ours, so sdbus-c++ has none of its own to join.
    if (state_->current) state_->current->leaveEventLoop();
    thread = std::move(state_->thread);
  }
  state_->wake.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) detail::adoptOwnThread(std::move(thread));
  else thread.join();
}

}  // namespace platform
