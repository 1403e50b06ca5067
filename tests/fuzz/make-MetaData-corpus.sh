#!/usr/bin/env bash
# Makes the seed corpus of the MetaData fuzz target with the ffmpeg tool: short files of each
# container the generic reader parses, tagged (ID3v2.3 with a "(200)" genre, ID3v2.4, MP4 atoms
# with a tiny cover, RIFF INFO, an AIFF ID3 chunk), each behind its selector byte (extension in
# the low two bits, storage in bit 2, pictures in bit 3).
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/MetaData"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tone=(-f lavfi -i "sine=frequency=997:sample_rate=8000:duration=0.05")
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i "testsrc=size=8x8:rate=1" -frames:v 1 -c:v png "$work/cover.png"
ff "${tone[@]}" -c:a libmp3lame -b:a 8k -id3v2_version 3 -metadata title=T -metadata genre='(200)' \
   -metadata track=5/12 "$work/a.mp3"
ff "${tone[@]}" -c:a libmp3lame -b:a 8k -id3v2_version 4 -metadata title=T4 -metadata genre=17 "$work/b.mp3"
ff "${tone[@]}" -i "$work/cover.png" -map 0:a -map 1:v -c:a aac -b:a 8k -c:v copy -disposition:v attached_pic \
   -metadata title=M -metadata track=3/4 -metadata compilation=1 "$work/c.m4a"
ff "${tone[@]}" -c:a pcm_u8 -metadata title=W "$work/d.wav"
ff "${tone[@]}" -c:a pcm_s16be -write_id3v2 1 -metadata title=A "$work/e.aiff"
put() { { printf "\\x$1"; cat "$2"; } > "$out/$3"; }
put 08 "$work/a.mp3" id3v23-local.bin
put 04 "$work/b.mp3" id3v24-storage.bin
put 01 "$work/c.m4a" mp4-local.bin
put 0d "$work/c.m4a" mp4-storage.bin
put 02 "$work/d.wav" wav-info.bin
put 03 "$work/e.aiff" aiff-id3.bin
