#!/bin/sh
# Makes the earphone voice prompts: speech synthesised by espeak-ng (Debian package espeak-ng),
# resampled by sox to 22050 Hz mono 16-bit WAVE, trimmed of silence and levelled to -3 dBFS.
# The preset prompts follow the order of presetEqualizer.plist and presetSurround.plist.
set -eu
cd "$(dirname "$0")"
say() {
  espeak-ng -v en-us -s 165 -w /tmp/orvalo-voice-$$.wav "$2"
  sox /tmp/orvalo-voice-$$.wav -r 22050 -c 1 -b 16 "$1.wav" silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse norm -3
  rm -f /tmp/orvalo-voice-$$.wav
}
say voice_e_on "Equalizer on"
say voice_e_off "Equalizer off"
say voice_s_on "Surround on"
say voice_s_off "Surround off"
say voice_e "Equalizer"
say voice_s "Surround"
n=1
for name in "Flat" "Rock" "Pop" "Jazz" "Classical" "Vocal" "Bass boost" "Treble boost" "Dance" "Acoustic"; do
  say "voice_e_p$n" "$name"
  n=$((n + 1))
done
n=1
for word in one two three four; do
  say "voice_e_c$n" "My preset $word"
  n=$((n + 1))
done
n=1
for name in "Studio" "Club" "Hall" "Stadium" "Cathedral"; do
  say "voice_s_p$n" "$name"
  n=$((n + 1))
done
