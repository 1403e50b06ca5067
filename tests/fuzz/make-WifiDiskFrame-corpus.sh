#!/usr/bin/env bash
# Makes the seed corpus of the WifiDiskFrame fuzz target: framed discovery answers (search,
# detail with every member, heartbeat, 1026), a detail with over-long texts, lengths of 0,
# 0xFFFFFFFF and past the bytes, a frame cut inside its length field, and text that is no JSON.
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
