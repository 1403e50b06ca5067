#!/usr/bin/env bash
# Makes the seed corpus of the BinaryPropertyList fuzz target: binary property lists written by
# Python's plistlib (every type, nested collections, non-ASCII texts, many objects so that
# references take two bytes, a keyed-archive layout) and a few damaged ones (a cycle, a key
# that is no string, a truncated list).
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/BinaryPropertyList"
mkdir -p "$out"
python3 - "$out" <<'PY'
import datetime, plistlib, sys
out = sys.argv[1]

def write(name, value):
    with open(f"{out}/{name}.bin", "wb") as f:
        f.write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=True))

write("every-type", {"b": True, "i": -5, "big": 2**40, "r": 2.5, "d": 1.0 / 3, "s": "text",
                     "u": "夜の音楽 🎵", "data": b"\x00\x01\x02", "date": datetime.datetime(2020, 5, 17, 12, 0, 1),
                     "a": [1, "two", [3.0, {"k": False}]], "e": {}, "ea": []})
write("two-byte-refs", ["s%d" % i for i in range(300)])
write("keyed-archive", {"$archiver": "NSKeyedArchiver", "$version": 100000,
                        "$top": {"root": plistlib.UID(1)},
                        "$objects": ["$null", {"title": plistlib.UID(2), "n": 7, "$class": plistlib.UID(3)},
                                     "Song", {"$classname": "Item", "$classes": ["Item", "NSObject"]}]})

def raw(objects, root=0):
    body = b"bplist00"
    offsets = []
    for o in objects:
        offsets.append(len(body))
        body += bytes(o)
    table = len(body)
    body += bytes(offsets)
    body += bytes(6) + bytes([1, 1]) + len(objects).to_bytes(8, "big") + root.to_bytes(8, "big") + table.to_bytes(8, "big")
    return body

with open(f"{out}/cycle.bin", "wb") as f:
    f.write(raw([[0xA1, 1], [0xA1, 0]]))
with open(f"{out}/key-not-string.bin", "wb") as f:
    f.write(raw([[0xD1, 1, 1], [0x10, 1]]))
with open(f"{out}/truncated.bin", "wb") as f:
    f.write(plistlib.dumps({"a": [1, 2, 3]}, fmt=plistlib.FMT_BINARY)[:-3])
PY
