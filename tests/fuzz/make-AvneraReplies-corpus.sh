#!/usr/bin/env bash
# Makes the seed corpus of the AvneraReplies fuzz target (packet id, status, payload): a version,
# an equalizer limits reply, band settings, a float gain, a challenge and a short payload.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/AvneraReplies"
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
seeds = {
    "version.bin": bytes([135, 0, 3, 4, 5, 0]),
    "limits.bin": bytes([144, 0]) + struct.pack("<IIii", 10, 25, -12, 12),
    "bands.bin": bytes([148, 0]) + struct.pack("<II", 1, 10) + bytes(range(1, 11)),
    "gain.bin": bytes([117, 0]) + struct.pack("<f", -2.25),
    "challenge.bin": bytes([35, 0]) + bytes(range(16)),
    "short.bin": bytes([149, 1, 7]),
    "commit.bin": bytes([41, 1]),
}
for name, data in seeds.items():
    open(f"{out}/{name}", "wb").write(data)
PY
