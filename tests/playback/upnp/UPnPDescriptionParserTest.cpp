/*
 * Feeds XML held in string literals to the description parser and checks the structures it fills,
 * with no network involved. URL resolution and the host comparison are tested by themselves first,
 * because device descriptions depend on both: relative URLs are completed from the URLBase or the
 * location, and those on another host are refused. The later cases cover service descriptions and
 * the answers to actions. Parsers return a bool, fill an output argument and accept a null error
 * pointer; where an error is asked for, its domain tells an unreadable document from a fault the
 * device reported.
 */
#include "playback/upnp/stack/UPnPDescriptionParser.h"

#include <gtest/gtest.h>

namespace P = UPnPDescriptionParser;

// Covers a reference with a leading slash, one relative to the base's directory, an absolute one
// and an empty one, which yields the base itself. In the base ending in "root.xml?x=/y" the slash
// belongs to the query, so "icon.png" must land in /desc/ and not behind "?x=/". A base without a
// path gets the missing slash.
TEST(UPnPDescriptionParserTest, ResolvesReferencesAgainstTheBase) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  } const cases[] = {
      {"http://10.0.0.1:8200/rootDesc.xml", "/ctl/ContentDir", "http://10.0.0.1:8200/ctl/ContentDir"},
      {"http://10.0.0.1:49152/desc/root.xml", "AVTransport/scpd.xml",
       "http://10.0.0.1:49152/desc/AVTransport/scpd.xml"},
      {"http://10.0.0.1:49152/desc/root.xml?x=/y", "icon.png", "http://10.0.0.1:49152/desc/icon.png"},
      {"http://10.0.0.1:49152", "scpd.xml", "http://10.0.0.1:49152/scpd.xml"},
      {"http://10.0.0.1:49152/a/", "http://10.0.0.9/abs.xml", "http://10.0.0.9/abs.xml"},
      {"http://10.0.0.1/a/b.xml", "", "http://10.0.0.1/a/b.xml"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(P::resolveURL(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
  }
  // The result is the bare host, without port, user part or the brackets of an IPv6 address, so
  // that hosts can be compared directly. Text that is no URL gives an empty string.
  EXPECT_EQ(P::hostOfURL("http://10.77.0.1:8200/rootDesc.xml"), "10.77.0.1");
  EXPECT_EQ(P::hostOfURL("http://user@host.lan/x"), "host.lan");
  EXPECT_EQ(P::hostOfURL("http://[fe80::1]:80/x"), "fe80::1");
  EXPECT_EQ(P::hostOfURL("no url"), "");
}

namespace {

// A renderer in the shape small renderers describe themselves: a prefix on every element, no
// URLBase, relative URLs, values padded with whitespace, and an embedded device.
constexpr const char* kRendererDescription = R"(<?xml version="1.0"?>
<d:root xmlns:d="urn:schemas-upnp-org:device-1-0">
  <d:specVersion><d:major>1</d:major><d:minor>0</d:minor></d:specVersion>
  <d:device>
    <d:deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</d:deviceType>
    <d:friendlyName>
      Living Room &amp; Kitchen
    </d:friendlyName>
    <d:modelName>Renderer</d:modelName>
    <d:UDN>uuid:0a1b2c3d-0000-0000-0000-000000000001</d:UDN>
    <d:iconList>
      <d:icon><d:mimetype>image/png</d:mimetype><d:width>64</d:width><d:height>48</d:height>
        <d:depth>24</d:depth><d:url>icons/small.png</d:url></d:icon>
      <d:icon><d:mimetype>image/jpeg</d:mimetype><d:width>x</d:width><d:url>/large.jpg</d:url></d:icon>
    </d:iconList>
    <d:serviceList>
      <d:service>
        <d:serviceType>urn:schemas-upnp-org:service:AVTransport:1</d:serviceType>
        <d:serviceId>urn:upnp-org:serviceId:AVTransport</d:serviceId>
        <d:SCPDURL>AVTransport/scpd.xml</d:SCPDURL>
        <d:controlURL>/AVTransport/control</d:controlURL>
        <d:eventSubURL>/AVTransport/event</d:eventSubURL>
      </d:service>
      <d:service><d:serviceId>no type: left out</d:serviceId></d:service>
    </d:serviceList>
    <d:deviceList>
      <d:device>
        <d:deviceType>urn:schemas-upnp-org:device:MediaServer:1</d:deviceType>
        <d:friendlyName>Inner</d:friendlyName>
        <d:UDN>uuid:inner</d:UDN>
      </d:device>
      <d:device><d:friendlyName>No UDN: left out</d:friendlyName></d:device>
    </d:deviceList>
  </d:device>
</d:root>)";

}  // namespace

TEST(UPnPDescriptionParserTest, ReadsDevicesIconsAndServices) {
  std::vector<UPnPStackDeviceDescription> devices;
  platform::Error error;
  ASSERT_TRUE(P::parseDeviceDescription(kRendererDescription, "http://10.77.0.1:49494/desc/root.xml",
                                        devices, &error))
      << error.description;
  // The outer device comes first and the embedded one follows it in the same flat list. The second
  // embedded device has no UDN to be known by and is not counted.
  ASSERT_EQ(devices.size(), 2u);
  const UPnPStackDeviceDescription& root = devices[0];
  EXPECT_EQ(root.udn, "uuid:0a1b2c3d-0000-0000-0000-000000000001");
  // The line breaks and indentation around the name are trimmed, and the entity is decoded to a
  // plain ampersand.
  EXPECT_EQ(root.friendlyName, "Living Room & Kitchen");
  EXPECT_EQ(root.deviceType, "urn:schemas-upnp-org:device:MediaRenderer:1");
  EXPECT_EQ(root.modelName, "Renderer");
  EXPECT_EQ(root.ipaddress, "10.77.0.1");
  ASSERT_EQ(root.icons.size(), 2u);
  // The icon keeps its URL as written next to the resolved one. "icons/small.png" is relative to
  // /desc/, the directory of root.xml, while "/large.jpg" below starts at the host.
  EXPECT_EQ(root.icons[0].url, "icons/small.png");
  EXPECT_EQ(root.icons[0].absoluteURL, "http://10.77.0.1:49494/desc/icons/small.png");
  EXPECT_EQ(root.icons[0].mimeType, "image/png");
  EXPECT_EQ(root.icons[0].width, 64);
  EXPECT_EQ(root.icons[0].height, 48);
  EXPECT_EQ(root.icons[0].depth, 24);
  EXPECT_EQ(root.icons[1].absoluteURL, "http://10.77.0.1:49494/large.jpg");
  // A width of "x" is no number and reads as 0; the icon itself is kept.
  EXPECT_EQ(root.icons[1].width, 0);
  // The entry that has only a serviceId is dropped, since a service without a type is not listed.
  ASSERT_EQ(root.services.size(), 1u);
  EXPECT_EQ(root.services[0].serviceType, "urn:schemas-upnp-org:service:AVTransport:1");
  EXPECT_EQ(root.services[0].SCPDURL, "http://10.77.0.1:49494/desc/AVTransport/scpd.xml");
  EXPECT_EQ(root.services[0].controlURL, "http://10.77.0.1:49494/AVTransport/control");
  EXPECT_EQ(devices[1].udn, "uuid:inner");
  // The embedded device states no address; it gets the host of the URL that the whole description
  // was read from.
  EXPECT_EQ(devices[1].ipaddress, "10.77.0.1");
}

TEST(UPnPDescriptionParserTest, URLBaseWinsOverTheLocation) {
  const char* xml = R"(<root xmlns="urn:schemas-upnp-org:device-1-0"><URLBase>http://10.0.0.5:9000/base/</URLBase>
    <device><UDN>uuid:a</UDN><serviceList><service><serviceType>t</serviceType>
    <controlURL>ctl</controlURL></service></serviceList></device></root>)";
  std::vector<UPnPStackDeviceDescription> devices;
  ASSERT_TRUE(P::parseDeviceDescription(xml, "http://10.0.0.5:1234/desc.xml", devices, nullptr));
  EXPECT_EQ(devices[0].services[0].controlURL, "http://10.0.0.5:9000/base/ctl");
  EXPECT_EQ(devices[0].ipaddress, "10.0.0.5");
}

// A device may name only its own host: control, SCPD, event and icon URLs elsewhere (this
// machine's loopback, a link-local address, another LAN host) are dropped, and so is a URLBase
// on another host.
TEST(UPnPDescriptionParserTest, URLsOnAnotherHostThanTheDescriptionAreRefused) {
  const char* xml = R"(<root xmlns="urn:schemas-upnp-org:device-1-0"><URLBase>http://127.0.0.1:631/</URLBase>
    <device><UDN>uuid:a</UDN>
    <iconList><icon><url>http://169.254.1.1/i.png</url></icon><icon><url>/ok.png</url></icon>
      <icon><url>HTTP://10.0.0.5:81/other-port.png</url></icon><icon><url>file:///etc/passwd</url></icon></iconList>
    <serviceList>
      <service><serviceType>loopback</serviceType><SCPDURL>/s.xml</SCPDURL>
        <controlURL>http://127.0.0.1:8080/ctl</controlURL></service>
      <service><serviceType>linklocal</serviceType><SCPDURL>/s.xml</SCPDURL>
        <controlURL>http://[fe80::1]:80/ctl</controlURL></service>
      <service><serviceType>userinfo</serviceType><controlURL>http://10.0.0.5@127.0.0.1/ctl</controlURL></service>
      <service><serviceType>scpd-elsewhere</serviceType><SCPDURL>http://10.0.0.9/s.xml</SCPDURL>
        <controlURL>/ctl</controlURL><eventSubURL>http://127.0.0.1/ev</eventSubURL></service>
    </serviceList></device></root>)";
  std::vector<UPnPStackDeviceDescription> devices;
  ASSERT_TRUE(P::parseDeviceDescription(xml, "http://10.0.0.5:1234/desc.xml", devices, nullptr));
  const UPnPStackDeviceDescription& device = devices[0];
  // A refused icon URL does not remove the icon: all four stay in document order, and the refused
  // ones have an empty absoluteURL.
  ASSERT_EQ(device.icons.size(), 4u);
  EXPECT_EQ(device.icons[0].absoluteURL, "");
  EXPECT_EQ(device.icons[1].absoluteURL, "http://10.0.0.5:1234/ok.png");  // the URLBase was ignored
  // Only the host has to match: port 81 differs from the location's 1234 and is accepted. The
  // upper-case scheme is recognised and left as written.
  EXPECT_EQ(device.icons[2].absoluteURL, "HTTP://10.0.0.5:81/other-port.png");
  EXPECT_EQ(device.icons[3].absoluteURL, "");
  ASSERT_EQ(device.services.size(), 1u);
  EXPECT_EQ(device.services[0].serviceType, "scpd-elsewhere");
  EXPECT_EQ(device.services[0].controlURL, "http://10.0.0.5:1234/ctl");
  // Refused SCPD and event URLs are only emptied. Code that uses a listed service must therefore
  // expect both to be blank.
  EXPECT_EQ(device.services[0].SCPDURL, "");
  EXPECT_EQ(device.services[0].eventSubURL, "");
  // Host names compare without regard to case, and an explicit port makes no difference.
  EXPECT_TRUE(P::isOnHostOf("http://LOCALHOST/x", "http://localhost:80/d.xml"));
  // The same host under another scheme does not pass: https against an http description is
  // refused.
  EXPECT_FALSE(P::isOnHostOf("https://10.0.0.5/x", "http://10.0.0.5/d.xml"));
}

TEST(UPnPDescriptionParserTest, RefusesWhatIsNoDescription) {
  const char* bad[] = {
      "",
      "<root><device><UDN>uuid:a</UDN>",                    // cut short
      "<scpd/>",                                             // another document
      "<root><device><friendlyName>x</friendlyName></device></root>",  // no UDN
      "<root/>",
  };
  for (const char* xml : bad) {
    // Both are made anew for each document, so an error left by one case cannot satisfy the check
    // of the next.
    std::vector<UPnPStackDeviceDescription> devices;
    platform::Error error;
    EXPECT_FALSE(P::parseDeviceDescription(xml, "http://h/d.xml", devices, &error)) << xml;
    EXPECT_EQ(error.domain, P::kErrorDomain) << xml;
  }
  // One byte above the limit is the smallest size that has to be refused for its length.
  std::string huge(P::kMaxDocumentBytes + 1, ' ');
  std::vector<UPnPStackDeviceDescription> devices;
  EXPECT_FALSE(P::parseDeviceDescription(huge, "http://h/d.xml", devices, nullptr));
  // A DTD's entities are never expanded.
  ASSERT_TRUE(P::parseDeviceDescription(
      "<!DOCTYPE r [<!ENTITY e 'expanded'>]><root><device><UDN>&e;</UDN></device></root>", "http://h/d.xml",
      devices, nullptr));
  // The document is still accepted and the reference stays in the UDN as literal text. The list is
  // the one given to the refused call before, so the first entry has to be this document's device.
  EXPECT_EQ(devices[0].udn, "&e;");
}

TEST(UPnPDescriptionParserTest, ReadsActionsInOrderAndAllowedValues) {
  const char* scpd = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <actionList>
    <action><name>Seek</name><argumentList>
      <argument><name>InstanceID</name><direction>in</direction>
        <relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>
      <argument><name>Unit</name><direction>in</direction>
        <relatedStateVariable>A_ARG_TYPE_SeekMode</relatedStateVariable></argument>
      <argument><name>Target</name><direction>in</direction></argument>
    </argumentList></action>
    <action><name>GetPositionInfo</name><argumentList>
      <argument><name>InstanceID</name><direction>in</direction></argument>
      <argument><name>Track</name><direction>out</direction></argument>
      <argument><name>RelTime</name><direction>out</direction></argument>
    </argumentList></action>
  </actionList>
  <serviceStateTable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_SeekMode</name><dataType>string</dataType>
      <allowedValueList><allowedValue>ABS_TIME</allowedValue><allowedValue>REL_TIME</allowedValue></allowedValueList>
    </stateVariable>
    <stateVariable><name>Volume</name><defaultValue>50</defaultValue></stateVariable>
  </serviceStateTable>
</scpd>)";
  // One service object is used for all three parses below, which also shows what a later parse
  // does with earlier contents.
  UPnPStackService service;
  ASSERT_TRUE(P::parseServiceDescription(scpd, service, nullptr));
  ASSERT_EQ(service.actions.size(), 2u);
  const UPnPStackAction* seek = service.actionNamed("Seek");
  ASSERT_NE(seek, nullptr);
  // Arguments keep their order in the document, and one that names no state variable, such as
  // Target, is listed like the others.
  ASSERT_EQ(seek->arguments.size(), 3u);
  EXPECT_EQ(seek->arguments[0].name, "InstanceID");
  EXPECT_EQ(seek->arguments[1].name, "Unit");
  EXPECT_EQ(seek->arguments[1].relatedStateVariable, "A_ARG_TYPE_SeekMode");
  EXPECT_EQ(seek->arguments[2].name, "Target");
  const UPnPStackAction* position = service.actionNamed("GetPositionInfo");
  ASSERT_NE(position, nullptr);
  // The direction element becomes a flag: "in" gives true and "out" gives false.
  EXPECT_TRUE(position->arguments[0].isInput);
  EXPECT_FALSE(position->arguments[1].isInput);
  // The lookup is case-sensitive and returns null for a name it does not find, so callers have to
  // check before using the result.
  EXPECT_EQ(service.actionNamed("seek"), nullptr);
  ASSERT_EQ(service.stateVariables.size(), 2u);
  EXPECT_EQ(service.stateVariables[0].allowedValues, (std::vector<std::string>{"ABS_TIME", "REL_TIME"}));
  // The declared default becomes the variable's value. Without an allowedValueList the list of
  // allowed values stays empty, so empty means that no values were listed.
  EXPECT_EQ(service.stateVariables[1].value, "50");
  EXPECT_TRUE(service.stateVariables[1].allowedValues.empty());
  EXPECT_FALSE(P::parseServiceDescription("<root/>", service, nullptr));

  // Names go into requests as element names; others are left out rather than sent.
  ASSERT_TRUE(P::parseServiceDescription(
      "<scpd><actionList><action><name>Play</name><argumentList><argument><name>In stance</name></argument>"
      "<argument><name>Speed</name></argument></argumentList></action>"
      "<action><name>x&gt;&lt;y</name></action><action><name>1st</name></action></actionList></scpd>",
      service, nullptr));
  // Of three actions only Play remains: "x><y" contains markup characters and "1st" starts with a
  // digit, which an XML name may not do. A count of one also shows that Seek and GetPositionInfo,
  // read into this object earlier, are not kept.
  ASSERT_EQ(service.actions.size(), 1u);
  // A bad argument name costs only that argument. "In stance" has a space and is left out, while
  // Play keeps Speed.
  ASSERT_EQ(service.actions[0].arguments.size(), 1u);
  EXPECT_EQ(service.actions[0].arguments[0].name, "Speed");
}

TEST(UPnPDescriptionParserTest, ReadsAnswersAndFaults) {
  // The Result of a Browse is escaped DIDL-Lite: it is read back once, "&amp;amp;" becoming
  // "&amp;" and nothing more.
  const char* answer = R"(<?xml version="1.0"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>
<u:BrowseResponse xmlns:u="urn:schemas-upnp-org:service:ContentDirectory:1">
<Result>&lt;DIDL-Lite&gt;&lt;item&gt;&lt;dc:title&gt;R&amp;amp;B&lt;/dc:title&gt;&lt;/item&gt;&lt;/DIDL-Lite&gt;</Result>
<NumberReturned>1</NumberReturned><TotalMatches>120</TotalMatches><Empty></Empty>
</u:BrowseResponse></s:Body></s:Envelope>)";
  platform::Dictionary outputs;
  ASSERT_TRUE(P::parseActionResponse(answer, "Browse", outputs, nullptr));
  EXPECT_EQ(outputs["Result"].stringValue(), "<DIDL-Lite><item><dc:title>R&amp;B</dc:title></item></DIDL-Lite>");
  // Outputs are handed over as text even when they look like numbers, so converting them is up to
  // the caller.
  EXPECT_EQ(outputs["NumberReturned"].stringValue(), "1");
  EXPECT_EQ(outputs["TotalMatches"].stringValue(), "120");
  EXPECT_EQ(outputs["Empty"].stringValue(), "");

  platform::Error error;
  // The response element has to belong to the action that was sent: a BrowseResponse is no answer
  // to Play, however well formed it is.
  EXPECT_FALSE(P::parseActionResponse(answer, "Play", outputs, &error));
  const char* fault = R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault>
<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>
<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>701</errorCode>
<errorDescription>Transition not available</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>)";
  EXPECT_FALSE(P::parseActionResponse(fault, "Play", outputs, &error));
  // The code and the description come from the UPnPError inside the detail element. The outer
  // faultcode "s:Client" and faultstring "UPnPError" would not tell which action error occurred.
  EXPECT_EQ(error.code, 701);
  EXPECT_EQ(error.domain, P::kFaultErrorDomain);
  EXPECT_EQ(error.description, "Transition not available");
  EXPECT_FALSE(P::parseActionResponse("<html>busy</html>", "Play", outputs, &error));
  // The markup is well formed but is no SOAP envelope, so this counts as an unreadable answer and
  // not as a fault from the device. The error object still held the 701 fault, so its domain has
  // to be overwritten.
  EXPECT_EQ(error.domain, P::kErrorDomain);
  EXPECT_FALSE(P::parseActionResponse("", "Play", outputs, &error));
}
