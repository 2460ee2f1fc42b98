// A compressed stream in a file, as the commands read tiles, maps and palettes from one: the
// stream at an offset checked whole (a walk that writes nothing), then decoded into memory
// of the size its header states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "tilvex/compression.h"

namespace tile_image {

struct DecodedStream {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;         // the decompressed bytes, as the header states
    std::uint64_t offset = 0;     // where the stream starts in the file
    std::size_t streamBytes = 0;  // from its header to the byte after the last one decoded

    std::span<const std::uint8_t> view() const { return {bytes.get(), size}; }
};

// Why a stream could not be decoded: the reason of a message, naming the offset.
struct StreamFault {
    char text[320] = {};
};

// Decodes `stream`, the file's bytes from `offset` on (as many as the stream may take or
// more). False, with the fault, for a stream that is not there or is damaged, or for want of
// memory.
bool decodeStream(std::span<const std::uint8_t> stream, std::uint64_t offset, tilvex::Compression compression,
                  DecodedStream& decoded, StreamFault& fault);

// Reads the stream at `offset` of `file` (at most what its header's size may take) and
// decodes it as decodeStream does.
bool decodeStreamAt(std::FILE* file, std::uint64_t offset, tilvex::Compression compression, DecodedStream& decoded,
                    StreamFault& fault);

// "lz77 0x100 1234": a picture's record of where its tiles came from.
void writeCompressionText(tilvex::Compression compression, const DecodedStream& decoded, char (&text)[64]);

// The stream `data` compresses to, in `stream`: the smallest the format allows, with
// `vramSafe` no LZ copy at distance 1. False, with the fault, for no bytes, more than a
// header can state, or a Huffman tree the format's table cannot hold.
bool compressBytes(std::span<const std::uint8_t> data, tilvex::Compression compression, bool vramSafe,
                   std::vector<std::uint8_t>& stream, StreamFault& fault);

// Reads back what was written to `unpacked` (a temporary file) from its start into `data`,
// stopping once it holds more than a header can state.
bool readBack(std::FILE* unpacked, std::vector<std::uint8_t>& data, StreamFault& fault);

// Reads back what was written to `unpacked` (a temporary file) from its start, compresses it
// as compressBytes does and writes the stream to `out`.
bool writeCompressedCopy(std::FILE* unpacked, tilvex::Compression compression, bool vramSafe, std::FILE* out,
                         StreamFault& fault);

}  // namespace tile_image
