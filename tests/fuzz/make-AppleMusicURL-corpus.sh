#!/usr/bin/env bash
# Makes the seed corpus of the AppleMusicURL fuzz target: Base64 of play-parameter objects (with
# "/" and "+" among the digits, with and without padding), of JSON that is no object, and texts
# that are no Base64.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/AppleMusicURL"
mkdir -p "$out"
b64() { printf '%s' "$1" | base64 -w0; }
b64 '{"catalogId":"1440857781","kind":"song"}' > "$out/catalog.txt"
b64 '{"id":"i.???","kind":"song","isLibrary":true,"purchasedId":12345}' > "$out/library-slash.txt"
b64 '{"id":">>>?","isLibrary":false,"nested":{"a":[1,2.5,null,true]}}' > "$out/nested-plus.txt"
b64 '[1,2,3]' > "$out/array.txt"
b64 '{"unterminated' > "$out/broken-json.txt"
printf 'e30' > "$out/no-padding.txt"
printf 'e3=0' > "$out/digit-after-padding.txt"
printf '%%7B%%7D' > "$out/percent.txt"
