#!/bin/sh
# Seeds for the short-sound reader: small WAVE files of each accepted sample format, made by sox,
# and one cut short.
set -eu
cd "$(dirname "$0")"
sox -n -r 8000 -c 1 -b 16 pcm16.wav synth 0.05 sine 440
sox -n -r 8000 -c 2 -b 24 pcm24.wav synth 0.03 sine 440
sox -n -r 8000 -c 1 -e floating-point -b 32 float.wav synth 0.03 sine 440
head -c 60 pcm16.wav > cut.wav
