#!/usr/bin/env bash
# Makes the seed corpus of the HandOverRequest fuzz target: requests as a later start writes
# them, the window-only request, relative and NUL-holding lines, an unfinished request and
# bytes after the end.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/HandOverRequest"
mkdir -p "$out"
printf '/home/u/Music/a.flac\n/home/u/Music/B c \xc3\xa9.dsf\n\n' > "$out/files.req"
printf '\n' > "$out/window.req"
printf 'relative.flac\n/a\0b.flac\n/ok.wav\n\n' > "$out/bad-lines.req"
printf '/unfinished.flac\n' > "$out/unfinished.req"
printf '/a.flac\n\n/after.flac\n\n\n' > "$out/after-end.req"
