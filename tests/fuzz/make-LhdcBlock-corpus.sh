#!/usr/bin/env bash
# Makes the seed corpus of the LhdcBlock fuzz target (first byte: 0/1 a block at 16/24 bits per
# sample, 2 an LZ stream after a 2-byte output size, 3 Rice codes after k and a count): two
# constant channels, a ramp of order 2 with warm-up 2, a split channel with LZ high parts beside a
# verbatim one at half rate, a stereo difference, the 300-byte LZ example and the escaped Rice 83.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/LhdcBlock"
mkdir -p "$out"
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]

def sample(v, width):
    return (v & ((1 << (8 * width)) - 1)).to_bytes(width, "big")

class Bits:
    def __init__(self): self.s = ""
    def put(self, v, n): self.s += format(v, f"0{n}b") if n else ""
    def bytes(self):
        s = self.s + "0" * (-len(self.s) % 8)
        return bytes(int(s[i:i + 8], 2) for i in range(0, len(s), 8))

def block(full, mode, t0, t1, st0, st1, body, minimum):
    size = (max(6 + len(body), minimum) + 3) // 4 * 4
    head = bytes([0x4C, (0x80 if full else 0) | (mode << 5) | (size >> 8), size & 0xFF, (t0 << 4) | t1, st0, st1])
    return (head + body).ljust(size, b"\0")

def write(name, data):
    with open(f"{out}/{name}", "wb") as f: f.write(data)

write("constant-24.bin", b"\x01" + block(True, 0, 0, 0, 0x01, 0x22, sample(0x123456, 3) + sample(-5, 3), 106))

# Ramp: order 2, w = 2, all residuals zero at k 0; channel 1 constant.
body = bytes([0x80]) + sample(9, 3)
for sb in range(8):
    body += (sample(0, 3) + sample(1, 3) if sb == 0 else b"")
    b = Bits(); [b.put(1, 1) for _ in range(62 if sb == 0 else 64)]; body += b.bytes()
write("ramp-24.bin", b"\x01" + block(True, 0, 4, 0, 0x01, 0x01, body, 106))

# Half rate, 16-bit: channel 0 order 1 split (shift 3, width 1, w = 1), channel 1 verbatim.
n, sub = 256, 32
r = [0] + [((j * 40503) >> 4) % 200 - 100 for j in range(1, n)]
z = [((v << 1) ^ (v >> 31)) & 0xFFFFFFFF for v in r]
highs = bytes(v >> 3 for v in z[1:])
lz = bytes([255]) + highs[:255] + b"\0" + bytes([len(highs) - 255]) + highs[255:]
body = bytes([0x40 | 3, 1])
for sb in range(8):
    if sb == 0:
        body += sample(-20, 2) + lz
    b = Bits(); [b.put(z[j] & 7, 3) for j in range(max(sb * sub, 1), (sb + 1) * sub)]; body += b.bytes()
    body += b"".join(sample(j * 100 - 12000, 2) for j in range(sb * sub, (sb + 1) * sub))
write("split-verbatim-16.bin", b"\x00" + block(False, 0, 3, 1, 0x01, 0x01, body, 213))

# Stereo mode 2: channel 0 a constant difference of 0 in 4 bytes, channel 1 constant.
write("stereo-24.bin", b"\x01" + block(True, 2, 0, 0, 0x2A, 0x2A, sample(0, 4) + sample(77, 3), 106))

write("lz-300.bin", b"\x02" + (300).to_bytes(2, "big") + bytes([1, 0x5A, 0xFF, 1, 0, 0x29, 1, 3, 0x5A, 0x5A, 0x5A]))
write("rice-83.bin", b"\x03" + bytes([0, 1, 0x00, 0x3F, 0x00, 0x00]))
PY
