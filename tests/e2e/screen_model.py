"""Screens as the suites see them, from the documented tables alone: map entry formats,
console colour formats, and a renderer that draws tiles + map + sub-palettes into pixels."""
import tile_model

# name: (entry bytes, big-endian, {field: (first bit, bits)}); gbc's entry is its MAP byte
# (tile bits 0-7) and its attribute byte as bits 8-15.
MAP_FORMATS = {
    "byte": (1, False, {"tile": (0, 8)}),
    "word": (2, False, {"tile": (0, 16)}),
    "snes": (2, False, {"tile": (0, 10), "palette": (10, 3), "priority": (13, 1), "h": (14, 1), "v": (15, 1)}),
    "gba": (2, False, {"tile": (0, 10), "h": (10, 1), "v": (11, 1), "palette": (12, 4)}),
    "md": (2, True, {"tile": (0, 11), "h": (11, 1), "v": (12, 1), "palette": (13, 2), "priority": (15, 1)}),
    "sms": (2, False, {"tile": (0, 9), "h": (9, 1), "v": (10, 1), "palette": (11, 1), "priority": (12, 1)}),
    "pce": (2, False, {"tile": (0, 12), "palette": (12, 4)}),
    "gbc": (1, False, {"tile": (0, 8), "bank": (11, 1), "palette": (8, 3), "h": (13, 1), "v": (14, 1),
                       "priority": (15, 1)}),
}


def max_tile(name):
    fields = MAP_FORMATS[name][2]
    return (1 << (fields["tile"][1] + (1 if "bank" in fields else 0))) - 1


def palettes_addressed(name):
    fields = MAP_FORMATS[name][2]
    return 1 << fields["palette"][1] if "palette" in fields else 1


def _field(bits, fields, name):
    if name not in fields:
        return 0
    first, width = fields[name]
    return (bits >> first) & ((1 << width) - 1)


def entries(name, map_bytes, attributes=b""):
    """Each entry of a map as a dict: tile, palette, h, v, priority."""
    size, big, fields = MAP_FORMATS[name]
    out = []
    for i in range(len(map_bytes) // size):
        piece = map_bytes[size * i:size * i + size]
        bits = int.from_bytes(piece, "big" if big else "little")
        if name == "gbc":
            bits |= attributes[i] << 8
        tile = _field(bits, fields, "tile") | _field(bits, fields, "bank") << 8
        out.append({"tile": tile, "palette": _field(bits, fields, "palette"), "h": _field(bits, fields, "h"),
                    "v": _field(bits, fields, "v"), "priority": _field(bits, fields, "priority")})
    return out


def pack_entry(name, tile, palette=0, h=0, v=0, priority=0):
    """The MAP bytes and (for gbc) the attribute byte of one entry."""
    size, big, fields = MAP_FORMATS[name]
    bits = 0
    values = {"tile": tile & 0xFF if name == "gbc" else tile, "bank": tile >> 8, "palette": palette, "h": h, "v": v,
              "priority": priority}
    for field, (first, width) in fields.items():
        assert values[field] < 1 << width, (name, field, values[field])
        bits |= values[field] << first
    if name == "gbc":
        return bytes([bits & 0xFF]), bytes([bits >> 8])
    return bits.to_bytes(size, "big" if big else "little"), b""


def render(bpp, linear, tiles, entry_list, palettes, width, base=0):
    """The picture (rows of RGB tuples) that the entries draw, `width` cells a row, from
    `tiles` (bytes of the tile format) and `palettes` (a flat list of colours, 2^bpp a
    sub-palette)."""
    size = tile_model.tile_size(bpp)
    decoded = [tile_model.decode(bpp, linear, tiles[i:i + size]) for i in range(0, len(tiles), size)]
    count = 1 << bpp
    rows_of_cells = (len(entry_list) + width - 1) // width
    rows = [[None] * (8 * width) for _ in range(8 * rows_of_cells)]
    for cell, entry in enumerate(entry_list):
        pixels = decoded[entry["tile"] - base]
        cx, cy = cell % width, cell // width
        for y in range(8):
            for x in range(8):
                sx = 7 - x if entry["h"] else x
                sy = 7 - y if entry["v"] else y
                value = pixels[8 * sy + sx]
                rows[8 * cy + y][8 * cx + x] = palettes[entry["palette"] * count + value]
    return rows


# Console colour formats: bytes a colour, big-endian, and (first bit, bits) of red, green, blue.
COLOUR_FORMATS = {
    "bgr555": (2, False, (0, 5), (5, 5), (10, 5)),
    "md": (2, True, (1, 3), (5, 3), (9, 3)),
    "sms": (1, False, (0, 2), (2, 2), (4, 2)),
    "gg": (2, False, (0, 4), (4, 4), (8, 4)),
    "pce": (2, False, (3, 3), (6, 3), (0, 3)),
}


def _widen(value, bits):
    wide, filled = 0, 0
    while filled < 8:
        wide, filled = wide << bits | value, filled + bits
    return wide >> (filled - 8)


def colour_bytes(name, colour):
    size, big, *channels = COLOUR_FORMATS[name]
    bits = 0
    for sample, (first, width) in zip(colour, channels):
        bits |= (sample >> (8 - width)) << first
    return bits.to_bytes(size, "big" if big else "little")


def console_colour(name, colour):
    """The colour as the console shows it: each channel's high bits, widened by repetition."""
    size, big, *channels = COLOUR_FORMATS[name]
    return tuple(_widen(sample >> (8 - width), width) for sample, (first, width) in zip(colour, channels))


def colours_of_bytes(name, data):
    """The colours a palette file of the console form holds, widened as the console shows them."""
    size, big, *channels = COLOUR_FORMATS[name]
    out = []
    for i in range(0, len(data) - size + 1, size):
        bits = int.from_bytes(data[i:i + size], "big" if big else "little")
        out.append(tuple(_widen((bits >> first) & ((1 << width) - 1), width) for first, width in channels))
    return out


def same_at_depth(name, a, b):
    """Whether the console form keeps two colours apart (None: 8 bits a channel)."""
    return a == b if name is None else colour_bytes(name, a) == colour_bytes(name, b)


# The map formats whose value 0 shows its own sub-palette's entry 0; every other format's
# sub-palettes share one backdrop at value 0.
FREE_COLOUR_ZERO = {"byte", "sms", "gbc"}


def colour_groups(cell_sets):
    """The groups of colours that cells hold together (each cell's colours in one group), as
    a list of sets: colours of one cell are one group, and groups sharing a colour are one."""
    parent = {}

    def find(c):
        while parent[c] != c:
            c = parent[c]
        return c

    for colours in cell_sets:
        colours = list(colours)
        for c in colours:
            parent.setdefault(c, c)
        for c in colours[1:]:
            parent[find(c)] = find(colours[0])
    groups = {}
    for c in parent:
        groups.setdefault(find(c), set()).add(c)
    return list(groups.values())


def shown_palette(name, bpp, colours):
    """The colours a console shows for each entry: where the format shares one backdrop,
    value 0 of every sub-palette is entry 0 of the first."""
    size = 1 << bpp
    if name in FREE_COLOUR_ZERO:
        return list(colours)
    return [colours[0] if i % size == 0 else c for i, c in enumerate(colours)]
