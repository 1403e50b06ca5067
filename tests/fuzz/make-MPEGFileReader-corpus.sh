#!/usr/bin/env bash
# Makes the seed corpus of the MPEGFileReader fuzz target: short MP3 files of the ffmpeg tool
# (ID3v2.3 and 2.4 tags with a picture, Xing/LAME and no Xing record, mono at 22.05 kHz, an
# ID3v1 tag) and the ID3 tags of the ID3Parser corpus before a few frames. Each input starts
# with the flag byte (1: read the picture).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/MPEGFileReader"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
tone="-f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.2"
meta=(-metadata title=Title -metadata artist=Artist -metadata genre="(17)" -metadata track=5/12)
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=8x8:rate=1:duration=1 -frames:v 1 "$tmp/c.png"
mp3() { ffmpeg -nostdin -v error -y $tone "$@" "${meta[@]}" "$tmp/t.mp3"; }
mp3 -c:a libmp3lame -b:a 32k -id3v2_version 4
{ printf '\x00'; cat "$tmp/t.mp3"; } > "$out/v24-xing.bin"
mp3 -c:a libmp3lame -b:a 32k -id3v2_version 3 -write_xing 0 -write_id3v1 1
{ printf '\x00'; cat "$tmp/t.mp3"; } > "$out/v23-cbr-id3v1.bin"
ffmpeg -nostdin -v error -y $tone -i "$tmp/c.png" -map 0:a -map 1:v -c:a libmp3lame -c:v png \
  -disposition:v attached_pic -ac 1 "${meta[@]}" "$tmp/t.mp3"
{ printf '\x01'; cat "$tmp/t.mp3"; } > "$out/picture.bin"
ffmpeg -nostdin -v error -y $tone -c:a libmp3lame -id3v2_version 0 -write_xing 0 "$tmp/plain.mp3"
for tag in "$here"/corpus/ID3Parser/*.id3; do
  { printf '\x01'; cat "$tag" "$tmp/plain.mp3"; } > "$out/$(basename "$tag" .id3).bin"
done
