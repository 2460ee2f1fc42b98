#!/usr/bin/env python3
"""Writes the seed corpora of tilvex-image's fuzzers (fuzz/corpus/{pictures,maps,palettes,
descriptions}) from the files its end-to-end suites make: small pictures of every colour type
written by the suites' PNG model, pictures that export writes from samples/, and the tiles,
maps and palettes that split makes of them.

    python3 fuzz/make_image_corpus.py build/gcc/tile_image/tilvex-image
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import png_model  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1])
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
FONT = open(os.path.join(ROOT, "samples", "font_4p.bin"), "rb").read()
PALETTE = open(os.path.join(ROOT, "samples", "palette.txt"), "rb").read()

# The fuzzers' choices, as their first bytes read them (see each fuzzer's opening comment).
PICTURE_MODES = ["1bpp", "2p", "4p", "8p", "4l", "8l", "planes:0;1;2", "planes:0,1;2,3;4"]
MAP_FORMATS = ["byte", "word", "snes", "gba", "md", "sms", "pce", "gbc"]
MAP_MODES = ["1bpp", "2p", "4p", "8p", "2l", "4l", "8l", "planes:0;1;2", "planes:0,1;2,3;4",
             "planes:0,1;2,3;4,5", "planes:0,1;2,3;4,5,6", "nes"]
PALETTE_FORMS = ["", "@", "bgr555:", "md:", "sms:", "gg:", "pce:"]


def run(*arguments):
    return subprocess.run([PROGRAM, *arguments], capture_output=True).returncode


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as file:
        file.write(data)


def pictures():
    """Small pictures of each colour type, and what export writes."""
    colours = [(0x1a, 0x1c, 0x2c), (0xf4, 0xf4, 0xf4), (0x5d, 0x27, 0x5d), (0xb1, 0x3e, 0x53)]
    indexed = [[(x // 4 + y) % 4 for x in range(16)] for y in range(8)]
    made = {
        "indexed-2bit": png_model.write(indexed, depth=2, colour=3, palette=colours),
        "indexed-trns": png_model.write(indexed, depth=8, colour=3, palette=colours, transparency=[0, 255, 255, 255]),
        "grey-4bit": png_model.write([[(x + y) % 16 for x in range(8)] for y in range(16)], depth=4, colour=0),
        "grey-16bit": png_model.write([[x * 8000 for x in range(8)] for _ in range(8)], depth=16, colour=0),
        "grey-alpha": png_model.write([[(x * 30, 0 if x == 0 else 255) for x in range(8)] for _ in range(8)],
                                      depth=8, colour=4, channels=2),
        "rgb": png_model.write([[colours[(x // 8 + y // 8) % 4] for x in range(16)] for y in range(16)],
                               depth=8, colour=2, channels=3),
        "rgba": png_model.write([[colours[x % 4] + ((0,) if x == 0 else (255,)) for x in range(8)]
                                 for _ in range(8)], depth=8, colour=6, channels=4),
        "rgba-16bit": png_model.write([[tuple(c * 257 for c in colours[x % 2]) + (65535,) for x in range(8)]
                                       for _ in range(8)], depth=16, colour=6, channels=4),
    }
    with tempfile.TemporaryDirectory() as work:
        tiles = os.path.join(work, "font.bin")
        with open(tiles, "wb") as file:
            file.write(FONT[:256])
        for name, options in [("export-4p", []), ("export-block", ["--block", "2x2", "--columns", "4"]),
                              ("export-palette", ["--palette", "@" + os.path.join(ROOT, "samples", "palette.txt")])]:
            picture = os.path.join(work, name + ".png")
            if run("export", *options, "4p", tiles, picture) == 0:
                made[name] = open(picture, "rb").read()
    for index, (name, data) in enumerate(sorted(made.items())):
        put("pictures", name, bytes([(index % len(PICTURE_MODES)) | (0x08 * (index % 2)) | 0x20]) + data)
    return made


def map_seed(map_format, mode, width, tiles, map_bytes, attributes=b"", flags=0, count=0):
    header = bytes([MAP_FORMATS.index(map_format), MAP_MODES.index(mode), width - 1, flags, count, 0, 0])
    return header + struct.pack(">HH", len(tiles), len(map_bytes)) + tiles + map_bytes + attributes


def maps(made):
    """split's tiles and maps of a picture, in every map format."""
    with tempfile.TemporaryDirectory() as work:
        picture = os.path.join(work, "picture.png")
        with open(picture, "wb") as file:
            file.write(made["rgb"])
        for map_format in MAP_FORMATS:
            tiles, map_file, attributes = (os.path.join(work, name) for name in ("t.bin", "m.bin", "a.bin"))
            extra = ["--attributes", attributes] if map_format == "gbc" else []
            mode = "2p" if map_format in ("byte", "gbc") else "4p"
            flips = ["--flips"] if map_format not in ("byte", "word", "pce") else []
            if run("split", "--unique", *flips, "--map-format", map_format, *extra, picture, mode, tiles,
                   map_file) != 0:
                continue
            attribute_bytes = open(attributes, "rb").read() if extra else b""
            put("maps", "split-" + map_format,
                map_seed(map_format, mode, 2, open(tiles, "rb").read(), open(map_file, "rb").read(), attribute_bytes))
    # Entries with high sub-palettes and flips, drawn from the sample font at 4 and 5 bits.
    put("maps", "gba-palettes", map_seed("gba", "4p", 4, FONT[:128], bytes([0, 0x10, 1, 0x24, 2, 0xf8, 3, 0x0c]),
                                         flags=1))
    put("maps", "snes-5bit", map_seed("snes", "planes:0,1;2,3;4", 2, bytes(80), bytes([0, 0x04, 1, 0xc0]), count=2,
                                      flags=2))
    put("maps", "gba-5bit-high", map_seed("gba", "planes:0,1;2,3;4", 1, bytes(40), bytes([0, 0xf0])))
    put("maps", "pce-word", map_seed("pce", "4p", 1, FONT[:64], bytes([0, 0x10, 1, 0x20])))


def palettes():
    """The sample palette in every form --palette reads, and split's --palette-out forms."""
    def seed(form, body, choice=0x03):
        return bytes([PALETTE_FORMS.index(form), choice]) + body
    put("palettes", "list", seed("", b"#000000, ffffff 808080 ; grey"))
    put("palettes", "text-list", seed("@", PALETTE))
    put("palettes", "gimp", seed("@", b"GIMP Palette\nName: seed\nColumns: 4\n# comment\n  0   0   0 black\n"
                                      b"255 255 255 white\n"))
    put("palettes", "jasc", seed("@", b"JASC-PAL\r\n0100\r\n2\r\n0 0 0\r\n255 128 7\r\n"))
    with tempfile.TemporaryDirectory() as work:
        picture = os.path.join(work, "picture.png")
        colours = [(0x1a, 0x1c, 0x2c), (0xf4, 0xf4, 0xf4), (0x5d, 0x27, 0x5d), (0xb1, 0x3e, 0x53)]
        with open(picture, "wb") as file:
            file.write(png_model.write([[colours[x % 4] for x in range(8)] for _ in range(8)], colour=2, channels=3))
        for form in ["bgr555", "md", "sms", "gg", "pce", "gpl", "jasc", "hex"]:
            out = os.path.join(work, "palette." + form)
            if run("split", "--palette-out", out, "--palette-format", form, picture, "4p",
                   os.path.join(work, "t.bin"), os.path.join(work, "m.bin")) == 0:
                prefix = form + ":" if form + ":" in PALETTE_FORMS else "@"
                put("palettes", "split-" + form, seed(prefix, open(out, "rb").read()))


def descriptions():
    """Descriptions and names, with and without a block, over the sample font."""
    for name, block, choices, text in [("planar-3", (2, 2), 0x03, b"planes:0;1;2"),
                                       ("out-of-order", (1, 3), 0x01, b"planes:4,0;1,2,3"),
                                       ("eight-groups", (8, 1), 0x11, b"planes:0;1;2;3;4;5;6;7"),
                                       ("name", (2, 1), 0x05, b"4p"),
                                       ("alias", (0, 0), 0x00, b"SNES4")]:
        put("descriptions", name, bytes([block[0], block[1], choices]) + text + b"\n" + FONT[:384])


def main():
    for target in ("pictures", "maps", "palettes", "descriptions"):
        shutil.rmtree(os.path.join(CORPUS, target), ignore_errors=True)
    made = pictures()
    maps(made)
    palettes()
    descriptions()


if __name__ == "__main__":
    main()
