// The decoders of the compressed streams: LZ77, LZ11, run-length and Huffman. Each is one
// walk over the stream, writing into the output or, given none, only counting, so that the
// same code proves a stream sound before anything is allocated for it.
#include "tilvex/compression.h"

#include <array>
#include <cstring>

namespace tilvex {
namespace {

constexpr std::array<CompressionInfo, 6> kCompressions{{
    {"lz77", Compression::Lz77, 0x10},
    {"lz11", Compression::Lz11, 0x11},
    {"rle", Compression::Rle, 0x30},
    {"huff4", Compression::Huff4, 0x24},
    {"huff8", Compression::Huff8, 0x28},
    {"none", Compression::None, 0},
}};

const CompressionInfo& infoOf(Compression compression) {
    for (const CompressionInfo& info : kCompressions) {
        if (info.compression == compression) {
            return info;
        }
    }
    return kCompressions.back();
}

// The output of a walk: written to `out` when it has room, else only counted.
class Output {
public:
    Output(std::span<std::uint8_t> out, std::uint32_t size) : out_(out.empty() ? nullptr : out.data()), size_(size) {}

    bool full() const { return at_ >= size_; }
    std::size_t left() const { return size_ - at_; }
    std::size_t at() const { return at_; }

    void put(std::uint8_t byte) {
        if (out_ != nullptr) {
            out_[at_] = byte;
        }
        ++at_;
    }
    void fill(std::uint8_t byte, std::size_t count) {
        count = count < left() ? count : left();
        if (out_ != nullptr) {
            std::memset(out_ + at_, byte, count);
        }
        at_ += count;
    }
    void copy(const std::uint8_t* from, std::size_t count) {
        count = count < left() ? count : left();
        if (out_ != nullptr) {
            std::memcpy(out_ + at_, from, count);
        }
        at_ += count;
    }
    // Copies `count` bytes from `distance` back (1 the last byte), cut at the stated size;
    // the copy may overlap what it writes, as a run of a repeated pattern does.
    void repeat(std::size_t distance, std::size_t count) {
        count = count < left() ? count : left();
        if (out_ != nullptr) {
            std::uint8_t* to = out_ + at_;
            const std::uint8_t* from = to - distance;
            if (distance >= count) {
                std::memcpy(to, from, count);
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    to[i] = from[i];
                }
            }
        }
        at_ += count;
    }

private:
    std::uint8_t* out_;
    std::size_t size_;
    std::size_t at_ = 0;
};

StreamResult failure(StreamResult result, StreamStatus status, std::size_t at, const Output& out) {
    result.status = status;
    result.failedAt = at;
    result.consumed = at;
    result.produced = out.at();
    return result;
}

StreamResult success(StreamResult result, std::size_t consumed, const Output& out) {
    result.consumed = consumed;
    result.produced = out.at();
    return result;
}

// One LZ token's copy: its length and distance, and the bytes it takes.
struct Match {
    std::size_t length;
    std::size_t distance;
    std::size_t bytes;
};

// LZ77: 2 bytes, length 3 to 18, distance 1 to 4096.
bool lz77Match(const std::uint8_t* s, std::size_t left, Match& match) {
    if (left < 2) {
        return false;
    }
    match.length = (std::size_t{s[0]} >> 4) + 3;
    match.distance = ((std::size_t{s[0]} & 0xF) << 8 | s[1]) + 1;
    match.bytes = 2;
    return true;
}

// LZ11: the high nibble of the first byte chooses 2 bytes (length 3 to 16), 3 bytes
// (17 to 272) or 4 bytes (273 to 65808); the distance is 1 to 4096 in the last 12 bits.
bool lz11Match(const std::uint8_t* s, std::size_t left, Match& match) {
    if (left < 1) {
        return false;
    }
    const std::size_t indicator = s[0] >> 4;
    const std::size_t bytes = indicator == 0 ? 3 : indicator == 1 ? 4 : 2;
    if (left < bytes) {
        return false;
    }
    if (indicator == 0) {
        match.length = ((std::size_t{s[0]} & 0xF) << 4 | s[1] >> 4) + 0x11;
    } else if (indicator == 1) {
        match.length = ((std::size_t{s[0]} & 0xF) << 12 | std::size_t{s[1]} << 4 | s[2] >> 4) + 0x111;
    } else {
        match.length = indicator + 1;
    }
    match.distance = ((std::size_t{s[bytes - 2]} & 0xF) << 8 | s[bytes - 1]) + 1;
    match.bytes = bytes;
    return true;
}

template <bool (*readMatch)(const std::uint8_t*, std::size_t, Match&)>
StreamResult decodeLz(StreamResult result, std::span<const std::uint8_t> stream, Output& out) {
    const std::uint8_t* const s = stream.data();
    const std::size_t n = stream.size();
    std::size_t at = kStreamHeaderBytes;
    while (!out.full()) {
        if (at >= n) {
            return failure(result, StreamStatus::Truncated, at, out);
        }
        const unsigned flags = s[at++];
        for (unsigned bit = 0x80; bit != 0 && !out.full(); bit >>= 1) {
            if ((flags & bit) == 0) {
                if (at >= n) {
                    return failure(result, StreamStatus::Truncated, at, out);
                }
                out.put(s[at++]);
                continue;
            }
            Match match{};
            if (!readMatch(s + at, n - at, match)) {
                return failure(result, StreamStatus::Truncated, at, out);
            }
            if (match.distance > out.at()) {
                return failure(result, StreamStatus::BadReference, at, out);
            }
            at += match.bytes;
            out.repeat(match.distance, match.length);
        }
    }
    return success(result, at, out);
}

// Run-length: a flag byte, its top bit set for a run of (low 7 bits + 3) of the next byte,
// clear for (low 7 bits + 1) bytes as they are.
StreamResult decodeRle(StreamResult result, std::span<const std::uint8_t> stream, Output& out) {
    const std::uint8_t* const s = stream.data();
    const std::size_t n = stream.size();
    std::size_t at = kStreamHeaderBytes;
    while (!out.full()) {
        if (at >= n) {
            return failure(result, StreamStatus::Truncated, at, out);
        }
        const unsigned flag = s[at++];
        if ((flag & 0x80) != 0) {
            if (at >= n) {
                return failure(result, StreamStatus::Truncated, at, out);
            }
            out.fill(s[at++], (flag & 0x7F) + 3);
            continue;
        }
        std::size_t count = (flag & 0x7F) + 1;
        count = count < out.left() ? count : out.left();
        if (n - at < count) {
            return failure(result, StreamStatus::Truncated, n, out);
        }
        out.copy(s + at, count);
        at += count;
    }
    return success(result, at, out);
}

// A Huffman tree's node as the decoder uses it: for each bit, the entry of the table it
// leads to and whether that entry is a symbol.
constexpr std::uint16_t kLeaf = 0x8000;
constexpr std::uint16_t kOutside = 0x4000;

// The tree: a size byte at offset 4 ((it + 1) * 2 bytes of table with itself), the root at
// offset 5; a node's low 6 bits give its children's pair at (node & ~1) + offset * 2 + 2,
// bit 7 saying that child 0 is a symbol, bit 6 child 1. The table made once from it gives
// each node's two next entries, so that the walk takes a bit a step with no arithmetic.
struct HuffmanTree {
    std::size_t end;  // the byte after the table, where the bit stream starts
    std::array<std::uint16_t, std::size_t{2} * 512> next;
};

void buildTree(std::span<const std::uint8_t> stream, HuffmanTree& tree) {
    tree.end = kStreamHeaderBytes + (std::size_t{stream[4]} + 1) * 2;
    for (std::size_t node = kStreamHeaderBytes + 1; node < tree.end; ++node) {
        const unsigned value = stream[node];
        const std::size_t pair = (node & ~std::size_t{1}) + std::size_t{value & 0x3FU} * 2 + 2;
        for (std::size_t bit = 0; bit < 2; ++bit) {
            const std::size_t child = pair + bit;
            const bool leaf = (value & (0x80U >> bit)) != 0;
            const std::size_t slot = 2 * (node - kStreamHeaderBytes) + bit;
            tree.next[slot] = child >= tree.end
                                  ? kOutside
                                  : static_cast<std::uint16_t>((child - kStreamHeaderBytes) | (leaf ? kLeaf : 0));
        }
    }
}

StreamResult decodeHuffman(StreamResult result, std::span<const std::uint8_t> stream, Output& out, unsigned bits) {
    const std::uint8_t* const s = stream.data();
    const std::size_t n = stream.size();
    if (n < kStreamHeaderBytes + 1 || n < kStreamHeaderBytes + (std::size_t{s[4]} + 1) * 2) {
        return failure(result, StreamStatus::Truncated, n, out);
    }
    HuffmanTree tree;
    buildTree(stream, tree);
    constexpr std::size_t kRoot = 1;  // the root's entry, counted from the size byte
    std::size_t node = kRoot;
    std::size_t at = tree.end;
    unsigned pending = 0;  // a 4-bit symbol waiting for the second of its byte
    bool half = false;
    while (!out.full()) {
        if (n - at < 4) {
            return failure(result, StreamStatus::Truncated, at, out);
        }
        const std::uint32_t word = std::uint32_t{s[at]} | std::uint32_t{s[at + 1]} << 8 |
                                   std::uint32_t{s[at + 2]} << 16 | std::uint32_t{s[at + 3]} << 24;
        at += 4;
        for (int bit = 31; bit >= 0 && !out.full(); --bit) {
            const std::uint16_t step = tree.next[2 * node + ((word >> bit) & 1)];
            if ((step & kOutside) != 0) {
                return failure(result, StreamStatus::BadTree, kStreamHeaderBytes + node, out);
            }
            node = step & 0x3FF;
            if ((step & kLeaf) == 0) {
                continue;
            }
            const unsigned symbol = s[kStreamHeaderBytes + node];
            node = kRoot;
            if (bits == 8) {
                out.put(static_cast<std::uint8_t>(symbol));
            } else if (half) {
                out.put(static_cast<std::uint8_t>(pending | (symbol & 0xF) << 4));
                half = false;
            } else {
                pending = symbol & 0xF;
                half = true;
            }
        }
    }
    return success(result, at, out);
}

// Run-length as an encoder writes it: a verbatim run follows another only when that one is
// as long as a run can be.
bool plausibleRle(std::span<const std::uint8_t> stream, std::size_t size) {
    std::size_t at = kStreamHeaderBytes;
    std::size_t made = 0;
    bool shortVerbatim = false;
    while (made < size && at < stream.size()) {
        const unsigned flag = stream[at++];
        const bool verbatim = (flag & 0x80) == 0;
        if (verbatim && shortVerbatim) {
            return false;
        }
        const std::size_t length = verbatim ? (flag & 0x7F) + 1 : (flag & 0x7F) + 3;
        shortVerbatim = verbatim && length < 128;
        at += verbatim ? length : 1;
        made += length;
    }
    return true;
}

// A Huffman tree as an encoder writes it: every node of the table reached once from the
// root (up to 3 spare bytes at its end), the symbols distinct and within their bits.
bool plausibleHuffman(std::span<const std::uint8_t> stream, unsigned bits) {
    if (stream.size() <= kStreamHeaderBytes || stream.size() < kStreamHeaderBytes + (std::size_t{stream[4]} + 1) * 2) {
        return false;
    }
    HuffmanTree tree;
    buildTree(stream, tree);
    std::array<bool, 512> reached{};
    std::array<bool, 256> symbols{};
    std::array<std::uint16_t, 512> pending{};
    std::size_t waiting = 0;
    std::size_t count = 1;
    pending[waiting++] = 1;
    reached[1] = true;
    while (waiting > 0) {
        const std::size_t node = pending[--waiting];
        for (std::size_t bit = 0; bit < 2; ++bit) {
            const std::uint16_t step = tree.next[2 * node + bit];
            const std::size_t child = step & 0x3FF;
            if ((step & kOutside) != 0 || reached[child]) {
                return false;
            }
            reached[child] = true;
            ++count;
            if ((step & kLeaf) == 0) {
                pending[waiting++] = static_cast<std::uint16_t>(child);
                continue;
            }
            const unsigned symbol = stream[kStreamHeaderBytes + child];
            if (symbol >= (1U << bits) || symbols[symbol]) {
                return false;
            }
            symbols[symbol] = true;
        }
    }
    // An encoder pads the table so that the bit stream starts on a word: 3 spare bytes at most.
    const std::size_t entries = tree.end - kStreamHeaderBytes - 1;
    return count + 3 >= entries;
}

}  // namespace

std::span<const CompressionInfo> compressions() { return kCompressions; }

std::optional<Compression> findCompression(std::string_view name) {
    for (const CompressionInfo& info : kCompressions) {
        if (info.name == name) {
            return info.compression;
        }
    }
    return std::nullopt;
}

std::string_view compressionName(Compression compression) { return infoOf(compression).name; }

std::string_view streamStatusText(StreamStatus status) {
    switch (status) {
        case StreamStatus::Ok: return "sound";
        case StreamStatus::NoHeader: return "the file ends inside its 4-byte header";
        case StreamStatus::WrongType: return "its header's type byte is not the format's";
        case StreamStatus::ZeroSize: return "its header states a size of 0";
        case StreamStatus::Truncated: return "the stream ends before its stated size";
        case StreamStatus::BadReference: return "a copy reaches back before the start of the output";
        case StreamStatus::BadTree: return "a node of its Huffman tree points outside the tree";
    }
    return "";
}

StreamResult readStreamHeader(Compression compression, std::span<const std::uint8_t> stream) {
    StreamResult result;
    if (stream.size() < kStreamHeaderBytes) {
        result.status = StreamStatus::NoHeader;
        result.failedAt = 0;
        return result;
    }
    result.statedSize = std::uint32_t{stream[1]} | std::uint32_t{stream[2]} << 8 | std::uint32_t{stream[3]} << 16;
    if (stream[0] != infoOf(compression).headerType || compression == Compression::None) {
        result.status = StreamStatus::WrongType;
    } else if (result.statedSize == 0) {
        result.status = StreamStatus::ZeroSize;
    }
    return result;
}

StreamResult decompress(Compression compression, std::span<const std::uint8_t> stream, std::span<std::uint8_t> out) {
    const StreamResult header = readStreamHeader(compression, stream);
    if (header.status != StreamStatus::Ok) {
        return header;
    }
    if (!out.empty() && out.size() < header.statedSize) {
        out = {};  // too small to hold it: walked only, never written past
    }
    Output output(out, header.statedSize);
    switch (compression) {
        case Compression::Lz77: return decodeLz<lz77Match>(header, stream, output);
        case Compression::Lz11: return decodeLz<lz11Match>(header, stream, output);
        case Compression::Rle: return decodeRle(header, stream, output);
        case Compression::Huff4: return decodeHuffman(header, stream, output, 4);
        case Compression::Huff8: return decodeHuffman(header, stream, output, 8);
        case Compression::None: break;
    }
    return header;
}

std::size_t largestStream(Compression compression, std::uint32_t size) {
    const std::size_t bytes = size;
    switch (compression) {
        // Every byte a literal, and a last copy of up to 4 bytes cut to one.
        case Compression::Lz77:
        case Compression::Lz11: return kStreamHeaderBytes + bytes + (bytes + 7) / 8 + 4;
        // Every byte a verbatim run of its own.
        case Compression::Rle: return kStreamHeaderBytes + 2 * bytes;
        case Compression::Huff4:
        case Compression::Huff8: {
            // Each step of a code goes at least one entry on in the 511-entry table.
            const std::size_t symbols = compression == Compression::Huff4 ? 2 * bytes : bytes;
            return kStreamHeaderBytes + 512 + (symbols * 511 + 31) / 32 * 4;
        }
        case Compression::None: break;
    }
    return kStreamHeaderBytes + bytes;
}

std::size_t largestStream(Compression compression, std::span<const std::uint8_t> start) {
    const StreamResult header = readStreamHeader(compression, start);
    if (header.status == StreamStatus::NoHeader) {
        return kStreamHeaderBytes;
    }
    const bool huffman = compression == Compression::Huff4 || compression == Compression::Huff8;
    if (!huffman || start.size() <= kStreamHeaderBytes ||
        start.size() < kStreamHeaderBytes + (std::size_t{start[4]} + 1) * 2) {
        return largestStream(compression, header.statedSize);
    }
    // The depth of every entry: children always lie after their node, so one pass in order
    // of the table reaches each after all its parents.
    HuffmanTree tree;
    buildTree(start, tree);
    std::array<std::uint16_t, 512> depth{};
    std::array<bool, 512> reached{};
    reached[1] = true;
    std::size_t longest = 1;
    const std::size_t entries = tree.end - kStreamHeaderBytes;
    for (std::size_t node = 1; node < entries; ++node) {
        if (!reached[node]) {
            continue;
        }
        for (std::size_t bit = 0; bit < 2; ++bit) {
            const std::uint16_t step = tree.next[2 * node + bit];
            if ((step & kOutside) != 0) {
                continue;
            }
            const std::size_t child = step & 0x3FF;
            const std::size_t childDepth = std::size_t{depth[node]} + 1;
            if ((step & kLeaf) != 0) {
                longest = childDepth > longest ? childDepth : longest;
                continue;
            }
            reached[child] = true;
            depth[child] = static_cast<std::uint16_t>(childDepth > depth[child] ? childDepth : depth[child]);
        }
    }
    const std::size_t symbols =
        compression == Compression::Huff4 ? 2 * std::size_t{header.statedSize} : std::size_t{header.statedSize};
    return tree.end + (symbols * longest + 31) / 32 * 4;
}

bool plausibleStream(Compression compression, std::span<const std::uint8_t> stream) {
    const StreamResult header = readStreamHeader(compression, stream);
    if (header.status != StreamStatus::Ok) {
        return false;
    }
    switch (compression) {
        case Compression::Rle: return plausibleRle(stream, header.statedSize);
        case Compression::Huff4: return plausibleHuffman(stream, 4);
        case Compression::Huff8: return plausibleHuffman(stream, 8);
        default: return true;
    }
}

}  // namespace tilvex
