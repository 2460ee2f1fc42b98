// Linear tile formats: the 64 pixels packed row by row, bpp bits each, the leftmost
// pixel in the most significant bits of its row's first byte.
#pragma once

#include <cstdint>

#include "tile.h"

namespace tilvex {

// Reads the first tileByteCount(bitsPerPixel) bytes and sets all 64 pixels.
void decodeLinearTile(std::int32_t bitsPerPixel, const TileBytes& bytes, Tile& tile);

// Sets the first tileByteCount(bitsPerPixel) bytes from the low bitsPerPixel bits of
// every pixel; later bytes are left as they are.
void encodeLinearTile(std::int32_t bitsPerPixel, const Tile& tile, TileBytes& bytes);

}  // namespace tilvex
