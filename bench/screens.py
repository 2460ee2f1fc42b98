#!/usr/bin/env python3
"""Speed and peak memory of tilvex-image split and join: a 256 x 224 screen, a 1024 x 1024
sheet, a 4096 x 4096 and a 16384 x 16384 picture, each drawn by join from 200 random tiles, a random map with
flips and four sub-palettes of 15 colours, then split by colour with and without --flips;
a picture whose packing runs the exhaustive search out of its budget; and two pictures of
131,072 distinct cells (8192 x 1024), each cell 4 or 8 colours of 240, whose packing is
refused: by first-fit decreasing passing the limit, and by the lower bound of cells whose
colours no two of which fit one sub-palette. Each command runs
--rounds times and its median is reported; the machine's load average is printed before and
after, since the figures are only as quiet as the machine.

    python3 bench/screens.py [--build build/gcc] [--rounds 5] [--sizes 256x224,16384x16384]
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import png_model  # noqa: E402


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_kib(argv):
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, check=True, stdout=subprocess.DEVNULL)
        return int(report.read().split()[-1])


def screen_files(folder, columns, rows, palettes, rng):
    tiles = bytes(rng.randrange(256) for _ in range(200 * 32))
    entries = bytearray()
    for _ in range(columns * rows):
        word = rng.randrange(200) | rng.randrange(palettes) << 12 | rng.randrange(4) << 10
        entries += word.to_bytes(2, "little")
    palette = []
    for s in range(4):
        palette += ["000000"] + ["%06x" % rng.randrange(1 << 24) for _ in range(15)]
    with open(os.path.join(folder, "tiles.bin"), "wb") as f:
        f.write(tiles)
    with open(os.path.join(folder, "map.bin"), "wb") as f:
        f.write(entries)
    return ",".join(palette)


def budget_picture(folder, rng):
    """64 cells of 4 colours each out of 56: far more assignments than the budget visits."""
    colours = [(rng.randrange(1, 256), rng.randrange(256), rng.randrange(256)) for _ in range(56)]
    cells = []
    for _ in range(64):
        members = rng.sample(colours, 4)
        cell = [[members[(x + y) % 4] for x in range(8)] for y in range(8)]
        cell[0][0] = (0, 0, 0)
        cells.append(cell)
    rows = [sum((cells[8 * r + c][y] for c in range(8)), []) for r in range(8) for y in range(8)]
    path = os.path.join(folder, "budget.png")
    with open(path, "wb") as f:
        f.write(png_model.write(rows, colour=2, channels=3))
    return path


def many_cells_picture(folder, rng, per):
    """131,072 cells of `per` colours each out of 240, written without the model's encoder
    (its rows would take minutes)."""
    colours = [bytes((rng.randrange(1, 256), rng.randrange(256), rng.randrange(256))) for _ in range(240)]
    cells = [rng.sample(colours, per) for _ in range(131072)]
    raw = bytearray()
    for row in range(128):
        for y in range(8):
            raw.append(0)
            for members in cells[1024 * row:1024 * row + 1024]:
                raw += b"".join(b"\0\0\0" if x == 0 and y == 0 else members[(x + 3 * y) % per] for x in range(8))
    header = png_model.struct.pack(">IIBBBBB", 8192, 1024, 8, 2, 0, 0, 0)
    path = os.path.join(folder, "cells%d.png" % per)
    with open(path, "wb") as f:
        f.write(png_model.SIGNATURE + png_model._chunk(b"IHDR", header) +
                png_model._chunk(b"IDAT", png_model.zlib.compress(bytes(raw), 1)) + png_model._chunk(b"IEND", b""))
    return path


def refused(argv):
    """A run that ends in a refusal (status 1, its message left out), timed like the others."""
    return ["sh", "-c", '"$@" 2>/dev/null; test $? -eq 1', "sh"] + argv


def machine():
    with open("/proc/cpuinfo") as f:
        return next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/gcc")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sizes", default="256x224,1024x1024,4096x4096,16384x16384",
                        help="the pictures, WIDTHxHEIGHT separated by commas")
    arguments = parser.parse_args()
    tool = os.path.abspath(os.path.join(arguments.build, "tile_image", "tilvex-image"))
    rng = random.Random(24)
    print("%s, %d processors" % (machine(), os.cpu_count()))
    print("load average before: %s" % open("/proc/loadavg").read().strip())
    print("| run | median ms | peak RSS KiB |")
    print("|---|---:|---:|")
    with tempfile.TemporaryDirectory() as folder:
        def report(name, argv):
            times = [timed(argv) for _ in range(arguments.rounds)]
            print("| %s | %.1f | %d |" % (name, 1000 * statistics.median(times), peak_kib(argv)), flush=True)

        # The screen in four sub-palettes; the sheets in one, so that their tiles (up to 200
        # in four mirrors) fit the entry's 10 bits without --flips too.
        sizes = [tuple(int(side) for side in size.split("x")) for size in arguments.sizes.split(",")]
        for width, height in sizes:
            palettes = 4 if (width, height) == (256, 224) else 1
            palette = screen_files(folder, width // 8, height // 8, palettes, rng)
            picture = os.path.join(folder, "screen.png")
            join = [tool, "join", "--map-format", "gba", "--width", str(width // 8), "--palette", palette, "4p",
                    os.path.join(folder, "tiles.bin"), os.path.join(folder, "map.bin"), picture]
            report("join %d x %d" % (width, height), join)
            split = [tool, "split", "--map-format", "gba", "--unique", "--backdrop", "000000", picture, "4p", os.path.join(folder, "t"),
                     os.path.join(folder, "m")]
            report("split %d x %d --unique" % (width, height), split)
            report("split %d x %d --unique --flips" % (width, height), split[:4] + ["--flips"] + split[4:])
        budget = budget_picture(folder, rng)
        report("split, exhaustive search out of its budget", [tool, "split", "--map-format", "gba", "--unique", budget,
                                                               "4p", os.path.join(folder, "t"),
                                                               os.path.join(folder, "m")])
        for per, how in ((4, "first-fit decreasing passes the limit"), (8, "refused by the lower bound")):
            picture = many_cells_picture(folder, rng, per)
            report("split, 131,072 cells of %d colours: %s" % (per, how),
                   refused([tool, "split", "--map-format", "gba", "--unique", picture, "4p", os.path.join(folder, "t"),
                            os.path.join(folder, "m")]))
    print("load average after: %s" % open("/proc/loadavg").read().strip())


if __name__ == "__main__":
    main()
