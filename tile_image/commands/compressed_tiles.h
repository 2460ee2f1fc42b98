// A compressed stream in a file, as show and export read their tiles from one: the stream at
// an offset read and checked whole, then decoded into memory of the size its header states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

#include "tilvex/compression.h"

namespace tile_image {

struct DecodedStream {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;         // the decompressed bytes, as the header states
    std::uint64_t offset = 0;     // where the stream starts in the file
    std::size_t streamBytes = 0;  // from its header to the byte after the last one decoded

    std::span<const std::uint8_t> view() const { return {bytes.get(), size}; }
};

// Decodes the stream at `offset` of `file` (`name` in messages). False, with a message naming
// the offset, for a stream that is not there, is damaged or cannot be read: the stream is
// walked whole before the memory for its output is taken.
bool decodeStreamAt(std::FILE* file, const char* name, std::uint64_t offset, tilvex::Compression compression,
                    DecodedStream& decoded, std::FILE* errors);

// "lz77 0x100 1234": the picture's record of where its tiles came from.
void writeCompressionText(tilvex::Compression compression, const DecodedStream& decoded, char (&text)[64]);

}  // namespace tile_image
