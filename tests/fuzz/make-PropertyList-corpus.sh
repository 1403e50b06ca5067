#!/usr/bin/env bash
# Makes the seed corpus of the PropertyList fuzz target: XML property lists written by Python's
# plistlib (every type, nested collections, non-ASCII texts, a keyed-archive layout) and a few
# written by hand (entities and CDATA, a document type and a processing instruction before the
# list, a dictionary key without its value).
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/PropertyList"
mkdir -p "$out"
python3 - "$out" <<'PY'
import datetime, plistlib, sys
out = sys.argv[1]

def write(name, value):
    with open(f"{out}/{name}.plist", "wb") as f:
        f.write(plistlib.dumps(value, fmt=plistlib.FMT_XML, sort_keys=True))

write("every-type", {"b": True, "f": False, "i": -5, "big": 2**40, "r": 2.5, "d": 1.0 / 3, "s": "text",
                     "u": "夜の音楽 🎵", "data": b"\x00\x01\x02\xff", "date": datetime.datetime(2020, 5, 17, 12, 0, 1),
                     "a": [1, "two", [3.0, {"k": False}]], "e": {}, "ea": []})
# plistlib writes no references in this form: they are one-key dictionaries there.
def uid(n): return {"CF$UID": n}
write("keyed-archive", {"$archiver": "NSKeyedArchiver", "$version": 100000,
                        "$top": {"root": uid(1)},
                        "$objects": ["$null", {"title": uid(2), "n": 7, "$class": uid(3)},
                                     "Song", {"$classname": "Item", "$classes": ["Item", "NSObject"]}]})

def raw(name, text):
    with open(f"{out}/{name}.plist", "wb") as f:
        f.write(text.encode())

raw("markup", '<?xml version="1.0" encoding="UTF-8"?>\n<?hide </array></array>?>\n'
    '<!DOCTYPE plist [<!ENTITY x "</dict>">]>\n<plist version="1.0"><array><!-- </array> -->'
    '<string>a &amp; b &lt;&#x1F3B5;&gt; <![CDATA[<dict>]]></string><real>nan</real><real>-infinity</real>'
    '<integer>0x7fffffffffffffff</integer><integer>-9223372036854775808</integer></array></plist>\n')
raw("key-without-value", '<plist version="1.0"><dict><key>a</key><true/><key>b</key></dict></plist>')
PY
