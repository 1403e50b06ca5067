#!/usr/bin/env bash
# Makes the seed corpus of the FlacDecoder fuzz target: tiny FLAC streams (a few kilobytes
# each) of the depths, channel counts and block layouts the decoder handles, made by the
# ffmpeg tool (the signal) and the flac tool (the encoding).
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/FlacDecoder"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
wav() { ffmpeg -nostdin -v error -y -f lavfi -i "aevalsrc=exprs='$1':s=$2:d=$3" -map_metadata -1 -fflags +bitexact -c:a "$4" "$tmp/$5.wav"; }
wav '0.5*sin(2*PI*997*t)|0.4*sin(2*PI*1499*t)' 8000 0.2 pcm_s16le s16_stereo
wav '0.5*sin(2*PI*440*t)' 8000 0.2 pcm_s24le s24_mono
wav '0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)|0.2*sin(2*PI*880*t)' 4000 0.2 pcm_u8 u8_3ch
enc() { flac -s -f --no-padding --channel-map=none "$@"; }
enc -o "$out/s16_stereo.flac" "$tmp/s16_stereo.wav"
enc -b 192 --no-seektable -o "$out/s16_small_blocks.flac" "$tmp/s16_stereo.wav"
enc --lax -b 16384 -o "$out/s24_mono_one_frame.flac" "$tmp/s24_mono.wav"
enc -o "$out/u8_3ch.flac" "$tmp/u8_3ch.wav"
# No length in STREAMINFO (encoded from a pipe) and no seek table.
ffmpeg -nostdin -v error -i "$tmp/s16_stereo.wav" -f s16le - |
  flac -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=8000 \
    --no-seektable --no-padding -c - > "$out/s16_no_length.flac" 2>/dev/null
# A STREAMINFO whose depth disagrees with the frames, and one cut inside a frame.
cp "$out/s16_stereo.flac" "$tmp/depth.flac"
printf '\x30' | dd of="$tmp/depth.flac" bs=1 seek=21 conv=notrunc status=none
mv "$tmp/depth.flac" "$out/depth_differs.flac"
head -c $(($(stat -c %s "$out/s16_stereo.flac") / 2)) "$out/s16_stereo.flac" > "$out/cut.flac"
