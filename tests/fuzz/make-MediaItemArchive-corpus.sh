#!/usr/bin/env bash
# Makes the seed corpus of the MediaItemArchive fuzz target: keyed archives (binary property
# lists in the keyed-archiver layout) of a plain item with hostile texts, a library song item
# over its song row, device-library items over a song row and over a collection of them, storage and streaming items, and archives that are damaged: a dangling
# reference, a class that is no media item, a value of the wrong type.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/MediaItemArchive"
mkdir -p "$out"
python3 - "$out" <<'PY'
import plistlib, sys
out = sys.argv[1]

def archive(class_name, properties, mangle=None):
    objects = ["$null"]
    def ref(value):
        if value is None:
            return plistlib.UID(0)
        if isinstance(value, dict) and "$class" in value:
            return plistlib.UID(add_object(value["$class"], {k: v for k, v in value.items() if k != "$class"}))
        if isinstance(value, list):
            return plistlib.UID(add_raw({"NS.objects": [ref(v) for v in value], "$class": class_ref("NSArray")}))
        if isinstance(value, dict):
            keys = [ref(k) for k in value]
            vals = [ref(v) for v in value.values()]
            return plistlib.UID(add_raw({"NS.keys": keys, "NS.objects": vals, "$class": class_ref("NSDictionary")}))
        objects.append(value)
        return plistlib.UID(len(objects) - 1)
    def add_raw(obj):
        objects.append(obj)
        return len(objects) - 1
    def class_ref(name):
        return plistlib.UID(add_raw({"$classname": name, "$classes": [name, "NSObject"]}))
    def add_object(name, props):
        index = add_raw(None)
        obj = {}
        for key, value in props.items():
            obj[key] = value if isinstance(value, (bool, int, float)) else ref(value)
        obj["$class"] = class_ref(name)
        objects[index] = obj
        return index
    root = add_object(class_name, properties)
    top = {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": plistlib.UID(root)}, "$objects": objects}
    if mangle:
        mangle(top)
    return plistlib.dumps(top, fmt=plistlib.FMT_BINARY)

def write(name, data):
    with open(f"{out}/{name}", "wb") as f:
        f.write(data)

hostile = {"title": "Tom & Jerry <live> \"quoted\" \u00a9 \u65e5\u672c\r\n\x07",
           "artist": "http://h/AC%2FDC/a&b.flac", "albumTitle": "x]]>y", "playbackDuration": 12.5,
           "albumTrackNumber": 3, "audioFormat": 5, "isHighReso": True, "samplingRate": 96000,
           "assetURL": {"$class": "NSURL", "NS.relative": "file:///m/a%20b.flac"}}
write("base-hostile.bin", archive("BaseMediaItem", hostile))
song = {"$class": "SongItemData", "itemID": 41, "path": "/a/b.flac", "title": "Song", "format_type": 5, "bit": 24,
        "samplingrate": 96000, "albumTitle": "Album", "artist": "Artist", "lyrics": "words"}
write("document-song.bin", archive("DocumentItem", {"data": song, "title": "Song", "songCount": -1}))
write("device-song.bin", archive("iTunesItem", {"data": song, "title": "Song", "albumArtistID": 7}))
write("device-collection.bin", archive("iTunesItem", {"data": {"$class": "iTunesMediaCollection",
                                                              "items": [song, dict(song, itemID=42)]}}))
write("storage.bin", archive("StorageItem", {"title": "x", "isLoadedMetaData": True, "isDirectory": False}))
write("wireless.bin", archive("WirelessStorageItem", {"title": "y"}))
write("image.bin", archive("ImageCacheItem", {}))
write("streaming.bin", archive("SpotifySongListModel", {
    "spotifyParentDataSourceId": "spotify:album:x", "spotifySongName": "Now", "spotifySongDuration": "215",
    "data": {"name": "Track", "uri": "spotify:track:abc", "duration_ms": 215000},
    "appleMusicPlayParams": {"id": "i.1", "isLibrary": True}}))
write("not-an-item.bin", archive("SomethingElse", {"title": "x"}))
write("wrong-types.bin", archive("BaseMediaItem", {"title": 5, "samplingRate": "fast", "data": "text"}))
def dangle(top):
    top["$top"]["root"] = plistlib.UID(999)
write("dangling.bin", archive("BaseMediaItem", {"title": "x"}, dangle))
PY
