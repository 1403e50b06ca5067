#!/usr/bin/env bash
# Makes the seed corpus of the Image fuzz target: tiny pictures (a few kilobytes at most) in
# the formats and layouts artwork comes in (odd sizes too), made by the ffmpeg tool from a
# test pattern (and by the jpegtran tool for progressive JPEG), plus a few damaged ones: a
# JPEG cut short and headers that claim huge or zero sizes. Files named regression-* are
# findings kept as cases; this script does not make them.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/Image"
mkdir -p "$out"
pic() { ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=$1:d=1" -frames:v 1 -fflags +bitexact -flags +bitexact "${@:3}" "$out/$2"; }
pic 24x16 baseline_420.jpg -q:v 5 -pix_fmt yuvj420p
pic 16x16 odd_444.jpg -vf scale=17:9 -q:v 3 -pix_fmt yuvj444p
pic 16x12 rgb.png -pix_fmt rgb24
pic 16x12 rgba.png -vf format=rgba,colorchannelmixer=aa=0.5 -pix_fmt rgba
pic 8x8 rgb48.png -pix_fmt rgb48be
pic 12x8 grey_alpha.png -vf format=ya8 -pix_fmt ya8
pic 16x12 palette.png -vf 'split[a][b];[a]palettegen=max_colors=16[p];[b][p]paletteuse' -pix_fmt pal8
pic 16x12 palette.gif -vf 'split[a][b];[a]palettegen=max_colors=16[p];[b][p]paletteuse'
pic 16x16 rgb.bmp -vf scale=9:7 -pix_fmt bgr24
pic 8x8 bgra.bmp -pix_fmt bgra
pic 8x8 palette.bmp -pix_fmt pal8
pic 8x8 rgb555.bmp -pix_fmt rgb555le
# Progressive JPEGs (spectral selection and successive approximation), by jpegtran.
jpegtran -progressive -outfile "$out/progressive.jpg" "$out/baseline_420.jpg"
jpegtran -progressive -grayscale -outfile "$out/progressive_grey.jpg" "$out/odd_444.jpg"
# A JPEG cut in its scan.
head -c $(($(stat -c %s "$out/baseline_420.jpg") * 2 / 3)) "$out/baseline_420.jpg" > "$out/cut.jpg"
# A PNG header claiming 10000 x 10000 pixels with a tiny image data chunk (CRCs left zero).
printf '\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x27\x10\0\0\x27\x10\x08\x02\0\0\0\0\0\0\0\0\0\0\x08IDAT\x78\x9c\x03\0\0\0\0\x01\0\0\0\0\0\0\0\0IEND\0\0\0\0' > "$out/huge.png"
# A GIF screen of 0 x 0 pixels, then one of 9000 x 9000, each with an empty frame.
printf 'GIF89a\0\0\0\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;' > "$out/zero.gif"
printf 'GIF89a\x28\x23\x28\x23\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;' > "$out/huge.gif"
