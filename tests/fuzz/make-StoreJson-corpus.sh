#!/usr/bin/env bash
# Makes the seed corpus of the StoreJson fuzz target: store answers as they come, and answers
# nested at, just past and far past the bound, with brackets and escapes inside strings.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/StoreJson"
mkdir -p "$out"
nest() { printf '%*s' "$1" '' | tr ' ' "$2"; }
printf '{"result":"OK","tracks":[{"code":"101","pcode":"10","title":"[{\\"]}\\\\","extra":{"a":[1,2.5,null,true]}}]}' > "$out/answer.json"
printf '{"resultCode":"SM0307000","extra":%s%s}' "$(nest 63 '[')" "$(nest 63 ']')" > "$out/at-bound.json"
printf '{"resultCode":"SM0307000","extra":%s%s}' "$(nest 64 '[')" "$(nest 64 ']')" > "$out/past-bound.json"
printf '{"tracks":[{"x":%s1%s}]}' "$(nest 3000 '[')" "$(nest 3000 ']')" > "$out/far-past-bound.json"
printf '["]]]]",{"k\\"[":"{{{{"},%s' "$(nest 70 '{')" > "$out/unclosed.json"
# The parser's input ends at a NUL byte: deep brackets after one are never read.
printf '["[[[["]\0%s' "$(nest 70 '[')" > "$out/nul-then-deep.json"
# Read entry by entry: repeated lists, entries of other kinds, members of other types, a token.
printf '{"result":"OK","token":"t","tracks":[{"code":"1","title":"a","x":[{"code":"9"}],"code":2},7,[{"code":"3"}],{"title":{"a":1}}],"result":1,"tracks":[{"title":"b","title":"c"},{},{},{},{},{},{},{},{},{}]}' > "$out/selected.json"
# Past a small size bound before the text turns out to be no JSON, and a value well within one.
printf '{"list":[%s{]}' "$(printf '{},%.0s' $(seq 300))" > "$out/past-bound-then-broken.json"
printf '{"list":[{"a":1},{"b":[true,null,-2.5e3]}],"k":"v","k":"w"}' > "$out/within-bound.json"
