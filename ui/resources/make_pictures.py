#!/usr/bin/env python3
"""Draws the program's pictures as PNG files: the 32 x 32 program icon and the 17 x 17 picture of
the "Convert!" button in 16 colours, and the same icon in the other sizes the desktop asks for
(icons/tessarin-SIZE.png, smoothed RGBA). Run it again after changing a drawing; the PNG files
are kept beside it so the build needs no Python. icons/tessarin.svg is the same icon drawn by
hand for any size: change it together with icon_shapes()."""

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


def write_rgba_png(path, rows):
    """rows: lists of (r, g, b, a) tuples."""
    height, width = len(rows), len(rows[0])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + b"".join(bytes(px) for px in row) for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def icon_shapes(size):
    """The program icon as shapes on a grid, painted in order: ("rect", left, top, right, bottom,
    colour) and ("polygon", [(x, y), ...], colour), in grid units. Below 32 pixels a drawing on
    a 16 grid with fewer, bolder rows keeps every line a whole pixel at 16; from 32 up it is
    the 32 x 32 drawing of program_icon()."""
    shapes = []

    def sheet(left, top, right, bottom):  # cells, inclusive, as box() takes them
        shapes.append(("rect", left, top, right + 1, bottom + 1, BLACK))
        shapes.append(("rect", left + 1, top + 1, right, bottom, WHITE))

    def cell(x, y, colour, width=1):
        shapes.append(("rect", x, y, x + width, y + 1, colour))

    if size < 32:
        sheet(0, 1, 7, 14)
        for y in range(3, 12, 2):
            cell(2, y, NAVY, 2)
            cell(5, y, TEAL)
        cell(8, 7, RED)
        cell(8, 8, RED)
        shapes.append(("polygon", [(9, 5), (12, 8), (9, 11)], RED))
        # Too small for a comma's tail: the delimiter is a dot between the pieces.
        sheet(11, 3, 15, 12)
        for y in range(5, 11, 2):
            cell(12, y, NAVY)
            cell(13, y, BLACK)
            cell(14, y, TEAL)
        return 16, shapes
    sheet(0, 2, 14, 29)
    for y in range(5, 27, 3):
        cell(2, y, NAVY, 4)
        cell(7, y, TEAL, 2)
        cell(10, y, NAVY, 3)
    shapes.append(("rect", 15, 15, 20, 17, RED))
    shapes.append(("polygon", [(20, 12), (24, 16), (20, 20)], RED))
    sheet(23, 6, 31, 25)
    for y in range(9, 24, 3):
        cell(25, y, NAVY, 2)
        cell(27, y, BLACK)
        cell(28, y, TEAL)
        cell(29, y, BLACK)
        cell(27, y + 1, BLACK)
        cell(29, y + 1, BLACK)
    return 32, shapes


def render_icon(size, samples=4):
    """Paints the shapes on a grid `samples` times finer than the icon and averages each
    pixel's samples, so edges between whole pixels come out smooth."""
    grid, shapes = icon_shapes(size)
    fine = size * samples
    scale = fine / grid
    paint = [[None] * fine for _ in range(fine)]
    for shape in shapes:
        if shape[0] == "rect":
            _, left, top, right, bottom, colour = shape
            x0, x1 = round(left * scale), round(right * scale)
            for y in range(round(top * scale), round(bottom * scale)):
                paint[y][x0:x1] = [colour] * (x1 - x0)
        else:
            _, points, colour = shape
            ys = [p[1] * scale for p in points]
            for y in range(int(min(ys)), int(max(ys)) + 1):
                cy = y + 0.5
                crossings = []
                for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                    ax, ay, bx, by = ax * scale, ay * scale, bx * scale, by * scale
                    if (ay <= cy < by) or (by <= cy < ay):
                        crossings.append(ax + (cy - ay) * (bx - ax) / (by - ay))
                crossings.sort()
                for a, b in zip(crossings[::2], crossings[1::2]):
                    x0, x1 = max(0, round(a)), min(fine, round(b))
                    paint[y][x0:x1] = [colour] * max(0, x1 - x0)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(py * samples, (py + 1) * samples):
                for colour in paint[sy][px * samples:(px + 1) * samples]:
                    if colour is not None:
                        cr, cg, cb = PALETTE[colour]
                        r, g, b, a = r + cr, g + cg, b + cb, a + 1
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((r // a, g // a, b // a, round(255 * a / samples ** 2)))
        rows.append(row)
    return rows


# The sizes the desktop's icon theme asks for besides 32, which is tessarin.png itself.
ICON_SIZES = (16, 22, 24, 48, 64, 128, 256)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "convert.png"), button_picture())
    icon, clear = program_icon()
    write_png(os.path.join(here, "tessarin.png"), icon, transparent=clear)
    os.makedirs(os.path.join(here, "icons"), exist_ok=True)
    for size in ICON_SIZES:
        write_rgba_png(os.path.join(here, "icons", f"tessarin-{size}.png"), render_icon(size))


if __name__ == "__main__":
    main()
