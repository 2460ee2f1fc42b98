"""PNG pictures read and written by the tests themselves, with nothing but zlib: the chunks,
the five row filters and packed pixels of 1 to 16 bits, so that what tilvex-image writes is
checked by a decoder of its own, and what it reads is made here, including pictures laid
out the way editors save them (text after the pixels, compressed text, tRNS)."""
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
        elif kind == b"zTXt":
            key, text = body.split(b"\0", 1)
            picture["texts"][key.decode()] = zlib.decompress(text[1:]).decode()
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


def text_chunk(key, text, kind="tEXt"):
    """A text chunk of one of the three kinds; "iTXt" is compressed, "iTXt-plain" is not."""
    key, text = key.encode(), text.encode()
    if kind == "tEXt":
        return _chunk(b"tEXt", key + b"\0" + text)
    if kind == "zTXt":
        return _chunk(b"zTXt", key + b"\0\0" + zlib.compress(text))
    compressed = kind == "iTXt"
    body = zlib.compress(text) if compressed else text
    return _chunk(b"iTXt", key + b"\0" + bytes([int(compressed), 0]) + b"en\0" + key + b"\0" + body)


def write(rows, depth=8, colour=3, palette=None, texts=(), channels=1, after=(), transparency=None):
    """A picture of the given rows (lists of values, or of channel tuples when channels > 1).
    `texts` and `after` are (key, text) or (key, text, kind) items, written before and after
    the image data; `transparency` is the body of a tRNS chunk."""
    height, width = len(rows), len(rows[0])
    out = SIGNATURE + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
    if palette is not None:
        out += _chunk(b"PLTE", b"".join(bytes(entry) for entry in palette))
    if transparency is not None:
        out += _chunk(b"tRNS", bytes(transparency))
    for item in texts:
        out += text_chunk(*item)
    raw = bytearray()
    for row in rows:
        raw.append(0)
        if channels > 1:
            for pixel in row:
                raw += b"".join(sample.to_bytes(2, "big") for sample in pixel) if depth == 16 else bytes(pixel)
            continue
        if depth == 16:
            raw += b"".join(value.to_bytes(2, "big") for value in row)
            continue
        line = bytearray((width * depth + 7) // 8)
        for x, value in enumerate(row):
            line[x * depth // 8] |= value << (8 - depth - x * depth % 8)
        raw += line
    out += _chunk(b"IDAT", zlib.compress(bytes(raw)))
    for item in after:
        out += text_chunk(*item)
    return out + _chunk(b"IEND", b"")
