#!/usr/bin/env python3
"""Writes the runtime's icon (a 32x32, 16-colour satchel) to the given path.
Generated at build time so the repository holds no binary files.

    make_icon.py OUT.ico [--uninstaller]

--uninstaller draws the same bag in red with a white cross: an image of the
same size, so an uninstaller can carry it as a patch of the runtime."""
import struct, sys

W = H = 32
uninstaller = "--uninstaller" in sys.argv[2:]
palette = [(0, 0, 0), (40, 70, 140), (70, 120, 200), (230, 190, 60)] + [(0, 0, 0)] * 12
if uninstaller:
    palette[1:4] = [(140, 30, 30), (200, 60, 60), (255, 255, 255)]
pixels = [[None] * W for _ in range(H)]  # None = transparent
for y in range(9, 29):          # bag body
    for x in range(4, 28):
        pixels[y][x] = 2 if y > 12 else 1
for y in range(9, 29):          # outline
    pixels[y][4] = pixels[y][27] = 0
for x in range(4, 28):
    pixels[9][x] = pixels[28][x] = 0
for x in range(11, 21):         # handle
    pixels[4][x] = 0
for y in range(4, 9):
    pixels[y][11] = pixels[y][20] = 0
for y in range(15, 19):         # clasp
    for x in range(14, 18):
        pixels[y][x] = 3

if uninstaller:                 # a cross over the body
    for i in range(14):
        pixels[12 + i][9 + i] = pixels[12 + i][22 - i] = 3

xor = bytearray()
andmask = bytearray()
for y in reversed(range(H)):    # bottom-up rows
    row = pixels[y]
    for x in range(0, W, 2):
        a, b = row[x] or 0, row[x + 1] or 0
        xor.append((a << 4) | b)
    bits = 0
    for x in range(W):
        bits = (bits << 1) | (1 if row[x] is None else 0)
    andmask += struct.pack('>I', bits)
header = struct.pack('<IiiHHIIiiII', 40, W, H * 2, 1, 4, 0, len(xor) + len(andmask), 0, 0, 16, 0)
pal = b''.join(struct.pack('BBBB', b, g, r, 0) for (r, g, b) in palette)
image = header + pal + bytes(xor) + bytes(andmask)
ico = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', W, H, 16, 0, 1, 4, len(image), 22) + image
open(sys.argv[1], 'wb').write(ico)
