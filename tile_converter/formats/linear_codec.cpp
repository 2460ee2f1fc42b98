#include "linear_codec.h"

namespace tilvex {
namespace {

// A row of a linear tile is Bpp bytes, read as one number of 8 * Bpp bits with the
// row's first byte most significant; pixel x is the field Bpp * (7 - x) bits up.
template <std::size_t Bpp>
void decodeLinear(const TileBytes& bytes, Tile& tile) {
    constexpr std::uint64_t kValueMask = (1ULL << Bpp) - 1;
    for (std::size_t y = 0; y < 8; ++y) {
        std::uint64_t row = 0;
        for (std::size_t k = 0; k < Bpp; ++k) {
            row = (row << 8) | bytes[Bpp * y + k];
        }
        for (std::size_t x = 0; x < 8; ++x) {
            tile[8 * y + x] = static_cast<std::uint8_t>((row >> (Bpp * (7 - x))) & kValueMask);
        }
    }
}

template <std::size_t Bpp>
void encodeLinear(const Tile& tile, TileBytes& bytes) {
    constexpr std::uint64_t kValueMask = (1ULL << Bpp) - 1;
    for (std::size_t y = 0; y < 8; ++y) {
        std::uint64_t row = 0;
        for (std::size_t x = 0; x < 8; ++x) {
            row |= (tile[8 * y + x] & kValueMask) << (Bpp * (7 - x));
        }
        for (std::size_t k = 0; k < Bpp; ++k) {
            bytes[Bpp * y + k] = static_cast<std::uint8_t>(row >> (8 * (Bpp - 1 - k)));
        }
    }
}

}  // namespace

void decodeLinearTile(std::int32_t bitsPerPixel, const TileBytes& bytes, Tile& tile) {
    switch (bitsPerPixel) {
        case 2: decodeLinear<2>(bytes, tile); break;
        case 3: decodeLinear<3>(bytes, tile); break;
        case 4: decodeLinear<4>(bytes, tile); break;
        default: decodeLinear<8>(bytes, tile); break;
    }
}

void encodeLinearTile(std::int32_t bitsPerPixel, const Tile& tile, TileBytes& bytes) {
    switch (bitsPerPixel) {
        case 2: encodeLinear<2>(tile, bytes); break;
        case 3: encodeLinear<3>(tile, bytes); break;
        case 4: encodeLinear<4>(tile, bytes); break;
        default: encodeLinear<8>(tile, bytes); break;
    }
}

}  // namespace tilvex
