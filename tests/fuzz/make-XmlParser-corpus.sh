#!/usr/bin/env bash
# Makes the seed corpus of the XmlParser fuzz target: DIDL-Lite Browse answers (pretty-printed
# with several resources and album-art profiles, compact without declarations), hostile texts
# and entities, CDATA and comments, a server's extension namespaces, a DTD with entity
# definitions, UTF-16, deep nesting and documents that are not well-formed.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/XmlParser"
mkdir -p "$out"
cat > "$out/browse-pretty.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/" xmlns:dlna="urn:schemas-dlna-org:metadata-1-0/">
  <container id="1$4" parentID="1" restricted="1" childCount="2">
    <dc:title>Albums</dc:title>
    <upnp:class>object.container.storageFolder</upnp:class>
  </container>
  <item id="1$4$2" parentID="1$4" restricted="1">
    <dc:title>Blue Hour</dc:title>
    <dc:creator>The Quartet</dc:creator>
    <upnp:artist role="Performer">First Player</upnp:artist>
    <upnp:albumArtist>The Quartet</upnp:albumArtist>
    <upnp:album>Kind of Modal</upnp:album>
    <upnp:genre>Jazz</upnp:genre>
    <upnp:originalTrackNumber>2</upnp:originalTrackNumber>
    <upnp:albumArtURI dlna:profileID="JPEG_TN">http://192.168.1.20:8200/AlbumArt/7-tn.jpg</upnp:albumArtURI>
    <upnp:albumArtURI dlna:profileID="JPEG_LRG">http://192.168.1.20:8200/AlbumArt/7.jpg</upnp:albumArtURI>
    <upnp:icon>http://192.168.1.20:8200/icons/7.png</upnp:icon>
    <upnp:class>object.item.audioItem.musicTrack</upnp:class>
    <res size="62914560" duration="0:09:25.320" bitrate="441000" sampleFrequency="96000" bitsPerSample="24" nrAudioChannels="2" protocolInfo="http-get:*:audio/x-flac:*">http://192.168.1.20:8200/MediaItems/2.flac</res>
    <res duration="0:09:25" sampleFrequency="44100" protocolInfo="http-get:*:audio/L16;rate=44100;channels=2:DLNA.ORG_PN=LPCM">http://192.168.1.20:8200/MediaItems/2.l16</res>
  </item>
</DIDL-Lite>
XML
printf '%s' '<DIDL-Lite><item id="9"><dc:title>Solo</dc:title><upnp:class>object.item.audioItem</upnp:class><res size="-1" duration="1:2:3:4">http://h/a%2Fb.mp3</res></item><container id="c"><upnp:class>object.container.person.musicArtist</upnp:class></container></DIDL-Lite>' > "$out/compact-undeclared.xml"
printf '%s' '<DIDL-Lite><item id="&quot;&amp;&lt;"><dc:title>Tom &amp; Jerry &lt;Live&gt; R&amp;amp;B &#x263A; &copy; caf&#233;</dc:title><upnp:artist></upnp:artist><res protocolInfo="a&#9;b&#10;c">http://h/get?a=1&amp;b=%2F</res></item></DIDL-Lite>' > "$out/hostile-texts.xml"
printf '%s' '<DIDL-Lite><item id="x">text<!-- note --><dc:title><![CDATA[R&B <live>]]></dc:title><?pi x?>more<upnp:class>object.item</upnp:class></item></DIDL-Lite>' > "$out/mixed-cdata.xml"
printf '%s' '<DIDL-Lite xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:pv="http://example.com/pvns/" xmlns:sec="urn:x:sec"><item id="1"><dc:title>T</dc:title><sec:CaptionInfo sec:type="srt">c</sec:CaptionInfo><res pv:extension="1" own:x="2" xmlns:own="urn:x:own">u</res></item></DIDL-Lite>' > "$out/extension-prefixes.xml"
printf '%s' '<!DOCTYPE d [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;"><!ENTITY x SYSTEM "file:///etc/passwd">]><d><item><dc:title>&b;&x;</dc:title></item></d>' > "$out/dtd-entities.xml"
printf '\xff\xfe<\x00d\x00>\x00<\x00i\x00t\x00e\x00m\x00>\x00<\x00/\x00i\x00t\x00e\x00m\x00>\x00<\x00/\x00d\x00>\x00' > "$out/utf16le.xml"
{ for i in $(seq 300); do printf '<e>'; done; printf 'x'; for i in $(seq 300); do printf '</e>'; done; } > "$out/too-deep.xml"
printf '%s' '<DIDL-Lite><item id="1"><dc:title>cut' > "$out/truncated.xml"
printf '%s' '<DIDL-Lite><item a=1 a="2"></DIDL-Lite>' > "$out/malformed.xml"
