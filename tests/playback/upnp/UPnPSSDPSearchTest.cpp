/*
 * Runs fixed interface lists and literal datagrams through the discovery code and compares the
 * results, so the tests themselves need no network. Interface choice is checked through select,
 * and reading of datagrams through parseResponse for search answers and parseAnnouncement for
 * NOTIFY messages. Both parsers return an empty optional for a datagram they refuse. Their tests
 * are tables: a row holds a datagram with its expected result, and a loop runs the rows and names
 * the failing one by its label.
 */
#include "playback/upnp/stack/UPnPSSDPSearch.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include "playback/upnp/stack/UPnPSearchInterfaces.h"

// Discovery searches wherever a device may be: a direct link without a default route counts,
// loopback, interfaces that are down or cannot multicast do not.
TEST(UPnPSearchInterfacesTest, EveryUpMulticastInterfaceButLoopback) {
  using I = UPnPSearchInterfaces::Interface;
  // The three flags an interface needs together. wg0, eth2 and eth3 below each lack a different
  // one of them, so dropping one of the checks in select lets exactly one extra row through.
  const unsigned ok = IFF_UP | IFF_RUNNING | IFF_MULTICAST;
  // eth4 carries the needed flags but has an empty address, which shows that flags alone do not
  // qualify an entry.
  const std::vector<I> all = {
      {"lo", "127.0.0.1", ok | IFF_LOOPBACK},
      {"eth0", "192.168.1.5", ok},
      {"eth1", "169.254.7.9", ok},            // a direct cable to a streamer: link-local, no route
      {"eth1", "10.9.0.1", ok},               // a second address of the same interface
      {"wg0", "10.77.0.2", IFF_UP | IFF_RUNNING | IFF_POINTOPOINT},  // no multicast
      {"eth2", "192.168.2.5", IFF_UP | IFF_MULTICAST},               // no carrier
      {"eth3", "192.168.3.5", IFF_RUNNING | IFF_MULTICAST},          // down
      {"eth4", "", ok},
  };
  // Vector comparison includes order, so select must keep the input order. It must also keep both
  // eth1 entries: the choice is made per address, not per interface name.
  EXPECT_EQ(UPnPSearchInterfaces::select(all),
            (std::vector<I>{{"eth0", "192.168.1.5", ok}, {"eth1", "169.254.7.9", ok}, {"eth1", "10.9.0.1", ok}}));
  EXPECT_EQ(UPnPSearchInterfaces::select(all, "eth1"),
            (std::vector<I>{{"eth1", "169.254.7.9", ok}, {"eth1", "10.9.0.1", ok}}));
  // Naming an interface narrows the choice but does not override the flag checks. The result is
  // empty, with no fallback to the other interfaces.
  EXPECT_TRUE(UPnPSearchInterfaces::select(all, "wg0").empty());
}

TEST(UPnPSSDPSearchTest, ReadsAnswersAndRefusesTheRest) {
  struct Case {
    const char* what;
    std::string datagram;
    // An empty location marks a datagram that must be refused; udn and maxAge of such a row are
    // not compared.
    std::optional<std::string> location, udn;
    int maxAge;
  };
  const std::string usn = "USN: uuid:4d696e69-444c-164e-9d41-b827eb96c6c2::urn:schemas-upnp-org:device:MediaServer:1\r\n";
  // A bad lifetime does not cost the answer: max-age=0 and max-age=9x both end as 1800, while a
  // wrong status, a missing location or a USN without uuid refuses it. The udn is the USN up to
  // the double colon, or the whole value when there is none, as with uuid:a. The oversized row has
  // valid headers followed by 9000 more bytes.
  const Case cases[] = {
      {"an answer", "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=900\r\nLOCATION: http://10.0.0.2:8200/rootDesc.xml\r\n" +
                        usn + "ST: upnp:rootdevice\r\n\r\n",
       "http://10.0.0.2:8200/rootDesc.xml", "uuid:4d696e69-444c-164e-9d41-b827eb96c6c2", 900},
      {"lower-case names, spaces, LF only, more directives",
       "HTTP/1.1 200 OK\nlocation:   http://10.0.0.2/d.xml  \ncache-control: no-cache=\"x\", max-age = 60\nusn:uuid:a\n",
       "http://10.0.0.2/d.xml", "uuid:a", 60},
      {"max-age out of range", "HTTP/1.1 200 OK\r\nLOCATION: http://h/d\r\nUSN: uuid:b\r\nCACHE-CONTROL: max-age=0\r\n",
       "http://h/d", "uuid:b", 1800},
      {"max-age no number", "HTTP/1.1 200 OK\r\nLOCATION: http://h/d\r\nUSN: uuid:b\r\nCACHE-CONTROL: max-age=9x\r\n",
       "http://h/d", "uuid:b", 1800},
      {"a request", "M-SEARCH * HTTP/1.1\r\nLOCATION: http://h/d\r\n" + usn, std::nullopt, std::nullopt, 0},
      {"another status", "HTTP/1.1 404 Not Found\r\nLOCATION: http://h/d\r\n" + usn, std::nullopt, std::nullopt, 0},
      {"no location", "HTTP/1.1 200 OK\r\n" + usn, std::nullopt, std::nullopt, 0},
      {"a location of another scheme", "HTTP/1.1 200 OK\r\nLOCATION: file:///etc/passwd\r\n" + usn, std::nullopt,
       std::nullopt, 0},
      {"no uuid", "HTTP/1.1 200 OK\r\nLOCATION: http://h/d\r\nUSN: upnp:rootdevice\r\n", std::nullopt, std::nullopt, 0},
      {"too large", "HTTP/1.1 200 OK\r\nLOCATION: http://h/d\r\n" + usn + std::string(9000, 'x'), std::nullopt,
       std::nullopt, 0},
      {"empty", "", std::nullopt, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    auto response = UPnPSSDPSearch::parseResponse(c.datagram);
    // An ASSERT here ends the test at the first mismatch, which also keeps the dereferences of
    // c.location and c.udn below from touching an empty optional.
    ASSERT_EQ(response.has_value(), c.location.has_value()) << c.what;
    if (!response) continue;
    EXPECT_EQ(response->location, *c.location) << c.what;
    EXPECT_EQ(response->udn, *c.udn) << c.what;
    EXPECT_EQ(response->maxAge, c.maxAge) << c.what;
  }
  // The request is compared byte for byte, so header order, the quotes around ssdp:discover and
  // the closing blank line are fixed. The arguments land in ST and MX.
  EXPECT_EQ(UPnPSSDPSearch::request("ssdp:all", 2),
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: ssdp:all\r\n\r\n");
}

TEST(UPnPSSDPSearchTest, ReadsAnnouncementsAndRefusesTheRest) {
  struct Case {
    const char* what;
    std::string datagram;
    // Three outcomes in one field: true for alive, false for byebye, empty for refused. Test
    // has_value() for acceptance, since a byebye holds false and is still accepted.
    std::optional<bool> alive;  // none: refused
    std::string location, udn;
    int maxAge;
  };
  const std::string usn = "USN: uuid:4d696e69-444c-164e-9d41-b827eb96c6c2::urn:schemas-upnp-org:device:MediaServer:1\r\n";
  const std::string udn = "uuid:4d696e69-444c-164e-9d41-b827eb96c6c2";
  // Alive needs an http location, byebye only a uuid. In the empty uuid row, cutting the USN at
  // the double colon leaves nothing after "uuid:", and that is refused. The lower-case row has no
  // CACHE-CONTROL, so its lifetime is 1800.
  const Case cases[] = {
      {"alive", "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=100\r\nLOCATION: "
                "http://10.0.0.2:8200/rootDesc.xml\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n" + usn + "\r\n",
       true, "http://10.0.0.2:8200/rootDesc.xml", udn, 100},
      {"byebye needs no location", "NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:byebye\r\n" + usn + "\r\n",
       false, "", udn, 1800},
      {"lower case, LF only", "notify * http/1.1\nnts: SSDP:ALIVE\nlocation: http://h/d.xml\nusn: uuid:a\n", true,
       "http://h/d.xml", "uuid:a", 1800},
      {"alive without location", "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\n" + usn, std::nullopt, "", "", 0},
      {"alive at another scheme", "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\nLOCATION: file:///etc/passwd\r\n" + usn,
       std::nullopt, "", "", 0},
      {"an update", "NOTIFY * HTTP/1.1\r\nNTS: ssdp:update\r\nLOCATION: http://h/d\r\n" + usn, std::nullopt, "", "", 0},
      {"no NTS", "NOTIFY * HTTP/1.1\r\nLOCATION: http://h/d\r\n" + usn, std::nullopt, "", "", 0},
      {"byebye of an empty uuid", "NOTIFY * HTTP/1.1\r\nNTS: ssdp:byebye\r\nUSN: uuid:::upnp:rootdevice\r\n",
       std::nullopt, "", "", 0},
      {"byebye without uuid", "NOTIFY * HTTP/1.1\r\nNTS: ssdp:byebye\r\nUSN: upnp:rootdevice\r\n", std::nullopt, "",
       "", 0},
      {"a search answer", "HTTP/1.1 200 OK\r\nNTS: ssdp:alive\r\nLOCATION: http://h/d\r\n" + usn, std::nullopt, "", "", 0},
      {"a search", "M-SEARCH * HTTP/1.1\r\nNTS: ssdp:byebye\r\n" + usn, std::nullopt, "", "", 0},
      {"too large", "NOTIFY * HTTP/1.1\r\nNTS: ssdp:byebye\r\n" + usn + std::string(9000, 'x'), std::nullopt, "", "", 0},
      {"no line end", "NOTIFY * HTTP/1.1", std::nullopt, "", "", 0},
  };
  for (const Case& c : cases) {
    auto announcement = UPnPSSDPSearch::parseAnnouncement(c.datagram);
    ASSERT_EQ(announcement.has_value(), c.alive.has_value()) << c.what;
    if (!announcement) continue;
    EXPECT_EQ(announcement->alive, *c.alive) << c.what;
    EXPECT_EQ(announcement->location, c.location) << c.what;
    EXPECT_EQ(announcement->udn, c.udn) << c.what;
    // A lifetime matters only for a device that stays, so the 1800 in the byebye row is never
    // compared.
    if (announcement->alive) {
      EXPECT_EQ(announcement->maxAge, c.maxAge) << c.what;
    }
  }
}
