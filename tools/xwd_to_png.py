#!/usr/bin/env python3
"""Turns the screen file that Xvfb keeps with -fbdir (XWD format, true colour) into a PNG.
With X Y WIDTH HEIGHT, only that part of the screen (a window with its frame).
Usage: xwd_to_png.py SCREEN_FILE OUTPUT.png [X Y WIDTH HEIGHT]"""

import struct
import sys
import zlib


def main(source, target, crop=None):
    with open(source, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    offset = header_size + ncolors * 12
    if bits_per_pixel != 32:
        sys.exit("only 32-bit screens are handled")
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    fmt = "<I" if byte_order == 0 else ">I"
    left, top = 0, 0
    if crop:
        left, top, w, h = (int(v) for v in crop)
        left, top = max(0, left), max(0, top)
        width, height = min(w, width - left), min(h, height - top)
    rows = []
    for y in range(top, top + height):
        row = bytearray(b"\0")
        start = offset + y * bytes_per_line + left * 4
        for (pixel,) in struct.iter_unpack(fmt, data[start:start + width * 4]):
            row += bytes(((pixel & m) >> s) & 0xFF for m, s in zip(masks, shifts))
        rows.append(bytes(row))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
    with open(target, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3:7] if len(sys.argv) >= 7 else None)
