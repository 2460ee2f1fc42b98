// Shared tile types: the 8x8 pixel tile and the description of a tile byte format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tilvex {

inline constexpr std::size_t kTilePixels = 64;
inline constexpr std::size_t kMaxTileBytes = 64;

// The 64 pixel values of one tile, row by row from the top, each row from the left:
// pixel (x, y) is element 8y + x.
using Tile = std::array<std::uint8_t, kTilePixels>;

// The bytes of one tile in any format fit in the 64 bytes of the deepest one.
using TileBytes = std::array<std::uint8_t, kMaxTileBytes>;

enum class PixelLayout : std::uint32_t { Planar = 0, Linear = 1 };

struct TileFormat {
    std::int32_t bitsPerPixel = 0;
    std::uint32_t layout = 0;  // holds a PixelLayout once validated
};

// The bytes of one tile of the given depth, in both layouts: 8 rows of bpp bytes.
constexpr std::size_t tileByteCount(std::int32_t bitsPerPixel) { return 8 * static_cast<std::size_t>(bitsPerPixel); }

// 8 bpp linear bytes are the pixels themselves, in Tile order.
constexpr bool isPixelIdentical(TileFormat format) {
    return format.bitsPerPixel == 8 && format.layout == static_cast<std::uint32_t>(PixelLayout::Linear);
}

}  // namespace tilvex
