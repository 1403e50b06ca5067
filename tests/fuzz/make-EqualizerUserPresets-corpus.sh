#!/usr/bin/env bash
# Makes the seed corpus of the EqualizerUserPresets fuzz target: user preset files as the store
# writes them (XML, every number a real), a binary one, odd keys and value types (fractional,
# negative and huge frequencies, text numbers, nested containers), a dictionary root and plain text.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/EqualizerUserPresets"
mkdir -p "$out"
python3 - "$out" <<'PY'
import plistlib, sys
out = sys.argv[1]
def write(name, value, fmt=plistlib.FMT_XML):
    with open(f"{out}/{name}", "wb") as f:
        f.write(plistlib.dumps(value, fmt=fmt))
saved = [{"name": "Mine", "gain": -3.5, "revalance": 0.5, "32": 3.0, "62": 1.5, "1000": 6.0, "16000": 15.0},
         {"name": "Flat", "gain": 0.0, "revalance": 0.0}]
write("saved.xml", saved)
write("saved.bin", saved, plistlib.FMT_BINARY)
write("odd-keys.xml", [{"name": 5, "gain": "2.5", "revalance": True, "62.5": -20.0, "-40": 1.0,
                        "1e12": 2.0, "abc": 3.0, " 125": "4", "nan": 1.0, "inf": 1.0, "250": [1, 2],
                        "500": {"x": 1}, "2000": 99999999999}, "not a preset", 7])
write("dict-root.xml", {"name": "x", "gain": 1.0})
with open(f"{out}/plain.txt", "w") as f:
    f.write("not a property list\n")
PY
