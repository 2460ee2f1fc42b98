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
    triples), alpha (the tRNS bytes, empty without one), texts (keyword to text) and rows of
    pixel values."""
    picture = {"palette": [], "alpha": b"", "texts": {}, "order": []}
    compressed = b""
    for kind, body in chunks(data):
        picture["order"].append(kind)
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert interlace == 0
            picture.update(width=width, height=height, depth=depth, colour=colour)
        elif kind == b"PLTE":
            picture["palette"] = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            picture["alpha"] = bytes(body)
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


def spans(data):
    """Where each chunk stands: (kind, start, end) from its length field to its CRC's end,
    whatever its CRC, up to the end of the data."""
    position, found = 8, []
    while position + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        found.append((kind, position, position + 12 + length))
        position += 12 + length
    return found


def text_chunk(key, text, kind="tEXt", method=0):
    """A text chunk of one of the three kinds; "iTXt" is compressed, "iTXt-plain" is not.
    `method` is the compression method byte of zTXt and iTXt."""
    key, text = key.encode(), text.encode()
    if kind == "tEXt":
        return _chunk(b"tEXt", key + b"\0" + text)
    if kind == "zTXt":
        return _chunk(b"zTXt", key + b"\0" + bytes([method]) + zlib.compress(text))
    compressed = kind == "iTXt"
    body = zlib.compress(text) if compressed else text
    return _chunk(b"iTXt", key + b"\0" + bytes([int(compressed), method]) + b"en\0" + key + b"\0" + body)


# The seven passes of Adam7 interlacing: (first column, first row, column step, row step).
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def _scanlines(rows, depth, channels):
    """The rows, each after a filter byte of 0, packed as the header's depth says."""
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
        line = bytearray((len(row) * depth + 7) // 8)
        for x, value in enumerate(row):
            line[x * depth // 8] |= value << (8 - depth - x * depth % 8)
        raw += line
    return raw


def write(rows, depth=8, colour=3, palette=None, texts=(), channels=1, after=(), transparency=None,
          interlaced=False):
    """A picture of the given rows (lists of values, or of channel tuples when channels > 1).
    `texts` and `after` are (key, text) or (key, text, kind) items, written before and after
    the image data; `transparency` is the body of a tRNS chunk; `interlaced` lays the pixels
    out in the seven passes of Adam7."""
    height, width = len(rows), len(rows[0])
    out = SIGNATURE + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, int(interlaced)))
    if palette is not None:
        out += _chunk(b"PLTE", b"".join(bytes(entry) for entry in palette))
    if transparency is not None:
        out += _chunk(b"tRNS", bytes(transparency))
    for item in texts:
        out += text_chunk(*item)
    if interlaced:
        passes = ([row[x0::dx] for row in rows[y0::dy]] for x0, y0, dx, dy in ADAM7)
        raw = b"".join(_scanlines(rows_, depth, channels) for rows_ in passes if rows_ and rows_[0])
    else:
        raw = _scanlines(rows, depth, channels)
    out += _chunk(b"IDAT", zlib.compress(bytes(raw)))
    for item in after:
        out += text_chunk(*item)
    return out + _chunk(b"IEND", b"")


# Hostile pictures: small files that declare, or inflate to, far more than they hold. Each
# is a valid 8 x 8 grey picture of zeros apart from what its name says, so that the only
# reason to refuse it, or to spend memory or time on it, is that part.

def _picture_start(width=8, height=8):
    return SIGNATURE + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))


def _zero_pixels(width=8, height=8):
    return _chunk(b"IDAT", zlib.compress(bytes((width + 1) * height), 9))


def _inflating(size, fill=b"\0", piece=1 << 20):
    """A zlib stream of `size` bytes of `fill`, made piece by piece so that the bytes are
    never all held at once."""
    coder, filled, out = zlib.compressobj(9), fill * piece, bytearray()
    for start in range(0, size, piece):
        out += coder.compress(filled[:min(piece, size - start)])
    return bytes(out + coder.flush())


def with_inflating_texts(count, inflated=8 << 20, kind=b"zTXt"):
    """`count` compressed text chunks before the pixels, each inflating to `inflated` bytes
    (a zTXt chunk of 8 MB is some 8 KB in the file)."""
    stream = _inflating(inflated, b"Z")
    body = b"Comment\0\0" + stream if kind == b"zTXt" else b"Comment\0\1\0\0\0" + stream
    return _picture_start() + _chunk(kind, body) * count + _zero_pixels() + _chunk(b"IEND", b"")


def with_declared_chunk(length=2**31 - 1, kind=b"zTXt", held=b"Comment\0\0"):
    """A picture cut short inside a chunk that declares `length` bytes and holds `held`."""
    return _picture_start() + struct.pack(">I", length) + kind + held


def with_header(width, height, depth=8, colour=0):
    """A header declaring any size, with the pixels of one 8 x 8 picture after it."""
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return SIGNATURE + _chunk(b"IHDR", header) + _zero_pixels() + _chunk(b"IEND", b"")


def with_overlong_pixels(inflated):
    """An 8 x 8 picture whose pixel stream goes on for `inflated` bytes in all (a picture
    needs 72), in IDAT chunks of at most 1 MiB."""
    stream = _inflating(inflated)
    idat = b"".join(_chunk(b"IDAT", stream[i:i + (1 << 20)]) for i in range(0, len(stream), 1 << 20))
    return _picture_start() + idat + _chunk(b"IEND", b"")


def with_chunks(*extra, before_pixels=True):
    """An 8 x 8 picture with further (kind, body) chunks before or after its pixels."""
    chunks_ = b"".join(_chunk(kind, body) for kind, body in extra)
    if before_pixels:
        return _picture_start() + chunks_ + _zero_pixels() + _chunk(b"IEND", b"")
    return _picture_start() + _zero_pixels() + chunks_ + _chunk(b"IEND", b"")
