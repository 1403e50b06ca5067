#include "playback/upnp/stack/UPnPSSDPListener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Heard {
  UPnPSSDPSearch::Announcement announcement;
  std::string sender;
};

// A port no one listens on now (the SSDP port itself may be in use on a shared machine).
uint16_t freeUdpPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// Sends `message` to the SSDP group on loopback from `from`.
bool sendToGroup(const std::string& from, uint16_t port, const std::string& message) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  in_addr loopback{};
  ::inet_pton(AF_INET, "127.0.0.1", &loopback);
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(port);
  ::inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
  const bool sent = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) == 0 &&
                    ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&group),
                             sizeof group) == ssize_t(message.size());
  ::close(fd);
  return sent;
}

struct ListenerFixture : ::testing::Test {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Heard> heard;
  const uint16_t port = freeUdpPort();
  UPnPSSDPListener listener{[this](const UPnPSSDPSearch::Announcement& announcement, const std::string& sender) {
                              std::lock_guard lock(mutex);
                              heard.push_back({announcement, sender});
                              changed.notify_all();
                            },
                            port};

  bool waitForHeard(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return heard.size() >= count; });
  }
};

}  // namespace

// Devices announce themselves on the group of the interface they are on; the listener hears
// every interface it joined, with the address the announcement came from.
TEST_F(ListenerFixture, HearsAnnouncementsOnTheInterfacesItJoined) {
  ASSERT_TRUE(listener.listening());
  const unsigned up = IFF_UP | IFF_RUNNING | IFF_MULTICAST;
  ASSERT_EQ(listener.join({{"lo", "127.0.0.1", up}}), 1u);
  // A second join of the same address changes nothing; an address that is no interface's is refused.
  EXPECT_EQ(listener.join({{"lo", "127.0.0.1", up}, {"eth9", "192.0.2.77", up}}), 1u);

  const std::string alive = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=120\r\n"
                            "LOCATION: http://127.0.0.2:49494/description.xml\r\nNT: upnp:rootdevice\r\n"
                            "NTS: ssdp:alive\r\nUSN: uuid:peer-1::upnp:rootdevice\r\n\r\n";
  const std::string byebye = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\n"
                             "NTS: ssdp:byebye\r\nUSN: uuid:peer-1::upnp:rootdevice\r\n\r\n";
  const std::string answer = "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.2/d.xml\r\nUSN: uuid:peer-1\r\n\r\n";
  if (!sendToGroup("127.0.0.2", port, alive)) GTEST_SKIP() << "this network namespace sends no multicast on loopback";
  ASSERT_TRUE(sendToGroup("127.0.0.3", port, answer));  // not an announcement: passed over
  ASSERT_TRUE(sendToGroup("127.0.0.3", port, byebye));
  ASSERT_TRUE(waitForHeard(2));
  std::lock_guard lock(mutex);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_TRUE(heard[0].announcement.alive);
  EXPECT_EQ(heard[0].announcement.location, "http://127.0.0.2:49494/description.xml");
  EXPECT_EQ(heard[0].announcement.udn, "uuid:peer-1");
  EXPECT_EQ(heard[0].announcement.maxAge, 120);
  EXPECT_EQ(heard[0].sender, "127.0.0.2");
  EXPECT_FALSE(heard[1].announcement.alive);
  EXPECT_EQ(heard[1].announcement.udn, "uuid:peer-1");
  EXPECT_EQ(heard[1].sender, "127.0.0.3");
}

// Until it joins an interface, the group's traffic there is not its own.
TEST_F(ListenerFixture, HearsNothingOnAnInterfaceItDidNotJoin) {
  ASSERT_TRUE(listener.listening());
  const std::string byebye = "NOTIFY * HTTP/1.1\r\nNTS: ssdp:byebye\r\nUSN: uuid:peer-2\r\n\r\n";
  // Another member of the group on loopback, so the datagram is delivered on this machine at all.
  bool otherHeard = false;
  UPnPSSDPListener other(
      [&](const auto&, const auto&) {
        std::lock_guard lock(mutex);
        otherHeard = true;
        changed.notify_all();
      },
      port);
  const unsigned up = IFF_UP | IFF_RUNNING | IFF_MULTICAST;
  ASSERT_EQ(other.join({{"lo", "127.0.0.1", up}}), 1u);
  if (!sendToGroup("127.0.0.2", port, byebye)) GTEST_SKIP() << "this network namespace sends no multicast on loopback";
  {
    // A datagram reaches all its receivers at once: once the other has it, this one has passed.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return otherHeard; }));
  }
  // Then joined: the next one is heard, and it is the first heard.
  ASSERT_EQ(listener.join({{"lo", "127.0.0.1", up}}), 1u);
  ASSERT_TRUE(sendToGroup("127.0.0.3", port, byebye));
  ASSERT_TRUE(waitForHeard(1));
  std::lock_guard lock(mutex);
  EXPECT_EQ(heard.front().sender, "127.0.0.3");
}
