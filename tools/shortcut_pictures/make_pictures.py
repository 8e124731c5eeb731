#!/usr/bin/env python3
"""Draws the pictures of the Shortcuts dialog's rows as
resources/shortcuts/*.png (BITMAPs of resources/model_periphery_shortcuts.rc):
key caps 16 pixels high with their label in capitals, and 16 x 16 mouse
pictures (a click, a double click, a drag, a right-button drag), on white.
Run by hand from the repository's top:
    python3 tools/shortcut_pictures/make_pictures.py"""
import os
import struct
import zlib

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
GREY = (128, 128, 128)
LIGHT = (210, 210, 210)
BLUE = (0, 0, 200)

# A 5 x 7 face for the labels.
GLYPHS = {
    'A': ".###.#...##...#######...##...##...#",
    'B': "####.#...##...#####.#...##...#####.",
    'C': ".###.#...##....#....#....#...#.###.",
    'D': "####.#...##...##...##...##...#####.",
    'E': "######....#....####.#....#....#####",
    'F': "######....#....####.#....#....#....",
    'H': "#...##...##...#######...##...##...#",
    'I': ".###...#....#....#....#....#...###.",
    'K': "#...##..#.#.#..##...#.#..#..#.#...#",
    'L': "#....#....#....#....#....#....#####",
    'N': "#...###..##.#.##..###...##...##...#",
    'O': ".###.#...##...##...##...##...#.###.",
    'P': "####.#...##...#####.#....#....#....",
    'R': "####.#...##...#####.#.#..#..#.#...#",
    'S': ".#####....#.....###.....#....#####.",
    'T': "#####..#....#....#....#....#....#..",
    'U': "#...##...##...##...##...##...#.###.",
    '0': ".###.#...##..###.#.###..##...#.###.",
    '3': "####.....#....#.###.....#....#####.",
    '4': "...#...##..#.#.#..#.#####...#....#.",
    '6': ".###.#....#....####.#...##...#.###.",
    '7': "#####....#...#...#...#....#....#...",
    '-': "................###................",
}


class Picture:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[WHITE] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def hline(self, x0, x1, y, c):
        for x in range(x0, x1 + 1):
            self.set(x, y, c)

    def vline(self, x, y0, y1, c):
        for y in range(y0, y1 + 1):
            self.set(x, y, c)

    def text(self, x, y, s, c):
        for ch in s:
            g = GLYPHS[ch]
            assert len(g) == 35, ch
            for j in range(7):
                for i in range(5):
                    if g[j * 5 + i] == '#':
                        self.set(x + i, y + j, c)
            x += 6

    def png(self, path):
        raw = b''.join(b'\x00' + bytes(v for p in row for v in p) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

        data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', self.w, self.h, 8, 2, 0, 0, 0))
        data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
        with open(path, 'wb') as f:
            f.write(data)


def key(label):
    w = len(label) * 6 - 1 + 8
    p = Picture(w, 16)
    # The cap: a rounded frame, its lower edge thicker as the key's side.
    p.hline(1, w - 2, 0, BLACK)
    p.hline(1, w - 2, 15, BLACK)
    p.hline(1, w - 2, 14, GREY)
    p.vline(0, 1, 14, BLACK)
    p.vline(w - 1, 1, 14, BLACK)
    p.vline(w - 2, 1, 13, GREY)
    p.text(4, 4, label, BLACK)
    return p


def mouse(button, twice=False, drag=False):
    p = Picture(16, 16)
    # The body, 9 wide and 13 high, from (1, 1); the buttons on top.
    for y in range(1, 14):
        p.set(1, y, BLACK)
        p.set(9, y, BLACK)
    p.hline(2, 8, 1, BLACK)
    p.hline(2, 8, 14, BLACK)
    p.hline(2, 8, 5, BLACK)
    p.vline(5, 1, 5, BLACK)
    x0 = 2 if button == 'left' else 6
    for y in range(2, 5):
        p.hline(x0, x0 + 2, y, BLUE)
    if twice:
        # Two strokes beside the body: pressed twice.
        p.vline(12, 1, 5, BLACK)
        p.vline(14, 1, 5, BLACK)
    if drag:
        # An arrow to the right below the buttons' side.
        p.hline(11, 15, 10, BLACK)
        p.vline(14, 9, 11, BLACK)
        p.vline(13, 8, 12, BLACK)
    return p


def main():
    out = os.path.join('resources', 'shortcuts')
    os.makedirs(out, exist_ok=True)
    keys = {
        'ctrl': 'CTRL', 'alt': 'ALT', 'del': 'DEL', 'shift': 'SHIFT', 'ins': 'INS', 'back': 'BKSP',
        'f3': 'F3', 'f4': 'F4', 'f6': 'F6', 'n': 'N', 'o': 'O', 's': 'S', 'd': 'D', 'a': 'A', 'r': 'R',
        't': 'T', 'u': 'U', 'f': 'F', 'digits': '0-7',
    }
    for name, label in keys.items():
        key(label).png(os.path.join(out, 'key_%s.png' % name))
    mouse('left').png(os.path.join(out, 'mouse_click.png'))
    mouse('left', twice=True).png(os.path.join(out, 'mouse_double.png'))
    mouse('left', drag=True).png(os.path.join(out, 'mouse_drag.png'))
    mouse('right', drag=True).png(os.path.join(out, 'mouse_right_drag.png'))


if __name__ == '__main__':
    main()
