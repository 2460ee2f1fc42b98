"""Test screens for the consoles' stage: pictures whose cells repeat a few tile patterns in
every sub-palette, mirrored where the map format has flips, so that split's tiles, map and
palettes are all exercised, and the console's colours seen at its own depth."""

import os
import random
import subprocess

from PIL import Image


def reduce_channel(value, bits):
    """A channel as a console keeps it: its high bits."""
    return value >> (8 - bits)


def stress_colours(rng, bits, count, collide):
    """`count` distinct picture colours; with `collide`, the last two become one at `bits`
    bits a channel (they differ in the low bits that the console drops)."""
    colours = []
    seen = set()
    while len(colours) < count:
        colour = tuple(rng.randrange(256) for _ in range(3))
        reduced = tuple(reduce_channel(c, bits) for c in colour)
        if reduced in seen:
            continue
        seen.add(reduced)
        colours.append(colour)
    if collide and count >= 2:
        colours[-1] = tuple(c ^ 1 for c in colours[-2])
    return colours


def mirror(pattern, flip):
    rows = [pattern[y * 8:y * 8 + 8] for y in range(8)]
    if flip & 1:
        rows = [row[::-1] for row in rows]
    if flip & 2:
        rows = rows[::-1]
    return [v for row in rows for v in row]


def stress_screen(seed, columns, rows, bpp, subpalettes, patterns, flips, bits,
                  transparent=False, own_zero=False):
    """An RGBA picture of `columns` x `rows` cells and its backdrop colour.

    Each sub-palette is the backdrop and 2^bpp - 1 colours of its own (at most 255); each
    cell draws one of `patterns` tile patterns, every value of the sub-palette in it where
    the cell has room, mirrored at random when `flips` (True: either way or both; "x" or
    "y": that way alone). With `transparent` the backdrop's pixels are fully transparent.
    With `own_zero` each sub-palette is 2^bpp colours of its own, value 0 included (the
    backdrop then draws nowhere)."""
    rng = random.Random(seed)
    values = min(1 << bpp, 256)
    backdrop = (rng.randrange(256), rng.randrange(256), rng.randrange(256))
    palettes = []
    used = {tuple(reduce_channel(c, bits) for c in backdrop)}
    for index in range(subpalettes):
        while True:
            colours = stress_colours(rng, bits, values if own_zero else values - 1, collide=index == 0)
            reduced = {tuple(reduce_channel(c, bits) for c in colour) for colour in colours}
            if not reduced & used:
                break
        used |= reduced
        palettes.append(colours if own_zero else [backdrop] + colours)
    shapes = []
    for _ in range(patterns):
        pixels = [rng.randrange(values) for _ in range(64)]
        # every value of the sub-palette once at least, where the cell has room
        for value in range(min(values, 64)):
            pixels[rng.randrange(64)] = value
        shapes.append(pixels)
    picture = Image.new("RGBA", (columns * 8, rows * 8))
    for cy in range(rows):
        for cx in range(columns):
            shape = shapes[(cx * 7 + cy * 3 + cx * cy) % patterns]
            if flips is True:
                flip = rng.randrange(4)
            else:
                flip = rng.randrange(2) * {"x": 1, "y": 2}[flips] if flips else 0
            palette = palettes[(cx + cy * 5) % subpalettes]
            pixels = mirror(shape, flip)
            for i, value in enumerate(pixels):
                r, g, b = palette[value]
                alpha = 0 if transparent and value == 0 else 255
                picture.putpixel((cx * 8 + i % 8, cy * 8 + i // 8), (r, g, b, alpha))
    return picture, backdrop


# the four shades of a monochrome console, white to black
SHADES = [(255, 255, 255), (170, 170, 170), (85, 85, 85), (0, 0, 0)]


def grey_screen(seed, columns, rows, patterns):
    """A picture of the four shades of a monochrome console, white to black."""
    rng = random.Random(seed)
    shades = SHADES
    shapes = [[rng.randrange(4) for _ in range(64)] for _ in range(patterns)]
    picture = Image.new("RGBA", (columns * 8, rows * 8))
    for cy in range(rows):
        for cx in range(columns):
            shape = shapes[(cx * 5 + cy * 3) % patterns]
            for i, value in enumerate(shape):
                picture.putpixel((cx * 8 + i % 8, cy * 8 + i // 8), shades[value] + (255,))
    return picture, shades


def built_in_picture(name, width, height, folder):
    """One of ImageMagick's built-in pictures at `width` x `height`, as RGB."""
    path = os.path.join(folder, "built-in-%s-%dx%d.png" % (name, width, height))
    subprocess.run(["convert", name + ":", "-resize", "%dx%d!" % (width, height), "-depth", "8",
                    "PNG24:" + path], check=True, capture_output=True)
    return Image.open(path).convert("RGB")


def real_screen(name, columns, rows, bpp, subpalettes, folder, backdrop=(0, 0, 0)):
    """A built-in picture reduced so that split can show it: its rows of cells in
    `subpalettes` bands, each band reduced to 2^bpp - 1 colours of its own (at most 255),
    the backdrop beside them."""
    picture = built_in_picture(name, columns * 8, rows * 8, folder)
    colours = min((1 << bpp) - 1, 255)
    bands = min(subpalettes, rows)
    out = Image.new("RGBA", picture.size)
    for band in range(bands):
        top = band * rows // bands * 8
        bottom = (band + 1) * rows // bands * 8
        part = picture.crop((0, top, picture.size[0], bottom))
        reduced = part.quantize(colors=colours, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        out.paste(reduced.convert("RGBA"), (0, top))
    return out, backdrop


def real_grey_screen(name, columns, rows, folder, shades):
    """A built-in picture in the four shades of a monochrome console."""
    picture = built_in_picture(name, columns * 8, rows * 8, folder).convert("L")
    out = Image.new("RGBA", picture.size)
    src = picture.load()
    dst = out.load()
    for y in range(picture.size[1]):
        for x in range(picture.size[0]):
            dst[x, y] = shades[3 - src[x, y] * 4 // 256] + (255,)
    return out


def nes_master_palette(seed):
    """A master palette of 64 colours for split and the emulator alike: distinct colours,
    but black at $0D, $0F and $1D, which share it, as the console's own palettes do."""
    rng = random.Random(seed)
    colours = []
    while len(colours) < 64:
        colour = tuple(rng.randrange(1, 256) for _ in range(3))
        if colour not in colours:
            colours.append(colour)
    for black in (0x0D, 0x0F, 0x1D):
        colours[black] = (0, 0, 0)
    return colours


def nes_screen(seed, columns, rows, master, patterns=40):
    """A picture of `columns` x `rows` cells in 4 sub-palettes of 3 master colours and the
    black backdrop: each 16x16 area in one sub-palette (the first four areas one each), each
    cell one of `patterns` tile patterns whose top-left pixel is the backdrop."""
    rng = random.Random(seed)
    free = [i for i, c in enumerate(master) if c != (0, 0, 0)]
    chosen = rng.sample(free, 12)
    subpalettes = [[(0, 0, 0)] + [master[i] for i in chosen[3 * s:3 * s + 3]] for s in range(4)]
    shapes = [[0] + [rng.randrange(4) for _ in range(63)] for _ in range(patterns)]
    picture = Image.new("RGB", (8 * columns, 8 * rows))
    pixels = picture.load()
    area_columns = (columns + 1) // 2
    of_area = {}
    for cy in range(rows):
        for cx in range(columns):
            area = (cy // 2) * area_columns + cx // 2
            if area not in of_area:
                of_area[area] = subpalettes[area if area < 4 else rng.randrange(4)]
            colours = of_area[area]
            shape = rng.choice(shapes)
            for y in range(8):
                for x in range(8):
                    pixels[8 * cx + x, 8 * cy + y] = colours[shape[8 * y + x]]
    return picture


def sprite_screen(seed, widths, rows, bits):
    """A row of sprites `rows` cells tall and `widths` cells wide each, side by side, as one
    RGB picture: every pixel one of 16 colours distinct at `bits` bits a channel, drawn at
    random so that no two cells are alike and every tile's place in the sprite shows."""
    rng = random.Random(seed)
    colours = stress_colours(rng, bits, 16, False)
    picture = Image.new("RGB", (sum(widths) * 8, rows * 8))
    picture.putdata([colours[rng.randrange(16)] for _ in range(picture.size[0] * picture.size[1])])
    return picture
