#!/usr/bin/env bash
# Makes the seed corpus of the LhdcRoundtripWav fuzz target: a 24-bit and a 16-bit stereo file of
# a few frames, an extensible header, and a data chunk that claims more than the file holds.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/LhdcRoundtripWav"
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def wav(bits, frames, extensible=False, claim=None):
    data = bytes((i * 7) & 255 for i in range(frames * 2 * bits // 8))
    if extensible:
        fmt = struct.pack("<HHIIHHHHI16s", 0xFFFE, 2, 96000, 96000 * 2 * bits // 8, 2 * bits // 8, bits, 22, bits, 3,
                          struct.pack("<H", 1) + b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71")
    else:
        fmt = struct.pack("<HHIIHH", 1, 2, 96000, 96000 * 2 * bits // 8, 2 * bits // 8, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", claim or len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body
open(f"{out}/s24.wav", "wb").write(wav(24, 40))
open(f"{out}/s16.wav", "wb").write(wav(16, 40))
open(f"{out}/extensible.wav", "wb").write(wav(24, 10, extensible=True))
open(f"{out}/cut.wav", "wb").write(wav(16, 10, claim=100000))
PY
