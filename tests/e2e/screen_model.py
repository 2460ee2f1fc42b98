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


def map_places(width, rows, layout="rows", map_width=None):
    """Where a map holds each cell's entry (cells row by row), and how many entries it holds.
    In rows, a map row is `map_width` entries (default `width`), the cells first. In blocks,
    the map is blocks of 32 x 32 entries, the blocks row by row and the entries row by row
    inside each, a map row padded to whole blocks and the last row of blocks to 32 rows."""
    map_width = map_width or width
    if layout == "rows":
        return [y * map_width + x for y in range(rows) for x in range(width)], rows * map_width
    across, down = -(-map_width // 32), -(-rows // 32)
    places = [((y // 32) * across + x // 32) * 1024 + (y % 32) * 32 + x % 32 for y in range(rows) for x in range(width)]
    return places, across * down * 1024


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


# NES backgrounds, from the console's description: a nametable is 32 x 30 tile numbers, row
# by row, then a 64-byte attribute table; attribute byte 8 * (y // 32) + x // 32 (pixels of
# the nametable) holds the sub-palettes of its four 16 x 16 quarters, top-left in bits 0-1,
# top-right 2-3, bottom-left 4-5, bottom-right 6-7. The background palette ($3F00-$3F0F) is
# 16 master-palette indices; value 0 of every sub-palette shows entry 0, the backdrop.
NES_MASTER = [
    0x7C7C7C, 0x0000FC, 0x0000BC, 0x4428BC, 0x940084, 0xA80020, 0xA81000, 0x881400,
    0x503000, 0x007800, 0x006800, 0x005800, 0x004058, 0x000000, 0x000000, 0x000000,
    0xBCBCBC, 0x0078F8, 0x0058F8, 0x6844FC, 0xD800CC, 0xE40058, 0xF83800, 0xE45C10,
    0xAC7C00, 0x00B800, 0x00A800, 0x00A844, 0x008888, 0x000000, 0x000000, 0x000000,
    0xF8F8F8, 0x3CBCFC, 0x6888FC, 0x9878F8, 0xF878F8, 0xF85898, 0xF87858, 0xFCA044,
    0xF8B800, 0xB8F818, 0x58D854, 0x58F898, 0x00E8D8, 0x787878, 0x000000, 0x000000,
    0xFCFCFC, 0xA4E4FC, 0xB8B8F8, 0xD8B8F8, 0xF8B8F8, 0xF8A4C0, 0xF0D0B0, 0xFCE0A8,
    0xF8D878, 0xD8F878, 0xB8F8B8, 0xB8F8D8, 0x00FCFC, 0xF8D8F8, 0x000000, 0x000000,
]
NES_MASTER = [(v >> 16, (v >> 8) & 0xFF, v & 0xFF) for v in NES_MASTER]


def nes_colours(palette_bytes, master=NES_MASTER):
    """The 16 colours the background shows: entries 4, 8 and 12 show the backdrop."""
    return [master[palette_bytes[0 if i % 4 == 0 else i]] for i in range(16)]


def nes_attribute(nametable, x, y):
    """The sub-palette of the cell at (x, y) of one nametable (in cells)."""
    byte = nametable[960 + 8 * (y // 4) + x // 4]
    return (byte >> (2 * (2 * ((y % 4) // 2) + (x % 4) // 2))) & 3


def nes_render(tiles, nametables, palette_bytes, across=1, master=NES_MASTER, base=0):
    """The picture (rows of RGB) the nametables draw, `across` of them side by side."""
    decoded = [tile_model.decode_format("nes", tiles[i:i + 16]) for i in range(0, len(tiles), 16)]
    colours = nes_colours(palette_bytes, master)
    tables = [nametables[i:i + 1024] for i in range(0, len(nametables), 1024)]
    down = len(tables) // across
    rows = [[None] * (256 * across) for _ in range(240 * down)]
    for t, table in enumerate(tables):
        left, top = 256 * (t % across), 240 * (t // across)
        for y in range(30):
            for x in range(32):
                pixels = decoded[table[32 * y + x] - base]
                palette = nes_attribute(table, x, y)
                for py in range(8):
                    for px in range(8):
                        rows[top + 8 * y + py][left + 8 * x + px] = colours[4 * palette + pixels[8 * py + px]]
    return rows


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
