#!/usr/bin/env bash
# Makes the seed corpus of the MP4FileReader fuzz target: short M4A files of the ffmpeg tool
# (AAC with its movie atom last and first, ALAC of 16 and 24 bits, a cover) with iTunes tags.
# Each input starts with the flag byte (1: read the picture).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/MP4FileReader"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
tone="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.3"
meta=(-metadata title=Title -metadata artist=Artist -metadata album_artist=Band -metadata genre=Jazz
      -metadata track=5/12 -metadata compilation=1 -metadata lyrics=la)
m4a() { local name=$1 flag=$2; shift 2; ffmpeg -nostdin -v error -y "$@" "${meta[@]}" "$tmp/t.m4a";
        { printf "$flag"; cat "$tmp/t.m4a"; } > "$out/$name"; }
m4a aac.bin '\x00' $tone -c:a aac -b:a 16k
m4a aac-faststart.bin '\x00' $tone -c:a aac -b:a 16k -movflags +faststart
m4a alac16.bin '\x00' $tone -c:a alac -sample_fmt s16p
m4a alac24.bin '\x00' $tone -c:a alac -sample_fmt s32p
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=8x8:rate=1:duration=1 -frames:v 1 "$tmp/c.png"
m4a cover.bin '\x01' $tone -i "$tmp/c.png" -map 0:a -map 1:v -c:a aac -b:a 16k -c:v copy -disposition:v attached_pic
