#!/usr/bin/env python3
"""Draws the 96 qualifier icons (16 x 16 pixels, white background) as
resources/notation/qualifier_NN.png, the pictures BITMAP 22001 + NN of
resources/notation_icons.rc, and the cursors of the tools palette and of
the qualifier bin's tools (resources/notation/tool_NNNN.png: 32 x 32, the
picture in the top-left 16 x 16 quarter, the rest transparent; the
process, external-entity and store tools start as the symbol pictures).
Run by hand from the repository's top:
    python3 tools/notation_icons/make_icons.py
Icons with a meaning among the default qualifiers are pictograms; the
others are a numbered shape of one of eight colours, distinct at a glance."""
import os
import struct
import zlib

W = H = 16
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
RED = (200, 0, 0)
GREEN = (0, 140, 0)
BLUE = (0, 0, 200)
SKY = (80, 160, 230)
YELLOW = (230, 190, 0)
ORANGE = (230, 120, 0)
BROWN = (140, 80, 30)
GREY = (110, 110, 110)
PURPLE = (130, 0, 160)
TEAL = (0, 130, 130)


class Icon:
    def __init__(self, background=WHITE):
        self.px = [[background] * W for _ in range(H)]

    def set(self, x, y, c):
        if 0 <= x < W and 0 <= y < H:
            self.px[y][x] = c

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def rect(self, x0, y0, x1, y1, c, fill=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                if edge:
                    self.set(x, y, c)
                elif fill:
                    self.set(x, y, fill)

    def circle(self, cx, cy, r, c, fill=None):
        for y in range(H):
            for x in range(W):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if fill and d <= (r - 0.5) ** 2:
                    self.set(x, y, fill)
                if (r - 0.5) ** 2 < d <= (r + 0.5) ** 2:
                    self.set(x, y, c)

    def poly(self, pts, c):
        for i in range(len(pts)):
            self.line(*pts[i], *pts[(i + 1) % len(pts)], c)

    def fill_poly(self, pts, c):
        for y in range(H):
            xs = []
            for i in range(len(pts)):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
                if (y0 <= y < y1) or (y1 <= y < y0):
                    xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(int(round(a)), int(round(b)) + 1):
                    self.set(x, y, c)
        self.poly(pts, c)

    def glyph(self, rows, x0, y0, c):
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch == '#':
                    self.set(x0 + dx, y0 + dy, c)

    def png(self, path):
        write_png(path, self.px, False)

    def cursor_png(self, path):
        # The 16 x 16 picture at the top left of a transparent 32 x 32 cursor.
        rows = [[(p + (255,)) if p is not None else (255, 255, 255, 0) for p in row] + [(255, 255, 255, 0)] * 16
                for row in self.px]
        rows += [[(255, 255, 255, 0)] * 32 for _ in range(16)]
        write_png(path, rows, True)


def write_png(path, rows, alpha):
    raw = b''.join(b'\0' + bytes(v for p in row for v in p) for row in rows)
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xFFFFFFFF)
    head = struct.pack('>IIBBBBB', len(rows[0]), len(rows), 8, 6 if alpha else 2, 0, 0, 0)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)


DIGITS = {
    '0': ['###', '#.#', '#.#', '#.#', '###'], '1': ['.#.', '##.', '.#.', '.#.', '###'],
    '2': ['###', '..#', '###', '#..', '###'], '3': ['###', '..#', '.##', '..#', '###'],
    '4': ['#.#', '#.#', '###', '..#', '..#'], '5': ['###', '#..', '###', '..#', '###'],
    '6': ['###', '#..', '###', '#.#', '###'], '7': ['###', '..#', '.#.', '.#.', '.#.'],
    '8': ['###', '#.#', '###', '#.#', '###'], '9': ['###', '#.#', '###', '..#', '###'],
}


def number(ic, n, c, y=6):
    s = str(n)
    x = 8 - (len(s) * 4 - 1) // 2
    for ch in s:
        ic.glyph(DIGITS[ch], x, y, c)
        x += 4


def control(ic):  # a dial with its pointer
    ic.circle(7.5, 7.5, 6, BLACK, fill=(220, 220, 220))
    ic.line(8, 8, 12, 3, RED)
    ic.rect(7, 7, 8, 8, BLACK)


def information(ic):  # "i" in a blue disc
    ic.circle(7.5, 7.5, 7, BLUE, fill=BLUE)
    ic.rect(7, 3, 8, 4, WHITE, fill=WHITE)
    ic.rect(7, 6, 8, 12, WHITE, fill=WHITE)
    ic.set(6, 6, WHITE)
    ic.rect(6, 12, 9, 12, WHITE)


def energy(ic):  # a lightning bolt
    ic.fill_poly([(10, 0), (3, 9), (7, 9), (5, 15), (12, 6), (8, 6)], ORANGE)


def matter(ic):  # a box seen in perspective
    ic.fill_poly([(2, 5), (10, 5), (10, 14), (2, 14)], (200, 150, 90))
    ic.fill_poly([(2, 5), (6, 1), (14, 1), (10, 5)], (230, 190, 130))
    ic.fill_poly([(10, 5), (14, 1), (14, 10), (10, 14)], BROWN)
    ic.poly([(2, 5), (10, 5), (10, 14), (2, 14)], BLACK)


def decision(ic):  # a diamond
    ic.fill_poly([(7, 1), (14, 8), (7, 15), (0, 8)], YELLOW)
    ic.poly([(7, 1), (14, 8), (7, 15), (0, 8)], BLACK)


def test(ic):  # a flask
    ic.fill_poly([(6, 1), (9, 1), (9, 6), (14, 14), (1, 14), (6, 6)], WHITE)
    ic.fill_poly([(4, 10), (11, 10), (14, 14), (1, 14)], GREEN)
    ic.poly([(6, 1), (9, 1), (9, 6), (14, 14), (1, 14), (6, 6)], BLACK)


def tick(ic, c, x=1, y=8):
    for d in range(2):
        ic.line(x, y + d, x + 4, y + 4 + d, c)
        ic.line(x + 4, y + 4 + d, x + 13, y - 5 + d, c)


def verification(ic):  # a green tick
    tick(ic, GREEN)


def audit(ic):  # a magnifying glass
    ic.circle(6, 6, 4, BLACK, fill=(200, 230, 255))
    ic.line(9, 9, 14, 14, BROWN)
    ic.line(10, 9, 15, 14, BROWN)
    ic.line(9, 10, 14, 15, BROWN)


def air(ic):  # an aeroplane seen from above
    ic.rect(7, 1, 8, 14, SKY, fill=SKY)
    ic.fill_poly([(7, 5), (8, 5), (15, 9), (0, 9)], SKY)
    ic.fill_poly([(7, 12), (8, 12), (11, 14), (4, 14)], SKY)


def sea(ic):  # three waves
    for y in (3, 8, 13):
        for x in range(16):
            ic.set(x, y + (0 if (x // 2) % 2 else -1), BLUE)
            ic.set(x, y + 1 + (0 if (x // 2) % 2 else -1), BLUE)


def telephone(ic):  # a handset
    ic.fill_poly([(1, 3), (5, 1), (7, 5), (5, 7), (9, 11), (11, 9), (15, 11), (13, 15), (8, 14), (2, 8)], BLACK)


def mail(ic):  # an envelope
    ic.rect(1, 3, 14, 12, BLACK, fill=(255, 250, 220))
    ic.line(1, 3, 7, 8, BLACK)
    ic.line(14, 3, 8, 8, BLACK)


def oral(ic):  # a speech bubble
    ic.fill_poly([(1, 2), (14, 2), (14, 10), (7, 10), (3, 14), (4, 10), (1, 10)], (255, 255, 255))
    ic.poly([(1, 2), (14, 2), (14, 10), (7, 10), (3, 14), (4, 10), (1, 10)], BLACK)
    for x in (4, 7, 10):
        ic.rect(x, 5, x + 1, 6, BLACK, fill=BLACK)


def written(ic):  # a page with lines and a folded corner
    ic.poly([(2, 0), (10, 0), (13, 3), (13, 15), (2, 15)], BLACK)
    ic.line(10, 0, 10, 3, BLACK)
    ic.line(10, 3, 13, 3, BLACK)
    for y in (5, 8, 11):
        ic.line(4, y, 11, y, GREY)


def fax(ic):  # a machine with a sheet coming out
    ic.rect(4, 0, 11, 6, BLACK, fill=WHITE)
    ic.line(6, 2, 9, 2, GREY)
    ic.line(6, 4, 9, 4, GREY)
    ic.rect(0, 6, 15, 14, BLACK, fill=(200, 200, 200))
    ic.rect(2, 9, 5, 11, BLACK, fill=BLACK)
    for x in (8, 10, 12):
        ic.set(x, 9, BLACK)
        ic.set(x, 11, BLACK)


QUESTION = ['.###.', '#...#', '....#', '...#.', '..#..', '..#..', '.....', '..#..']


def to_be_verified(ic):  # a question mark over a faint tick
    tick(ic, (190, 220, 190))
    ic.glyph([r.replace('#', '#') for r in QUESTION], 5, 2, ORANGE)
    ic.glyph(QUESTION, 6, 2, ORANGE)


def verified(ic):  # a tick in a box
    ic.rect(0, 2, 12, 14, BLACK)
    tick(ic, GREEN, 2, 7)


def refused(ic):  # a red cross
    for d in (-1, 0, 1):
        ic.line(2 + d, 2, 13 + d, 13, RED)
        ic.line(13 + d, 2, 2 + d, 13, RED)


def conflicting(ic):  # two arrows pointing at each other
    ic.fill_poly([(0, 4), (5, 1), (5, 3), (7, 3), (7, 5), (5, 5), (5, 7)], RED)
    ic.fill_poly([(15, 11), (10, 8), (10, 10), (8, 10), (8, 12), (10, 12), (10, 14)], BLUE)
    ic.line(7, 2, 7, 13, BLACK)
    ic.line(8, 2, 8, 13, BLACK)


def land(ic):  # a lorry
    ic.rect(0, 4, 9, 11, BLACK, fill=(90, 160, 60))
    ic.fill_poly([(10, 6), (13, 6), (15, 9), (15, 11), (10, 11)], GREY)
    ic.circle(3, 12.5, 1.5, BLACK, fill=BLACK)
    ic.circle(12, 12.5, 1.5, BLACK, fill=BLACK)


MEANINGS = {0: control, 1: information, 3: energy, 4: matter, 5: decision, 6: test, 7: verification,
            9: audit, 10: air, 11: sea, 12: telephone, 13: mail, 15: oral, 16: written, 17: fax,
            19: to_be_verified, 20: verified, 22: refused, 24: conflicting, 51: land}
COLOURS = [RED, GREEN, BLUE, ORANGE, PURPLE, TEAL, BROWN, GREY]


def numbered(ic, k, serial):
    shape = serial % 4
    c = COLOURS[(serial // 4) % 8]
    if shape == 0:
        ic.circle(7.5, 7.5, 7, c)
    elif shape == 1:
        ic.rect(0, 0, 15, 15, c)
    elif shape == 2:
        ic.poly([(7, 0), (15, 15), (0, 15)], c)
        ic.poly([(8, 0), (15, 15), (0, 15)], c)
    else:
        ic.poly([(7, 0), (15, 8), (8, 15), (0, 7)], c)
    number(ic, k, c, 9 if shape == 2 else 6)


# ---- Tool cursors ----------------------------------------------------------


def t_edit(ic):  # a pencil
    ic.fill_poly([(11, 1), (14, 4), (5, 13), (2, 10)], YELLOW)
    ic.poly([(11, 1), (14, 4), (5, 13), (2, 10)], BLACK)
    ic.fill_poly([(2, 10), (5, 13), (1, 14)], BLACK)


def t_screen(ic):  # a form window
    ic.rect(1, 1, 14, 14, BLACK, fill=WHITE)
    ic.rect(1, 1, 14, 3, BLACK, fill=BLUE)
    for y in (6, 9, 12):
        ic.line(3, y, 5, y, BLACK)
        ic.rect(7, y - 1, 12, y + 1, BLACK)


def t_merge(ic):  # two lines joining into one arrow
    ic.line(1, 2, 7, 8, BLACK)
    ic.line(1, 14, 7, 8, BLACK)
    ic.line(7, 8, 14, 8, BLACK)
    ic.fill_poly([(14, 8), (10, 5), (10, 11)], BLACK)


def t_explode(ic):  # a symbol opening into three
    ic.circle(7.5, 3, 2.5, BLACK, fill=WHITE)
    for x in (1, 7, 13):
        ic.line(7, 6, x + 1, 10, BLACK)
        ic.rect(x, 11, x + 2, 13, BLACK, fill=BLACK)


def t_parent(ic):  # an arrow up out of a diagram
    ic.rect(1, 9, 14, 14, BLACK)
    ic.line(7, 1, 7, 11, BLACK)
    ic.line(8, 1, 8, 11, BLACK)
    ic.fill_poly([(7, 0), (3, 5), (12, 5)], BLACK)


def t_move_into(ic):  # an arrow into a process
    ic.circle(10, 8, 5, BLACK, fill=WHITE)
    ic.line(0, 8, 10, 8, BLACK)
    ic.fill_poly([(11, 8), (7, 5), (7, 11)], BLACK)


def t_renumber(ic):  # "123"
    x = 1
    for ch in '123':
        ic.glyph([r for r in DIGITS[ch]], x, 5, BLACK)
        ic.glyph([r for r in DIGITS[ch]], x + 1, 5, BLACK)
        x += 5


def magnifier(ic, plus):
    ic.circle(6, 6, 5, BLACK, fill=WHITE)
    ic.line(10, 10, 14, 14, BLACK)
    ic.line(10, 11, 13, 14, BLACK)
    ic.line(3, 6, 9, 6, BLACK)
    if plus:
        ic.line(6, 3, 6, 9, BLACK)


def t_pointer(ic):  # the arrow
    ic.fill_poly([(2, 1), (2, 13), (5, 10), (8, 15), (10, 14), (7, 9), (11, 9)], WHITE)
    ic.poly([(2, 1), (2, 13), (5, 10), (8, 15), (10, 14), (7, 9), (11, 9)], BLACK)


def head(ic, x, y, dx, dy):
    if dx:
        ic.fill_poly([(x, y), (x - 4 * dx, y - 3), (x - 4 * dx, y + 3)], BLACK)
    else:
        ic.fill_poly([(x, y), (x - 3, y - 4 * dy), (x + 3, y - 4 * dy)], BLACK)


def t_orthogonal(ic):
    ic.line(1, 2, 8, 2, BLACK)
    ic.line(8, 2, 8, 13, BLACK)
    ic.line(8, 13, 14, 13, BLACK)
    head(ic, 15, 13, 1, 0)


def t_straight(ic):
    ic.line(1, 14, 13, 2, BLACK)
    ic.line(2, 14, 14, 2, BLACK)
    ic.fill_poly([(15, 0), (9, 2), (13, 6)], BLACK)


def t_curved(ic):
    pts = [(1, 13), (2, 9), (4, 6), (7, 4), (10, 4), (12, 6), (13, 9)]
    for a, b in zip(pts, pts[1:]):
        ic.line(*a, *b, BLACK)
    head(ic, 13, 14, 0, 1)


def small_icon(ic, x, y):
    ic.rect(x, y, x + 6, y + 6, BLACK, fill=YELLOW)


def t_replace(ic):  # an icon and turning arrows
    small_icon(ic, 0, 0)
    ic.line(9, 3, 13, 3, BLACK)
    ic.line(13, 3, 13, 10, BLACK)
    head(ic, 13, 12, 0, 1)
    ic.line(6, 12, 2, 12, BLACK)
    ic.line(2, 12, 2, 9, BLACK)
    head(ic, 2, 8, 0, -1)
    small_icon(ic, 8, 9)


def t_add(ic):
    small_icon(ic, 0, 0)
    ic.rect(10, 5, 11, 14, BLACK, fill=BLACK)
    ic.rect(6, 9, 15, 10, BLACK, fill=BLACK)


def t_remove(ic):
    small_icon(ic, 0, 0)
    ic.rect(6, 9, 15, 10, BLACK, fill=BLACK)


TOOLS = {2000: t_edit, 2001: t_screen, 2002: t_merge, 2003: t_explode, 2004: t_parent, 2005: t_move_into,
         2006: t_renumber, 2007: lambda ic: magnifier(ic, False), 2008: t_pointer, 2012: t_orthogonal,
         2013: t_straight, 2014: t_curved, 2015: lambda ic: magnifier(ic, True), 2017: t_replace, 2018: t_add,
         2019: t_remove}
# The symbol tools start as the symbol pictures of the default formalism.
TOOL_PICTURES = {2009: 12000, 2010: 10000, 2011: 20000}


def main():
    out = os.path.join('resources', 'notation')
    os.makedirs(out, exist_ok=True)
    serial = 0
    for k in range(96):
        ic = Icon()
        if k in MEANINGS:
            MEANINGS[k](ic)
        else:
            numbered(ic, k, serial)
            serial += 1
        ic.png(os.path.join(out, 'qualifier_%02d.png' % k))
    for tool, draw in TOOLS.items():
        ic = Icon(None)
        draw(ic)
        ic.cursor_png(os.path.join(out, 'tool_%d.png' % tool))
    for tool, picture in TOOL_PICTURES.items():
        with open(os.path.join(out, 'picture_%d.png' % picture), 'rb') as f:
            data = f.read()
        with open(os.path.join(out, 'tool_%d.png' % tool), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
