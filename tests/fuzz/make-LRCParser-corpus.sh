#!/usr/bin/env bash
# Makes the seed corpus of the LRCParser fuzz target: timed lyrics with several tags per line,
# identification lines, equal times, CR LF and CR line ends, malformed tags, and plain text.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/LRCParser"
mkdir -p "$out"
printf '[ar:Someone]\n[ti:A song]\n\n[00:10.00]second\n[00:05.00]first\n' > "$out/ordered.lrc"
printf '[00:01.00][00:03.00]chorus\r\n[00:02.00]verse\r\n' > "$out/crlf-multi.lrc"
printf '[00:01.00]a\r[00:01.00]b\r\r[00:00.50]c' > "$out/cr-equal-times.lrc"
printf '[00:12.345]three digits\n[00:12]none\n[00:01.00]lost[00:02.00]kept\n[99:59.99]end\n' > "$out/malformed-tags.lrc"
printf '[00:01.00]timed\nplain line\n' > "$out/plain-line.lrc"
printf 'Just words,\nno tags at all.\n' > "$out/plain.txt"
printf '[Instrumental]\n' > "$out/no-time.lrc"
