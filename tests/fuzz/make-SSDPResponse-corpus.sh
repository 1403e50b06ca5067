#!/usr/bin/env bash
# Makes the seed corpus of the SSDPResponse fuzz target: search answers and announcements as
# media servers and renderers send them, in upper and lower case, and broken ones.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/SSDPResponse"
mkdir -p "$out"
printf 'HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nDATE: Sun, 13 Dec 2026 11:00:00 GMT\r\nEXT:\r\nLOCATION: http://10.0.0.2:8200/rootDesc.xml\r\nSERVER: Linux UPnP/1.0 Server/1.0\r\nST: upnp:rootdevice\r\nUSN: uuid:4d696e69-444c-164e-9d41-b827eb96c6c2::upnp:rootdevice\r\n\r\n' > "$out/server.txt"
printf 'HTTP/1.1 200 OK\nlocation: http://10.0.0.3:49494/description.xml\ncache-control: no-cache="x", max-age = 60\nusn: uuid:renderer\n\n' > "$out/renderer-lower-case.txt"
printf 'HTTP/1.1 200 OK\r\nLOCATION: file:///etc/passwd\r\nUSN: uuid:x\r\nCACHE-CONTROL: max-age=99999999999\r\n' > "$out/broken.txt"
printf 'M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: "ssdp:discover"\r\nMX: 2\r\nST: ssdp:all\r\n\r\n' > "$out/request.txt"
# A max-age of more digits than a long holds, after a short one.
printf 'HTTP/1.1 200 OK\nlocation: http://10.0.0.3:49494/d.xml\ncache-control: max-age = 1, max-age = 10034949403989880000000\nusn: uuid:renderer\n\n' > "$out/max-age-long-digits.txt"
# A USN whose uuid is empty, the device type following at once.
printf 'HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.3:49494/d.xml\r\nCACHE-CONTROL: max-age=60\r\nUSN: uuid:::upnp:rootdevice\r\n\r\n' > "$out/usn-empty-uuid.txt"
# Announcements: alive and byebye as a renderer sends them, and an update, which is not read.
printf 'NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=100\r\nLOCATION: http://10.0.0.3:49494/description.xml\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nSERVER: Linux UPnP/1.0 Renderer/1.0\r\nUSN: uuid:6f0e0000-0000-4000-8000-0000000000a1::upnp:rootdevice\r\n\r\n' > "$out/notify-alive.txt"
printf 'NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: urn:schemas-upnp-org:device:MediaRenderer:1\r\nNTS: ssdp:byebye\r\nUSN: uuid:6f0e0000-0000-4000-8000-0000000000a1::urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n' > "$out/notify-byebye.txt"
printf 'notify * http/1.1\nnts: ssdp:update\nlocation: http://10.0.0.3/d.xml\nusn: uuid:x\nnextbootid.upnp.org: 2\n\n' > "$out/notify-update.txt"
