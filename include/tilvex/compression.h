// Compressed graphics as the GBA and DS keep them: a 4-byte header (the type byte, then the
// decompressed size in 24 bits, little-endian) and a stream of LZ77 (type 0x10), its
// extended variant LZ11 (0x11), run-length (0x30) or Huffman with 4- or 8-bit symbols
// (0x24, 0x28). The decoders are pure functions over the buffers they are given: they never
// read past the stream they are handed and never write past the stated size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tilvex {

enum class Compression : std::uint8_t { None, Lz77, Lz11, Rle, Huff4, Huff8 };

struct CompressionInfo {
    std::string_view name;  // lz77, lz11, rle, huff4, huff8, none
    Compression compression;
    std::uint8_t headerType;  // the header's first byte; 0 for none
};

// Every compression, none last.
std::span<const CompressionInfo> compressions();

// The compression a name gives (exact, lower case), or none.
std::optional<Compression> findCompression(std::string_view name);

std::string_view compressionName(Compression compression);

// The header's bytes: the type and the 24-bit size.
inline constexpr std::size_t kStreamHeaderBytes = 4;
// The largest size a header can state.
inline constexpr std::uint32_t kMaxStatedSize = 0xFFFFFF;

enum class StreamStatus : std::uint8_t {
    Ok,
    NoHeader,      // fewer than 4 bytes
    WrongType,     // the first byte is not the format's type
    ZeroSize,      // the header states a size of 0
    Truncated,     // the stream's bytes end before the stated size is produced
    BadReference,  // an LZ copy reaches back before the start of the output
    BadTree,       // a Huffman tree node points outside the tree
};

// What a decoding found: its status, the stated size, the bytes the stream takes (from its
// header to the byte after the last one the decoder consumed; for Huffman, whole 32-bit
// words), and the bytes produced (the stated size on success).
struct StreamResult {
    StreamStatus status = StreamStatus::Ok;
    std::uint32_t statedSize = 0;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    std::size_t failedAt = 0;  // where, from the header, the decoder stopped on a failure
};

// A short reason for a status, "the stream ends before its stated size", for messages.
std::string_view streamStatusText(StreamStatus status);

// Reads the header alone: Ok with the stated size, or NoHeader, WrongType or ZeroSize.
StreamResult readStreamHeader(Compression compression, std::span<const std::uint8_t> stream);

// Decodes the stream into `out`, which holds at least the stated size, and stops there: a
// last token that runs past the stated size is cut at it. With an empty `out` it only
// walks the stream (checking every reference and tree node) and writes nothing, so that a
// caller learns that the stream holds its stated size before it allocates anything.
StreamResult decompress(Compression compression, std::span<const std::uint8_t> stream, std::span<std::uint8_t> out);

// The most bytes a stream that states `size` may take, header included: a bound for how
// much of a file a caller reads to hold one.
std::size_t largestStream(Compression compression, std::uint32_t size);

// The same bound from the stream's first bytes (at least its header): for Huffman, once they
// hold the tree, the longest code its symbols take, so that a stream of short codes is not
// read as if each took 255 bits.
inline constexpr std::size_t kStreamStartBytes = 4 + 512;
std::size_t largestStream(Compression compression, std::span<const std::uint8_t> start);

// What find adds to a walk: whether a stream that decodes is also laid out as an encoder
// writes one. Run-length: no two verbatim runs in a row where the first is shorter than
// the longest. Huffman: the tree's table used whole (up to 3 bytes of padding), each node
// reached once, its symbols distinct and within the symbol's bits. LZ: nothing beyond the
// walk, whose references already fail on bytes that are no stream. `stream` may run past
// the stream's end: each check stops where the stream does.
bool plausibleStream(Compression compression, std::span<const std::uint8_t> stream);

// Compresses `data` (1 to kMaxStatedSize bytes) into `stream`, which it replaces: the header,
// then the smallest stream the format allows. LZ77 and LZ11 by an optimal parse over every
// match; with `vramSafe` no copy reaches back a distance of 1, as the routine that decodes
// straight into video memory, 16 bits at a time, needs. Run-length by an optimal parse.
// Huffman by the optimal code for the input's symbols, its tree laid out so that every
// node's children lie within the reach of its 6-bit offset. Deterministic. False, with
// `stream` empty, for an empty or too large input, for none, and for a Huffman tree that no
// layout this encoder tries can hold.
bool compress(Compression compression, std::span<const std::uint8_t> data, std::vector<std::uint8_t>& stream,
              bool vramSafe = false);

// Whether an LZ77 or LZ11 stream that decodes uses no copy at distance 1 (one a
// VRAM-safe encoder writes); false for other formats and for a stream that does not decode.
bool vramSafeStream(Compression compression, std::span<const std::uint8_t> stream);

}  // namespace tilvex
