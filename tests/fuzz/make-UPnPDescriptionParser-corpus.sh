#!/usr/bin/env bash
# Makes the seed corpus of the UPnPDescriptionParser fuzz target: a renderer's device
# description with icons, services and an embedded device, one with a URLBase, an SCPD with
# arguments and allowed values, a Browse answer, a SOAP fault, and broken documents.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/UPnPDescriptionParser"
mkdir -p "$out"
cat > "$out/renderer.xml" <<'XML'
<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <device>
    <deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>
    <friendlyName>Living Room</friendlyName>
    <modelName>Renderer</modelName>
    <UDN>uuid:0a1b2c3d-0000-0000-0000-000000000001</UDN>
    <iconList><icon><mimetype>image/png</mimetype><width>64</width><height>64</height><depth>24</depth><url>/icon.png</url></icon></iconList>
    <serviceList>
      <service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType><serviceId>urn:upnp-org:serviceId:AVTransport</serviceId>
        <SCPDURL>/upnp/AVT.xml</SCPDURL><controlURL>/upnp/control/AVT</controlURL><eventSubURL>/upnp/event/AVT</eventSubURL></service>
      <service><serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType><serviceId>urn:upnp-org:serviceId:RenderingControl</serviceId>
        <SCPDURL>RC.xml</SCPDURL><controlURL>control/RC</controlURL><eventSubURL>event/RC</eventSubURL></service>
    </serviceList>
    <deviceList><device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><UDN>uuid:inner</UDN></device></deviceList>
  </device>
</root>
XML
cat > "$out/urlbase-prefixed.xml" <<'XML'
<d:root xmlns:d="urn:schemas-upnp-org:device-1-0"><d:URLBase>http://10.0.0.1:9000/base/</d:URLBase><d:device><d:UDN> uuid:a </d:UDN><d:friendlyName>A &amp; B</d:friendlyName><d:serviceList><d:service><d:serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</d:serviceType><d:controlURL>ctl</d:controlURL></d:service></d:serviceList></d:device></d:root>
XML
cat > "$out/scpd.xml" <<'XML'
<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <actionList>
    <action><name>Seek</name><argumentList>
      <argument><name>InstanceID</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>
      <argument><name>Unit</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_SeekMode</relatedStateVariable></argument>
      <argument><name>Target</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_SeekTarget</relatedStateVariable></argument>
    </argumentList></action>
    <action><name>GetPositionInfo</name><argumentList>
      <argument><name>InstanceID</name><direction>in</direction></argument>
      <argument><name>RelTime</name><direction>out</direction></argument>
    </argumentList></action>
  </actionList>
  <serviceStateTable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_SeekMode</name><dataType>string</dataType>
      <allowedValueList><allowedValue>ABS_TIME</allowedValue><allowedValue>REL_TIME</allowedValue></allowedValueList></stateVariable>
    <stateVariable><name>Volume</name><defaultValue>50</defaultValue></stateVariable>
  </serviceStateTable>
</scpd>
XML
cat > "$out/browse-answer.xml" <<'XML'
<?xml version="1.0"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:BrowseResponse xmlns:u="urn:schemas-upnp-org:service:ContentDirectory:1"><Result>&lt;DIDL-Lite&gt;&lt;item id="1"&gt;&lt;dc:title&gt;R&amp;amp;B&lt;/dc:title&gt;&lt;/item&gt;&lt;/DIDL-Lite&gt;</Result><NumberReturned>1</NumberReturned><TotalMatches>1</TotalMatches><UpdateID>0</UpdateID></u:BrowseResponse></s:Body></s:Envelope>
XML
cat > "$out/fault.xml" <<'XML'
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail><UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>701</errorCode><errorDescription>Transition not available</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>
XML
printf '<root><device><UDN>uuid:a</UDN><serviceList><service><serviceType>t' > "$out/truncated.xml"
printf '<!DOCTYPE root [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]><root><device><UDN>&b;</UDN></device></root>' > "$out/dtd-entities.xml"
printf '<scpd><actionList><action><name>A b</name><argumentList><argument><name>1x</name></argument></argumentList></action></actionList></scpd>' > "$out/bad-names.xml"
cat > "$out/other-hosts.xml" <<'XML'
<root xmlns="urn:schemas-upnp-org:device-1-0"><URLBase>http://127.0.0.1:631/</URLBase><device><UDN>uuid:a</UDN>
<iconList><icon><url>http://169.254.1.1/i.png</url></icon><icon><url>/ok.png</url></icon></iconList>
<serviceList><service><serviceType>t</serviceType><SCPDURL>http://10.0.0.1@127.0.0.1/s.xml</SCPDURL>
<controlURL>http://[fe80::1]/ctl</controlURL><eventSubURL>//127.0.0.1/ev</eventSubURL></service>
<service><serviceType>u</serviceType><controlURL>ctl</controlURL></service></serviceList></device></root>
XML
