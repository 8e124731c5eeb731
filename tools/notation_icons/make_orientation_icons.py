#!/usr/bin/env python3
"""Draws the two zone-orientation icons of the symbol preference dialogs
(ICON 22000: the zones in rows; ICON 22001: the first zone as a left
column, the others in rows beside it) as resources/notation/orient_rows.png
and resources/notation/orient_column.png, 32 x 32 pixels with a
transparent surround. Run by hand from the repository's top:
    python3 tools/notation_icons/make_orientation_icons.py"""
import os
import struct
import zlib

N = 32
CLEAR = (255, 255, 255, 0)
WHITE = (255, 255, 255, 255)
BLACK = (0, 0, 0, 255)
GREY = (128, 128, 128, 255)


def write_png(path, rows):
    raw = b''.join(b'\0' + bytes(v for p in row for v in p) for row in rows)
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xFFFFFFFF)
    head = struct.pack('>IIBBBBB', N, N, 8, 6, 0, 0, 0)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)


def symbol():
    # A white box with a black frame, pixels 3..28 across and 5..26 down.
    px = [[CLEAR] * N for _ in range(N)]
    for y in range(5, 27):
        for x in range(3, 29):
            edge = x in (3, 28) or y in (5, 26)
            px[y][x] = BLACK if edge else WHITE
    return px


def hline(px, y, x0, x1):
    for x in range(x0, x1 + 1):
        px[y][x] = BLACK


def vline(px, x, y0, y1):
    for y in range(y0, y1 + 1):
        px[y][x] = BLACK


def text_rows(px, x0, x1, ys):
    # Grey strokes standing for the zones' texts.
    for y in ys:
        for x in range(x0, x1 + 1):
            px[y][x] = GREY


def main():
    out = os.path.join('resources', 'notation')
    rows = symbol()
    hline(rows, 12, 3, 28)
    hline(rows, 19, 3, 28)
    text_rows(rows, 8, 23, [8])
    text_rows(rows, 6, 25, [15])
    text_rows(rows, 9, 22, [22])
    write_png(os.path.join(out, 'orient_rows.png'), rows)
    column = symbol()
    vline(column, 11, 5, 26)
    hline(column, 16, 11, 28)
    text_rows(column, 5, 9, [15])
    text_rows(column, 14, 25, [10])
    text_rows(column, 14, 25, [21])
    write_png(os.path.join(out, 'orient_column.png'), column)


if __name__ == '__main__':
    main()
