#!/usr/bin/env bash
# Makes the seed corpus of the DSFReader fuzz target: tiny DSF files (a few kilobytes each)
# in the layouts the reader handles: both bit orders, one to six channels, small and standard
# block sizes (odd ones too, down to one byte), a metadata chunk and a metadata pointer past
# the end, a sample count that ends inside a block, and one file cut short. Written by a few
# lines of Python from the format's field table.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/DSFReader"
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys, os
out = sys.argv[1]

def rev(b):
    return int('{:08b}'.format(b)[::-1], 2)

def dsf(name, channels, per_channel, block=4096, bits=1, rate=2822400, id3=b'', samples=None, cut=None, meta_at=None):
    data = [bytes((i * 37 + c * 11 + 5) & 0xFF for i in range(per_channel)) for c in range(channels)]
    groups = (per_channel + block - 1) // block
    sound = bytearray()
    for g in range(groups):
        for ch in data:
            piece = ch[g * block:(g + 1) * block].ljust(block, b'\0')
            sound += bytes(rev(b) for b in piece) if bits == 1 else piece
    meta = 92 + len(sound) if id3 else 0
    if meta_at is not None:
        meta = meta_at
    total = 92 + len(sound) + len(id3)
    f = b'DSD ' + struct.pack('<QQQ', 28, total, meta)
    f += b'fmt ' + struct.pack('<QIIIIIIQII', 52, 1, 0, 2, channels, rate, bits,
                               per_channel * 8 if samples is None else samples, block, 0)
    f += b'data' + struct.pack('<Q', 12 + len(sound)) + sound + id3
    if cut:
        f = f[:cut]
    with open(os.path.join(out, name), 'wb') as fh:
        fh.write(f)

dsf('stereo_lsb_first.dsf', 2, 600, block=512)
dsf('stereo_msb_first.dsf', 2, 600, block=512, bits=8)
dsf('mono_block4096.dsf', 1, 3000)
dsf('six_channels.dsf', 6, 200, block=64)
dsf('id3.dsf', 2, 100, block=128, id3=b'ID3\x04\x00\x00\x00\x00\x00\x0aTIT2\x00\x00\x00\x02\x00\x00\x03x')
dsf('partial_samples.dsf', 2, 300, block=128, samples=300 * 8 - 5)
dsf('dsd128.dsf', 2, 256, block=256, rate=5644800)
dsf('cut.dsf', 2, 600, block=512, cut=700)
dsf('odd_block.dsf', 2, 300, block=127)
dsf('block_one.dsf', 1, 40, block=1)
dsf('metadata_past_end.dsf', 2, 100, block=128, meta_at=1 << 40)
PY
