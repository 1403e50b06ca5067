#!/usr/bin/env bash
# Makes the seed corpus of the MprisTrackUri fuzz target: an address and a track-id path per
# file (one line each), in the forms music apps publish and some they should not.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/MprisTrackUri"
mkdir -p "$out"
printf 'https://open.fake.invalid/track/4uLU6hMCjMI75M1A2tKUQC?si=x\n/org/orvalo/fake/track/4uLU6hMCjMI75M1A2tKUQC' > "$out/address.txt"
printf 'spotify:track:abc\n' > "$out/uri.txt"
printf '\n/org/mpris/MediaPlayer2/TrackList/NoTrack' > "$out/no-track.txt"
printf '/\n//' > "$out/slashes.txt"
printf 'https://host/a:b/c\n/x/:/' > "$out/colons.txt"
