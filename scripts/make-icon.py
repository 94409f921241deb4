#!/usr/bin/env python3
"""Draws the programs' icon and writes resources/app.ico.

Ten images: 16 and 32 px at 4 bits per pixel; 16, 32 and 48 px at 8 bits;
16, 32, 48, 64 and 256 px at 32 bits. The picture is a rounded blue tile
with a white drafting square and a red compass point, drawn from geometry
so that every size is sharp.
"""
import math
import struct
import sys
from pathlib import Path

SIZES = [(16, 4), (32, 4), (16, 8), (32, 8), (48, 8), (16, 32), (32, 32), (48, 32), (64, 32), (256, 32)]

# A 16-colour palette (the classic VGA one) serves the 4-bit images; the
# 8-bit ones use a 6x6x6 colour cube plus greys.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
CUBE = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
CUBE += [(v, v, v) for v in range(8, 248, 6)][: 256 - len(CUBE)]


def pixel(x, y, size):
    """RGBA of the picture at the centre of pixel (x, y), y counted from the top."""
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    # Rounded tile.
    r = 0.18
    dx = max(abs(u - 0.5) - (0.5 - r), 0)
    dy = max(abs(v - 0.5) - (0.5 - r), 0)
    if math.hypot(dx, dy) > r:
        return (0, 0, 0, 0)
    color = (20, 70, int(150 + 60 * (1 - v)), 255)
    # White set square: a right triangle in the lower left.
    if 0.2 < u < 0.72 and 0.28 < v < 0.8 and (u - 0.2) < (v - 0.28) + 0.02:
        inner = 0.3 < u and v < 0.7 and (u - 0.3) < (v - 0.44)
        if not inner:
            color = (245, 245, 245, 255)
    # Red compass point, upper right.
    if math.hypot(u - 0.7, v - 0.3) < 0.11:
        color = (220, 40, 40, 255)
    return color


def nearest(palette, rgb):
    return min(range(len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], rgb)))


def row_bytes(bits, width):
    return ((bits * width + 31) // 32) * 4


def image(size, bits):
    pixels = [[pixel(x, y, size) for x in range(size)] for y in range(size)]
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0,
                         16 if bits == 4 else (256 if bits == 8 else 0), 0)
    palette = b""
    if bits in (4, 8):
        colors = VGA if bits == 4 else CUBE
        palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in colors)
    xor = bytearray()
    for y in reversed(range(size)):
        row = bytearray()
        if bits == 32:
            for (r, g, b, a) in pixels[y]:
                row += bytes((b, g, r, a))
        else:
            colors = VGA if bits == 4 else CUBE
            indices = [nearest(colors, p[:3]) if p[3] else 0 for p in pixels[y]]
            if bits == 8:
                row += bytes(indices)
            else:
                for i in range(0, size, 2):
                    row.append((indices[i] << 4) | indices[i + 1])
        row += b"\0" * (row_bytes(bits, size) - len(row))
        xor += row
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(row_bytes(1, size))
        for x in range(size):
            if pixels[y][x][3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + palette + bytes(xor) + bytes(mask)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources" / "app.ico"
    images = [image(size, bits) for size, bits in SIZES]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (size, bits), blob in zip(SIZES, images):
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 16 if bits == 4 else 0, 0, 1, bits,
                            len(blob), offset)
        offset += len(blob)
    data += b"".join(images)
    out.write_bytes(data)


if __name__ == "__main__":
    main()
