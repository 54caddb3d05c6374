#!/usr/bin/env python3
"""make_icon.py OUT.ico

Draws the programs' icon: a white "T" on a blue rounded square with an
orange dot, at 16 and 32 pixels as 32-bit bitmaps and at 48 and 256 as PNG,
which Windows reads from Vista on and which keeps the icon a few kilobytes. Plain arithmetic and zlib only, so the
same script gives the same bytes: platform/win32/tavrin.ico is its output."""

import struct
import sys
import zlib

BLUE = (0x2B, 0x4C, 0x7E)
WHITE = (0xFF, 0xFF, 0xFF)
ORANGE = (0xF0, 0x8A, 0x24)
SUBSAMPLES = 4  # per axis: edges are smoothed by coverage


def in_rounded_square(x, y):
    margin, radius = 0.04, 0.2
    low, high = margin + radius, 1 - margin - radius
    dx = max(low - x, 0, x - high)
    dy = max(low - y, 0, y - high)
    inside_box = margin <= x <= 1 - margin and margin <= y <= 1 - margin
    return inside_box and dx * dx + dy * dy <= radius * radius


def in_letter(x, y):
    bar = 0.2 <= x <= 0.8 and 0.2 <= y <= 0.36
    stem = 0.41 <= x <= 0.59 and 0.2 <= y <= 0.82
    return bar or stem


def in_dot(x, y):
    return (x - 0.76) ** 2 + (y - 0.74) ** 2 <= 0.1 ** 2


def pixel(size, column, row):
    """(r, g, b, a) of one pixel, rows counted from the top."""
    totals = [0, 0, 0]
    covered = 0
    for sy in range(SUBSAMPLES):
        for sx in range(SUBSAMPLES):
            x = (column + (sx + 0.5) / SUBSAMPLES) / size
            y = (row + (sy + 0.5) / SUBSAMPLES) / size
            if not in_rounded_square(x, y):
                continue
            colour = WHITE if in_letter(x, y) else ORANGE if in_dot(x, y) else BLUE
            covered += 1
            for channel in range(3):
                totals[channel] += colour[channel]
    if covered == 0:
        return (0, 0, 0, 0)
    alpha = (255 * covered + SUBSAMPLES * SUBSAMPLES // 2) // (SUBSAMPLES * SUBSAMPLES)
    return tuple((total + covered // 2) // covered for total in totals) + (alpha,)


def picture(size):
    return [[pixel(size, column, row) for column in range(size)] for row in range(size)]


def bitmap_entry(size):
    """A DIB as icons hold it: header of double height, BGRA rows bottom up,
    then the 1-bit transparency mask, also bottom up."""
    rows = picture(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = b"".join(bytes((b, g, r, a)) for line in reversed(rows) for r, g, b, a in line)
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for line in reversed(rows):
        bits = bytearray(mask_stride)
        for column, (_, _, _, alpha) in enumerate(line):
            if alpha == 0:
                bits[column // 8] |= 0x80 >> (column % 8)
        mask += bits
    return header + colours + bytes(mask)


def png_entry(size):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body)))

    raw = b"".join(b"\0" + bytes(value for rgba in line for value in rgba)
                   for line in picture(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon_file():
    images = [(16, bitmap_entry(16)), (32, bitmap_entry(32)), (48, png_entry(48)),
              (256, png_entry(256))]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    bodies = b""
    for size, body in images:
        side = size if size < 256 else 0  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(body), offset)
        offset += len(body)
        bodies += body
    return directory + bodies


def main():
    if len(sys.argv) != 2:
        print("usage: make_icon.py OUT.ico", file=sys.stderr)
        return 2
    with open(sys.argv[1], "wb") as out:
        out.write(icon_file())
    return 0


if __name__ == "__main__":
    sys.exit(main())
