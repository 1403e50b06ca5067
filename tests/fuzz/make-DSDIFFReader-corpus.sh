#!/usr/bin/env bash
# Makes the seed corpus of the DSDIFFReader fuzz target: tiny DSDIFF files (a few kilobytes
# each) with the chunks the reader knows and some it does not: properties with compression,
# start time and loudspeaker chunks, comments, master information (artist and title of odd
# length, an ID, a marker, and an artist whose text overruns its chunk), manufacturer and
# ID3 chunks, one to six channels, a DST file and one cut short. Written by a few lines of Python from the format's chunk table.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/DSDIFFReader"
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys, os
out = sys.argv[1]

def chunk(cid, data):
    return cid + struct.pack('>Q', len(data)) + data + (b'\0' if len(data) % 2 else b'')

def counted(text):
    return struct.pack('>I', len(text)) + text

def dff(name, channels, per_channel, rate=2822400, dst=False, meta=False, unknown=False, cut=None, bad_artist=False):
    data = [bytes((i * 37 + c * 11 + 5) & 0xFF for i in range(per_channel)) for c in range(channels)]
    sound = bytes(data[c][k] for k in range(per_channel) for c in range(channels))
    ids = [b'SLFT', b'SRGT', b'MLFT', b'MRGT', b'C   ', b'LFE '][:channels] if channels > 1 else [b'C   ']
    name_text = b'DST Encoded' if dst else b'not compressed'
    prop = b'SND ' + chunk(b'FS  ', struct.pack('>I', rate))
    prop += chunk(b'CHNL', struct.pack('>H', channels) + b''.join(ids))
    if unknown:
        prop += chunk(b'XPRP', b'\1\2\3')
    prop += chunk(b'CMPR', (b'DST ' if dst else b'DSD ') + bytes([len(name_text)]) + name_text)
    prop += chunk(b'ABSS', struct.pack('>HBBI', 0, 0, 1, 0)) + chunk(b'LSCO', struct.pack('>H', 0))
    form = b'DSD ' + chunk(b'FVER', struct.pack('>I', 0x01050000)) + chunk(b'PROP', prop)
    if unknown:
        form += chunk(b'XFRM', b'\1\2\3\4\5')
    form += chunk(b'DST ' if dst else b'DSD ', sound)
    if meta:
        comt = struct.pack('>HHBBBBHHI', 1, 2024, 5, 17, 12, 30, 0, 0, 3) + b'odd\0'
        form += chunk(b'COMT', comt)
        diin = chunk(b'EMID', b'id-1') + chunk(b'MARK', struct.pack('>HBBIiHHHI', 0, 0, 1, 0, 0, 0, 0, 0, 2) + b'tr')
        artist = struct.pack('>I', 1000) + b'Odd' if bad_artist else counted(b'Odd')
        diin += chunk(b'DIAR', artist) + chunk(b'DITI', counted(b'Title'))
        if unknown:
            diin += chunk(b'XDII', b'\7')
        form += chunk(b'DIIN', diin) + chunk(b'MANF', b'ACME' + b'\0' * 5)
        form += chunk(b'ID3 ', b'ID3\x04\x00\x00\x00\x00\x00\x0aTIT2\x00\x00\x00\x02\x00\x00\x03x')
    f = chunk(b'FRM8', form)
    if cut:
        f = f[:cut]
    with open(os.path.join(out, name), 'wb') as fh:
        fh.write(f)

dff('stereo.dff', 2, 1000)
dff('mono.dff', 1, 2000)
dff('six_channels.dff', 6, 300)
dff('metadata.dff', 2, 300, meta=True)
dff('unknown_chunks.dff', 2, 300, meta=True, unknown=True)
dff('dsd128.dff', 2, 500, rate=5644800)
dff('dst.dff', 2, 300, dst=True)
dff('cut.dff', 2, 1000, meta=True, cut=900)
dff('artist_overrun.dff', 2, 300, meta=True, bad_artist=True)
PY
