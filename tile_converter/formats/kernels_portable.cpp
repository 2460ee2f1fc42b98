// The portable kernels: plain C++, the same bytes on every processor and byte order. Word
// tricks where they pay, and byte loops that compilers turn into vector code.
#include <array>
#include <cstring>

#include "byte_words.h"
#include "kernel_sets.h"

namespace tilvex::detail {
namespace {

// Packed depths whose pixels never straddle a byte (2, 4, 8): byte i holds pixels P i to
// P i + P - 1, P = 8 / Bpp, the first in the most significant bits, or with LowFirst in the
// least significant. With SwappedPairs the bytes of each pair are taken the other way
// round: byte 2j + 1 holds the pixels that byte 2j would.
template <int Bpp, bool LowFirst>
constexpr int fieldShift(int pixelInByte) {
    return LowFirst ? Bpp * pixelInByte : 8 - Bpp * (pixelInByte + 1);
}

// For each byte, its four 2-bit fields as four pixels (pixel k in byte k of the word, in
// memory order), the leftmost in the low bits: a table is faster than the shifts here,
// which compilers do not turn into vector code.
constexpr std::array<std::uint32_t, 256> makeLowFirstPairs() {
    std::array<std::uint32_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        for (unsigned k = 0; k < 4; ++k) {
            table[value] |= ((value >> (2 * k)) & 3U) << (8 * k);
        }
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kLowFirstPairs = makeLowFirstPairs();

template <int Bpp, bool LowFirst = false, bool SwappedPairs = false>
void decodeByteAligned(const std::uint8_t* bytes, std::uint8_t* pixels) {
    constexpr int kPixelsPerByte = 8 / Bpp;
    constexpr unsigned kValueMask = (1U << Bpp) - 1;
    if constexpr (SwappedPairs) {  // the bytes put in order first
        std::uint8_t inOrder[8 * Bpp];
        for (int i = 0; i < 8 * Bpp; ++i) {
            inOrder[i] = bytes[i ^ 1];
        }
        decodeByteAligned<Bpp, LowFirst>(inOrder, pixels);
    } else if constexpr (LowFirst && Bpp == 2) {
        for (int i = 0; i < 8 * Bpp; ++i) {
            const std::uint32_t four = kLowFirstPairs[bytes[i]];
            const std::uint8_t inMemoryOrder[4] = {
                static_cast<std::uint8_t>(four), static_cast<std::uint8_t>(four >> 8),
                static_cast<std::uint8_t>(four >> 16), static_cast<std::uint8_t>(four >> 24)};
            std::memcpy(pixels + std::ptrdiff_t{4} * i, inMemoryOrder, 4);
        }
    } else {
        for (int i = 0; i < 8 * Bpp; ++i) {
            for (int k = 0; k < kPixelsPerByte; ++k) {
                pixels[kPixelsPerByte * i + k] =
                    static_cast<std::uint8_t>((bytes[i] >> fieldShift<Bpp, LowFirst>(k)) & kValueMask);
            }
        }
    }
}

template <int Bpp, bool LowFirst = false, bool SwappedPairs = false>
void encodeByteAligned(const std::uint8_t* pixels, std::uint8_t* bytes) {
    constexpr int kPixelsPerByte = 8 / Bpp;
    constexpr unsigned kValueMask = (1U << Bpp) - 1;
    if constexpr (SwappedPairs) {  // encoded in order, then each pair of bytes swapped
        std::uint8_t inOrder[8 * Bpp];
        encodeByteAligned<Bpp, LowFirst>(pixels, inOrder);
        for (int i = 0; i < 8 * Bpp; ++i) {
            bytes[i] = inOrder[i ^ 1];
        }
    } else {
        for (int i = 0; i < 8 * Bpp; ++i) {
            unsigned byte = 0;
            for (int k = 0; k < kPixelsPerByte; ++k) {
                byte |= (pixels[kPixelsPerByte * i + k] & kValueMask) << fieldShift<Bpp, LowFirst>(k);
            }
            bytes[i] = static_cast<std::uint8_t>(byte);
        }
    }
}

// 3 bpp linear: a row is 3 bytes, read as one 24-bit number with the row's first byte most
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

void decodeThreeBppLinear(const std::uint8_t* bytes, std::uint8_t* pixels) {
    for (int y = 0; y < 8; ++y) {
        const std::uint8_t* row = bytes + std::ptrdiff_t{3} * y;
        const std::uint64_t value = (std::uint64_t{row[0]} << 16) | (std::uint64_t{row[1]} << 8) | row[2];
        storeEightBytes(pixels + std::ptrdiff_t{8} * y, spreadThreeBppRow(value));
    }
}

void encodeThreeBppLinear(const std::uint8_t* pixels, std::uint8_t* bytes) {
    for (int y = 0; y < 8; ++y) {
        const std::uint64_t value = gatherThreeBppRow(loadEightBytes(pixels + std::ptrdiff_t{8} * y));
        bytes[std::ptrdiff_t{3} * y] = static_cast<std::uint8_t>(value >> 16);
        bytes[std::ptrdiff_t{3} * y + 1] = static_cast<std::uint8_t>(value >> 8);
        bytes[std::ptrdiff_t{3} * y + 2] = static_cast<std::uint8_t>(value);
    }
}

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

// Bit j of byte i becomes bit i of byte j.
constexpr std::uint64_t transposeBitMatrix(std::uint64_t m) {
    std::uint64_t t = (m ^ (m >> 7)) & 0x00AA00AA00AA00AAULL;
    m ^= t ^ (t << 7);
    t = (m ^ (m >> 14)) & 0x0000CCCC0000CCCCULL;
    m ^= t ^ (t << 14);
    t = (m ^ (m >> 28)) & 0x00000000F0F0F0F0ULL;
    return m ^ t ^ (t << 28);
}

// The plane bytes of row y, one plane after another, gathered into the row's pixels.
template <typename Location>
std::uint64_t pixelsOfRow(const std::uint8_t* bytes, int planeCount, int y, Location location) {
    std::uint64_t row = 0;
    for (int plane = 0; plane < planeCount; ++plane) {
        const PlaneLocation at = location(plane);
        row |= kPlaneSpread[bytes[at.base + at.rowStride * y]] << plane;
    }
    return row;
}

// A row of pixels in one word (pixel x in byte x, plane p in bit p) is an 8 x 8 bit matrix;
// at 8 bpp, in reverse byte order and transposed it holds plane p in byte p, pixel x in bit
// 7 - x: the row's eight plane bytes. Shallower depths gather each plane by multiplying.
template <typename Location>
void storeRowPlanes(std::uint64_t row, int planeCount, int y, Location location, std::uint8_t* bytes) {
    const std::uint64_t planes = planeCount == 8 ? transposeBitMatrix(swapByteOrder(row)) : 0;
    for (int plane = 0; plane < planeCount; ++plane) {
        const PlaneLocation at = location(plane);
        bytes[at.base + at.rowStride * y] =
            planeCount == 8 ? static_cast<std::uint8_t>(planes >> (8 * plane)) : gatherPlaneByte(row >> plane);
    }
}

// The named planar formats, whose planes lie where their layout puts them.
template <int Bpp, PixelLayout Layout>
void decodePlanar(const std::uint8_t* bytes, std::uint8_t* pixels) {
    const auto location = [](int plane) { return planeLocation(Bpp, Layout, plane); };
    for (int y = 0; y < 8; ++y) {
        storeEightBytes(pixels + std::ptrdiff_t{8} * y, pixelsOfRow(bytes, Bpp, y, location));
    }
}

template <int Bpp, PixelLayout Layout>
void encodePlanar(const std::uint8_t* pixels, std::uint8_t* bytes) {
    const auto location = [](int plane) { return planeLocation(Bpp, Layout, plane); };
    for (int y = 0; y < 8; ++y) {
        storeRowPlanes(loadEightBytes(pixels + std::ptrdiff_t{8} * y), Bpp, y, location, bytes);
    }
}

// A described format: its planes lie where the format says. Kept by value, so that the
// stores of the codec, through byte pointers, cannot make the compiler read them again.
struct PlacedPlanes {
    std::array<std::uint8_t, kMaxPlanes> start;
    std::array<std::uint8_t, kMaxPlanes> rowStride;
    explicit PlacedPlanes(const PlanePlacement& planes) : start(planes.start), rowStride(planes.rowStride) {}
    PlaneLocation operator()(int plane) const {
        const auto p = static_cast<std::size_t>(plane);
        return {start[p], rowStride[p]};
    }
};

template <int Bpp, PixelLayout Layout>
struct PortableKernels {
    static constexpr std::size_t kTileBytes = tileByteCount(Bpp);

    static void decodeOne(const std::uint8_t* bytes, std::uint8_t* pixels) {
        if constexpr (Layout == PixelLayout::Linear && Bpp == 3) {
            decodeThreeBppLinear(bytes, pixels);
        } else if constexpr (Layout == PixelLayout::Linear && Bpp == 8) {
            std::memcpy(pixels, bytes, kTilePixels);
        } else if constexpr (isPlanarLayout(Layout)) {
            decodePlanar<Bpp, Layout>(bytes, pixels);
        } else {
            decodeByteAligned<Bpp, leftmostPixelLow(Layout), bytesSwappedInPairs(Layout)>(bytes, pixels);
        }
    }

    static void encodeOne(const std::uint8_t* pixels, std::uint8_t* bytes) {
        if constexpr (Layout == PixelLayout::Linear && Bpp == 3) {
            encodeThreeBppLinear(pixels, bytes);
        } else if constexpr (Layout == PixelLayout::Linear && Bpp == 8) {
            std::memcpy(bytes, pixels, kTilePixels);
        } else if constexpr (isPlanarLayout(Layout)) {
            encodePlanar<Bpp, Layout>(pixels, bytes);
        } else {
            encodeByteAligned<Bpp, leftmostPixelLow(Layout), bytesSwappedInPairs(Layout)>(pixels, bytes);
        }
    }

    static void decode(const PlanePlacement& /*planes*/, const std::uint8_t* bytes, std::size_t count, Tile* tiles,
                       std::uint8_t offset) {
        for (std::size_t i = 0; i < count; ++i) {
            decodeOne(bytes + kTileBytes * i, tiles[i].data());
            for (std::uint8_t& pixel : tiles[i]) {
                pixel = static_cast<std::uint8_t>(pixel + offset);
            }
        }
    }

    static void encode(const PlanePlacement& /*planes*/, const Tile* tiles, std::size_t count, std::uint8_t* bytes) {
        for (std::size_t i = 0; i < count; ++i) {
            encodeOne(tiles[i].data(), bytes + kTileBytes * i);
        }
    }
};

// Every format that only a description names: the planes come with the call. The kernels
// are made for each count of planes, so that the loops over the planes unroll as those of
// the named formats do.
template <int Count>
void decodeDescribed(const PlanePlacement& planes, const std::uint8_t* bytes, std::size_t count, Tile* tiles,
                     std::uint8_t offset) {
    const PlacedPlanes location(planes);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* tile = bytes + tileByteCount(Count) * i;
        for (int y = 0; y < 8; ++y) {
            storeEightBytes(tiles[i].data() + std::ptrdiff_t{8} * y, pixelsOfRow(tile, Count, y, location));
        }
        for (std::uint8_t& pixel : tiles[i]) {
            pixel = static_cast<std::uint8_t>(pixel + offset);
        }
    }
}

template <int Count>
void encodeDescribed(const PlanePlacement& planes, const Tile* tiles, std::size_t count, std::uint8_t* bytes) {
    const PlacedPlanes location(planes);
    for (std::size_t i = 0; i < count; ++i) {
        for (int y = 0; y < 8; ++y) {
            storeRowPlanes(loadEightBytes(tiles[i].data() + std::ptrdiff_t{8} * y), Count, y, location,
                           bytes + tileByteCount(Count) * i);
        }
    }
}

template <>
struct PortableKernels<0, PixelLayout::PlaneGroups> {
    static void decode(const PlanePlacement& planes, const std::uint8_t* bytes, std::size_t count, Tile* tiles,
                       std::uint8_t offset) {
        static constexpr DecodeKernel kByCount[kMaxPlanes] = {
            decodeDescribed<1>, decodeDescribed<2>, decodeDescribed<3>, decodeDescribed<4>,
            decodeDescribed<5>, decodeDescribed<6>, decodeDescribed<7>, decodeDescribed<8>};
        kByCount[planes.count - 1](planes, bytes, count, tiles, offset);
    }

    static void encode(const PlanePlacement& planes, const Tile* tiles, std::size_t count, std::uint8_t* bytes) {
        static constexpr EncodeKernel kByCount[kMaxPlanes] = {
            encodeDescribed<1>, encodeDescribed<2>, encodeDescribed<3>, encodeDescribed<4>,
            encodeDescribed<5>, encodeDescribed<6>, encodeDescribed<7>, encodeDescribed<8>};
        kByCount[planes.count - 1](planes, tiles, count, bytes);
    }
};

}  // namespace

const KernelTable kPortableKernels = makeKernelTable<PortableKernels>();

}  // namespace tilvex::detail
