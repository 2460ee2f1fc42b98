// The check sum of a PNG chunk (CRC-32 over its type and data), as written after each chunk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tile_image {

// The check sum of `count` more bytes after those that gave `crc` (0 before the first).
std::uint32_t chunkCrc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);

}  // namespace tile_image
