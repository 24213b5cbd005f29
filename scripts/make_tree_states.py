#!/usr/bin/env python3
"""Writes the component tree's state images (bitmap resource 110) to the given
path: a 96x16 strip of six 16x16 pictures on magenta, which is transparent.
0 dotted outline, 1 empty box, 2 ticked box, 3 grey (partial) box, 4 and 5
empty and ticked boxes in the read-only colours. Generated at build time so
the repository holds no binary files."""
import struct
import sys

W, H, N = 16, 16, 6
MAGENTA = (255, 0, 255)
BORDER, FILL, TICK = (28, 81, 128), (255, 255, 255), (33, 161, 33)
RO_BORDER, RO_FILL, RO_TICK = (150, 150, 150), (225, 225, 225), (120, 120, 120)
PARTIAL = (140, 170, 200)

pixels = [[MAGENTA] * (W * N) for _ in range(H)]


def box(image, border, fill, dotted=False):
    x0 = image * W
    for y in range(2, 15):
        for x in range(2, 15):
            edge = x in (2, 14) or y in (2, 14)
            if edge:
                if not dotted or (x + y) % 2 == 0:
                    pixels[y][x0 + x] = border
            elif fill is not None:
                pixels[y][x0 + x] = fill


def tick(image, colour):
    x0 = image * W
    # A check mark two pixels thick: down from (4,7) to (6,10), up to (11,5).
    points = [(4, 7), (5, 8), (6, 9), (7, 8), (8, 7), (9, 6), (10, 5), (11, 4)]
    for x, y in points:
        for dy in (0, 1, 2):
            pixels[y + dy][x0 + x] = colour


box(0, BORDER, None, dotted=True)
box(1, BORDER, FILL)
box(2, BORDER, FILL)
tick(2, TICK)
box(3, BORDER, FILL)
for y in range(5, 12):
    for x in range(5, 12):
        pixels[y][3 * W + x] = PARTIAL
box(4, RO_BORDER, RO_FILL)
box(5, RO_BORDER, RO_FILL)
tick(5, RO_TICK)

# 4 bits per pixel: the strip has fewer than 16 colours.
palette = sorted(set(c for row in pixels for c in row))
assert len(palette) <= 16
index = {c: i for i, c in enumerate(palette)}
row_bytes = (W * N // 2 + 3) & ~3
image = bytearray()
for y in reversed(range(H)):  # bottom-up rows
    row = bytearray()
    for x in range(0, W * N, 2):
        row.append(index[pixels[y][x]] << 4 | index[pixels[y][x + 1]])
    image += row + bytes(row_bytes - len(row))
colours = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
info = struct.pack('<IiiHHIIiiII', 40, W * N, H, 1, 4, 0, len(image), 2835, 2835, len(palette), 0)
offset = 14 + len(info) + len(colours)
header = struct.pack('<HIHHI', 0x4D42, offset + len(image), 0, 0, offset)
open(sys.argv[1], 'wb').write(header + info + colours + bytes(image))
