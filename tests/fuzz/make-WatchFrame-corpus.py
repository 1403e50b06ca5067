#!/usr/bin/env python3
# Writes the seed frames of the WatchFrame fuzz target (the watch companion's socket framing:
# a 4-byte big-endian length, then one typed value) into corpus/WatchFrame.
import struct

def i32(v): return b'i' + struct.pack('>i', v)
def i64(v): return b'l' + struct.pack('>q', v)
def dbl(v): return b'd' + struct.pack('>d', v)
def s(t): b = t.encode(); return b's' + struct.pack('>I', len(b)) + b
def data(b): return b'x' + struct.pack('>I', len(b)) + b
def arr(*vs): return b'a' + struct.pack('>I', len(vs)) + b''.join(vs)
def dic(**kv):
    out = b'm' + struct.pack('>I', len(kv))
    for k, v in sorted(kv.items()):
        kb = k.encode(); out += struct.pack('>I', len(kb)) + kb + v
    return out
def frame(body): return struct.pack('>I', len(body)) + body

import os
os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "WatchFrame"))

seeds = {
    'get-album-list.bin': frame(dic(kind=s('message'), id=i64(1),
                                    message=dic(command=s('GetAlbumList'), data=dic(SourceType=i32(1))))),
    'request-album-art.bin': frame(dic(kind=s('message'), id=i64(2), message=dic(
        command=s('RequestAlbumArt'),
        data=dic(SourceType=i32(1), AlbumIdList=arr(i64(1), i64(2)), RequestWidth=i32(100), RequestHeight=i32(100))))),
    'reply.bin': frame(dic(kind=s('reply'), id=i64(3), message=dic(errorCode=i32(0), data=s('')))) +
                 frame(dic(kind=s('reply'), id=i64(4), message=dic(errorCode=i32(0), data=arr(dic(a=dbl(1.5), b=b'T', c=data(b'\xff\xd8')))))),
    'context.bin': frame(dic(kind=s('context'), message=dic(command=s('Next'), data=dic()))),
    'truncated.bin': frame(dic(kind=s('message')))[:-3],
    'count-past.bin': frame(b'a' + struct.pack('>I', 0x7fffffff)),
    'length-max.bin': struct.pack('>I', 0xffffffff) + b'm',
    'bad-utf8.bin': frame(b's' + struct.pack('>I', 2) + b'\xc3\x28'),
    # A NaN reads back as the same bits, though it equals no value.
    'nan-double.bin': frame(dic(kind=s('reply'), id=i64(5), message=dic(errorCode=i32(0), data=dbl(float('nan'))))),
    # A length past what the companion may send, though under what the player sends.
    'length-past-commands.bin': struct.pack('>I', 0x01000000) + b'm',
}
for name, content in seeds.items():
    with open(name, 'wb') as f:
        f.write(content)
