#!/usr/bin/env python3
"""Writes the HE-AAC fixtures of this folder.

No encoder on a Debian machine writes HE-AAC (ffmpeg's own AAC encoder makes AAC-LC only), so the
files are made from AAC-LC frames that ffmpeg encodes at 22,050 Hz, put into an M4A whose
AudioSpecificConfig signals the extension explicitly (ISO/IEC 14496-3, 1.6.2.1):

  aac-lc.m4a     object type 2 (AAC-LC), 22,050 Hz, stereo: plain AAC
  he-aac.m4a     object type 5 (SBR), core 22,050 Hz stereo, extension rate 44,100 Hz: HE-AAC
  he-aac-v2.m4a  object type 29 (PS), core 22,050 Hz mono, extension rate 44,100 Hz: HE-AAC v2

A decoder follows the signalling: the HE-AAC files decode at the doubled rate, the HE-AAC v2 one
in stereo from its mono core. The frames carry no SBR or PS data, so the upper band is silent and
the two channels of v2 are the same; what the files show is how they are described.

The movie box comes first (as for streaming), one chunk holds every frame.
Run from anywhere: python3 make_he_aac.py  (needs ffmpeg)
"""
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SECONDS = 1.5
CORE_RATE = 22050
RATE_INDEX = {22050: 7, 44100: 4}


def adts_frames(channels):
    """AAC-LC raw frames of a tone at the core rate, from ffmpeg's encoder in ADTS."""
    adts = subprocess.run(
        ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={CORE_RATE}:duration={SECONDS}",
         "-ac", str(channels), "-c:a", "aac", "-b:a", "32k", "-f", "adts", "-"],
        check=True, stdout=subprocess.PIPE).stdout
    frames, at = [], 0
    while at + 7 <= len(adts):
        assert adts[at] == 0xFF and adts[at + 1] & 0xF0 == 0xF0, "ADTS sync lost"
        protection_absent = adts[at + 1] & 1
        length = ((adts[at + 3] & 3) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5)
        header = 7 if protection_absent else 9
        frames.append(adts[at + header:at + length])
        at += length
    return frames


class Bits:
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, bits):
        self.value = (self.value << bits) | value
        self.count += bits
        return self

    def bytes(self):
        pad = (-self.count) % 8
        return (self.value << pad).to_bytes((self.count + pad) // 8, "big")


def audio_specific_config(object_type, channels, extension_rate=None):
    bits = Bits().put(object_type, 5).put(RATE_INDEX[CORE_RATE], 4).put(channels, 4)
    if extension_rate:
        bits.put(RATE_INDEX[extension_rate], 4).put(2, 5)  # the extension rate, then the core's type: AAC-LC
    bits.put(0, 3)  # GASpecificConfig: 1024-sample frames, no core coder, no extension
    return bits.bytes()


def box(kind, *payload):
    body = b"".join(payload)
    return struct.pack(">I4s", 8 + len(body), kind) + body


def full_box(kind, version, flags, *payload):
    return box(kind, struct.pack(">I", (version << 24) | flags), *payload)


def descriptor(tag, *payload):
    body = b"".join(payload)
    assert len(body) < 128
    return bytes([tag, len(body)]) + body


MATRIX = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)


def m4a(frames, config, channels, timescale, frame_ticks):
    duration = len(frames) * frame_ticks
    duration_ms = duration * 1000 // timescale
    esds = full_box(b"esds", 0, 0, descriptor(
        3, struct.pack(">HB", 1, 0),
        descriptor(4, bytes([0x40, 0x15]) + struct.pack(">I", max(map(len, frames)))[1:] + struct.pack(">II", 0, 0),
                   descriptor(5, config)),
        descriptor(6, b"\x02")))
    mp4a = box(b"mp4a", b"\0" * 6, struct.pack(">H", 1), b"\0" * 8, struct.pack(">HHHH", channels, 16, 0, 0),
               struct.pack(">I", min(timescale, 65535) << 16), esds)

    def moov(offset):
        stbl = box(b"stbl",
                   full_box(b"stsd", 0, 0, struct.pack(">I", 1), mp4a),
                   full_box(b"stts", 0, 0, struct.pack(">III", 1, len(frames), frame_ticks)),
                   full_box(b"stsc", 0, 0, struct.pack(">IIII", 1, 1, len(frames), 1)),
                   full_box(b"stsz", 0, 0, struct.pack(">II", 0, len(frames)), b"".join(struct.pack(">I", len(f)) for f in frames)),
                   full_box(b"stco", 0, 0, struct.pack(">II", 1, offset)))
        minf = box(b"minf", full_box(b"smhd", 0, 0, b"\0" * 4),
                   box(b"dinf", full_box(b"dref", 0, 0, struct.pack(">I", 1), full_box(b"url ", 0, 1))), stbl)
        mdia = box(b"mdia", full_box(b"mdhd", 0, 0, struct.pack(">IIIIHH", 0, 0, timescale, duration, 0x55C4, 0)),
                   full_box(b"hdlr", 0, 0, struct.pack(">I4s", 0, b"soun"), b"\0" * 12, b"SoundHandler\0"), minf)
        tkhd = full_box(b"tkhd", 0, 7, struct.pack(">IIIII", 0, 0, 1, 0, duration_ms), b"\0" * 8,
                        struct.pack(">HHHH", 0, 0, 0x0100, 0), MATRIX, struct.pack(">II", 0, 0))
        mvhd = full_box(b"mvhd", 0, 0, struct.pack(">IIIIIH", 0, 0, 1000, duration_ms, 0x10000, 0x0100), b"\0" * 10,
                        MATRIX, b"\0" * 24, struct.pack(">I", 2))
        return box(b"moov", mvhd, box(b"trak", tkhd, mdia))

    ftyp = box(b"ftyp", b"M4A ", struct.pack(">I", 0), b"M4A mp42isom")
    size = len(moov(0))
    return ftyp + moov(len(ftyp) + size + 8) + box(b"mdat", *frames)


def main():
    stereo, mono = adts_frames(2), adts_frames(1)
    files = {
        "aac-lc.m4a": m4a(stereo, audio_specific_config(2, 2), 2, CORE_RATE, 1024),
        # The extension doubles the rate: the track counts in output samples, 2048 a frame.
        "he-aac.m4a": m4a(stereo, audio_specific_config(5, 2, 44100), 2, 44100, 2048),
        "he-aac-v2.m4a": m4a(mono, audio_specific_config(29, 1, 44100), 1, 44100, 2048),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)
        print(name, len(data), "bytes")


if __name__ == "__main__":
    main()
