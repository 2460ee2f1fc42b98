#include "planar_codec.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_words.h"

namespace tilvex {
namespace {

// For each plane byte, the word whose byte x holds bit 7 - x of it: the plane's bit of
// pixel x, ready to be shifted into bit p of all eight pixels at once.
constexpr std::array<std::uint64_t, 256> makePlaneSpreadTable() {
    std::array<std::uint64_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        std::uint64_t word = 0;
        for (unsigned x = 0; x < 8; ++x) {
            word |= static_cast<std::uint64_t>((value >> (7 - x)) & 1U) << (8 * x);
        }
        table[value] = word;
    }
    return table;
}

constexpr std::array<std::uint64_t, 256> kPlaneSpread = makePlaneSpreadTable();

// Gathers bit 0 of each of the eight bytes of a row word into one plane byte, pixel 0
// (byte 0) into bit 7. The multiplier moves bit 8x to bit 63 - x without carries.
constexpr std::uint8_t gatherPlaneByte(std::uint64_t rowWord) {
    constexpr std::uint64_t kLowBitOfEachByte = 0x0101010101010101ULL;
    constexpr std::uint64_t kGatherMultiplier = 0x8040201008040201ULL;
    return static_cast<std::uint8_t>(((rowWord & kLowBitOfEachByte) * kGatherMultiplier) >> 56);
}

// Encoding 8 bpp: a row of pixels in one word (pixel x in byte x, plane p in bit p) is an
// 8 x 8 bit matrix; in reverse byte order and transposed it holds plane p in byte p, pixel x
// in bit 7 - x, which are the row's eight plane bytes. (Decoding is faster by the table.)

// Bit j of byte i becomes bit i of byte j.
constexpr std::uint64_t transposeBitMatrix(std::uint64_t m) {
    std::uint64_t t = (m ^ (m >> 7)) & 0x00AA00AA00AA00AAULL;
    m ^= t ^ (t << 7);
    t = (m ^ (m >> 14)) & 0x0000CCCC0000CCCCULL;
    m ^= t ^ (t << 14);
    t = (m ^ (m >> 28)) & 0x00000000F0F0F0F0ULL;
    return m ^ t ^ (t << 28);
}

void encodeEightBppPlanar(const Tile& tile, TileBytes& bytes) {
    for (std::size_t y = 0; y < 8; ++y) {
        const std::uint64_t planes = transposeBitMatrix(swapByteOrder(loadEightBytes(&tile[8 * y])));
        for (std::size_t plane = 0; plane < 8; ++plane) {
            const PlaneLocation location = planeLocation(8, static_cast<std::int32_t>(plane));
            bytes[location.base + location.rowStride * y] = static_cast<std::uint8_t>(planes >> (8 * plane));
        }
    }
}

template <std::size_t Bpp>
void decodePlanar(const TileBytes& bytes, Tile& tile) {
    for (std::size_t y = 0; y < 8; ++y) {
        std::uint64_t row = 0;
        for (std::size_t plane = 0; plane < Bpp; ++plane) {
            const PlaneLocation location = planeLocation(Bpp, static_cast<std::int32_t>(plane));
            row |= kPlaneSpread[bytes[location.base + location.rowStride * y]] << plane;
        }
        storeEightBytes(&tile[8 * y], row);
    }
}

template <std::size_t Bpp>
void encodePlanar(const Tile& tile, TileBytes& bytes) {
    for (std::size_t y = 0; y < 8; ++y) {
        const std::uint64_t row = loadEightBytes(&tile[8 * y]);
        for (std::size_t plane = 0; plane < Bpp; ++plane) {
            const PlaneLocation location = planeLocation(Bpp, static_cast<std::int32_t>(plane));
            bytes[location.base + location.rowStride * y] = gatherPlaneByte(row >> plane);
        }
    }
}

#if defined(__SSE2__)
// With SSE2, two rows at a time: with each row's pixels in reverse order, shifting every
// pixel left by 7 - p puts bit p in its top bit, and the byte mask of the register is then
// plane p of both rows, pixel x in bit 7 - x. The same bytes as the portable encoder.
template <std::size_t Bpp>
void encodePlanarVector(const Tile& tile, TileBytes& bytes) {
    for (std::size_t pair = 0; pair < 4; ++pair) {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&tile[16 * pair]));
        pixels = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, 0x1B), 0x1B);        // words of each row reversed
        pixels = _mm_or_si128(_mm_slli_epi16(pixels, 8), _mm_srli_epi16(pixels, 8));  // then bytes in words
        for (std::size_t plane = 0; plane < Bpp; ++plane) {
            const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(7 - plane));
            const auto planeBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_sll_epi16(pixels, shift)));
            const PlaneLocation location = planeLocation(Bpp, static_cast<std::int32_t>(plane));
            const std::size_t firstRow = 2 * pair;
            bytes[location.base + location.rowStride * firstRow] = static_cast<std::uint8_t>(planeBits);
            bytes[location.base + location.rowStride * (firstRow + 1)] = static_cast<std::uint8_t>(planeBits >> 8);
        }
    }
}
#endif

}  // namespace

void decodePlanarTile(std::int32_t bitsPerPixel, const TileBytes& bytes, Tile& tile) {
    switch (bitsPerPixel) {
        case 2: decodePlanar<2>(bytes, tile); break;
        case 3: decodePlanar<3>(bytes, tile); break;
        case 4: decodePlanar<4>(bytes, tile); break;
        default: decodePlanar<8>(bytes, tile); break;
    }
}

void encodePlanarTile(std::int32_t bitsPerPixel, const Tile& tile, TileBytes& bytes) {
#if defined(__SSE2__)
    switch (bitsPerPixel) {
        case 2: encodePlanarVector<2>(tile, bytes); break;
        case 3: encodePlanarVector<3>(tile, bytes); break;
        case 4: encodePlanarVector<4>(tile, bytes); break;
        default: encodePlanarVector<8>(tile, bytes); break;
    }
#else
    encodePlanarTilePortable(bitsPerPixel, tile, bytes);
#endif
}

void encodePlanarTilePortable(std::int32_t bitsPerPixel, const Tile& tile, TileBytes& bytes) {
    switch (bitsPerPixel) {
        case 2: encodePlanar<2>(tile, bytes); break;
        case 3: encodePlanar<3>(tile, bytes); break;
        case 4: encodePlanar<4>(tile, bytes); break;
        default: encodeEightBppPlanar(tile, bytes); break;
    }
}

}  // namespace tilvex
