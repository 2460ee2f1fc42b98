"""The GBA and DS compressed streams, encoded and decoded here from the formats' public
description, sharing nothing with the product: a 4-byte header (type, then the decompressed
size in 24 bits, little-endian), then the stream.

LZ77 (0x10): a flag byte before each 8 tokens, its bits from the top; 0 a literal byte, 1 a
copy of 2 bytes, length (top nibble) + 3, distance (low 12 bits) + 1.
LZ11 (0x11): as LZ77, the copy's first nibble choosing its form: 0 for 3 bytes (length 17 to
272), 1 for 4 bytes (273 to 65808), else 2 bytes (length nibble + 1).
Run-length (0x30): a flag byte, top bit set for (low 7 bits + 3) of the next byte, clear for
(low 7 bits + 1) bytes as they are.
Huffman (0x24, 0x28): a tree table ((size byte + 1) * 2 bytes with its size byte), the root
after the size byte, each node's children at (its address & ~1) + offset * 2 + 2 (offset its
low 6 bits; bit 7 says child 0 is a symbol, bit 6 child 1); then the bits in little-endian
32-bit words, each word from its top bit; 4-bit symbols two a byte, the first in the low
nibble."""
import collections
import heapq
import struct

TYPES = {"lz77": 0x10, "lz11": 0x11, "rle": 0x30, "huff4": 0x24, "huff8": 0x28}


def header(kind, size):
    return bytes([TYPES[kind]]) + struct.pack("<I", size)[:3]


def _longest(data, at, seen, most):
    """The longest earlier match for data[at:] within 4096 bytes, as (length, distance),
    among the last places its first 3 bytes were seen."""
    best = (0, 0)
    limit = min(most, len(data) - at)
    for start in reversed(seen.get(bytes(data[at:at + 3]), [])[-64:]):
        distance = at - start
        if distance > 4096:
            break
        length = 0
        while length < limit and data[at + length] == data[at + length - distance]:
            length += 1
        if length > best[0]:
            best = (length, distance)
    return best


def _lz(data, kind):
    most = 18 if kind == "lz77" else 65808
    out = bytearray(header(kind, len(data)))
    at = 0
    seen = {}

    def note(upto):
        for place in range(note.done, min(upto, len(data) - 2)):
            seen.setdefault(bytes(data[place:place + 3]), []).append(place)
        note.done = max(note.done, upto)

    note.done = 0
    while at < len(data):
        flag_at = len(out)
        out.append(0)
        for bit in range(8):
            if at >= len(data):
                break
            note(at)
            length, distance = _longest(data, at, seen, most)
            if length < 3:
                out.append(data[at])
                at += 1
                continue
            out[flag_at] |= 0x80 >> bit
            d = distance - 1
            if kind == "lz77":
                out += bytes([(length - 3) << 4 | d >> 8, d & 0xFF])
            elif length <= 16:
                out += bytes([(length - 1) << 4 | d >> 8, d & 0xFF])
            elif length <= 272:
                n = length - 0x11
                out += bytes([n >> 4, (n & 0xF) << 4 | d >> 8, d & 0xFF])
            else:
                n = length - 0x111
                out += bytes([0x10 | n >> 12, (n >> 4) & 0xFF, (n & 0xF) << 4 | d >> 8, d & 0xFF])
            at += length
    return bytes(out)


def _rle(data):
    out = bytearray(header("rle", len(data)))
    at = 0
    verbatim = bytearray()

    def flush():
        while verbatim:
            piece = verbatim[:128]
            out.append(len(piece) - 1)
            out.extend(piece)
            del verbatim[:128]

    while at < len(data):
        run = 1
        while at + run < len(data) and run < 130 and data[at + run] == data[at]:
            run += 1
        if run >= 3:
            flush()
            out += bytes([0x80 | (run - 3), data[at]])
            at += run
        else:
            verbatim.append(data[at])
            at += 1
    flush()
    return bytes(out)


def _symbols(data, bits):
    if bits == 8:
        return list(data)
    return [s for byte in data for s in (byte & 0xF, byte >> 4)]


def _huffman(data, kind):
    bits = 4 if kind == "huff4" else 8
    symbols = _symbols(data, bits)
    counts = {}
    for s in symbols:
        counts[s] = counts.get(s, 0) + 1
    if len(counts) == 1:  # a tree needs two leaves
        counts[(symbols[0] + 1) % (1 << bits)] = 0
    heap = [(count, n, ("leaf", s)) for n, (s, count) in enumerate(sorted(counts.items()))]
    heapq.heapify(heap)
    order = len(heap)
    while len(heap) > 1:
        a, b = heapq.heappop(heap), heapq.heappop(heap)
        heapq.heappush(heap, (a[0] + b[0], order, ("node", a[2], b[2])))
        order += 1
    root = heap[0][2]
    # Laid out breadth first: the root at entry 1, each node's children as the next pair.
    table = [0, 0]
    queue = [(root, 1)]
    codes = {}
    paths = {1: ""}
    while queue:
        node, place = queue.pop(0)
        pair = len(table)
        table += [0, 0]
        offset = (pair - (place & ~1) - 2) // 2
        assert 0 <= offset < 64, "tree too wide for this layout"
        value = offset
        for bit, child in enumerate(node[1:]):
            path = paths[place] + str(bit)
            if child[0] == "leaf":
                value |= 0x80 >> bit
                table[pair + bit] = child[1]
                codes[child[1]] = path
            else:
                paths[pair + bit] = path
                queue.append((child, pair + bit))
        table[place] = value
    while (len(table) + 4) % 4 != 0 or len(table) % 2 != 0:
        table.append(0)
    table[0] = len(table) // 2 - 1
    stream = "".join(codes[s] for s in symbols)
    stream += "0" * (-len(stream) % 32)
    words = b"".join(struct.pack("<I", int(stream[i:i + 32], 2)) for i in range(0, len(stream), 32))
    return header(kind, len(data)) + bytes(table) + words


def encode(kind, data):
    if kind in ("lz77", "lz11"):
        return _lz(data, kind)
    if kind == "rle":
        return _rle(data)
    return _huffman(data, kind)


def decode(stream):
    """The stream's bytes, as (data, bytes the stream takes)."""
    kind = {v: k for k, v in TYPES.items()}[stream[0]]
    size = stream[1] | stream[2] << 8 | stream[3] << 16
    out = bytearray()
    at = 4
    if kind in ("lz77", "lz11"):
        while len(out) < size:
            flags = stream[at]
            at += 1
            for bit in range(8):
                if len(out) >= size:
                    break
                if not flags & 0x80 >> bit:
                    out.append(stream[at])
                    at += 1
                    continue
                b0 = stream[at]
                if kind == "lz77" or b0 >> 4 > 1:
                    length = (b0 >> 4) + (3 if kind == "lz77" else 1)
                    tail = stream[at:at + 2]
                    at += 2
                elif b0 >> 4 == 0:
                    length = ((b0 & 0xF) << 4 | stream[at + 1] >> 4) + 0x11
                    tail = stream[at + 1:at + 3]
                    at += 3
                else:
                    length = ((b0 & 0xF) << 12 | stream[at + 1] << 4 | stream[at + 2] >> 4) + 0x111
                    tail = stream[at + 2:at + 4]
                    at += 4
                distance = ((tail[0] & 0xF) << 8 | tail[1]) + 1
                assert distance <= len(out)
                for _ in range(length):
                    out.append(out[-distance])
        return bytes(out[:size]), at
    if kind == "rle":
        while len(out) < size:
            flag = stream[at]
            at += 1
            if flag & 0x80:
                out += bytes([stream[at]]) * ((flag & 0x7F) + 3)
                at += 1
            else:
                count = min((flag & 0x7F) + 1, size - len(out))
                out += stream[at:at + count]
                at += count
        return bytes(out[:size]), at
    bits = stream[0] & 0xF
    end = 4 + (stream[4] + 1) * 2
    at = end
    node = 5
    nibbles = []
    while len(out) < size:
        word = struct.unpack_from("<I", stream, at)[0]
        at += 4
        for bit in range(31, -1, -1):
            if len(out) >= size:
                break
            direction = word >> bit & 1
            value = stream[node]
            child = (node & ~1) + (value & 0x3F) * 2 + 2 + direction
            if not value & (0x80 >> direction):
                node = child
                continue
            node = 5
            if bits == 8:
                out.append(stream[child])
            else:
                nibbles.append(stream[child] & 0xF)
                if len(nibbles) == 2:
                    out.append(nibbles[0] | nibbles[1] << 4)
                    nibbles = []
    return bytes(out), at


def copies(stream):
    """The (length, distance) of every copy of an LZ stream, in order."""
    kind = {v: k for k, v in TYPES.items()}[stream[0]]
    size = stream[1] | stream[2] << 8 | stream[3] << 16
    made, at, found = 0, 4, []
    while made < size:
        flags = stream[at]
        at += 1
        for bit in range(8):
            if made >= size:
                break
            if not flags & 0x80 >> bit:
                at += 1
                made += 1
                continue
            b0 = stream[at]
            if kind == "lz77" or b0 >> 4 > 1:
                length, width = (b0 >> 4) + (3 if kind == "lz77" else 1), 2
            elif b0 >> 4 == 0:
                length, width = ((b0 & 0xF) << 4 | stream[at + 1] >> 4) + 0x11, 3
            else:
                length, width = ((b0 & 0xF) << 12 | stream[at + 1] << 4 | stream[at + 2] >> 4) + 0x111, 4
            found.append((length, ((stream[at + width - 2] & 0xF) << 8 | stream[at + width - 1]) + 1))
            at += width
            made += length
    return found


def _longest_copies(data, most, nearest):
    """For each position, the longest prefix of data[at:] (up to `most`) that also starts
    1 to 4096 bytes back (`nearest` at least): a binary search over lengths, each tried by a
    plain search of the window, as a copy may overlap what it makes."""
    found = []
    for at in range(len(data)):
        first, last = max(0, at - 4096), at - nearest
        lo, hi = 0, min(most, len(data) - at)
        if last < first:
            hi = 0
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if data.find(data[at:at + mid], first, last + mid) >= 0:
                lo = mid
            else:
                hi = mid - 1
        found.append(lo)
    return found


def optimal_lz_size(data, kind, vram_safe=False):
    """The bytes of the smallest LZ77 or LZ11 stream of `data`: the cheapest parse in bits
    (a literal 9, a copy its bytes * 8 + 1 for its flag), from the end back."""
    classes = [(3, 18, 2)] if kind == "lz77" else [(3, 16, 2), (17, 272, 3), (273, 65808, 4)]
    longest = _longest_copies(bytes(data), classes[-1][1], 2 if vram_safe else 1)
    bits = [0] * (len(data) + 1)
    for at in reversed(range(len(data))):
        best = bits[at + 1] + 9
        for shortest, most, width in classes:
            top = min(most, longest[at])
            if top >= shortest:
                best = min(best, 8 * width + 1 + min(bits[at + shortest:at + top + 1]))
        bits[at] = best
    return 4 + (bits[0] + 7) // 8


def optimal_rle_size(data):
    """The bytes of the smallest run-length stream of `data`."""
    n = len(data)
    cost = [0] * (n + 1)
    for at in reversed(range(n)):
        best = min(1 + count + cost[at + count] for count in range(1, min(128, n - at) + 1))
        run = 1
        while at + run < n and run < 130 and data[at + run] == data[at]:
            run += 1
        for count in range(3, run + 1):
            best = min(best, 2 + cost[at + count])
        cost[at] = best
    return 4 + cost[0]


def huffman_size(data, kind):
    """The bytes of a Huffman stream of `data` by an optimal code: the header, the table
    (2 bytes a leaf, padded to a word) and the bits in whole words."""
    symbols = _symbols(data, 4 if kind == "huff4" else 8)
    counts = sorted(collections.Counter(symbols).values())
    leaves = max(2, len(counts))
    heap = counts + [0] * (leaves - len(counts))
    heapq.heapify(heap)
    total = 0
    while len(heap) > 1:
        merged = heapq.heappop(heap) + heapq.heappop(heap)
        total += merged
        heapq.heappush(heap, merged)
    return 4 + (2 * leaves + 3) // 4 * 4 + (total + 31) // 32 * 4
