#!/usr/bin/env bash
# Makes the seed corpus of the ConfigSettings fuzz target: a links.json as shipped, links of other
# schemes and with blanks around them, files that are no object, and files nested at, just past
# and far past the bound.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/ConfigSettings"
mkdir -p "$out"
nest() { printf '%*s' "$1" '' | tr ' ' "$2"; }
printf '{"websiteUrl": "https://maker.test/", "contactUrl": "https://maker.test/contact", "highResGuideUrl": "http://maker.test:8080/guide?a=1#b", "shareUrl": " https://maker.test/share\\t", "productUrl1": "https://maker.test/p1", "number": 17}' > "$out/links.json"
printf '{"websiteUrl": "file:///usr/share/applications/x.desktop", "contactUrl": "javascript:alert(1)", "highResGuideUrl": "smb://server/share", "highResAboutUrl": "https://", "shareUrl": "HTTPS://Maker.Test/", "productUrl1": "mailto:a@maker.test"}' > "$out/other-schemes.json"
printf '["https://maker.test/"]' > "$out/array.json"
printf '{"websiteUrl": "https://maker.test/"' > "$out/unclosed.json"
printf '{"websiteUrl": "https://maker.test/", "deep": %s%s}' "$(nest 63 '[')" "$(nest 63 ']')" > "$out/at-bound.json"
printf '{"websiteUrl": "https://maker.test/", "deep": %s%s}' "$(nest 64 '[')" "$(nest 64 ']')" > "$out/past-bound.json"
printf '{"websiteUrl": "https://maker.test/", "deep": %s%s}' "$(nest 5000 '[')" "$(nest 5000 ']')" > "$out/far-past-bound.json"
