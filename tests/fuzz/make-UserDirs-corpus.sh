#!/usr/bin/env bash
# Makes the seed corpus of the UserDirs fuzz target: a file as the user-dirs tools write it,
# absolute paths, escapes, a line for the home itself, a key given twice, and broken lines.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/UserDirs"
mkdir -p "$out"
printf '# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_MUSIC_DIR="$HOME/Music"\nXDG_VIDEOS_DIR="$HOME/Videos"\n' > "$out/tools.dirs"
printf 'XDG_MUSIC_DIR="/srv/media/M\xc3\xbasica"\n  XDG_MUSIC_DIR = "/mnt/a\\"b\\\\c/../d"\n' > "$out/absolute.dirs"
printf 'XDG_MUSIC_DIR="$HOME"\nXDG_MUSIC_DIR="$HOME/"\nXDG_MUSIC_DIR="$HOMEX/y"\nXDG_MUSIC_DIR="relative/x"\n' > "$out/home.dirs"
printf 'XDG_MUSIC_DIR="$HOME/open\nXDG_MUSIC_DIR=$HOME/unquoted\nXDG_MUSIC_DIR\nXDG_MUSIC_DIR="/a\0b"\r\n' > "$out/broken.dirs"
