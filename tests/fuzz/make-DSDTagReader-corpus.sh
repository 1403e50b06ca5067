#!/usr/bin/env bash
# Makes the seed corpus of the DSDTagReader fuzz target: a mono DSF file (one 4 KiB block of
# silence) with and without an ID3v2 metadata chunk, and small DSDIFF files with DIAR/DITI
# texts, an "ID3 " chunk and odd chunk sizes. The ID3 tags are those of the ID3Parser corpus
# (make-ID3Parser-corpus.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/DSDTagReader"
tags="$here/corpus/ID3Parser"
mkdir -p "$out"

le32() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
le64() { le32 $(($1 & 0xFFFFFFFF)); le32 $(($1 >> 32)); }
be32() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)))"; }
be64() { be32 $(($1 >> 32)); be32 $(($1 & 0xFFFFFFFF)); }
silence() { head -c "$1" /dev/zero | tr '\0' '\151'; }

# dsf ID3-FILE OUT: a mono 2.8224 MHz DSF file of 32768 samples, with the tag when given.
dsf() {
  local id3=$1 n=0 meta=0
  [ -n "$id3" ] && n=$(stat -c %s "$id3") && meta=$((92 + 4096))
  {
    printf 'DSD '; le64 28; le64 $((92 + 4096 + n)); le64 $meta
    printf 'fmt '; le64 52; le32 1; le32 0; le32 1; le32 1; le32 2822400; le32 1; le64 32768; le32 4096; le32 0
    printf 'data'; le64 $((12 + 4096)); silence 4096
    [ -n "$id3" ] && cat "$id3"
    true
  } > "$out/$2"
}
dsf "" no-tag.dsf
dsf "$tags/v2.3-all-frames.id3" v2.3-tag.dsf
dsf "$tags/v2.4-frame-flags.id3" v2.4-tag.dsf

# chunk ID DATA-FILE: a DSDIFF chunk with its pad byte.
chunk() {
  local n
  n=$(stat -c %s "$2")
  printf '%s' "$1"; be64 "$n"; cat "$2"
  if [ $((n % 2)) = 1 ]; then printf '\x00'; fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# dff ARTIST TITLE ID3-FILE OUT: a stereo 2.8224 MHz DSDIFF file of 512 samples.
dff() {
  be32 2822400 > "$tmp/fs"
  { printf '\x00\x02SLFTSRGT'; } > "$tmp/chnl"
  { printf 'DSD \x0enot compressed\x00'; } > "$tmp/cmpr"
  { printf 'SND '; chunk 'FS  ' "$tmp/fs"; chunk CHNL "$tmp/chnl"; chunk CMPR "$tmp/cmpr"; } > "$tmp/prop"
  be32 0x01050000 > "$tmp/fver"
  silence 128 > "$tmp/sound"
  { be32 ${#1}; printf '%s' "$1"; } > "$tmp/diar"
  { be32 ${#2}; printf '%s' "$2"; } > "$tmp/diti"
  { chunk DIAR "$tmp/diar"; chunk DITI "$tmp/diti"; } > "$tmp/diin"
  {
    printf 'DSD '; chunk FVER "$tmp/fver"; chunk PROP "$tmp/prop"; chunk 'DSD ' "$tmp/sound"
    chunk DIIN "$tmp/diin"
    [ -n "$3" ] && chunk 'ID3 ' "$3"
    true
  } > "$tmp/form"
  chunk FRM8 "$tmp/form" > "$out/$4"
}
dff "Odd artist" "Title" "" texts-only.dff
dff "Artist" "Odd title" "$tags/v2.4-all-frames.id3" texts-and-tag.dff
dff "" "" "$tags/v2.3-unsynchronised.id3" empty-texts-tag.dff
