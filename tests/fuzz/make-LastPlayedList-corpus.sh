#!/usr/bin/env bash
# Makes the seed corpus of the LastPlayedList fuzz target: keyed archives whose root is an array
# holding the media-item archives of the MediaItemArchive corpus (two good items, a damaged one
# among good ones), an empty array, an array with an entry that is no data, a root that is no
# array, and a truncated archive.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/LastPlayedList"
items="$here/corpus/MediaItemArchive"
mkdir -p "$out"
python3 - "$out" "$items" <<'PY'
import plistlib, sys, os
out, items = sys.argv[1], sys.argv[2]

def read(name):
    with open(os.path.join(items, name), "rb") as f:
        return f.read()

def archive(entries, root_class="NSArray"):
    objects = ["$null"]
    refs = []
    for entry in entries:
        objects.append(entry)
        refs.append(plistlib.UID(len(objects) - 1))
    objects.append({"$classname": root_class, "$classes": [root_class, "NSObject"]})
    class_ref = plistlib.UID(len(objects) - 1)
    objects.append({"NS.objects": refs, "$class": class_ref})
    root = plistlib.UID(len(objects) - 1)
    top = {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": root}, "$objects": objects}
    return plistlib.dumps(top, fmt=plistlib.FMT_BINARY)

def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)

song, storage, streaming = read("document-song.bin"), read("storage.bin"), read("streaming.bin")
write("two-songs.bin", archive([song, storage]))
write("three-kinds.bin", archive([song, streaming, storage]))
write("damaged-item-among-good.bin", archive([song, read("dangling.bin"), storage]))
write("empty.bin", archive([]))
write("entry-not-data.bin", archive([song, "not data"]))
write("root-not-array.bin", archive([song], root_class="NSDictionary"))
full = archive([song, storage])
write("truncated.bin", full[: len(full) // 2])
PY
