#!/usr/bin/env python3
"""Draws the utility's icon (IDR_MAINFRAME): two 16-colour PNG files for the
Qt front end and one icon file with both images for the Windows resources.

A grey network module with a status LED, a network jack with its cable and,
on the 32-pixel image, the letters "IP". Run it from this folder; the files
it writes are kept in the repository, so the build needs no Python.
"""
import struct
import zlib

# Palette index 0 is transparent; the rest is the classic 16-colour set.
PALETTE = [
    (0, 0, 0), (0, 0, 0), (128, 128, 128), (192, 192, 192),
    (255, 255, 255), (0, 0, 128), (0, 0, 255), (0, 128, 128),
    (0, 128, 0), (0, 255, 0), (128, 0, 0), (255, 0, 0),
    (128, 128, 0), (255, 255, 0), (128, 0, 128), (0, 255, 255),
]
CLEAR, BLACK, GREY, SILVER, WHITE, NAVY, BLUE, TEAL, GREEN, LIME, MAROON, RED, OLIVE, YELLOW = range(14)

# 3x5 letters, one string per row, '#' for a set pixel.
LETTERS = {
    "I": ["###", ".#.", ".#.", ".#.", "###"],
    "P": ["##.", "#.#", "##.", "#..", "#.."],
}


class Canvas:
    def __init__(self, size):
        self.size = size
        self.pixels = [[CLEAR] * size for _ in range(size)]

    def fill(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.pixels[y][x] = colour

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.pixels[y0][x] = self.pixels[y1][x] = colour
        for y in range(y0, y1 + 1):
            self.pixels[y][x0] = self.pixels[y][x1] = colour

    def letter(self, name, x0, y0, colour, scale):
        for row, bits in enumerate(LETTERS[name]):
            for col, bit in enumerate(bits):
                if bit == "#":
                    self.fill(x0 + col * scale, y0 + row * scale,
                              x0 + col * scale + scale - 1, y0 + row * scale + scale - 1, colour)

    def png(self):
        rows = b""
        for row in self.pixels:
            packed = bytes((row[i] << 4) | row[i + 1] for i in range(0, self.size, 2))
            rows += b"\x00" + packed

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.size, self.size, 4, 3, 0, 0, 0)
        palette = b"".join(bytes(c) for c in PALETTE)
        alpha = bytes([0] + [255] * (len(PALETTE) - 1))
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", palette)
                + chunk(b"tRNS", alpha) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


    def dib(self):
        """The image as an icon file holds it: a bitmap header of double
        height, the 16-colour palette, the 4-bit colour rows and the 1-bit
        transparency mask, both bottom row first, rows padded to 4 bytes."""
        def padded(row):
            return row + b"\x00" * (-len(row) % 4)

        colour = b"".join(
            padded(bytes((row[i] << 4) | row[i + 1] for i in range(0, self.size, 2)))
            for row in reversed(self.pixels))
        mask = b""
        for row in reversed(self.pixels):
            bits = 0
            for x, index in enumerate(row):
                if index == CLEAR:
                    bits |= 1 << (self.size - 1 - x)
            mask += padded(bits.to_bytes(self.size // 8, "big"))
        header = struct.pack("<IiiHHIIiiII", 40, self.size, 2 * self.size, 1, 4, 0,
                             len(colour) + len(mask), 0, 0, 16, 0)
        palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
        return header + palette + colour + mask


def ico(canvases):
    """An icon file: the directory, one entry per image, then the images."""
    images = [c.dib() for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for canvas, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", canvas.size, canvas.size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def large():
    c = Canvas(32)
    c.fill(14, 0, 17, 9, BLUE)            # cable into the jack
    c.fill(2, 8, 29, 29, SILVER)          # module body
    c.frame(2, 8, 29, 29, BLACK)
    c.fill(3, 28, 28, 28, GREY)           # shaded lower edge
    c.fill(3, 9, 28, 9, WHITE)            # lit upper edge
    c.fill(12, 10, 19, 15, BLACK)         # network jack
    c.fill(14, 10, 17, 11, BLUE)
    c.fill(5, 11, 7, 13, LIME)            # status LEDs
    c.fill(24, 11, 26, 13, YELLOW)
    c.fill(6, 17, 25, 26, NAVY)           # label plate with "IP"
    c.letter("I", 8, 18, WHITE, 2)
    c.letter("P", 17, 18, WHITE, 2)
    return c


def small():
    c = Canvas(16)
    c.fill(7, 0, 8, 4, BLUE)
    c.fill(1, 4, 14, 14, SILVER)
    c.frame(1, 4, 14, 14, BLACK)
    c.fill(2, 13, 13, 13, GREY)
    c.fill(6, 5, 9, 8, BLACK)
    c.fill(7, 5, 8, 5, BLUE)
    c.fill(3, 6, 4, 7, LIME)
    c.fill(3, 10, 12, 12, NAVY)
    return c


if __name__ == "__main__":
    for name, canvas in (("IDR_MAINFRAME_32.png", large()), ("IDR_MAINFRAME_16.png", small())):
        with open(name, "wb") as out:
            out.write(canvas.png())
    with open("IDR_MAINFRAME.ico", "wb") as out:
        out.write(ico([large(), small()]))
