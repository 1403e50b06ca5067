#!/usr/bin/env bash
# Makes the seed corpus of the LhdcQualityFile fuzz target: the built-in tables as a file, one with
# a broken 24-bit row, and one with a cutoff above half of 96 kHz.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/LhdcQualityFile"
mkdir -p "$out"
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
rows16 = [(3,14500,100,32,-77),(3,14500,100,32,-79),(3,14700,100,32,-81),(3,14700,100,16,-81),
          (3.1,15000,75,16,-83),(3.1,15000,75,16,-85),(3.1,15500,75,8,-85),(3.1,15500,75,8,-87),
          (3.2,16200,50,8,-89),(3.2,16200,50,4,-89),(3.2,17100,50,4,-91),(3.2,17100,50,2,-92),
          (3.3,18200,40,2,-95),(3.3,18200,40,1,-96),(3.4,20000,10,0.25,-99),(3.4,20000,10,0.05,-106)]
rows24 = [(3,14500,100,64,-86),(3,14500,100,32,-88),(3,14700,100,32,-91),(3,14700,100,32,-93),
          (3.1,15000,75,32,-96),(3.1,15000,75,32,-99),(3.1,15500,75,32,-99),(3.1,15500,75,32,-102),
          (3.2,16200,50,32,-105),(3.2,16200,50,32,-108),(3.2,17100,50,16,-108),(3.2,17100,50,16,-112),
          (3.3,18200,40,16,-116),(3.3,18200,40,8,-124),(3.4,20000,10,2,-136),(3.4,20000,10,0.5,-148)]
def text(rows):
    return "".join(f"{a:f},{b},{c:f},{d:f},{e:f}\n" for a, b, c, d, e in rows)
open(f"{out}/built-in.txt", "w").write(text(rows16 + rows24))
open(f"{out}/broken-24.txt", "w").write(text(rows16) + "3,14500,x,1,-80\n" + text(rows24[1:]))
open(f"{out}/high-cutoff.txt", "w").write(text(rows16 + [(3,60000,100,64,-86)] + rows24[1:]))
PY
