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
