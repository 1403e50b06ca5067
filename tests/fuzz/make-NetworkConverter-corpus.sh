#!/usr/bin/env bash
# Makes the seed corpus of the NetworkConverter fuzz target from the FLAC, DSF, DSDIFF and
# system-decoded seeds of the decoder and reader targets: each file behind the two choice bytes (format, known length,
# DSD mode; piece size), once fed in small pieces and once in large ones.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/NetworkConverter"
mkdir -p "$out"
seed() {  # choice piece file name
  { printf "\\x$(printf %02x "$1")\\x$(printf %02x "$2")"; cat "$3"; } > "$out/$4"
}
for f in "$here"/corpus/FlacDecoder/*.flac; do
  n=$(basename "$f" .flac)
  seed 2 0 "$f" "flac_${n}_bytes"
  seed 0 200 "$f" "flac_${n}_no_length"
done
for f in "$here"/corpus/DSFReader/*.dsf "$here"/corpus/DSDIFFReader/*.dff; do
  n=$(basename "$f" | tr . _)
  seed 3 3 "$f" "dsd_${n}_pcm"
  seed 7 150 "$f" "dsd_${n}_dop"
done
for f in "$here"/corpus/SystemAudioFile/*; do
  n=$(basename "$f" | tr . _)
  seed 18 0 "$f" "stream_${n}_bytes"
  seed 16 20 "$f" "stream_${n}_no_length"
done
