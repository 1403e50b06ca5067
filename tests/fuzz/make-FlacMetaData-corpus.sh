#!/usr/bin/env bash
# Makes the seed corpus of the FlacMetaData fuzz target: tiny FLAC files (a few kilobytes)
# made by the flac tool, tagged by metaflac with Vorbis comments (mixed-case names, a
# repeated name, timed lyrics) and one or two PICTURE blocks, plus one cut inside its
# metadata.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/FlacMetaData"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i "aevalsrc=exprs='0.5*sin(2*PI*440*t)':s=8000:d=0.05" \
  -map_metadata -1 -fflags +bitexact -c:a pcm_s16le "$tmp/s.wav"
flac -s -f --no-padding --no-seektable -o "$tmp/base.flac" "$tmp/s.wav"
printf '\x89PNG\r\n\x1a\n' > "$tmp/a.png"
printf '\xff\xd8\xff\xe0JFIF' > "$tmp/b.jpg"

cp "$tmp/base.flac" "$out/no-tags.flac"
cp "$tmp/base.flac" "$out/tags.flac"
metaflac --set-tag='title=first' --set-tag='TITLE=Second' --set-tag='Artist=Ärtist' \
  --set-tag='ALBUM=Album' --set-tag='ALBUMARTIST=Band' --set-tag='DATE=1999' \
  --set-tag='TRACKNUMBER=5/12' --set-tag='GENRE=(17)' --set-tag='COMPOSER=Writer' \
  --set-tag="$(printf 'LYRICS=[00:02.00]two\r\n[00:01.00][00:03.00]one and three')" "$out/tags.flac"
cp "$tmp/base.flac" "$out/pictures.flac"
metaflac --import-picture-from="3|image/png||1x1x24|$tmp/a.png" \
  --import-picture-from="4|image/jpeg|back|1x1x24|$tmp/b.jpg" --set-tag='LYRICS=plain words' \
  "$out/pictures.flac"
head -c 150 "$out/tags.flac" > "$out/cut-in-metadata.flac"
