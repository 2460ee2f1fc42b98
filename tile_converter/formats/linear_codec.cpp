#include "linear_codec.h"

#include "byte_words.h"

namespace tilvex {
namespace {

// Depths whose pixels never straddle a byte (2, 4, 8): byte i holds pixels P i to P i + P - 1,
// P = 8 / Bpp, the first in the most significant bits. A loop over bytes, which compilers
// turn into wide vector code.
template <std::size_t Bpp>
void decodeByteAligned(const TileBytes& bytes, Tile& tile) {
    constexpr std::size_t kPixelsPerByte = 8 / Bpp;
    constexpr unsigned kValueMask = (1U << Bpp) - 1;
    for (std::size_t i = 0; i < 8 * Bpp; ++i) {
        for (std::size_t k = 0; k < kPixelsPerByte; ++k) {
            tile[kPixelsPerByte * i + k] = static_cast<std::uint8_t>((bytes[i] >> (8 - Bpp * (k + 1))) & kValueMask);
        }
    }
}

template <std::size_t Bpp>
void encodeByteAligned(const Tile& tile, TileBytes& bytes) {
    constexpr std::size_t kPixelsPerByte = 8 / Bpp;
    constexpr unsigned kValueMask = (1U << Bpp) - 1;
    for (std::size_t i = 0; i < 8 * Bpp; ++i) {
        unsigned byte = 0;
        for (std::size_t k = 0; k < kPixelsPerByte; ++k) {
            byte |= (tile[kPixelsPerByte * i + k] & kValueMask) << (8 - Bpp * (k + 1));
        }
        bytes[i] = static_cast<std::uint8_t>(byte);
    }
}

// 3 bpp: a row is 3 bytes, read as one 24-bit number with the row's first byte most
// significant; pixel x is the field 3 * (7 - x) bits up. The fields move between that number
// and a word holding pixel x in byte x by halving three times, all lanes at once: 8 fields
// to 4 + 4 in the word's two 32-bit halves, 2 + 2 in each 16-bit lane, 1 + 1 in each byte,
// the leftmost part always going low.
constexpr std::uint64_t spreadThreeBppRow(std::uint64_t row) {
    std::uint64_t word = (row >> 12) | ((row & 0xFFFU) << 32);
    word = ((word >> 6) & 0x0000003F0000003FULL) | ((word & 0x0000003F0000003FULL) << 16);
    return ((word >> 3) & 0x0007000700070007ULL) | ((word & 0x0007000700070007ULL) << 8);
}

constexpr std::uint64_t gatherThreeBppRow(std::uint64_t word) {
    word &= 0x0707070707070707ULL;
    word = ((word & 0x00FF00FF00FF00FFULL) << 3) | ((word >> 8) & 0x00FF00FF00FF00FFULL);
    word = ((word & 0x0000FFFF0000FFFFULL) << 6) | ((word >> 16) & 0x0000FFFF0000FFFFULL);
    return ((word & 0xFFFFFFFFULL) << 12) | (word >> 32);
}

void decodeThreeBpp(const TileBytes& bytes, Tile& tile) {
    for (std::size_t y = 0; y < 8; ++y) {
        const std::uint64_t row = (static_cast<std::uint64_t>(bytes[3 * y]) << 16) |
                                  (static_cast<std::uint64_t>(bytes[3 * y + 1]) << 8) | bytes[3 * y + 2];
        storeEightBytes(&tile[8 * y], spreadThreeBppRow(row));
    }
}

void encodeThreeBpp(const Tile& tile, TileBytes& bytes) {
    for (std::size_t y = 0; y < 8; ++y) {
        const std::uint64_t row = gatherThreeBppRow(loadEightBytes(&tile[8 * y]));
        bytes[3 * y] = static_cast<std::uint8_t>(row >> 16);
        bytes[3 * y + 1] = static_cast<std::uint8_t>(row >> 8);
        bytes[3 * y + 2] = static_cast<std::uint8_t>(row);
    }
}

}  // namespace

void decodeLinearTile(std::int32_t bitsPerPixel, const TileBytes& bytes, Tile& tile) {
    switch (bitsPerPixel) {
        case 2: decodeByteAligned<2>(bytes, tile); break;
        case 3: decodeThreeBpp(bytes, tile); break;
        case 4: decodeByteAligned<4>(bytes, tile); break;
        default: decodeByteAligned<8>(bytes, tile); break;
    }
}

void encodeLinearTile(std::int32_t bitsPerPixel, const Tile& tile, TileBytes& bytes) {
    switch (bitsPerPixel) {
        case 2: encodeByteAligned<2>(tile, bytes); break;
        case 3: encodeThreeBpp(tile, bytes); break;
        case 4: encodeByteAligned<4>(tile, bytes); break;
        default: encodeByteAligned<8>(tile, bytes); break;
    }
}

}  // namespace tilvex
