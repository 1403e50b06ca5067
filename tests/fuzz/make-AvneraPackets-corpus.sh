#!/usr/bin/env bash
# Makes the seed corpus of the AvneraPackets fuzz target (first byte: piece size - 1, then the
# stream): a version reply, a reply without the payload flag but with a length, a three-packet
# push, an oversized header before a reply, and a push out of order.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/AvneraPackets"
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def packet(pid, opcode, payload, seq=18, status=0, index=0, count=0, length=None):
    n = len(payload) if length is None else length
    return bytes([seq, 0, 0, 0, 64, 8, opcode, status, index, 0, count, pid]) + struct.pack("<I", n) + payload
seeds = {
    "version.bin": bytes([7]) + packet(135, 0x81, bytes([3, 4, 5, 0])),
    "noflag.bin": bytes([0]) + packet(7, 0x02, b"", length=50) + packet(5, 0x81, bytes([1, 2, 3, 0])),
    "push.bin": bytes([63]) + b"".join(packet(230, 0x82, bytes([i] * 40), index=i, count=3) for i in range(3)),
    "oversized.bin": bytes([15]) + packet(5, 0x81, b"", length=200) + packet(5, 0x81, bytes([1, 2, 3, 0])),
    "disorder.bin": bytes([3]) + packet(197, 0x82, bytes([1]), index=0, count=2) + packet(197, 0x82, bytes([1]), index=2, count=2),
    "limits.bin": bytes([31]) + packet(144, 0x81, struct.pack("<IIii", 10, 25, -12, 12)),
}
for name, data in seeds.items():
    open(f"{out}/{name}", "wb").write(data)
PY
