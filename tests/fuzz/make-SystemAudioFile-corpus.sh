#!/usr/bin/env bash
# Makes the seed corpus of the SystemAudioFile fuzz target: one tiny file of every container
# and codec it reads (a few kilobytes each), made by the ffmpeg tool.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/SystemAudioFile"
mkdir -p "$out"
src=(-f lavfi -i "aevalsrc=exprs='0.5*sin(2*PI*997*t)|0.4*sin(2*PI*1499*t)':s=8000:d=0.12")
make() { ffmpeg -nostdin -v error -y "${src[@]}" "$@"; }
make -c:a pcm_s16le "$out/s16.wav"
make -c:a pcm_s24le -ac 1 "$out/s24_mono.wav"
make -c:a pcm_f32le "$out/f32.wav"
make -c:a pcm_s16be "$out/s16.aiff"
make -c:a pcm_s16le -f w64 "$out/s16.w64"
make -c:a pcm_s16le -f caf "$out/s16.caf"
make -c:a alac "$out/alac.m4a"
make -c:a aac -b:a 32k -movflags +faststart "$out/aac.m4a"
make -c:a aac -b:a 32k "$out/adts.aac"
make -c:a libmp3lame -b:a 32k "$out/lame.mp3"
make -c:a libmp3lame -b:a 32k -write_xing 0 "$out/noxing.mp3"
# HE-AAC and HE-AAC v2 signalled explicitly (no encoder here writes them): tests/data/he-aac's.
cp "$out/../../../data/he-aac/he-aac.m4a" "$out/he-aac-sbr-explicit.m4a"
cp "$out/../../../data/he-aac/he-aac-v2.m4a" "$out/he-aac-ps-explicit.m4a"
