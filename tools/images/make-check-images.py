#!/usr/bin/env python3
"""Draws the kit's small images (22 px, stored at twice the size as @2x PNGs): the check boxes of
dialogs, list_check_1_* empty and list_check_2_* ticked, *_off at rest and *_on while pressed
(darker); and btn_quick_play, the tab bar's quick button (a play mark in a disc)."""
import math
import pathlib
import struct
import sys
import zlib

SIZE = 44


def png(path, pixels):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                     chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def coverage(x, y, shape):
    # 4x4 samples per pixel for smooth edges.
    hits = sum(shape(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4))
    return hits / 16


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def draw(ticked, pressed):
    box, tick = ((60, 60, 60) if pressed else (120, 120, 120)), (255, 255, 255)
    fill = (30, 110, 200) if not pressed else (20, 75, 140)
    lo, hi, radius, stroke = 5, 39, 6, 3

    def inside_rounded(x, y, inset):
        cx = min(max(x, lo + radius), hi - radius)
        cy = min(max(y, lo + radius), hi - radius)
        return math.hypot(x - cx, y - cy) <= radius - inset and lo + inset <= x <= hi - inset \
            and lo + inset <= y <= hi - inset

    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            outer = coverage(x, y, lambda a, b: inside_rounded(a, b, 0))
            inner = coverage(x, y, lambda a, b: inside_rounded(a, b, stroke))
            if ticked:
                mark = coverage(x, y, lambda a, b: min(segment_distance(a, b, 12, 23, 19, 30),
                                                       segment_distance(a, b, 19, 30, 32, 14)) <= 2.6)
                colour = tuple(round(fill[k] * (1 - mark) + tick[k] * mark) for k in range(3))
                row.append(colour + (round(255 * outer),))
            else:
                ring = max(0.0, outer - inner)
                face = inner
                alpha = ring + face
                if alpha == 0:
                    row.append((0, 0, 0, 0))
                    continue
                base = (255, 255, 255)
                colour = tuple(round((box[k] * ring + base[k] * face) / alpha) for k in range(3))
                row.append(colour + (round(255 * alpha),))
        rows.append(row)
    return rows


def draw_quick_play():
    disc, mark = (30, 110, 200), (255, 255, 255)
    centre, radius = SIZE / 2, SIZE / 2 - 3

    def in_triangle(x, y):
        # Pointing right, centred a little right of the disc's centre as the eye expects.
        ax, ay, bx, by, cx, cy = 17, 12, 17, 32, 33, 22
        d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by)
        d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy)
        d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay)
        return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)

    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            alpha = coverage(x, y, lambda a, b: math.hypot(a - centre, b - centre) <= radius)
            m = coverage(x, y, in_triangle)
            colour = tuple(round(disc[k] * (1 - m) + mark[k] * m) for k in range(3))
            row.append(colour + (round(255 * alpha),))
        rows.append(row)
    return rows


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "resources/images")
    out.mkdir(parents=True, exist_ok=True)
    for ticked, name in ((False, "list_check_1"), (True, "list_check_2")):
        for pressed, state in ((False, "off"), (True, "on")):
            png(out / f"{name}_{state}@2x.png", draw(ticked, pressed))
    png(out / "btn_quick_play@2x.png", draw_quick_play())


if __name__ == "__main__":
    main()
