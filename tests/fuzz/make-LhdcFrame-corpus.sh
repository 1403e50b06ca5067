#!/usr/bin/env bash
# Makes the seed corpus of the LhdcFrame fuzz target (first byte: piece size - 1, then the stream):
# a stream-state report after noise, device information with text fields, file data, a flow
# report, a downloader answer, and an oversized report followed by a volume report.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/LhdcFrame"
mkdir -p "$out"
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
def tlv(tag, text):
    b = text.encode() if isinstance(text, str) else text
    return bytes([tag, len(b)]) + b
def frame(cmd, payload):
    return bytes([cmd, 1, len(payload) >> 8, len(payload) & 255]) + payload
seeds = {
    "state.bin": bytes([0]) + bytes([0, 0xFF]) + frame(0xCC, tlv(8, "1")),
    "info.bin": bytes([6]) + frame(0xCA, tlv(4, "com.example.proto") + tlv(9, "Transmitter") + tlv(15, "4660") + tlv(22, "1")),
    "file.bin": bytes([63]) + frame(0xC9, tlv(19, "1") + tlv(21, bytes(range(64)))),
    "flow.bin": bytes([2]) + frame(0xD0, bytes([255, 255, 255, 255, 16, 0, 0, 0, 44, 1, 0, 0])),
    "downloader.bin": bytes([1]) + frame(0xC8, bytes([2, 0, 1, 0, 0])),
    "oversized.bin": bytes([31]) + frame(0xCA, b"x" * 600) + frame(0xCB, tlv(7, "10")),
}
for name, data in seeds.items():
    open(f"{out}/{name}", "wb").write(data)
PY
