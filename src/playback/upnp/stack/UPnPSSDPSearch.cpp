/*
 * Sends M-SEARCH requests and parses what comes back, and also parses NOTIFY announcements. search
 * runs on the caller's thread and opens one socket per local address on first use; receive runs on
 * its own thread, polls those sockets and calls the handler with each valid response. The two
 * share sockets_ under mutex_, and the eventfd tells the polling thread that the set has grown or
 * that it should stop. Both parsers take the start line first, then the headers, and return
 * nothing unless the message names a device.
 */
#include "playback/upnp/stack/UPnPSSDPSearch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Thread.h"

namespace {

// Returns a view into the same memory. Dropping a trailing '\r' lets lines end in "\r\n" or a bare
// "\n".
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Sizes are compared first because views are not null-terminated and strncasecmp needs a length
// valid for both.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

namespace {

// The headers of an SSDP message that discovery reads, after its start line.
struct Headers {
  std::string location, usn, nts;
  int maxAge = 1800;
};

// Splits off the start line; none when there is no line end.
std::optional<std::string_view> startLine(std::string_view& datagram) {
  // The view passed in is advanced past the line, so the caller can give the rest straight to
  // readHeaders.
  const size_t lineEnd = datagram.find('\n');
  if (lineEnd == std::string_view::npos) return std::nullopt;
  std::string_view line = trimmed(datagram.substr(0, lineEnd));
  datagram.remove_prefix(lineEnd + 1);
  return line;
}

// Reads up to the first blank line or the end, accepting a last line without a line end. Lines
// without a colon are skipped, a repeated text header keeps its last value, and a missing one
// stays empty.
Headers readHeaders(std::string_view datagram) {
  Headers headers;
  while (!datagram.empty()) {
    size_t lineEnd = datagram.find('\n');
    std::string_view line = trimmed(datagram.substr(0, lineEnd));
    datagram.remove_prefix(lineEnd == std::string_view::npos ? datagram.size() : lineEnd + 1);
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = trimmed(line.substr(0, colon)), value = trimmed(line.substr(colon + 1));
    if (equalsIgnoringCase(name, "LOCATION")) {
      headers.location = value;
    } else if (equalsIgnoringCase(name, "USN")) {
      headers.usn = value;
    } else if (equalsIgnoringCase(name, "NTS")) {
      headers.nts = value;
    } else if (equalsIgnoringCase(name, "CACHE-CONTROL")) {
      // "max-age = 1800", possibly among other directives
      for (size_t at = 0; at < value.size();) {
        // With "no-cache, max-age = 100" the first round finds no '=' and moves on past the comma;
        // the second trims both sides of '=' and reads 100.
        size_t comma = value.find(',', at);
        std::string_view directive = trimmed(value.substr(at, comma == std::string_view::npos ? value.npos : comma - at));
        at = comma == std::string_view::npos ? value.size() : comma + 1;
        size_t equals = directive.find('=');
        if (equals == std::string_view::npos || !equalsIgnoringCase(trimmed(directive.substr(0, equals)), "max-age")) {
          continue;
        }
        std::string_view digits = trimmed(directive.substr(equals + 1));
        long seconds = 0;
        // Six digits give at most 999999, which fits a long. A value such as 0 or 90000 is a
        // number but out of range, so maxAge keeps what it had.
        bool number = !digits.empty() && digits.size() <= 6;
        // A long run of digits is no lifetime: it is refused before it can overflow.
        for (size_t i = 0; number && i < digits.size(); ++i) {
          if (digits[i] < '0' || digits[i] > '9') number = false;
          else seconds = seconds * 10 + (digits[i] - '0');
        }
        if (number && seconds >= 1 && seconds <= 86400) headers.maxAge = int(seconds);
      }
    }
  }
  return headers;
}

bool isHttpLocation(const std::string& location) {
  return location.size() >= 8 && equalsIgnoringCase(std::string_view(location).substr(0, 7), "http://");
}

// The device's "uuid:..." of a USN, before any "::"; empty when it names no device
// ("uuid:::upnp:rootdevice" names none either).
std::string udnOfUSN(const std::string& usn) {
  // "uuid:abc::upnp:rootdevice" gives "uuid:abc", and a USN without "::" is kept whole. In
  // "uuid:::upnp:rootdevice" the first "::" starts at index 4, leaving "uuid", which is too short
  // to name a device.
  if (usn.size() < 5 || !equalsIgnoringCase(std::string_view(usn).substr(0, 5), "uuid:")) return {};
  std::string udn = usn.substr(0, usn.find("::"));
  return udn.size() > 5 ? udn : std::string();
}

}  // namespace

std::optional<UPnPSSDPSearch::Response> UPnPSSDPSearch::parseResponse(std::string_view datagram) {
  if (datagram.size() > kMaxDatagramBytes) return std::nullopt;
  const std::optional<std::string_view> status = startLine(datagram);
  // "HTTP/1.1 200" is 12 characters long, so an answer without a reason phrase is accepted.
  if (!status || status->size() < 12 || !equalsIgnoringCase(status->substr(0, 9), "HTTP/1.1 ") ||
      trimmed(status->substr(9)).substr(0, 3) != "200") {
    return std::nullopt;
  }
  Headers headers = readHeaders(datagram);
  Response response{std::move(headers.location), udnOfUSN(headers.usn), headers.maxAge};
  if (!isHttpLocation(response.location) || response.udn.empty()) return std::nullopt;
  return response;
}

std::optional<UPnPSSDPSearch::Announcement> UPnPSSDPSearch::parseAnnouncement(std::string_view datagram) {
  if (datagram.size() > kMaxDatagramBytes) return std::nullopt;
  const std::optional<std::string_view> request = startLine(datagram);
  if (!request || !equalsIgnoringCase(*request, "NOTIFY * HTTP/1.1")) return std::nullopt;
  Headers headers = readHeaders(datagram);
  Announcement announcement;
  announcement.udn = udnOfUSN(headers.usn);
  if (announcement.udn.empty()) return std::nullopt;
  // Decided before the location is looked at: a byebye needs none, and any it carries is dropped.
  if (equalsIgnoringCase(headers.nts, "ssdp:byebye")) {
    announcement.alive = false;
    return announcement;
  }
  if (!equalsIgnoringCase(headers.nts, "ssdp:alive") || !isHttpLocation(headers.location)) return std::nullopt;
  announcement.alive = true;
  announcement.location = std::move(headers.location);
  announcement.maxAge = headers.maxAge;
  return announcement;
}

std::string UPnPSSDPSearch::request(const std::string& searchTarget, int mx) {
  return "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: " + std::to_string(mx) +
         "\r\nST: " + searchTarget + "\r\n\r\n";
}

// The eventfd comes before the thread, which puts it in its first poll. No search socket exists
// yet, so until search opens one the thread waits on the eventfd alone.
UPnPSSDPSearch::UPnPSSDPSearch(Handler handler) : handler_(std::move(handler)) {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { receive(); });
}

// Once the thread is joined nothing else polls the sockets, so they can be closed and sockets_
// walked without the lock.
UPnPSSDPSearch::~UPnPSSDPSearch() {
  stopping_ = true;
  uint64_t one = 1;
  if (wake_ >= 0) (void)::write(wake_, &one, sizeof one);
  thread_.join();
  for (const auto& [address, fd] : sockets_) ::close(fd);
  if (wake_ >= 0) ::close(wake_);
}

void UPnPSSDPSearch::search(const std::string& searchTarget, int mx,
                            const std::vector<UPnPSearchInterfaces::Interface>& interfaces) {
  const std::string message = request(searchTarget, mx);
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(kMulticastPort);
  ::inet_pton(AF_INET, kMulticastAddress, &group.sin_addr);
  // Held through the sends as well, so concurrent searches cannot open two sockets for one
  // address.
  std::lock_guard lock(mutex_);
  for (const auto& interface : interfaces) {
    auto found = sockets_.find(interface.address);
    if (found == sockets_.end()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      if (::inet_pton(AF_INET, interface.address.c_str(), &local.sin_addr) != 1) continue;
      int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) continue;
      unsigned char ttl = 2;  // the UDA's recommended TTL: the local network only
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof local.sin_addr);
      // The port is left at zero, so the system picks a free one; devices answer to that port, not
      // to 1900.
      if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        continue;
      }
      // Kept open until destruction, so later searches from this address reuse the port and late
      // answers are still heard.
      found = sockets_.emplace(interface.address, fd).first;
      // The thread may be blocked in a poll that does not include the new socket; this wakes it to
      // rebuild its list.
      uint64_t one = 1;
      (void)::write(wake_, &one, sizeof one);
    }
    ::sendto(found->second, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
  }
}

void UPnPSSDPSearch::receive() {
  platform::setCurrentThreadName("upnp-ssdp");
  std::vector<char> buffer(kMaxDatagramBytes + 1);
  while (!stopping_) {
    // Rebuilt each round from a copy taken under the lock. The lock is released before polling and
    // before the handler runs, so neither holds up search, and the handler may itself call search.
    std::vector<pollfd> polls{{wake_, POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      for (const auto& [address, fd] : sockets_) polls.push_back({fd, POLLIN, 0});
    }
    if (::poll(polls.data(), polls.size(), -1) <= 0) continue;
    // Resets the eventfd counter; left unread, it would make each following poll return at once.
    if (polls[0].revents & POLLIN) {
      uint64_t count = 0;
      (void)::read(wake_, &count, sizeof count);
    }
    for (size_t i = 1; i < polls.size() && !stopping_; ++i) {
      if (!(polls[i].revents & POLLIN)) continue;
      for (;;) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        ssize_t n = ::recvfrom(polls[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        // The sockets do not block, so this ends the round when the queue is empty. An empty
        // datagram ends it too, and whatever is still queued makes the next poll return.
        if (n <= 0) break;
        char sender[INET_ADDRSTRLEN] = {};
        if (size < sizeof from || from.sin_family != AF_INET ||
            !::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender)) {
          continue;
        }
        if (auto response = parseResponse(std::string_view(buffer.data(), size_t(n)))) handler_(*response, sender);
      }
    }
  }
}
