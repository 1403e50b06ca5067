#!/usr/bin/env bash
# Makes the seed corpus of the WifiDiskFrame fuzz target: framed discovery answers (search,
# detail with every member, heartbeat, 1026), a detail with over-long texts, lengths of 0,
# 0xFFFFFFFF and past the bytes, a frame cut inside its length field, text that is no JSON, and
# unframed replies of the client, file and Wi-Fi settings commands and status notifications.
set -euo pipefail
export LC_ALL=C  # lengths in bytes
out="$(cd "$(dirname "$0")" && pwd)/corpus/WifiDiskFrame"
mkdir -p "$out"
frame() {  # frame FILE TEXT: the 4-byte little-endian length, then the text
  local n=${#2}
  printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $(((n >> 8) & 255)))\\x$(printf %02x $(((n >> 16) & 255)))\\x$(printf %02x $(((n >> 24) & 255)))" > "$out/$1"
  printf '%s' "$2" >> "$out/$1"
}
frame search.bin '{ "header": { "cmd": 1024, "seq": 0, "error": 0 } }'
frame detail.bin '{"header":{"cmd":1025,"seq":0,"error":0},"data":[{"device_name":"Disk \u4e2d","mac":"02:00:00:00:00:02","device_id":"ID-1","p2pUuid":"p2p","port":13111,"suppServ":7,"miscellaneous":"m","type":1}]}'
frame detail-type2.bin '{"header":{"cmd":1025},"data":[{"device_name":"R","type":2}]}'
frame beat.bin '{"header":{"cmd":1027,"session":"abc","seq":3}}'
frame cmd1026.bin '{"header":{"cmd":1026},"data":[{"type":1}]}'
frame long-texts.bin "{\"header\":{\"cmd\":1025},\"data\":[{\"device_name\":\"$(printf 'n%.0s' $(seq 600))\",\"mac\":\"$(printf 'c%.0s' $(seq 31))中\",\"type\":0}]}"
frame not-json.bin 'header cmd 1024'
printf '\x00\x00\x00\x00' > "$out/length-zero.bin"
printf '\xff\xff\xff\xff{"header":{"cmd":1024}}' > "$out/length-max.bin"
printf '\x40\x00\x00\x00{"header":{"cmd":1024}}' > "$out/length-past.bin"
printf '\x10\x00' > "$out/cut-length.bin"
printf '%s' '{"header":{"cmd":101,"error":0},"data":{"count":2,"totalCount":2,"filelist":[{"size":4,"data":5,"isFolder":16,"name":"d","path":"/SD/d","attr":true},{"size":7000000000,"data":6,"isFolder":0}]}}' > "$out/listing.json"
printf '%s' ' { "data" : { "extra" : {"a":[1,{"b":null}]}, "filelist" : [ {"size":1,"data":2,"isFolder":0,"name":"x"} ] , "totalCount":1, "count":1 } , "header" : {"cmd":101,"error":0} } ' > "$out/listing-reordered.json"
printf '%s' '{"header":{"cmd":101,"error":7},"data":[]}' > "$out/listing-refused.json"
printf '%s' '{"header":{"cmd":100,"error":0},"data":[{"diskDir":1,"diskInfoList":[{"displayName":"SD","path":"/SD","size":1,"avSize":2,"fsType":"exfat"}]}]}' > "$out/storage.json"
printf '%s' '{"header":{"cmd":108,"error":0},"data":{"status":1,"count":2,"incompleteInfo":[{"start":0,"end":100},{"start":9,"end":3}]}}' > "$out/check-upload.json"
printf '%s' '{"header":{"cmd":28,"error":0},"data":[{"ssid":"a","mac":"m","channel":1,"encrypt":"e","tkip_aes":"t","wifi_signal":5,"record":1,"password":"p"}]}' > "$out/scan.json"
printf '%s' '{"header":{"cmd":18,"error":0,"seq":3},"data":[{"status":2,"statusCode":0,"statusInfo":{"diskDir":1,"diskInfoList":[{"displayName":"SD","path":"/SD","size":1,"avSize":1}]}}]}' > "$out/status-disks.json"
printf '%s' '{"header":{"cmd":114,"error":0},"data":[{"seq":9,"status":1,"statusCode":0,"curCount":1,"fileList":[{"isFolder":0,"filePath":"/SD/a","attr":false}]}]}' > "$out/search.json"
printf '%s' '{"header":{"cmd":115,"error":0},"data":[{"status":1,"curName":"x","curCount":3,"fileCount":0}]}' > "$out/progress.json"
printf '%s' '{"header":{"cmd":4,"error":0},"data":[{"name":"a","port":1},{"name":"b","port":2},{"name":"c","port":3},{"name":"d","port":4},{"name":"e","port":5},{"name":"f","port":6},{"name":"g","port":7},{"name":"h","port":8},{"name":"i"}]}' > "$out/client-ports.json"
printf '%s' '{"header":{"cmd":2,"error":0,"session":"s"},"data":[{"session":"s1"},{"ver":"1.0"},{"statusFlag":31},{"funcListFlag":1}]}' > "$out/client-login.json"
