#!/usr/bin/env bash
# Makes the seed corpus of the HTTPRequest fuzz target: request targets a renderer sends (a
# served file with an encoded name, a query), climbing and damaged ones, with Range headers as
# renderers and curl send them, and broken ones.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/HTTPRequest"
mkdir -p "$out"
printf '/r/0123456789abcdef0123456789abcdef/Tom%%20%%26%%20Jerry.flac\nbytes=0-\n3000000' > "$out/served.txt"
printf '/r/0123456789abcdef0123456789abcdef/a.flac?x=1#f\nbytes=0-99,1000-,-500\n5000' > "$out/ranges.txt"
printf '/r/../%%2e%%2e/a%%00b/%%2F\nbytes=-0\n0' > "$out/climbing.txt"
printf '//%%e3%%81%%82//%%zz%%\nBytes = 9-5 , ,x-\n18446744073709551615' > "$out/damaged.txt"
printf '/\nbytes=0-0,1-1,2-2,3-3,4-4,5-5,6-6,7-7,8-8,9-9,10-10,11-11,12-12,13-13,14-14,15-15,16-16,17-17,18-18,19-19,20-20,21-21,22-22,23-23,24-24,25-25,26-26,27-27,28-28,29-29,30-30,31-31,32-32\n100' > "$out/many_ranges.txt"
printf '/\nbytes=0-,0-,0-,50-149,0-99,-100,4800-\n5000' > "$out/overlapping.txt"
