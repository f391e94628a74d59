#!/usr/bin/env python3
"""Draws the product icon (a white crescent on a violet rounded square) into icons/.

Only the standard library: pixels are computed with 4x4 supersampling and written as
RGBA PNG files; icon.ico holds PNG images of the usual sizes. Run it again after changing
the drawing and commit the results.
"""
import math
import struct
import zlib
from pathlib import Path

VIOLET = (124, 92, 255)
WHITE = (255, 255, 255)


def coverage(x, y):
    """Returns (square, mark) coverage of the unit-square point (x, y)."""
    r = 0.22  # corner radius of the rounded square
    dx = max(r - x, 0, x - (1 - r))
    dy = max(r - y, 0, y - (1 - r))
    square = dx * dx + dy * dy <= r * r
    # A ring with an opening on the right: the letter C.
    cx, cy = 0.5, 0.5
    d = math.hypot(x - cx, y - cy)
    ring = 0.19 <= d <= 0.31
    angle = math.degrees(math.atan2(y - cy, x - cx))
    opening = -40 <= angle <= 40
    return square, square and ring and not opening


def render(size):
    n = 4
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            sq = mk = 0
            for sy in range(n):
                for sx in range(n):
                    s, m = coverage((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    sq += s
                    mk += m
            total = n * n
            alpha = sq / total
            if sq == 0:
                row += bytes(4)
                continue
            t = mk / sq
            rgb = [round(VIOLET[i] * (1 - t) + WHITE[i] * t) for i in range(3)]
            row += bytes(rgb + [round(alpha * 255)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(render(size), 9)) + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return out + entries + blobs


def main():
    out = Path(__file__).resolve().parent.parent / "icons"
    out.mkdir(exist_ok=True)
    cache = {s: png(s) for s in (16, 24, 32, 48, 64, 128, 256, 512)}
    (out / "32x32.png").write_bytes(cache[32])
    (out / "128x128.png").write_bytes(cache[128])
    (out / "128x128@2x.png").write_bytes(cache[256])
    (out / "icon.png").write_bytes(cache[512])
    (out / "icon.ico").write_bytes(ico([(s, cache[s]) for s in (16, 24, 32, 48, 64, 256)]))


if __name__ == "__main__":
    main()
