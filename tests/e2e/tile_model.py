"""An independent model of the eight tile formats and of the conversion loop, written from
the format description: every bit of a tile is placed by its own formula."""


def tile_size(bpp):
    return 8 * bpp


def _bit_place(bpp, linear, x, y, bit):
    """Tile byte and bit (7 = most significant) that hold bit `bit` of pixel (x, y)."""
    if linear:
        position = x * bpp + (bpp - 1 - bit)
        return y * bpp + position // 8, 7 - position % 8
    if bit < 2:
        return 2 * y + bit, 7 - x
    if bpp == 3:
        return 16 + y, 7 - x
    return 16 * (bit // 2) + 2 * y + bit % 2, 7 - x


def decode(bpp, linear, data):
    pixels = []
    for y in range(8):
        for x in range(8):
            value = 0
            for bit in range(bpp):
                byte, shift = _bit_place(bpp, linear, x, y, bit)
                value |= ((data[byte] >> shift) & 1) << bit
            pixels.append(value)
    return pixels


def encode(bpp, linear, pixels):
    data = bytearray(tile_size(bpp))
    for y in range(8):
        for x in range(8):
            for bit in range(bpp):
                byte, shift = _bit_place(bpp, linear, x, y, bit)
                data[byte] |= ((pixels[8 * y + x] >> bit) & 1) << shift
    return bytes(data)


def convert(data, in_bpp, in_linear, out_bpp, out_linear, offset):
    """What the converter writes for `data`: one output tile per input tile, a short last
    tile completed by what the previous tile left in the read buffer (zeros before the
    first), and for 8 bpp linear input that buffer is the offset pixels themselves."""
    in_size = tile_size(in_bpp)
    raw = bytearray(64)
    pixels = [0] * 64
    out = bytearray()
    direct = in_bpp == 8 and in_linear
    for start in range(0, len(data), in_size):
        chunk = data[start:start + in_size]
        if direct:
            pixels[:len(chunk)] = list(chunk)
        else:
            raw[:len(chunk)] = chunk
            pixels = decode(in_bpp, in_linear, raw)
        pixels = [(p + offset) & 0xFF for p in pixels]
        out += encode(out_bpp, out_linear, pixels)
    return bytes(out)


FORMATS = [(bpp, layout) for bpp in (2, 3, 4, 8) for layout in "pl"]


# The formats by name: the eight, then the console formats, each with its bits per pixel
# and the other names it goes by; and any planar layout by a description, planes:GROUPS.
NAMED_FORMATS = {
    "2p": (2, ("gb", "ws", "snes2")), "2l": (2, ()), "3p": (3, ("snes3",)), "3l": (3, ()),
    "4p": (4, ("snes4", "pce")), "4l": (4, ("md",)), "8p": (8, ("snes8",)), "8l": (8, ("mode7", "gba8")),
    "1bpp": (1, ()), "nes": (2, ("fc",)), "sms": (4, ("gg", "wsc")), "gba": (4, ("nds",)), "vb": (2, ()),
    "ngp": (2, ()),
}
FORMAT_NAMES = list(NAMED_FORMATS)


def _described_planes(text):
    """For planes:GROUPS, each plane's (byte of row 0, step from row to row): group g of n
    planes follows the 8n bytes of each group before it, its i-th plane's row y at byte
    start + n * y + i. None for a malformed description."""
    if not text.lower().startswith("planes:"):
        return None
    places, start = {}, 0
    for group in text[len("planes:"):].split(";"):
        planes = group.split(",")
        if any(not p.isascii() or not p.isdigit() or int(p) > 7 for p in planes):
            return None
        for i, plane in enumerate(int(p) for p in planes):
            if plane in places:
                return None
            places[plane] = (start + i, len(planes))
        start += 8 * len(planes)
    if sorted(places) != list(range(len(places))):
        return None
    return [places[p] for p in range(len(places))]


def _named_place(name, x, y, bit):
    bpp = format_bpp(name)
    if name in ("2p", "3p", "4p", "8p", "2l", "3l", "4l", "8l"):
        return _bit_place(bpp, name[1] == "l", x, y, bit)
    return {
        "1bpp": lambda: (y, 7 - x),
        "nes": lambda: (8 * bit + y, 7 - x),
        "sms": lambda: (4 * y + bit, 7 - x),
        "gba": lambda: (4 * y + x // 2, 4 * (x % 2) + bit),
        "vb": lambda: (2 * y + x // 4, 2 * (x % 4) + bit),
        "ngp": lambda: (2 * y + (1 if x < 4 else 0), 6 - 2 * (x % 4) + bit),
    }[name]()


def _place(name, x, y, bit):
    if name in NAMED_FORMATS:
        return _named_place(name, x, y, bit)
    start, step = _described_planes(name)[bit]
    return start + step * y, 7 - x


def canonical_name(text):
    """The format's own name for a name, an alias (any case) or a description; a description
    of a named format's bytes gives that name. None for any other text."""
    lower = text.lower()
    for name, (_, aliases) in NAMED_FORMATS.items():
        if lower == name or lower in aliases:
            return name
    planes = _described_planes(text)
    if planes is None:
        return None
    normalised = "planes:" + ";".join(",".join(str(int(p)) for p in g.split(",")) for g in text[7:].split(";"))
    for name, (bpp, _) in NAMED_FORMATS.items():
        if bpp == len(planes) and all(_place(name, x, y, b) == _place(normalised, x, y, b)
                                      for x in range(8) for y in range(8) for b in range(bpp)):
            return name
    return normalised


def format_bpp(name):
    return NAMED_FORMATS[name][0] if name in NAMED_FORMATS else len(_described_planes(name))


def decode_format(name, data):
    pixels = []
    for y in range(8):
        for x in range(8):
            value = 0
            for bit in range(format_bpp(name)):
                byte, shift = _place(name, x, y, bit)
                value |= ((data[byte] >> shift) & 1) << bit
            pixels.append(value)
    return pixels


def encode_format(name, pixels):
    data = bytearray(tile_size(format_bpp(name)))
    for y in range(8):
        for x in range(8):
            for bit in range(format_bpp(name)):
                byte, shift = _place(name, x, y, bit)
                data[byte] |= ((pixels[8 * y + x] >> bit) & 1) << shift
    return bytes(data)


def convert_formats(data, in_text, out_text, offset):
    """convert() for formats given by any name or description."""
    in_name, out_name = canonical_name(in_text), canonical_name(out_text)
    in_size = tile_size(format_bpp(in_name))
    raw = bytearray(64)
    pixels = [0] * 64
    out = bytearray()
    for start in range(0, len(data), in_size):
        chunk = data[start:start + in_size]
        if in_name == "8l":
            pixels[:len(chunk)] = list(chunk)
        else:
            raw[:len(chunk)] = chunk
            pixels = decode_format(in_name, raw)
        pixels = [(p + offset) & 0xFF for p in pixels]
        out += encode_format(out_name, pixels)
    return bytes(out)
