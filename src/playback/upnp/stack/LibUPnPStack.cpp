#include "playback/upnp/stack/LibUPnPStack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>
#include <upnp/upnp.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "playback/upnp/stack/UPnPDescriptionParser.h"
#include "playback/upnp/stack/UPnPDeviceTable.h"
#include "playback/upnp/stack/UPnPHttpFetch.h"
#include "playback/upnp/stack/UPnPSSDPListener.h"
#include "playback/upnp/stack/UPnPSSDPSearch.h"
#include "playback/upnp/stack/UPnPSearchInterfaces.h"
#include "playback/upnp/stack/UPnPSoapActionPoster.h"

namespace {

using Clock = std::chrono::steady_clock;

class LibUPnPControlPoint;

// The process's one libupnp client and the control point it serves.
std::mutex gClientMutex;
LibUPnPControlPoint* gClientOwner = nullptr;
UpnpClient_Handle gClient = -1;

class LibUPnPControlPoint : public UPnPControlPoint {
 public:
  LibUPnPControlPoint() : poster_(std::make_shared<UPnPSoapActionPoster>()) {}
  ~LibUPnPControlPoint() override { stop(); }

  // Under gClientMutex.
  bool start(const std::string& interfaceName) {
    if (gClientOwner) releaseClient();
    if (!initOnFreePort(interfaceName)) return false;
    if (UpnpRegisterClient(&LibUPnPControlPoint::callback, this, &gClient) != UPNP_E_SUCCESS) {
      UpnpFinish();
      return false;
    }
    gClientOwner = this;
    interfaceName_ = interfaceName;
    // libupnp searches from one interface; these reach the devices behind every other one.
    ssdp_ = std::make_unique<UPnPSSDPSearch>([this](const UPnPSSDPSearch::Response& response, const std::string& sender) {
      if (UPnPDescriptionParser::hostOfURL(response.location) == sender) {
        alive(response.location.c_str(), response.udn.c_str(), response.maxAge);
      }
    });
    // Nor does it hear announcements on any other interface: these hear devices come and go there.
    listener_ = std::make_unique<UPnPSSDPListener>(
        [this](const UPnPSSDPSearch::Announcement& announcement, const std::string& sender) {
          if (!announcement.alive) {
            byebye(announcement.udn.c_str());
          } else if (UPnPDescriptionParser::hostOfURL(announcement.location) == sender) {
            alive(announcement.location.c_str(), announcement.udn.c_str(), announcement.maxAge);
          }
        });
    listener_->join(UPnPSearchInterfaces::current(interfaceName));
    worker_ = std::thread([this] { work(); });
    searcher_ = std::thread([this] { sendSearches(); });
    return true;
  }

  void setDelegate(UPnPControlPointDelegate* delegate) override {
    std::lock_guard lock(delegateMutex_);
    delegate_ = delegate;
  }

  void search() override { searchWithST(kRootDeviceSearchTarget); }

  // libupnp sends each search's copies with pauses between them on the calling thread (about
  // half a second a search), so searches go out in order from a thread of their own.
  void searchWithST(const std::string& searchTarget) override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      searches_.push_back(searchTarget);
    }
    wake_.notify_all();
  }

  std::shared_ptr<UPnPStackDevice> deviceForUDN(const std::string& udn) override {
    std::lock_guard lock(mutex_);
    return table_.device(udn);
  }

  void stop() override {
    {
      std::lock_guard lock(gClientMutex);
      if (gClientOwner == this) releaseClient();
    }
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    if (searcher_.joinable()) searcher_.join();
    listener_.reset();
    ssdp_.reset();
    poster_->close();
  }

 private:
  using Event = UPnPDeviceTable::Event;

  // libupnp listens for its HTTP on the port it is given, and on 49152 when given none or a lower
  // one; it does not look further when that port is taken. So another control point of this
  // machine (the tool beside the window) would keep it from starting: the port is chosen here,
  // from a random point of the dynamic range, among ports nobody listens on.
  static bool initOnFreePort(const std::string& interfaceName) {
    constexpr uint32_t kFirstPort = 49152, kPorts = 65536 - kFirstPort;
    constexpr int kTries = 24;
    uint32_t seed = 0;
    if (::getrandom(&seed, sizeof seed, 0) != sizeof seed) seed = static_cast<uint32_t>(::getpid());
    for (int attempt = 0; attempt < kTries; ++attempt) {
      const auto port = static_cast<uint16_t>(kFirstPort + (seed + attempt * 97u) % kPorts);
      if (!portIsFree(port)) continue;
      const int result = UpnpInit2(interfaceName.empty() ? nullptr : interfaceName.c_str(), port);
      if (result == UPNP_E_SUCCESS) return true;
      UpnpFinish();
      // Taken in between: the next one. Anything else would fail on every port.
      if (result != UPNP_E_SOCKET_BIND && result != UPNP_E_LISTEN) return false;
    }
    return false;
  }

  static bool portIsFree(uint16_t port) {
    const auto probe = [port](int family) {
      const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return family == AF_INET6;  // no IPv6 here: nothing to collide with
      int bound;
      if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      } else {
        const int only = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      }
      const bool free = bound == 0 || (family == AF_INET6 && errno == EADDRNOTAVAIL);
      ::close(fd);
      return free;
    };
    return probe(AF_INET) && probe(AF_INET6);
  }

  // Under gClientMutex. No callback runs once UpnpFinish has returned.
  static void releaseClient() {
    UpnpUnRegisterClient(gClient);
    UpnpFinish();
    gClient = -1;
    gClientOwner = nullptr;
  }

  static int callback(Upnp_EventType type, const void* event, void* cookie) noexcept {
    auto* self = static_cast<LibUPnPControlPoint*>(cookie);
    if (!self || !event) return 0;
    try {
      const auto* discovery = static_cast<const UpnpDiscovery*>(event);
      switch (type) {
        case UPNP_DISCOVERY_SEARCH_RESULT:
        case UPNP_DISCOVERY_ADVERTISEMENT_ALIVE:
          if (UpnpDiscovery_get_ErrCode(discovery) == UPNP_E_SUCCESS &&
              locationIsOnSender(UpnpDiscovery_get_Location_cstr(discovery), UpnpDiscovery_get_DestAddr(discovery))) {
            self->alive(UpnpDiscovery_get_Location_cstr(discovery), UpnpDiscovery_get_DeviceID_cstr(discovery),
                        UpnpDiscovery_get_Expires(discovery));
          }
          break;
        case UPNP_DISCOVERY_ADVERTISEMENT_BYEBYE:
          self->byebye(UpnpDiscovery_get_DeviceID_cstr(discovery));
          break;
        default:
          break;
      }
    } catch (...) {
      // Nothing may cross back into the C library.
    }
    return 0;
  }

  // A device announces only its own description: a location on another host (this machine's
  // loopback above all) would have every URL of that description count as the device's own.
  static bool locationIsOnSender(const char* location, const sockaddr_storage* sender) {
    if (!location || !sender) return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (sender->ss_family == AF_INET) {
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sender)->sin_addr, text, sizeof text);
    } else if (sender->ss_family == AF_INET6) {
      const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(sender)->sin6_addr;
      if (IN6_IS_ADDR_V4MAPPED(&address)) {
        ::inet_ntop(AF_INET, &address.s6_addr[12], text, sizeof text);
      } else {
        ::inet_ntop(AF_INET6, &address, text, sizeof text);
      }
    }
    return *text && UPnPDescriptionParser::hostOfURL(location) == text;
  }

  void alive(const char* location, const char* deviceId, int expires) {
    if (!location || !*location) return;
    {
      std::lock_guard lock(mutex_);
      table_.alive(location, deviceId ? deviceId : "", expires, Clock::now());
    }
    wake_.notify_all();
  }

  void byebye(const char* deviceId) {
    if (!deviceId || !*deviceId) return;
    UPnPDeviceTable::Events events;
    {
      std::lock_guard lock(mutex_);
      events = table_.byebye(deviceId);
    }
    for (const auto& [event, udn] : events) tell(event, udn);
  }

  void tell(Event event, const std::string& udn) {
    std::lock_guard lock(delegateMutex_);
    if (!delegate_) return;
    switch (event) {
      case Event::Added: delegate_->controlPointDeviceAdded(*this, udn); break;
      case Event::Updated: delegate_->controlPointDeviceUpdated(*this, udn); break;
      case Event::Removed: delegate_->controlPointDeviceRemoved(*this, udn); break;
      case Event::Invalid: delegate_->controlPointDeviceInvalid(*this, udn); break;
    }
  }

  // Reads a description and the SCPDs of its services; none when the description fails.
  // A service whose SCPD fails is kept without actions.
  std::vector<UPnPStackDeviceDescription> describe(const std::string& location) {
    std::string body;
    std::vector<UPnPStackDeviceDescription> devices;
    if (!UPnPHttpFetch::get(location, body, nullptr) ||
        !UPnPDescriptionParser::parseDeviceDescription(body, location, devices, nullptr)) {
      return {};
    }
    for (UPnPStackDeviceDescription& device : devices) {
      for (UPnPStackService& service : device.services) {
        if (stopRequested()) return {};
        if (!service.SCPDURL.empty() && UPnPHttpFetch::get(service.SCPDURL, body, nullptr)) {
          UPnPDescriptionParser::parseServiceDescription(body, service, nullptr);
        }
      }
    }
    return devices;
  }

  bool stopRequested() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void sendSearches() {
    platform::setCurrentThreadName("upnp-search");
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !searches_.empty(); });
      if (stopping_) return;
      std::deque<std::string> targets;
      targets.swap(searches_);
      lock.unlock();
      // Ours first: they go out at once, where libupnp spends over half a second on each
      // target sending its copies and pausing between them, and answers to ours are heard as
      // they come.
      const auto interfaces = UPnPSearchInterfaces::current(interfaceName_);
      if (listener_) listener_->join(interfaces);
      if (ssdp_)
        for (const std::string& target : targets) ssdp_->search(target, LibUPnPStack::kSearchWaitSeconds, interfaces);
      for (const std::string& target : targets) {
        if (stopRequested()) return;
        std::lock_guard client(gClientMutex);
        if (gClientOwner == this) UpnpSearchAsync(gClient, LibUPnPStack::kSearchWaitSeconds, target.c_str(), this);
      }
      lock.lock();
    }
  }

  void work() {
    platform::setCurrentThreadName("upnp-devices");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      UPnPDeviceTable::Events events = table_.expire(Clock::now());
      if (events.empty()) {
        const std::optional<std::string> location = table_.nextToDescribe();
        if (!location) {
          wake_.wait_until(lock, table_.nextExpiry(),
                           [this] { return stopping_ || table_.nextToDescribe().has_value(); });
          continue;
        }
        lock.unlock();
        std::vector<UPnPStackDeviceDescription> descriptions = describe(*location);
        lock.lock();
        if (stopping_) break;
        events = table_.described(*location, std::move(descriptions), poster_, Clock::now());
      }
      lock.unlock();
      for (const auto& [event, udn] : events) tell(event, udn);
      lock.lock();
    }
  }

  std::mutex mutex_;  // the table and the searches below
  std::condition_variable wake_;
  UPnPDeviceTable table_;
  std::deque<std::string> searches_;                   // search targets still to send, in order
  bool stopping_ = false;
  std::thread worker_;
  std::thread searcher_;

  std::mutex delegateMutex_;  // held while the delegate is called
  UPnPControlPointDelegate* delegate_ = nullptr;

  const std::shared_ptr<UPnPSoapActionPoster> poster_;
  std::string interfaceName_;
  std::unique_ptr<UPnPSSDPSearch> ssdp_;
  std::unique_ptr<UPnPSSDPListener> listener_;
};

}  // namespace

std::unique_ptr<UPnPControlPoint> LibUPnPStack::createControlPoint() {
  auto controlPoint = std::make_unique<LibUPnPControlPoint>();
  std::lock_guard lock(gClientMutex);
  if (!controlPoint->start(interfaceName_)) return nullptr;
  return controlPoint;
}
