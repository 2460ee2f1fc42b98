"""PNG pictures read and written by the tests themselves, with nothing but zlib: the chunks,
the five row filters and packed pixels of 1 to 8 bits, so that what tilvex-image writes is
checked by a decoder of its own, and what it reads is made here."""
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunks(data):
    assert data[:8] == SIGNATURE, "not a PNG signature"
    position = 8
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        crc, = struct.unpack(">I", data[position + 8 + length:position + 12 + length])
        assert crc == zlib.crc32(kind + body), f"bad CRC in {kind}"
        yield kind, body
        position += 12 + length


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def _unfilter(raw, height, stride, bytes_per_pixel):
    rows, previous, position = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[position], bytearray(raw[position + 1:position + 1 + stride])
        position += 1 + stride
        for i in range(stride):
            left = line[i - bytes_per_pixel] if i >= bytes_per_pixel else 0
            up = previous[i]
            corner = previous[i - bytes_per_pixel] if i >= bytes_per_pixel else 0
            line[i] = (line[i] + (0, left, up, (left + up) // 2, _paeth(left, up, corner))[kind]) & 0xFF
        rows.append(line)
        previous = line
    return rows


def read(data):
    """The picture as a dict: width, height, colour type, bit depth, palette (list of RGB
    triples), texts (keyword to text) and rows of pixel values."""
    picture = {"palette": [], "texts": {}, "order": []}
    compressed = b""
    for kind, body in chunks(data):
        picture["order"].append(kind)
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert interlace == 0
            picture.update(width=width, height=height, depth=depth, colour=colour)
        elif kind == b"PLTE":
            picture["palette"] = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tEXt":
            key, text = body.split(b"\0", 1)
            picture["texts"][key.decode()] = text.decode()
        elif kind == b"IDAT":
            compressed += body
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[picture["colour"]]
    bits = picture["depth"] * channels
    stride = (picture["width"] * bits + 7) // 8
    rows = _unfilter(zlib.decompress(compressed), picture["height"], stride, max(1, bits // 8))
    if channels == 1:
        depth = picture["depth"]
        picture["rows"] = [[(row[x * depth // 8] >> (8 - depth - x * depth % 8)) & ((1 << depth) - 1)
                            for x in range(picture["width"])] for row in rows]
    return picture


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write(rows, depth=8, colour=3, palette=None, texts=(), channels=1):
    """A picture of the given rows (lists of values, or of channel tuples when channels > 1)."""
    height, width = len(rows), len(rows[0])
    out = SIGNATURE + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
    if palette is not None:
        out += _chunk(b"PLTE", b"".join(bytes(entry) for entry in palette))
    for key, text in texts:
        out += _chunk(b"tEXt", key.encode() + b"\0" + text.encode())
    raw = bytearray()
    for row in rows:
        raw.append(0)
        if channels > 1:
            for pixel in row:
                raw += bytes(pixel)
            continue
        if depth == 16:
            raw += b"".join(value.to_bytes(2, "big") for value in row)
            continue
        line = bytearray((width * depth + 7) // 8)
        for x, value in enumerate(row):
            line[x * depth // 8] |= value << (8 - depth - x * depth % 8)
        raw += line
    return out + _chunk(b"IDAT", zlib.compress(bytes(raw))) + _chunk(b"IEND", b"")
