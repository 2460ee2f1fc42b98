// Planar tile formats: bit planes of eight row bytes each, stored in row-interleaved
// pairs (planes 0/1, 2/3, ...), except that plane 2 of the 3 bpp format takes one
// byte per row after the first pair.
#pragma once

#include <cstdint>

#include "tile.h"

namespace tilvex {

// Where the plane bytes of one plane lie: row y of the plane is tile byte base + stride * y.
struct PlaneLocation {
    std::uint8_t base;
    std::uint8_t rowStride;
};

constexpr PlaneLocation planeLocation(std::int32_t bitsPerPixel, std::int32_t plane) {
    if (bitsPerPixel == 3 && plane == 2) {
        return {16, 1};
    }
    return {static_cast<std::uint8_t>(16 * (plane / 2) + plane % 2), 2};
}

// Reads the first tileByteCount(bitsPerPixel) bytes and sets all 64 pixels.
void decodePlanarTile(std::int32_t bitsPerPixel, const TileBytes& bytes, Tile& tile);

// Sets the first tileByteCount(bitsPerPixel) bytes from the low bitsPerPixel bits of
// every pixel; later bytes are left as they are.
void encodePlanarTile(std::int32_t bitsPerPixel, const Tile& tile, TileBytes& bytes);

// The same, without vector instructions: what encodePlanarTile does where they are missing,
// kept callable everywhere so that both paths are tested alike.
void encodePlanarTilePortable(std::int32_t bitsPerPixel, const Tile& tile, TileBytes& bytes);

}  // namespace tilvex
