/*
 * Plays the BlueZ daemon from one thread that alternates between bus messages and tasks from the
 * test. start() registers the objects, takes the bus name and then starts that thread in loop().
 * Changes to devices go through run(), which queues a task, wakes the loop and waits, so the
 * device table needs no lock. Handlers on the thread record profiles, connect requests and
 * handovers under one mutex and signal a condition variable the bounded waits block on.
 * ConnectProfile leads to handOver(), which keeps one socket end for the test and sends the other
 * to the registered profile.
 */
#include "fakes/bluez/FakeBluez.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace fakes {

namespace {

constexpr const char* kDevice1 = "org.bluez.Device1";
constexpr const char* kProfile1 = "org.bluez.Profile1";

// D-Bus object paths allow only letters, digits and underscores between slashes, so the colons are
// replaced: "00:1A:7D" would end up as "dev_00_1A_7D".
std::string devicePathFor(const std::string& address) {
  std::string path = "/org/bluez/hci0/dev_" + address;
  for (auto& c : path)
    if (c == ':') c = '_';
  return path;
}

}  // namespace

// Declaration order matters on destruction: members go in reverse, so the objects and proxies are
// gone before the connection they were created on.
struct FakeBluez::State {
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IObject> root;
  std::unique_ptr<sdbus::IObject> manager;
  struct DeviceObject {
    Device device;
    std::unique_ptr<sdbus::IObject> object;
    std::string holder;  // profile path that holds the channel
  };
  std::map<std::string, DeviceObject> devices;
  // A proxy stays here after its reply as well, until the destructor clears the list; dropping it
  // sooner would cancel a call still waiting for its answer.
  std::vector<std::unique_ptr<sdbus::IProxy>> callers;  // proxies of calls in flight

  mutable std::mutex mutex;  // guards what the test reads
  mutable std::condition_variable changed;
  std::vector<Profile> profiles;
  std::vector<std::pair<std::string, std::string>> connectRequests;
  std::vector<Handover> handovers;
  std::map<std::string, int> channelEnds;
  // Written and read on the bus thread, so it is used without the mutex.
  bool refuseConnect = false;

  int wake = -1;
  std::mutex taskMutex;
  std::deque<std::function<void()>> tasks;
  std::atomic<bool> stopping{false};
  std::thread thread;

  // Runs `task` on the bus thread and waits for it.
  void run(std::function<void()> task) {
    // std::function needs a copyable target and a packaged_task can only be moved, so the queue
    // gets a lambda referring to this local. That is why the function has to wait for the result
    // before it returns. Calling it from the bus thread would hang, as that thread would wait for
    // itself.
    std::packaged_task<void()> job(std::move(task));
    auto done = job.get_future();
    {
      std::lock_guard lock(taskMutex);
      tasks.emplace_back([&job] { job(); });
    }
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
    // Rethrows what the task threw, such as the std::out_of_range from devices.at() for an unknown
    // path, so it reaches the test's thread.
    done.get();
  }

  void loop() {
    bool busGone = false;
    while (!stopping) {
      for (;;) {
        std::function<void()> task;
        {
          std::lock_guard lock(taskMutex);
          if (tasks.empty()) break;
          task = std::move(tasks.front());
          tasks.pop_front();
        }
        task();
      }
      sdbus::IConnection::PollData data{-1, 0, UINT64_MAX};
      try {
        if (!busGone) {
          // Handles messages until none is left; those already read from the socket would not make
          // it readable again.
          while (connection->processPendingRequest()) {
          }
          data = connection->getEventLoopPollData();
        }
      } catch (const sdbus::Error&) {
        // The bus went away (a test ended it): only tasks are served from here on.
        busGone = true;
        data = {-1, 0, UINT64_MAX};
      }
      int timeoutMs = -1;
      if (data.timeout_usec != UINT64_MAX) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // The timeout is a point on the monotonic clock, not a span, so the time now is
        // subtracted. Rounding up avoids waking just before it and spinning: 1500 microseconds
        // left become (1500 + 999) / 1000 = 2 ms. A point already passed gives 0, a poll that
        // returns at once.
        const uint64_t nowUs = uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
        timeoutMs = data.timeout_usec <= nowUs ? 0 : int((data.timeout_usec - nowUs + 999) / 1000);
      }
      pollfd fds[2] = {{wake, POLLIN, 0}, {data.fd, data.events, 0}};
      ::poll(fds, busGone ? 1 : 2, timeoutMs);
      if (fds[0].revents & POLLIN) {
        // Reading resets the counter to zero; otherwise the next poll would return at once. One
        // read can stand for several writes, which is why the task loop above empties the whole
        // queue.
        uint64_t count;
        [[maybe_unused]] auto n = ::read(wake, &count, sizeof count);
      }
    }
  }

  void registerDevice(const std::string& path) {
    auto object = sdbus::createObject(*connection, path);
    sdbus::IObject* raw = object.get();
    // Looks the device up at each call instead of copying it, so a property read after
    // setConnected() or setUuids() gives the new value.
    const auto field = [this, path]() -> Device& { return devices.at(path).device; };
    raw->registerProperty("Address").onInterface(kDevice1).withGetter([field] { return field().address; });
    raw->registerProperty("Name").onInterface(kDevice1).withGetter([field] { return field().name; });
    raw->registerProperty("Alias").onInterface(kDevice1).withGetter([field] { return field().alias; });
    raw->registerProperty("UUIDs").onInterface(kDevice1).withGetter([field] { return field().uuids; });
    raw->registerProperty("Connected").onInterface(kDevice1).withGetter([field] { return field().connected; });
    raw->registerMethod("ConnectProfile").onInterface(kDevice1).implementedAs([this, path](const std::string& uuid) {
      {
        // Recorded before the refusal below, so refused requests count for
        // waitForConnectRequests() too.
        std::lock_guard lock(mutex);
        connectRequests.emplace_back(path, uuid);
        changed.notify_all();
      }
      if (refuseConnect) throw sdbus::Error("org.bluez.Error.Failed", "refused by the test");
      handOver(path, uuid);
    });
    raw->finishRegistration();
    devices.at(path).object = std::move(object);
  }

  // Opens the "channel" and calls NewConnection on the profile of `uuid`, as BlueZ does before it
  // answers ConnectProfile.
  void handOver(const std::string& path, const std::string& uuid) {
    Profile profile;
    {
      std::lock_guard lock(mutex);
      bool found = false;
      for (const auto& p : profiles)
        if (p.uuid == uuid) profile = p, found = true;
      if (!found) throw sdbus::Error("org.bluez.Error.InvalidArguments", "no profile for " + uuid);
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
      throw sdbus::Error("org.bluez.Error.Failed", "socketpair");
    devices.at(path).holder = profile.path;
    {
      std::lock_guard lock(mutex);
      // A further handover for the device replaces its channel; closing the old end first keeps
      // the descriptor from leaking.
      if (auto it = channelEnds.find(path); it != channelEnds.end()) ::close(it->second);
      channelEnds[path] = pair[0];
    }
    auto proxy = sdbus::createProxy(*connection, profile.owner, profile.path);
    const std::map<std::string, sdbus::Variant> properties;
    // Sent asynchronously, because a blocking call would stall the thread that still has to answer
    // the client's ConnectProfile. UnixFd adopts pair[1], so this process's copy closes with it
    // while the message carries a duplicate.
    proxy->callMethodAsync("NewConnection").onInterface(kProfile1)
        .withArguments(sdbus::ObjectPath(path), sdbus::UnixFd(pair[1], sdbus::adopt_fd), properties)
        .uponReplyInvoke([this, path, uuid](const sdbus::Error* error) {
          std::lock_guard lock(mutex);
          handovers.push_back({path, uuid, error ? error->getName() : std::string()});
          changed.notify_all();
        });
    callers.push_back(std::move(proxy));
  }

  // `done` is evaluated with the mutex held, so predicates read the records directly and must not
  // lock it again.
  template <typename Predicate>
  bool waitFor(std::chrono::milliseconds limit, Predicate done) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, done);
  }
};

FakeBluez::FakeBluez() : state_(std::make_unique<State>()) {}

FakeBluez::~FakeBluez() {
  // Set before the write, so that the loop woken by it sees the flag and leaves.
  state_->stopping = true;
  const uint64_t one = 1;
  if (state_->wake >= 0 && ::write(state_->wake, &one, sizeof one) < 0) {
    // An eventfd only refuses at its limit, when the thread wakes anyway.
  }
  if (state_->thread.joinable()) state_->thread.join();
  state_->callers.clear();
  state_->devices.clear();
  for (const auto& [path, fd] : state_->channelEnds) ::close(fd);
  if (state_->wake >= 0) ::close(state_->wake);
}

std::unique_ptr<FakeBluez> FakeBluez::start() {
  std::unique_ptr<FakeBluez> bus(new FakeBluez);
  State* s = bus->state_.get();
  try {
    s->connection = sdbus::createSessionBusConnection();
    s->root = sdbus::createObject(*s->connection, "/");
    s->root->addObjectManager();
    s->root->finishRegistration();
    s->manager = sdbus::createObject(*s->connection, "/org/bluez");
    const char* kManager = "org.bluez.ProfileManager1";
    s->manager->registerMethod("RegisterProfile").onInterface(kManager).implementedAs(
        [s](const sdbus::ObjectPath& path, const std::string& uuid, const std::map<std::string, sdbus::Variant>& options) {
          Profile p;
          p.owner = s->manager->getCurrentlyProcessedMessage()->getSender();
          p.path = path;
          p.uuid = uuid;
          const auto text = [&](const char* key) {
            const auto it = options.find(key);
            return it != options.end() && it->second.containsValueOfType<std::string>() ? it->second.get<std::string>()
                                                                                         : std::string();
          };
          p.role = text("Role");
          p.name = text("Name");
          if (const auto it = options.find("AutoConnect"); it != options.end() && it->second.containsValueOfType<bool>())
            p.autoConnect = it->second.get<bool>();
          std::lock_guard lock(s->mutex);
          // Owner and path together identify a profile, so two clients may use the same path and
          // one client may register a uuid under two paths.
          for (const auto& q : s->profiles)
            if (q.owner == p.owner && q.path == p.path) throw sdbus::Error("org.bluez.Error.AlreadyExists", "taken");
          s->profiles.push_back(p);
          s->changed.notify_all();
        });
    s->manager->registerMethod("UnregisterProfile").onInterface(kManager).implementedAs([s](const sdbus::ObjectPath& path) {
      const std::string owner = s->manager->getCurrentlyProcessedMessage()->getSender();
      std::lock_guard lock(s->mutex);
      std::erase_if(s->profiles, [&](const Profile& p) { return p.owner == owner && p.path == path; });
      s->changed.notify_all();
    });
    s->manager->finishRegistration();
    // Requested last, so whoever sees the name appear finds the objects in place.
    s->connection->requestName("org.bluez");
  } catch (const sdbus::Error& error) {
    std::fprintf(stderr, "fake BlueZ: %s\n", error.what());
    // Destroys the half-built fake; the destructor copes because wake is still -1 and no thread
    // has started.
    return nullptr;
  }
  s->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  s->thread = std::thread([s] { s->loop(); });
  return bus;
}

std::string FakeBluez::addDevice(const Device& device) {
  const std::string path = devicePathFor(device.address);
  State* s = state_.get();
  s->run([s, path, device] {
    // The entry comes first because registerDevice() needs it, and the signal last because it
    // carries the properties read through the new getters.
    s->devices[path].device = device;
    s->registerDevice(path);
    s->devices.at(path).object->emitInterfacesAddedSignal({kDevice1});
  });
  return path;
}

void FakeBluez::setConnected(const std::string& path, bool connected) {
  State* s = state_.get();
  s->run([s, path, connected] {
    s->devices.at(path).device.connected = connected;
    s->devices.at(path).object->emitPropertiesChangedSignal(kDevice1, {"Connected"});
  });
}

void FakeBluez::setUuids(const std::string& path, const std::vector<std::string>& uuids) {
  State* s = state_.get();
  s->run([s, path, uuids] {
    s->devices.at(path).device.uuids = uuids;
    s->devices.at(path).object->emitPropertiesChangedSignal(kDevice1, {"UUIDs"});
  });
}

void FakeBluez::removeDevice(const std::string& path) {
  State* s = state_.get();
  s->run([s, path] {
    // Announced while the object still exists; erasing the entry then unregisters it. An open
    // channel of the device is not closed here.
    s->devices.at(path).object->emitInterfacesRemovedSignal({kDevice1});
    s->devices.erase(path);
  });
}

void FakeBluez::setRefuseConnect(bool refuse) {
  State* s = state_.get();
  s->run([s, refuse] { s->refuseConnect = refuse; });
}

void FakeBluez::requestDisconnection(const std::string& path) {
  State* s = state_.get();
  s->run([s, path] {
    const std::string holder = s->devices.at(path).holder;
    Profile profile;
    {
      std::lock_guard lock(s->mutex);
      for (const auto& p : s->profiles)
        if (p.path == holder) profile = p;
    }
    auto proxy = sdbus::createProxy(*s->connection, profile.owner, profile.path);
    // The answer is ignored: the test gets control back once the call is sent, not once the
    // profile has reacted.
    proxy->callMethodAsync("RequestDisconnection").onInterface(kProfile1).withArguments(sdbus::ObjectPath(path))
        .uponReplyInvoke([](const sdbus::Error*) {});
    s->callers.push_back(std::move(proxy));
  });
}

std::vector<FakeBluez::Profile> FakeBluez::profiles() const {
  std::lock_guard lock(state_->mutex);
  return state_->profiles;
}

std::vector<std::pair<std::string, std::string>> FakeBluez::connectRequests() const {
  std::lock_guard lock(state_->mutex);
  return state_->connectRequests;
}

std::vector<FakeBluez::Handover> FakeBluez::handovers() const {
  std::lock_guard lock(state_->mutex);
  return state_->handovers;
}

// The descriptor still belongs to the fake, so the caller must not close it. closeChannel(), or a
// further handover for the device, makes it invalid.
int FakeBluez::channelEnd(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->channelEnds.find(path);
  return it == state_->channelEnds.end() ? -1 : it->second;
}

void FakeBluez::closeChannel(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->channelEnds.find(path);
  if (it == state_->channelEnds.end()) return;
  ::close(it->second);
  // Forgotten as well, so that the destructor does not close a number that may by then belong to
  // another file.
  state_->channelEnds.erase(it);
}

bool FakeBluez::waitForProfiles(size_t count, std::chrono::milliseconds limit) const {
  return state_->waitFor(limit, [&] { return state_->profiles.size() >= count; });
}

bool FakeBluez::waitForConnectRequests(size_t count, std::chrono::milliseconds limit) const {
  return state_->waitFor(limit, [&] { return state_->connectRequests.size() >= count; });
}

// Counts answered calls, including those the profile answered with an error.
bool FakeBluez::waitForHandovers(size_t count, std::chrono::milliseconds limit) const {
  return state_->waitFor(limit, [&] { return state_->handovers.size() >= count; });
}

}  // namespace fakes
