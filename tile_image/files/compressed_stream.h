// A compressed stream in a file, as the commands read tiles, maps and palettes from one: the
// stream at an offset checked whole (a walk that writes nothing), then decoded into memory
// of the size its header states.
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

}  // namespace tile_image
