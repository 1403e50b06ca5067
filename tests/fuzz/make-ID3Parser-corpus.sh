#!/usr/bin/env bash
# Makes the seed corpus of the ID3Parser fuzz target: small ID3v2.3 and ID3v2.4 tags (a few
# hundred bytes each) with text frames in every encoding, USLT, APIC, an unsynchronised
# tag, an extended header and padding, written byte by byte here, and the tag the ffmpeg
# tool writes in front of an MP3 stream.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/ID3Parser"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

# size4 N VERSION: a frame size field (synchsafe for version 4, plain for 3), as printf escapes.
size4() {
  local n=$1
  if [ "$2" = 4 ]; then
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n >> 21 & 127)) $((n >> 14 & 127)) $((n >> 7 & 127)) $((n & 127))
  else
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n >> 24 & 255)) $((n >> 16 & 255)) $((n >> 8 & 255)) $((n & 255))
  fi
}
# frame VERSION ID DATA-FILE [FORMAT-FLAG]: appends a frame to $tmp/body.
frame() {
  local n
  n=$(stat -c %s "$3")
  { printf '%s' "$2"; printf "$(size4 "$n" "$1")"; printf "\\x00\\x${4:-00}"; cat "$3"; } >> "$tmp/body"
}
# tag VERSION FLAGS PADDING NAME: writes the header, $tmp/body and padding as NAME.
tag() {
  local n
  n=$(($(stat -c %s "$tmp/body") + $3))
  { printf "ID3\\x0$1\\x00\\x$2"; printf "$(size4 "$n" 4)"; cat "$tmp/body"; head -c "$3" /dev/zero; } > "$out/$4"
  : > "$tmp/body"
}
data() { printf "$1" > "$tmp/d"; echo "$tmp/d"; }
: > "$tmp/body"

for v in 3 4; do
  frame $v TIT2 "$(data '\x00Latin-1 caf\xe9')"
  frame $v TPE1 "$(data '\x01\xff\xfeA\x00r\x00t\x00\x3c\xd8\xbc\xdf\x00\x00')"
  frame $v TALB "$(data '\x02\x00A\x00l\x26\x6a')"
  frame $v TPE2 "$(data '\x03UTF-8 \xe2\x99\xaa')"
  frame $v TCON "$(data '\x00(17)')"
  frame $v TRCK "$(data '\x005/12')"
  frame $v TYER "$(data '\x001999')"
  frame $v TCOM "$(data '\x01\xfe\xff\x00C\x00o')"
  frame $v USLT "$(data '\x01eng\xff\xfeD\x00\x00\x00\xff\xfeL\x00a\x00')"
  frame $v APIC "$(data '\x00image/png\x00\x03cover\x00\x89PNG\r\n\x1a\n')"
  tag $v 00 32 "v2.$v-all-frames.id3"
done

# Version 3, whole tag unsynchronised (FF FE written FF 00 FE; the frame size counts the
# bytes before unsynchronisation).
printf 'TIT2\x00\x00\x00\x07\x00\x00\x01\xff\x00\xfeO\x00k\x00' > "$tmp/body"
tag 3 80 0 v2.3-unsynchronised.id3
# Version 4, one unsynchronised frame and one with a data-length indicator.
frame 4 TIT2 "$(data '\x01\xff\x00\xfeO\x00k\x00')" 02
frame 4 TPE1 "$(data '\x00\x00\x00\x04\x00Art')" 01
tag 4 00 0 v2.4-frame-flags.id3
# Extended headers.
printf '\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00' > "$tmp/body"
frame 3 TIT2 "$(data '\x00Extended')"
tag 3 40 0 v2.3-extended-header.id3
printf '\x00\x00\x00\x06\x01\x00' > "$tmp/body"
frame 4 TIT2 "$(data '\x03Extended')"
tag 4 40 0 v2.4-extended-header.id3
# A frame that claims more than the tag holds, after one that fits.
frame 3 TIT2 "$(data '\x00Fits')"
printf 'TPE1\x00\x00\x40\x00\x00\x00short' >> "$tmp/body"
tag 3 00 0 v2.3-frame-past-end.id3

# The tag the ffmpeg tool writes (ID3v2.4 and, asked for, ID3v2.3) before a few MP3 frames.
for v in 3 4; do
  ffmpeg -nostdin -v error -y -f lavfi -i anullsrc=r=8000:cl=mono -t 0.05 -c:a libmp3lame -b:a 8k \
    -id3v2_version $v -write_xing 0 -metadata title="Tïtle" -metadata artist="Ärtist" \
    -metadata album="Album" -metadata genre="(17)" -metadata track="5/12" "$tmp/t.mp3"
  cp "$tmp/t.mp3" "$out/ffmpeg-v2.$v.mp3"
done
