#include "platform/accessory/AccessoryManager.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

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

// A node that appears may not open yet: a new pseudo-terminal is locked until its maker unlocks
// it (EIO), and udev sets a new device's permissions after the node exists (EACCES).
constexpr auto kReopenInterval = std::chrono::milliseconds(25);
constexpr int kReopenTries = 200;

}  // namespace

struct AccessoryManager::Watch final : AccessorySink {
  Options* options = nullptr;
  NotificationCenter* center = nullptr;
  const AccessoryManager* owner = nullptr;
  mutable std::mutex mutex;
  std::vector<Accessory> connected;
  std::vector<std::pair<uint64_t, int>> channelFds;  // connection id, hang-up watch fd

  // A device $ORVALO_ACCESSORIES names: attached while its path opens as a terminal, and again
  // whenever the path comes back after it hung up. Watch thread only (and listNow before it).
  struct NamedDevice {
    Accessory accessory;
    std::string folder, name;
    int fd = -1;  // held open while attached: it reads the hang-up
    uint64_t connectionID = 0;
    dev_t nodeDevice = 0;
    ino_t nodeInode = 0;
    int triesLeft = 0;  // reopens still to try after a transient failure
    std::chrono::steady_clock::time_point nextTry{};
    std::string refusal;  // the last reason told, so it is told once
  };
  std::vector<NamedDevice> named;
  int inotifyFd = -1;
  std::map<int, std::string> watchedFolders;  // watch descriptor, folder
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

  uint64_t connect(Accessory accessory) {
    int hangUpFd = -1;
    if (accessory.channel) hangUpFd = ::fcntl(accessory.channel->fd(), F_DUPFD_CLOEXEC, 0);
    {
      std::lock_guard lock(mutex);
      accessory.connectionID = nextConnectionID++;
      connected.push_back(accessory);
      // A channel whose far end closes is gone, whatever its source says later.
      if (hangUpFd >= 0) channelFds.emplace_back(accessory.connectionID, hangUpFd);
    }
    if (hangUpFd >= 0) wakeWatch();
    post(kAccessoryDidConnectNotification, accessory);
    return accessory.connectionID;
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
      for (auto it = channelFds.begin(); it != channelFds.end(); ++it)
        if (it->first == connectionID) {
          ::close(it->second);
          channelFds.erase(it);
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

  // Opens a named device that is not attached; true when it is attached now.
  bool attach(NamedDevice& d) {
    std::string reason;
    const int fd = openTerminalDevice(d.accessory.devicePath, O_RDONLY, &reason);
    if (fd < 0) {
      const int error = errno;
      if (error == EIO || error == EACCES) {
        if (d.triesLeft == 0) d.triesLeft = kReopenTries;
        if (--d.triesLeft > 0) {
          d.nextTry = std::chrono::steady_clock::now() + kReopenInterval;
          return false;
        }
      }
      d.triesLeft = 0;
      // A path that is simply absent comes later; anything else is said, once.
      if (error != ENOENT && reason != d.refusal) std::fprintf(stderr, "orvalo: accessory refused: %s\n", reason.c_str());
      d.refusal = error == ENOENT ? std::string() : reason;
      return false;
    }
    struct stat st {};
    ::fstat(fd, &st);
    d.fd = fd;
    d.nodeDevice = st.st_dev;
    d.nodeInode = st.st_ino;
    d.triesLeft = 0;
    d.refusal.clear();
    d.connectionID = connect(d.accessory);
    return true;
  }

  void detach(NamedDevice& d) {
    if (d.fd < 0) return;
    ::close(d.fd);
    d.fd = -1;
    const uint64_t id = std::exchange(d.connectionID, 0);
    disconnect(id);
  }

  // Something happened to `name` in `folder`: a named device there that is not attached (or whose
  // path now names another node) tries to attach.
  void pathChanged(const std::string& folder, const std::string& name) {
    for (auto& d : named) {
      if (d.folder != folder || d.name != name) continue;
      if (d.fd >= 0) {
        // Through a link, as it was opened: a link's own inode is never the device's.
        struct stat st {};
        if (::stat(d.accessory.devicePath.c_str(), &st) != 0 ||
            (st.st_dev == d.nodeDevice && st.st_ino == d.nodeInode))
          continue;
        detach(d);
      }
      d.triesLeft = 0;
      attach(d);
    }
  }

  void onInotifyEvents() {
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(inotifyFd, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + e->len;
        const auto folder = watchedFolders.find(e->wd);
        if (folder != watchedFolders.end() && e->len > 0) pathChanged(folder->second, e->name);
      }
    }
  }

  void listNamed() {
    for (auto& a : accessoriesFromEnvironment(options->environment)) {
      NamedDevice d;
      const std::filesystem::path path(a.devicePath);
      d.folder = path.parent_path().string();
      d.name = path.filename().string();
      d.accessory = std::move(a);
      named.push_back(std::move(d));
    }
    if (named.empty()) return;
    // The folders are watched as udev's devices are: a device that went may come back.
    inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (auto& d : named) {
      if (inotifyFd >= 0 && !d.folder.empty()) {
        const int wd = ::inotify_add_watch(inotifyFd, d.folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB);
        if (wd >= 0) watchedFolders[wd] = d.folder;
      }
      attach(d);
    }
  }

  void listNow() {
    listNamed();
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
      const size_t monitorAt = fds.size();
      if (monitor) fds.push_back({udev_monitor_get_fd(monitor), POLLIN, 0});
      const size_t inotifyAt = fds.size();
      if (inotifyFd >= 0) fds.push_back({inotifyFd, POLLIN, 0});
      const size_t firstNamed = fds.size();
      std::vector<size_t> attachedNamed;
      int timeoutMs = -1;
      const auto now = std::chrono::steady_clock::now();
      for (size_t i = 0; i < named.size(); ++i) {
        if (named[i].fd >= 0) {
          attachedNamed.push_back(i);
          fds.push_back({named[i].fd, 0, 0});
        } else if (named[i].triesLeft > 0) {
          const auto wait = std::chrono::ceil<std::chrono::milliseconds>(named[i].nextTry - now).count();
          const int ms = int(std::max<long long>(0, wait));
          timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        }
      }
      std::vector<std::pair<uint64_t, int>> channels;
      {
        std::lock_guard lock(mutex);
        channels = channelFds;
      }
      const size_t firstChannel = fds.size();
      for (const auto& [id, fd] : channels) fds.push_back({fd, 0, 0});
      if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) return;
      if (stopping) return;
      if (fds[0].revents & POLLIN) {
        char drain[64];
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
      }
      if (monitor && (fds[monitorAt].revents & POLLIN)) onUdevEvent();
      // Hang-ups before arrivals: a node that comes back is a new attachment.
      for (size_t k = 0; k < attachedNamed.size(); ++k)
        if (fds[firstNamed + k].revents & (POLLHUP | POLLERR | POLLNVAL)) detach(named[attachedNamed[k]]);
      if (inotifyFd >= 0 && (fds[inotifyAt].revents & POLLIN)) onInotifyEvents();
      const auto after = std::chrono::steady_clock::now();
      for (auto& d : named)
        if (d.fd < 0 && d.triesLeft > 0 && after >= d.nextTry) attach(d);
      for (size_t i = 0; i < channels.size(); ++i) {
        if (!(fds[firstChannel + i].revents & (POLLHUP | POLLERR | POLLNVAL))) continue;
        // Unless a disconnect already took (and closed) it.
        bool stillWatched = false;
        {
          std::lock_guard lock(mutex);
          stillWatched = std::erase(channelFds, channels[i]) > 0;
        }
        if (!stillWatched) continue;
        ::close(channels[i].second);
        disconnect(channels[i].first);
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
    for (const auto& [id, fd] : channelFds) ::close(fd);
    channelFds.clear();
    for (auto& d : named)
      if (d.fd >= 0) ::close(d.fd);
    named.clear();
    if (inotifyFd >= 0) ::close(inotifyFd);
    if (monitor) udev_monitor_unref(monitor);
    if (udevContext) udev_unref(udevContext);
    for (int f : wake)
      if (f >= 0) ::close(f);
  }
};

AccessoryManager::AccessoryManager(Options options) : options_(std::move(options)) {}

AccessoryManager::~AccessoryManager() { unregisterForLocalNotifications(); }

namespace {

// Why the user's table was left out, when it was (said once, at the shared manager's start).
std::string& userTableRefusalText() {
  static std::string text;
  return text;
}

}  // namespace

AccessoryManager& AccessoryManager::sharedAccessoryManager() {
  static AccessoryManager manager([] {
    Options o;
    std::string refusal;
    o.table = AccessoryProtocolTable::standardWithUserTable(&refusal);
    if (!refusal.empty()) {
      std::fprintf(stderr, "orvalo: accessory table refused: %s; the program's own table is used\n", refusal.c_str());
      userTableRefusalText() = refusal;
    }
    if (const char* v = std::getenv("ORVALO_ACCESSORIES")) o.environment = v;
    return o;
  }());
  return manager;
}

std::string AccessoryManager::userTableRefusal() {
  sharedAccessoryManager();
  return userTableRefusalText();
}

void AccessoryManager::registerForLocalNotifications() {
  if (watch_) return;
  auto w = std::make_shared<Watch>();
  w->options = &options_;
  w->center = &notificationCenter();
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

NotificationCenter& AccessoryManager::notificationCenter() const {
  return options_.center ? *options_.center : NotificationCenter::defaultCenter();
}

std::vector<Accessory> AccessoryManager::connectedAccessoriesSupporting(const std::string& protocol) const {
  std::vector<Accessory> out;
  for (auto& a : connectedAccessories())
    if (a.supportsProtocol(protocol)) out.push_back(std::move(a));
  return out;
}

}  // namespace platform
