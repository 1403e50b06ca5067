#!/usr/bin/env bash
# Makes the seed corpus of the ID3v2FrameReader fuzz target: the tags of the ID3Parser corpus,
# a version 2.2 tag with three-letter frames and a PIC picture, and version 2.3 and 2.4 tags
# with compressed frames (2.3's inflated size, 2.4's data-length indicator). Each input starts
# with the flag byte (1: read the picture).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/ID3v2FrameReader"
mkdir -p "$out"
for tag in "$here"/corpus/ID3Parser/*.id3; do
  { printf '\x01'; cat "$tag"; } > "$out/$(basename "$tag" .id3).bin"
done
python3 - "$out" <<'PY'
import sys, zlib, struct
out = sys.argv[1]
def synchsafe(n): return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
def tag(version, body, flags=0): return b"ID3" + bytes([version, 0, flags]) + synchsafe(len(body)) + body
def f22(fid, data): return fid + len(data).to_bytes(3, "big") + data
def f23(fid, data, flags=0): return fid + struct.pack(">I", len(data)) + bytes([0, flags]) + data
def f24(fid, data, flags=0): return fid + synchsafe(len(data)) + bytes([0, flags]) + data
v22 = tag(2, f22(b"TT2", b"\x00Old title") + f22(b"TCO", b"\x00(17)") + f22(b"TRK", b"\x003/9") +
          f22(b"ULT", b"\x00eng\x00words") + f22(b"PIC", b"\x00PNG\x03\x00\x89PNG\r\n\x1a\n"))
text = b"\x00Packed title"
v23 = tag(3, f23(b"TIT2", struct.pack(">I", len(text)) + zlib.compress(text), 0x80) +
          f23(b"TYER", b"\x001999") + f23(b"TDAT", b"\x003112") +
          f23(b"APIC", struct.pack(">I", 40) + zlib.compress(b"\x00image/png\x00\x03\x00" + b"\x89PNG" * 7), 0x80))
v24 = tag(4, f24(b"TIT2", synchsafe(len(text)) + zlib.compress(text), 0x09) +
          f24(b"TPE1", b"\x01\xff\xfeA\x00\x00\x00B\x00", 0x40))
for name, data in (("v2.2.bin", v22), ("v2.3-compressed.bin", v23), ("v2.4-compressed.bin", v24)):
    open(f"{out}/{name}", "wb").write(b"\x01" + data)
PY
