#!/usr/bin/env bash
# Makes the seed corpus of the OvEarphoneEvents fuzz target (first byte: piece size - 1, then the
# stream): two packets in one piece, a packet after garbage split in small pieces, and a run of
# zeros that looks almost like a packet.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/OvEarphoneEvents"
mkdir -p "$out"
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
def event(seq, value):
    return bytes([0, seq, 0xAB, 0xCD, 0x40, 0x08, 0x82, 0, 0, 0, 1, 0xC8, 4, 0, 0, 0, 0, 0, 0, value])
seeds = {
    "two.bin": bytes([63]) + event(1, 1) + event(2, 2),
    "split.bin": bytes([4]) + b"\x01\x02\x03" + event(3, 3),
    "zeros.bin": bytes([15]) + bytes(64) + event(4, 1),
}
for name, data in seeds.items():
    open(f"{out}/{name}", "wb").write(data)
PY
