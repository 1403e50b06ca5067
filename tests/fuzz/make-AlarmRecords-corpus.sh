#!/usr/bin/env bash
# Makes the seed corpus of the AlarmRecords fuzz target: keyed archives of a good alarm and a
# good off timer, an alarm with an hour out of range, one whose minute is text, one missing its
# switch, and a truncated archive.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/AlarmRecords"
mkdir -p "$out"
python3 - "$out" <<'PY'
import plistlib, sys, os
out = sys.argv[1]

def archive(class_name, properties):
    objects = ["$null"]
    objects.append({"$classname": class_name, "$classes": [class_name, "NSObject"]})
    record = {"$class": plistlib.UID(1)}
    for key, value in properties.items():
        if isinstance(value, str):
            objects.append(value)
            record[key] = plistlib.UID(len(objects) - 1)
        else:
            record[key] = value
    objects.append(record)
    top = {"$archiver": "NSKeyedArchiver", "$version": 100000,
           "$top": {"root": plistlib.UID(len(objects) - 1)}, "$objects": objects}
    return plistlib.dumps(top, fmt=plistlib.FMT_BINARY)

def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)

alarm = {"NSCodingKeyHour": 7, "NSCodingKeyMin": 0, "NSCodingKeyDeviceType": 1, "NSCodingKeySongId": 42,
         "NSCodingKeyEnabled": True}
write("alarm.bin", archive("AlarmItemData", alarm))
write("off-timer.bin", archive("OffTimerItemData", {"NSCodingKeyHour": 1, "NSCodingKeyMin": 5, "NSCodingKeyEnabled": False}))
write("hour-out-of-range.bin", archive("AlarmItemData", dict(alarm, NSCodingKeyHour=31)))
write("minute-as-text.bin", archive("AlarmItemData", dict(alarm, NSCodingKeyMin="05")))
write("no-switch.bin", archive("OffTimerItemData", {"NSCodingKeyHour": 0, "NSCodingKeyMin": 5}))
full = archive("AlarmItemData", alarm)
write("truncated.bin", full[: len(full) // 2])
PY
