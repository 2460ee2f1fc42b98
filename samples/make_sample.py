#!/usr/bin/env python3
"""Draws the sample tile file: the sixteen hexadecimal digits as 8x8 tiles in 4 bpp
planar format, each digit in its own colour on a shaded background.

    python3 samples/make_sample.py samples/font_4p.bin
"""
import sys

GLYPHS = {
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11100", "10010", "10001", "10001", "10001", "10010", "11100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
}


def tile_pixels(glyph, colour):
    """64 pixel values: the glyph in `colour`, a background shaded from 1 to 2 by row."""
    pixels = []
    for y in range(8):
        for x in range(8):
            inside = 1 <= y <= 7 and 1 <= x <= 5 and glyph[y - 1][x - 1] == "1"
            pixels.append(colour if inside else 1 + y // 4)
    return pixels


def encode_4bpp_planar(pixels):
    data = bytearray(32)
    for y in range(8):
        for x in range(8):
            for plane in range(4):
                offset = 16 * (plane // 2) + 2 * y + plane % 2
                data[offset] |= ((pixels[8 * y + x] >> plane) & 1) << (7 - x)
    return bytes(data)


def main(path):
    with open(path, "wb") as f:
        for index, digit in enumerate("0123456789ABCDEF"):
            f.write(encode_4bpp_planar(tile_pixels(GLYPHS[digit], 3 + index % 13)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "font_4p.bin")
