#!/usr/bin/env python3
"""Draws the program's two pictures as 16-colour PNG files: the 32 x 32 program icon and the
17 x 17 picture of the "Convert!" button. Run it again after changing a drawing; the PNG files
are kept beside it so the build needs no Python."""

import os
import struct
import zlib

# The 16 colours of the classic desktop palette; index 0 is used as "nothing" in the icon.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, NAVY, TEAL, SILVER, GREY, RED, BLUE, WHITE = 0, 1, 4, 6, 7, 8, 9, 12, 15


def write_png(path, pixels, transparent=None):
    height, width = len(pixels), len(pixels[0])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(row) for row in pixels)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
    if transparent is not None:
        png += chunk(b"tRNS", bytes(255 if i != transparent else 0 for i in range(16)))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def canvas(width, height, colour):
    return [[colour] * width for _ in range(height)]


def box(pixels, left, top, right, bottom, fill, outline=None):
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            edge = x in (left, right) or y in (top, bottom)
            pixels[y][x] = outline if (edge and outline is not None) else fill


def button_picture():
    """Two table columns side by side, each white with a blue header cell, outlined in black,
    on silver; the silver is drawn transparent by the window."""
    p = canvas(17, 17, SILVER)
    for left in (1, 9):
        box(p, left, 1, left + 6, 15, WHITE, BLACK)
        box(p, left + 1, 2, left + 5, 4, BLUE)
        for x in range(left, left + 7):
            p[5][x] = BLACK
    return p


def program_icon():
    """A fixed-column sheet, an arrow, and the delimited sheet it becomes."""
    clear = 3  # olive is not used in the drawing: it stands for "nothing"
    p = canvas(32, 32, clear)
    # The columnar sheet: pieces at fixed columns.
    box(p, 0, 2, 14, 29, WHITE, BLACK)
    for y in range(5, 27, 3):
        for left, right, colour in ((2, 5, NAVY), (7, 8, TEAL), (10, 12, NAVY)):
            for x in range(left, right + 1):
                p[y][x] = colour
    # The arrow.
    for y in (15, 16):
        for x in range(15, 20):
            p[y][x] = RED
    for i in range(4):
        for y in range(15 - i, 17 + i):
            p[y][23 - i] = RED
    # The delimited sheet: pieces with commas between them.
    box(p, 23, 6, 31, 25, WHITE, BLACK)
    for y in range(9, 24, 3):
        for x, colour in ((25, NAVY), (26, NAVY), (27, BLACK), (28, TEAL), (29, BLACK)):
            p[y][x] = colour
        p[y + 1][27] = BLACK
        p[y + 1][29] = BLACK
    return p, clear


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "convert.png"), button_picture())
    icon, clear = program_icon()
    write_png(os.path.join(here, "tessarin.png"), icon, transparent=clear)


if __name__ == "__main__":
    main()
