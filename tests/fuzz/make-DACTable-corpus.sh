#!/usr/bin/env bash
# Makes the seed corpus of the DACTable fuzz target: the shipped table (XML), a binary table,
# rows of the wrong kinds (numbers, empty and missing models, nested containers), a dictionary
# root and plain text.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/DACTable"
mkdir -p "$out"
cp "$here/../../resources/DAC.plist" "$out/shipped.xml"
python3 - "$out" <<'PY'
import plistlib, sys
out = sys.argv[1]
def write(name, value, fmt=plistlib.FMT_XML):
    with open(f"{out}/{name}", "wb") as f:
        f.write(plistlib.dumps(value, fmt=fmt))
rows = [{"Model": "VX-C5", "Frequency": "short"}, {"Model": "VX-C58", "Model2": "", "VersionURL": "VX-C58/v.json"},
        {"Model": "VX-C58", "Frequency": "later"}]
write("prefixes.bin", rows, plistlib.FMT_BINARY)
write("odd-rows.xml", ["VX-C58", 7, {"Model": ""}, {"Frequency": "no model"}, {"Model": "A", "SN": 110},
                       {"Model": "B", "Image": ["x"]}, {"Model": "C", "Bit": {"x": 1}}, {"Model": "D"}])
write("dict-root.xml", {"Model": "VX-C58"})
with open(f"{out}/plain.txt", "w") as f:
    f.write("not a property list\n")
PY
