#include "platform/accessory/AccessoryManager.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/MainQueue.h"
#include "platform/accessory/AccessoryDiscovery.h"

namespace platform {

namespace {

DeviceProperties udevProperties(udev_device* device) {
  DeviceProperties p;
  for (udev_list_entry* e = udev_device_get_properties_list_entry(device); e; e = udev_list_entry_get_next(e)) {
    const char* name = udev_list_entry_get_name(e);
    const char* value = udev_list_entry_get_value(e);
    if (name && value) p[name] = value;
  }
  // The USB ids live on the interface's parent; udev's tty device usually carries them too.
  if (!p.count("ID_VENDOR_ID")) {
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
      if (const char* v = udev_device_get_sysattr_value(usb, "idVendor")) p["ID_VENDOR_ID"] = v;
      if (const char* v = udev_device_get_sysattr_value(usb, "idProduct")) p["ID_MODEL_ID"] = v;
    }
  }
  return p;
}

}  // namespace

struct AccessoryManager::Watch final : AccessorySink {
  Options* options = nullptr;
  NotificationCenter* center = nullptr;
  const AccessoryManager* owner = nullptr;
  mutable std::mutex mutex;
  std::vector<Accessory> connected;
  std::vector<std::pair<uint64_t, int>> namedDeviceFds;  // connection id, hang-up watch fd
  uint64_t nextConnectionID = 1;
  int wake[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  // Posts still queued when the watch stops are dropped: the centre may be gone by then.
  std::shared_ptr<std::atomic<bool>> posting = std::make_shared<std::atomic<bool>>(true);
  udev* udevContext = nullptr;
  udev_monitor* monitor = nullptr;
  std::thread thread;

  void post(const char* name, const Accessory& accessory) {
    NotificationCenter* c = center;
    const void* sender = owner;
    MainQueue::async([c, sender, name, accessory, live = posting] {
      if (!*live) return;
      c->post(name, sender, Dictionary{{kAccessoryConnectionIDKey, Value(accessory.connectionID)}},
              UserObjects{{kAccessoryKey, accessory}});
    });
  }

  void connect(Accessory accessory) {
    int hangUpFd = -1;
    if (accessory.channel) hangUpFd = ::fcntl(accessory.channel->fd(), F_DUPFD_CLOEXEC, 0);
    {
      std::lock_guard lock(mutex);
      accessory.connectionID = nextConnectionID++;
      connected.push_back(accessory);
      // A channel whose far end closes is gone, whatever its source says later.
      if (hangUpFd >= 0) namedDeviceFds.emplace_back(accessory.connectionID, hangUpFd);
    }
    if (hangUpFd >= 0) wakeWatch();
    post(kAccessoryDidConnectNotification, accessory);
  }

  void wakeWatch() {
    const char b = 1;
    if (wake[1] >= 0 && ::write(wake[1], &b, 1) < 0) {
      // Full: the thread wakes anyway.
    }
  }

  void accessoryConnected(Accessory accessory) override {
    if (!stopping) connect(std::move(accessory));
  }
  void accessoryDisconnected(const std::string& devicePath) override { disconnectPath(devicePath); }

  void disconnect(uint64_t connectionID) {
    std::optional<Accessory> gone;
    {
      std::lock_guard lock(mutex);
      for (auto it = connected.begin(); it != connected.end(); ++it)
        if (it->connectionID == connectionID) {
          gone = *it;
          connected.erase(it);
          break;
        }
      for (auto it = namedDeviceFds.begin(); it != namedDeviceFds.end(); ++it)
        if (it->first == connectionID) {
          ::close(it->second);
          namedDeviceFds.erase(it);
          wakeWatch();
          break;
        }
    }
    if (gone) post(kAccessoryDidDisconnectNotification, *gone);
  }

  void disconnectPath(const std::string& path) {
    std::optional<uint64_t> id;
    {
      std::lock_guard lock(mutex);
      for (const auto& a : connected)
        if (a.devicePath == path) id = a.connectionID;
    }
    if (id) disconnect(*id);
  }

  void listNow() {
    for (auto& a : accessoriesFromEnvironment(options->environment)) {
      // The open descriptor sees the hang-up when the device's other end goes.
      const int fd = ::open(a.devicePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      connect(a);
      std::lock_guard lock(mutex);
      namedDeviceFds.emplace_back(connected.back().connectionID, fd);
    }
    if (!udevContext) return;
    udev_enumerate* e = udev_enumerate_new(udevContext);
    if (!e) return;
    udev_enumerate_add_match_subsystem(e, "tty");
    udev_enumerate_scan_devices(e);
    for (udev_list_entry* it = udev_enumerate_get_list_entry(e); it; it = udev_list_entry_get_next(it)) {
      udev_device* d = udev_device_new_from_syspath(udevContext, udev_list_entry_get_name(it));
      if (!d) continue;
      if (auto a = accessoryFromDeviceProperties(udevProperties(d), options->table)) connect(std::move(*a));
      udev_device_unref(d);
    }
    udev_enumerate_unref(e);
  }

  void onUdevEvent() {
    udev_device* d = udev_monitor_receive_device(monitor);
    if (!d) return;
    const char* action = udev_device_get_action(d);
    auto event = deviceEventFromUdev(action ? action : "", udevProperties(d), options->table);
    if (event.kind == DeviceEvent::Kind::Connected) connect(std::move(event.accessory));
    else if (event.kind == DeviceEvent::Kind::Disconnected) disconnectPath(event.devicePath);
    udev_device_unref(d);
  }

  void run() {
    while (!stopping) {
      std::vector<pollfd> fds = {{wake[0], POLLIN, 0}};
      if (monitor) fds.push_back({udev_monitor_get_fd(monitor), POLLIN, 0});
      std::vector<std::pair<uint64_t, int>> named;
      {
        std::lock_guard lock(mutex);
        named = namedDeviceFds;
      }
      const size_t firstNamed = fds.size();
      for (const auto& [id, fd] : named) fds.push_back({fd, 0, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      if (stopping) return;
      if (fds[0].revents & POLLIN) {
        char drain[64];
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
      }
      if (monitor && (fds[1].revents & POLLIN)) onUdevEvent();
      for (size_t i = 0; i < named.size(); ++i) {
        if (!(fds[firstNamed + i].revents & (POLLHUP | POLLERR | POLLNVAL))) continue;
        // Unless a disconnect already took (and closed) it.
        bool stillWatched = false;
        {
          std::lock_guard lock(mutex);
          stillWatched = std::erase(namedDeviceFds, named[i]) > 0;
        }
        if (!stillWatched) continue;
        ::close(named[i].second);
        disconnect(named[i].first);
      }
    }
  }

  void stop() {
    stopping = true;
    *posting = false;
    for (auto& source : options->sources) source->stop();
    if (wake[1] >= 0) {
      const char b = 1;
      [[maybe_unused]] auto n = ::write(wake[1], &b, 1);
    }
    if (thread.joinable()) thread.join();
    for (const auto& [id, fd] : namedDeviceFds) ::close(fd);
    namedDeviceFds.clear();
    if (monitor) udev_monitor_unref(monitor);
    if (udevContext) udev_unref(udevContext);
    for (int f : wake)
      if (f >= 0) ::close(f);
  }
};

AccessoryManager::AccessoryManager(Options options) : options_(std::move(options)) {}

AccessoryManager::~AccessoryManager() { unregisterForLocalNotifications(); }

AccessoryManager& AccessoryManager::sharedAccessoryManager() {
  static AccessoryManager manager([] {
    Options o;
    o.table = AccessoryProtocolTable::standard();
    if (const char* v = std::getenv("ORVALO_ACCESSORIES")) o.environment = v;
    return o;
  }());
  return manager;
}

void AccessoryManager::registerForLocalNotifications() {
  if (watch_) return;
  auto w = std::make_shared<Watch>();
  w->options = &options_;
  w->center = options_.center ? options_.center : &NotificationCenter::defaultCenter();
  w->owner = this;
  if (::pipe2(w->wake, O_NONBLOCK | O_CLOEXEC) != 0) return;
  if (options_.watchUdev) {
    w->udevContext = udev_new();
    if (w->udevContext) {
      // Without the netlink socket (a container, say) the devices present now are still listed.
      w->monitor = udev_monitor_new_from_netlink(w->udevContext, "udev");
      if (w->monitor && (udev_monitor_filter_add_match_subsystem_devtype(w->monitor, "tty", nullptr) < 0 ||
                         udev_monitor_enable_receiving(w->monitor) < 0)) {
        udev_monitor_unref(w->monitor);
        w->monitor = nullptr;
      }
    }
  }
  w->listNow();
  w->thread = std::thread([raw = w.get()] { raw->run(); });
  watch_ = std::move(w);
  for (auto& source : options_.sources) source->start(*watch_);
}

void AccessoryManager::addSource(std::shared_ptr<AccessorySource> source) {
  if (!source) return;
  options_.sources.push_back(source);
  if (watch_) source->start(*watch_);
}

void AccessoryManager::unregisterForLocalNotifications() {
  if (!watch_) return;
  watch_->stop();
  watch_.reset();
}

std::vector<Accessory> AccessoryManager::connectedAccessories() const {
  if (!watch_) return {};
  std::lock_guard lock(watch_->mutex);
  return watch_->connected;
}

std::vector<Accessory> AccessoryManager::connectedAccessoriesSupporting(const std::string& protocol) const {
  std::vector<Accessory> out;
  for (auto& a : connectedAccessories())
    if (a.supportsProtocol(protocol)) out.push_back(std::move(a));
  return out;
}

}  // namespace platform
