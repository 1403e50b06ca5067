#!/usr/bin/env bash
# Makes the seed corpus of the PCMFileReader fuzz target: short WAV files of the ffmpeg tool
# (16-bit with a LIST INFO chunk, float, six-channel extensible, an id3 chunk) and AIFF and
# AIFF-C files (with an ID3 chunk, byte-swapped). Each input starts with the flag byte.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/PCMFileReader"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
tone="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.05"
meta=(-metadata title=Title -metadata artist=Artist -metadata genre=17 -metadata date=2001)
pcm() { local name=$1 ext=$2; shift 2; ffmpeg -nostdin -v error -y $tone "$@" "${meta[@]}" "$tmp/t.$ext";
        { printf '\x01'; cat "$tmp/t.$ext"; } > "$out/$name"; }
pcm info.bin wav -c:a pcm_s16le
pcm float.bin wav -c:a pcm_f32le
pcm ext6.bin wav -ac 6 -c:a pcm_s24le
pcm id3.bin wav -c:a pcm_s16le -write_id3v2 1
pcm id3.aiff.bin aiff -c:a pcm_s16be -write_id3v2 1
pcm sowt.bin aiff -c:a pcm_s16le
