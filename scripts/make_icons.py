#!/usr/bin/env python3
"""Writes the plug-in's icons into res/ as baseline uncompressed RGB TIFF files.

Every icon is drawn from a few simple shapes, so it stays recognisable at 16 and 32 pixels:
    Varko_tag.tif       import-record tag: an orange label with a hole and a "V"
    Varko_nosort.tif    no-sort tag: three sorted bars, struck through in red
    Varko_noupdate.tif  no-update tag: a blue padlock
    Varko_window.tif    import command: a window with a title bar and a green arrow into it
    Varko_sort.tif      sorter: three bars growing downwards with an arrow beside them
    Varko_delnull.tif   cleaner: an empty null (circle with a cross) struck through in red
    Varko_update.tif    update check: a green arrow pointing up
    Varko_type.tif      32 x 16, two 16 x 16 icons: a blue block (object) and a green
                        outlined block with a dot (instance)
    Varko_logo.tif      64 x 64 header logo of the dialogs: an orange "V" on a dark square
    Varko_name.tif      192 x 48 header name picture: "VARKO" in orange block letters
    Varko_warning.tif   32 x 32 picture of the instance dialog: a yellow warning triangle

Uses the Python standard library only. Run from anywhere: python3 scripts/make_icons.py
"""

import os
import struct

TRANSPARENT = (0, 0, 0)  # the host draws icons on their own background; black stays black
WHITE = (255, 255, 255)
ORANGE = (240, 140, 30)
DARK = (40, 40, 40)
RED = (220, 40, 40)
BLUE = (50, 110, 210)
LIGHT_BLUE = (150, 190, 240)
GREEN = (40, 170, 70)
GREY = (170, 170, 170)
YELLOW = (240, 210, 60)


class Picture:
    def __init__(self, width, height, background=TRANSPARENT):
        self.width = width
        self.height = height
        self.pixels = [background] * (width * height)

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        """Fills the rectangle with corners (x0, y0) and (x1, y1), both included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour, width=1):
        for i in range(width):
            self.rect(x0 + i, y0 + i, x1 - i, y0 + i, colour)
            self.rect(x0 + i, y1 - i, x1 - i, y1 - i, colour)
            self.rect(x0 + i, y0 + i, x0 + i, y1 - i, colour)
            self.rect(x1 - i, y0 + i, x1 - i, y1 - i, colour)

    def disc(self, cx, cy, radius, colour):
        for y in range(cy - radius, cy + radius + 1):
            for x in range(cx - radius, cx + radius + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                    self.set(x, y, colour)

    def ring(self, cx, cy, radius, thickness, colour):
        inner = (radius - thickness) ** 2
        for y in range(cy - radius, cy + radius + 1):
            for x in range(cx - radius, cx + radius + 1):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if inner < d <= radius * radius:
                    self.set(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, width=1):
        """A straight line of the given pen width (square pen)."""
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = round(x0 + (x1 - x0) * i / steps)
            y = round(y0 + (y1 - y0) * i / steps)
            half = width // 2
            self.rect(x - half, y - half, x - half + width - 1, y - half + width - 1, colour)

    def triangle_up(self, cx, top, half_width, height, colour):
        for row in range(height):
            span = half_width * row // max(height - 1, 1)
            self.rect(cx - span, top + row, cx + span, top + row, colour)

    def paste(self, other, x0, y0):
        for y in range(other.height):
            for x in range(other.width):
                self.set(x0 + x, y0 + y, other.pixels[y * other.width + x])


def tiff_bytes(picture):
    """A little-endian baseline TIFF: one strip of 8-bit RGB, no compression."""
    width, height = picture.width, picture.height
    image = bytes(channel for pixel in picture.pixels for channel in pixel)

    header_size = 8
    image_offset = header_size
    bits_offset = image_offset + len(image)
    resolution_offset = bits_offset + 6          # three shorts for BitsPerSample
    ifd_offset = resolution_offset + 16          # two rationals
    if ifd_offset % 2:
        ifd_offset += 1

    SHORT, LONG, RATIONAL = 3, 4, 5
    entries = [
        (256, LONG, 1, width),                   # ImageWidth
        (257, LONG, 1, height),                  # ImageLength
        (258, SHORT, 3, bits_offset),            # BitsPerSample 8, 8, 8
        (259, SHORT, 1, 1),                      # Compression: none
        (262, SHORT, 1, 2),                      # PhotometricInterpretation: RGB
        (273, LONG, 1, image_offset),            # StripOffsets
        (277, SHORT, 1, 3),                      # SamplesPerPixel
        (278, LONG, 1, height),                  # RowsPerStrip
        (279, LONG, 1, len(image)),              # StripByteCounts
        (282, RATIONAL, 1, resolution_offset),   # XResolution 72/1
        (283, RATIONAL, 1, resolution_offset + 8),  # YResolution 72/1
        (284, SHORT, 1, 1),                      # PlanarConfiguration: chunky
        (296, SHORT, 1, 2),                      # ResolutionUnit: inch
    ]

    out = bytearray()
    out += struct.pack("<2sHI", b"II", 42, ifd_offset)
    out += image
    out += struct.pack("<HHH", 8, 8, 8)
    out += struct.pack("<IIII", 72, 1, 72, 1)
    while len(out) < ifd_offset:
        out += b"\0"
    out += struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if kind == SHORT and count == 1:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    out += struct.pack("<I", 0)  # no further image
    return bytes(out)


def draw_v(p, x0, y0, size, colour):
    """A "V" in a size x size box, pen width 2."""
    p.line(x0, y0, x0 + size // 2, y0 + size - 1, colour, 2)
    p.line(x0 + size - 1, y0, x0 + size // 2, y0 + size - 1, colour, 2)


def tag_icon():
    p = Picture(32, 32)
    # The label: a rectangle with a pointed left end.
    p.rect(11, 6, 29, 25, ORANGE)
    for i in range(10):
        p.rect(11 - i, 6 + i, 11, 25 - i, ORANGE)
    p.disc(7, 16, 2, TRANSPARENT)
    draw_v(p, 15, 10, 11, WHITE)
    return p


def sorted_bars(p, colour):
    p.rect(6, 6, 13, 9, colour)
    p.rect(6, 14, 19, 17, colour)
    p.rect(6, 22, 25, 25, colour)


def nosort_icon():
    p = Picture(32, 32)
    sorted_bars(p, GREY)
    p.line(4, 28, 28, 4, RED, 3)
    return p


def noupdate_icon():
    p = Picture(32, 32)
    p.ring(16, 12, 7, 3, GREY)
    p.rect(7, 14, 25, 28, BLUE)
    p.rect(15, 18, 17, 24, WHITE)
    return p


def window_icon():
    p = Picture(32, 32)
    p.rect(3, 5, 28, 27, WHITE)
    p.frame(3, 5, 28, 27, DARK)
    p.rect(4, 6, 27, 10, BLUE)
    # An arrow from the upper left into the window.
    p.line(8, 14, 18, 22, GREEN, 3)
    p.rect(14, 22, 20, 24, GREEN)
    p.rect(18, 16, 20, 24, GREEN)
    return p


def sort_icon():
    p = Picture(32, 32)
    sorted_bars(p, BLUE)
    # A downward arrow beside the bars.
    p.rect(27, 6, 28, 22, ORANGE)
    for row in range(4):
        p.rect(24 + row, 22 + row, 31 - row, 22 + row, ORANGE)
    return p


def delnull_icon():
    p = Picture(32, 32)
    p.ring(16, 16, 11, 2, GREY)
    p.line(16, 7, 16, 25, GREY, 2)
    p.line(7, 16, 25, 16, GREY, 2)
    p.line(5, 27, 27, 5, RED, 3)
    p.line(5, 5, 27, 27, RED, 3)
    return p


def update_icon():
    p = Picture(32, 32)
    p.triangle_up(16, 3, 12, 13, GREEN)
    p.rect(11, 16, 21, 28, GREEN)
    return p


def type_icons():
    p = Picture(32, 16)
    # Left: a solid object.
    p.rect(2, 2, 13, 13, BLUE)
    p.rect(3, 3, 7, 7, LIGHT_BLUE)
    # Right: an instance, the outline of the object with a dot.
    p.frame(18, 2, 29, 13, GREEN, 2)
    p.disc(23, 7, 2, YELLOW)
    return p


def logo_picture():
    p = Picture(64, 64, DARK)
    p.frame(2, 2, 61, 61, ORANGE, 2)
    draw_v(p, 12, 12, 40, ORANGE)
    return p


def name_picture():
    p = Picture(192, 48, DARK)
    top, bottom = 10, 37
    # V
    p.line(8, top, 20, bottom, ORANGE, 3)
    p.line(32, top, 20, bottom, ORANGE, 3)
    # A
    p.line(40, bottom, 52, top, ORANGE, 3)
    p.line(64, bottom, 52, top, ORANGE, 3)
    p.rect(46, 26, 58, 28, ORANGE)
    # R
    p.rect(74, top, 76, bottom, ORANGE)
    p.frame(74, top, 92, 24, ORANGE, 3)
    p.line(80, 24, 94, bottom, ORANGE, 3)
    # K
    p.rect(104, top, 106, bottom, ORANGE)
    p.line(106, 24, 122, top, ORANGE, 3)
    p.line(106, 24, 122, bottom, ORANGE, 3)
    # O
    p.frame(132, top, 156, bottom, ORANGE, 3)
    return p


def warning_picture():
    p = Picture(32, 32)
    p.triangle_up(16, 3, 14, 26, YELLOW)
    p.rect(15, 10, 17, 21, DARK)
    p.rect(15, 24, 17, 26, DARK)
    return p


ICONS = {
    "Varko_tag.tif": tag_icon,
    "Varko_nosort.tif": nosort_icon,
    "Varko_noupdate.tif": noupdate_icon,
    "Varko_window.tif": window_icon,
    "Varko_sort.tif": sort_icon,
    "Varko_delnull.tif": delnull_icon,
    "Varko_update.tif": update_icon,
    "Varko_type.tif": type_icons,
    "Varko_logo.tif": logo_picture,
    "Varko_name.tif": name_picture,
    "Varko_warning.tif": warning_picture,
}


def main():
    res = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "res")
    os.makedirs(res, exist_ok=True)
    for name, draw in ICONS.items():
        with open(os.path.join(res, name), "wb") as f:
            f.write(tiff_bytes(draw()))


if __name__ == "__main__":
    main()
