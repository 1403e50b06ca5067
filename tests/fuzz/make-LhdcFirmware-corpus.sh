#!/bin/sh
# Seeds of the firmware fuzz target: a byte giving the image's length in 16-byte units, the image
# (sections of magic, index, address, length, data), then downloader answers.
set -e
out="$(dirname "$0")/corpus/LhdcFirmware"
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys, os
out = sys.argv[1]
def section(index, address, data):
    return struct.pack('<IIII', 0xFFEBFFDA, index, address, len(data)) + data
def answer(cmd, payload):
    return struct.pack('<HH', cmd, len(payload)) + payload
def seed(name, image, answers=b''):
    assert len(image) % 16 == 0
    with open(os.path.join(out, name), 'wb') as f:
        f.write(bytes([len(image) // 16]) + image + answers)
mcu = section(2, 0x08004000, bytes(range(48)))
seed('mcu-accepted.bin', mcu, answer(220, bytes([204, 0, 202, 0])) + answer(220, bytes([204, 0, 240, 0])) + answer(220, bytes([204, 0, 241, 0])))
seed('mcu-refused.bin', mcu, answer(220, bytes([204, 0, 202, 0])) + answer(220, bytes([1, 0, 255, 0])))
bt = section(0, 0, bytes(range(16)))
seed('bluetooth.bin', bt, answer(220, bytes([204, 0, 202, 0])) + answer(1, b'\0') + answer(2, b'\0') + answer(218, b'\0') + answer(3, b'\0'))
seed('bad-magic.bin', struct.pack('<IIII', 0x12345678, 2, 0, 0))
seed('overrun.bin', struct.pack('<IIII', 0xFFEBFFDA, 2, 0, 64))
PY
