// The AVX2 kernels, chosen at run time on processors that have AVX2: byte shuffles and
// 32 bytes at a time. Only this file is built for AVX2. Formats left empty in the table
// below use the SSE2 kernels.
//
// This file uses nothing but its own functions, raw arrays and the intrinsics, so that none
// of its code, built for AVX2, can stand in for code of another file on a processor
// without AVX2.
#include <immintrin.h>

#include "kernel_sets.h"

namespace tilvex::detail {
namespace {

__m256i load(const std::uint8_t* bytes) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)); }
__m128i load16(const std::uint8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }
__m256i loadTwice(const std::uint8_t* bytes) { return _mm256_broadcastsi128_si256(load16(bytes)); }
__m256i loadConstant(const std::int8_t* bytes) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes)); }
void store(std::uint8_t* bytes, __m256i value) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), value); }
void store16(std::uint8_t* bytes, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value); }
void store8(std::uint8_t* bytes, __m128i value) { _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), value); }
std::uint8_t* pixelsOf(Tile* tiles) { return reinterpret_cast<std::uint8_t*>(tiles); }
const std::uint8_t* pixelsOf(const Tile* tiles) { return reinterpret_cast<const std::uint8_t*>(tiles); }

// The offset of plane p of row y in a planar tile, and the 16 bytes of the tile that a
// shuffle reads it from for the half of the tile holding the row (rows 4h to 4h + 3): the
// plane's pair block, or for an odd last plane (plane 2 of 3 bpp) the 16 bytes ending with
// it; both planes of nes in its 16 bytes; each half's rows of sms in its 16 bytes. A tile
// of fewer than 16 bytes (1 bpp) is read whole, twice over.
constexpr bool isOddLastPlane(int bpp, int plane) { return bpp % 2 == 1 && plane == bpp - 1; }

constexpr int planeOffset(int bpp, PixelLayout layout, int plane, int row) {
    switch (layout) {
        case PixelLayout::PlaneRuns: return 8 * plane + row;
        case PixelLayout::RowPlanes: return bpp * row + plane;
        default: return isOddLastPlane(bpp, plane) ? 16 * (plane / 2) + row : 16 * (plane / 2) + 2 * row + plane % 2;
    }
}

constexpr int planePiece(int bpp, PixelLayout layout, int plane, int half) {
    switch (layout) {
        case PixelLayout::PlaneRuns: return 16 * (plane / 2);
        case PixelLayout::RowPlanes: return 4 * bpp * half;
        default: return (isOddLastPlane(bpp, plane) && bpp > 1) ? 16 * (plane / 2) - 8 : 16 * (plane / 2);
    }
}

// For each half of a tile (rows 4h to 4h + 3, one pixel a lane) and each plane, the shuffle
// that gives every lane the plane byte of its row.
template <int Bpp, PixelLayout Layout>
struct PlaneShuffles {
    alignas(32) std::int8_t index[2][Bpp][32];
};

template <int Bpp, PixelLayout Layout>
constexpr PlaneShuffles<Bpp, Layout> makePlaneShuffles() {
    PlaneShuffles<Bpp, Layout> shuffles{};
    for (int half = 0; half < 2; ++half) {
        for (int plane = 0; plane < Bpp; ++plane) {
            for (int lane = 0; lane < 32; ++lane) {
                const int row = 4 * half + lane / 8;
                shuffles.index[half][plane][lane] = static_cast<std::int8_t>(planeOffset(Bpp, Layout, plane, row) -
                                                                             planePiece(Bpp, Layout, plane, half));
            }
        }
    }
    return shuffles;
}

template <int Bpp, PixelLayout Layout>
constexpr PlaneShuffles<Bpp, Layout> kPlaneShuffles = makePlaneShuffles<Bpp, Layout>();

// The piece of a tile a shuffle reads, in both halves of a register.
template <int Bpp>
__m256i loadPiece(const std::uint8_t* bytes) {
    if constexpr (tileByteCount(Bpp) < 16) {
        return _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
    } else {
        return loadTwice(bytes);
    }
}

// Lane x of each row: the mask of bit 7 - x, where a plane byte keeps pixel x.
__m256i columnBits() { return _mm256_set1_epi64x(static_cast<long long>(0x0102040810204080ULL)); }

// Planar decoding: every pixel's lane gets its row's plane byte, keeps the bit of its column
// and turns it into all ones or zero; the planes are summed from the highest, doubling the
// sum before each, so that plane p lands in bit p.
template <int Bpp, PixelLayout Layout = PixelLayout::Planar>
void decodePlanar(const PlanePlacement& /*planes*/, const std::uint8_t* bytes, std::size_t count, Tile* tiles,
                  std::uint8_t offset) {
    const __m256i column = columnBits();
    const __m256i add = _mm256_set1_epi8(static_cast<char>(offset));
    std::uint8_t* pixels = pixelsOf(tiles);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* tile = bytes + tileByteCount(Bpp) * i;
        __m256i sums[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        for (int plane = Bpp - 1; plane >= 0; --plane) {
            for (int half = 0; half < 2; ++half) {
                const __m256i piece = loadPiece<Bpp>(tile + planePiece(Bpp, Layout, plane, half));
                const __m256i planeBytes =
                    _mm256_shuffle_epi8(piece, loadConstant(kPlaneShuffles<Bpp, Layout>.index[half][plane]));
                const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(planeBytes, column), column);
                sums[half] = _mm256_sub_epi8(_mm256_add_epi8(sums[half], sums[half]), set);
            }
        }
        store(pixels + 64 * i, _mm256_add_epi8(sums[0], add));
        store(pixels + 64 * i + 32, _mm256_add_epi8(sums[1], add));
    }
}

// Planar encoding: with each row's pixels in reverse order, shifting every pixel left by
// 7 - p puts bit p in its top bit, and the byte mask of the register is then plane p of four
// rows, pixel x in bit 7 - x.
alignas(32) constexpr std::int8_t kReverseEachRow[32] = {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                                         7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8};

// The eight row bytes of one plane, row y in byte y.
__m128i planeRows(__m256i top, __m256i bottom, int plane) {
    const __m128i shift = _mm_cvtsi32_si128(7 - plane);
    const auto upper = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_sll_epi16(top, shift)));
    const auto lower = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_sll_epi16(bottom, shift)));
    return _mm_cvtsi64_si128(static_cast<long long>((std::uint64_t{lower} << 32) | upper));
}

template <int Bpp, PixelLayout Layout = PixelLayout::Planar>
void encodePlanar(const PlanePlacement& /*planes*/, const Tile* tiles, std::size_t count, std::uint8_t* bytes) {
    const __m256i reverse = loadConstant(kReverseEachRow);
    const std::uint8_t* pixels = pixelsOf(tiles);
    for (std::size_t i = 0; i < count; ++i) {
        const __m256i top = _mm256_shuffle_epi8(load(pixels + 64 * i), reverse);
        const __m256i bottom = _mm256_shuffle_epi8(load(pixels + 64 * i + 32), reverse);
        std::uint8_t* tile = bytes + tileByteCount(Bpp) * i;
        if constexpr (Layout == PixelLayout::PlaneRuns) {  // each plane's eight rows in a run
            for (int plane = 0; plane < Bpp; ++plane) {
                store8(tile + std::ptrdiff_t{8} * plane, planeRows(top, bottom, plane));
            }
        } else if constexpr (Layout == PixelLayout::RowPlanes) {  // a row's four planes together
            static_assert(Bpp == 4, "four planes a row");
            const __m128i planes01 = _mm_unpacklo_epi8(planeRows(top, bottom, 0), planeRows(top, bottom, 1));
            const __m128i planes23 = _mm_unpacklo_epi8(planeRows(top, bottom, 2), planeRows(top, bottom, 3));
            store16(tile, _mm_unpacklo_epi16(planes01, planes23));
            store16(tile + 16, _mm_unpackhi_epi16(planes01, planes23));
        } else {
            // Planes in pairs, row-interleaved: block q holds planes 2q and 2q + 1.
            for (int plane = 0; plane + 1 < Bpp; plane += 2) {
                store16(tile + tileByteCount(plane),
                        _mm_unpacklo_epi8(planeRows(top, bottom, plane), planeRows(top, bottom, plane + 1)));
            }
            if constexpr (Bpp % 2 == 1) {  // an odd last plane alone, one byte a row
                store8(tile + std::ptrdiff_t{16} * (Bpp / 2), planeRows(top, bottom, Bpp - 1));
            }
        }
    }
}

// 3 bpp linear. A row's three bytes go into one 64-bit lane as a 24-bit number, the row's
// first byte most significant; its eight 3-bit fields move between that number and a lane
// holding pixel x in byte x by halving three times, all lanes at once: 8 fields to 4 + 4 in
// the lane's two 32-bit halves, 2 + 2 in each 16-bit part, 1 + 1 in each byte, the
// leftmost part always going low. Rows 0-3 come from bytes 0-15 of the tile, rows 4-7
// from bytes 8-23, so that nothing beyond the tile is read.
alignas(32) constexpr std::int8_t kRowsToLanesTop[32] = {2, 1, 0, -1, -1, -1, -1, -1, 5,  4,  3, -1, -1, -1, -1, -1,
                                                         8, 7, 6, -1, -1, -1, -1, -1, 11, 10, 9, -1, -1, -1, -1, -1};
alignas(32) constexpr std::int8_t kRowsToLanesBottom[32] = {6,  5,  4,  -1, -1, -1, -1, -1, 9,  8,  7,
                                                            -1, -1, -1, -1, -1, 12, 11, 10, -1, -1, -1,
                                                            -1, -1, 15, 14, 13, -1, -1, -1, -1, -1};

__m256i spreadThreeBppRows(__m256i rows) {
    __m256i word = _mm256_or_si256(_mm256_srli_epi64(rows, 12),
                                   _mm256_slli_epi64(_mm256_and_si256(rows, _mm256_set1_epi64x(0xFFF)), 32));
    const __m256i sixBits = _mm256_set1_epi64x(0x0000003F0000003FLL);
    word = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi64(word, 6), sixBits),
                           _mm256_slli_epi64(_mm256_and_si256(word, sixBits), 16));
    const __m256i threeBits = _mm256_set1_epi64x(0x0007000700070007LL);
    return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi64(word, 3), threeBits),
                           _mm256_slli_epi64(_mm256_and_si256(word, threeBits), 8));
}

// The other way by multiply-add: pairs of pixels into 6-bit fields, pairs of those into
// 12-bit fields (the left half of the row in the low 32 bits of its lane), then the halves
// side by side.
__m256i gatherThreeBppRows(__m256i pixels) {
    const __m256i fields = _mm256_and_si256(pixels, _mm256_set1_epi8(7));
    const __m256i pairs = _mm256_maddubs_epi16(fields, _mm256_set1_epi16(0x0108));   // x8 left, x1 right
    const __m256i halves = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010040));  // x64 left, x1 right
    return _mm256_or_si256(_mm256_slli_epi64(_mm256_and_si256(halves, _mm256_set1_epi64x(0xFFFFFFFFLL)), 12),
                           _mm256_srli_epi64(halves, 32));
}

void decode3l(const PlanePlacement& /*planes*/, const std::uint8_t* bytes, std::size_t count, Tile* tiles,
              std::uint8_t offset) {
    const __m256i add = _mm256_set1_epi8(static_cast<char>(offset));
    const __m256i toLanesTop = loadConstant(kRowsToLanesTop);
    const __m256i toLanesBottom = loadConstant(kRowsToLanesBottom);
    std::uint8_t* pixels = pixelsOf(tiles);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* tile = bytes + 24 * i;
        const __m256i top = _mm256_shuffle_epi8(loadTwice(tile), toLanesTop);
        const __m256i bottom = _mm256_shuffle_epi8(loadTwice(tile + 8), toLanesBottom);
        store(pixels + 64 * i, _mm256_add_epi8(spreadThreeBppRows(top), add));
        store(pixels + 64 * i + 32, _mm256_add_epi8(spreadThreeBppRows(bottom), add));
    }
}

// The 24-bit number of each lane back to three bytes, first byte most significant: rows
// 4h, 4h + 1 in bytes 0-5 of the low half, rows 4h + 2, 4h + 3 in bytes 0-5 of the high half.
alignas(32) constexpr std::int8_t kLanesToRows[32] = {2, 1, 0, 10, 9, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                      2, 1, 0, 10, 9, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

void encode3l(const PlanePlacement& /*planes*/, const Tile* tiles, std::size_t count, std::uint8_t* bytes) {
    const __m256i toRows = loadConstant(kLanesToRows);
    const std::uint8_t* pixels = pixelsOf(tiles);
    for (std::size_t i = 0; i < count; ++i) {
        const __m256i top = _mm256_shuffle_epi8(gatherThreeBppRows(load(pixels + 64 * i)), toRows);
        const __m256i bottom = _mm256_shuffle_epi8(gatherThreeBppRows(load(pixels + 64 * i + 32)), toRows);
        const __m128i rows01 = _mm256_castsi256_si128(top);
        const __m128i rows23 = _mm256_extracti128_si256(top, 1);
        const __m128i rows45 = _mm256_castsi256_si128(bottom);
        const __m128i rows67 = _mm256_extracti128_si256(bottom, 1);
        std::uint8_t* tile = bytes + 24 * i;
        store16(tile, _mm_or_si128(_mm_or_si128(rows01, _mm_slli_si128(rows23, 6)), _mm_slli_si128(rows45, 12)));
        store8(tile + 16, _mm_or_si128(_mm_srli_si128(rows45, 4), _mm_slli_si128(rows67, 2)));
    }
}

// Linear 2 and 4 bpp decoding, two tiles at a time: the fields of every byte split apart and
// interleaved again byte by byte. Unpacking works within each half of a register, so the
// halves of the results are put back in order at the end. An odd last tile goes through a
// buffer of two.
template <void (*DecodePair)(const std::uint8_t*, std::uint8_t*, __m256i)>
void decodeInPairs(const std::uint8_t* bytes, std::size_t count, Tile* tiles, std::size_t tileBytes,
                   std::uint8_t offset) {
    const __m256i add = _mm256_set1_epi8(static_cast<char>(offset));
    std::uint8_t* pixels = pixelsOf(tiles);
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        DecodePair(bytes + tileBytes * i, pixels + 64 * i, add);
    }
    if (i < count) {
        alignas(32) std::uint8_t in[64] = {};
        alignas(32) std::uint8_t out[128];
        for (std::size_t k = 0; k < tileBytes; ++k) {
            in[k] = bytes[tileBytes * i + k];
        }
        DecodePair(in, out, add);
        for (std::size_t k = 0; k < 64; ++k) {
            pixels[64 * i + k] = out[k];
        }
    }
}

// Stores four registers of 32 pixels whose halves came out as 0 2 / 1 3 and 4 6 / 5 7.
void storeInOrder(std::uint8_t* pixels, __m256i a, __m256i b, __m256i c, __m256i d, __m256i add) {
    store(pixels, _mm256_add_epi8(_mm256_permute2x128_si256(a, b, 0x20), add));
    store(pixels + 32, _mm256_add_epi8(_mm256_permute2x128_si256(c, d, 0x20), add));
    store(pixels + 64, _mm256_add_epi8(_mm256_permute2x128_si256(a, b, 0x31), add));
    store(pixels + 96, _mm256_add_epi8(_mm256_permute2x128_si256(c, d, 0x31), add));
}

// Low first: the leftmost pixel in the low bits of each byte. Swapped: the two bytes of each
// 16-bit word the other way round.
__m256i swapBytesOfWords(__m256i bytes) {
    return _mm256_or_si256(_mm256_slli_epi16(bytes, 8), _mm256_srli_epi16(bytes, 8));
}

template <bool LowFirst, bool Swapped>
void decode2lPair(const std::uint8_t* bytes, std::uint8_t* pixels, __m256i add) {
    const __m256i field = _mm256_set1_epi8(3);
    __m256i packed = load(bytes);  // tile 0 in the low half, tile 1 in the high half
    if constexpr (Swapped) {
        packed = swapBytesOfWords(packed);
    }
    const __m256i x0 = _mm256_and_si256(_mm256_srli_epi16(packed, LowFirst ? 0 : 6), field);
    const __m256i x1 = _mm256_and_si256(_mm256_srli_epi16(packed, LowFirst ? 2 : 4), field);
    const __m256i x2 = _mm256_and_si256(_mm256_srli_epi16(packed, LowFirst ? 4 : 2), field);
    const __m256i x3 = _mm256_and_si256(_mm256_srli_epi16(packed, LowFirst ? 6 : 0), field);
    const __m256i left = _mm256_unpacklo_epi8(x0, x1);
    const __m256i right = _mm256_unpacklo_epi8(x2, x3);
    const __m256i leftHigh = _mm256_unpackhi_epi8(x0, x1);
    const __m256i rightHigh = _mm256_unpackhi_epi8(x2, x3);
    storeInOrder(pixels, _mm256_unpacklo_epi16(left, right), _mm256_unpackhi_epi16(left, right),
                 _mm256_unpacklo_epi16(leftHigh, rightHigh), _mm256_unpackhi_epi16(leftHigh, rightHigh), add);
}

template <bool LowFirst = false, bool Swapped = false>
void decode2l(const PlanePlacement& /*planes*/, const std::uint8_t* bytes, std::size_t count, Tile* tiles,
              std::uint8_t offset) {
    decodeInPairs<decode2lPair<LowFirst, Swapped>>(bytes, count, tiles, 16, offset);
}

template <bool LowFirst>
void decode4lPair(const std::uint8_t* bytes, std::uint8_t* pixels, __m256i add) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // Rows 0-3 of both tiles, then rows 4-7 of both.
    const __m256i top = _mm256_permute2x128_si256(load(bytes), load(bytes + 32), 0x20);
    const __m256i bottom = _mm256_permute2x128_si256(load(bytes), load(bytes + 32), 0x31);
    const __m256i topHigh = _mm256_and_si256(_mm256_srli_epi16(top, 4), nibble);
    const __m256i topLow = _mm256_and_si256(top, nibble);
    const __m256i bottomHigh = _mm256_and_si256(_mm256_srli_epi16(bottom, 4), nibble);
    const __m256i bottomLow = _mm256_and_si256(bottom, nibble);
    const __m256i topLeft = LowFirst ? topLow : topHigh;
    const __m256i topRight = LowFirst ? topHigh : topLow;
    const __m256i bottomLeft = LowFirst ? bottomLow : bottomHigh;
    const __m256i bottomRight = LowFirst ? bottomHigh : bottomLow;
    storeInOrder(pixels, _mm256_unpacklo_epi8(topLeft, topRight), _mm256_unpackhi_epi8(topLeft, topRight),
                 _mm256_unpacklo_epi8(bottomLeft, bottomRight), _mm256_unpackhi_epi8(bottomLeft, bottomRight), add);
}

template <bool LowFirst = false>
void decode4l(const PlanePlacement& /*planes*/, const std::uint8_t* bytes, std::size_t count, Tile* tiles,
              std::uint8_t offset) {
    decodeInPairs<decode4lPair<LowFirst>>(bytes, count, tiles, 32, offset);
}

// Linear 2 and 4 bpp encoding by multiply-add: pairs of fields combine into a field twice as
// wide, the left one high (or, low first, the right one).
template <bool LowFirst = false>
void encode4l(const PlanePlacement& /*planes*/, const Tile* tiles, std::size_t count, std::uint8_t* bytes) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // x16 for the left pixel and x1 for the right, or the other way round.
    const __m256i weights = _mm256_set1_epi16(LowFirst ? 0x1001 : 0x0110);
    const std::uint8_t* pixels = pixelsOf(tiles);
    for (std::size_t i = 0; i < count; ++i) {
        const __m256i first = _mm256_maddubs_epi16(_mm256_and_si256(load(pixels + 64 * i), nibble), weights);
        const __m256i second = _mm256_maddubs_epi16(_mm256_and_si256(load(pixels + 64 * i + 32), nibble), weights);
        // Packing works within each half of the registers: the quarters come out 0 2 1 3.
        store(bytes + 32 * i, _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8));
    }
}

template <bool LowFirst = false, bool Swapped = false>
void encode2l(const PlanePlacement& /*planes*/, const Tile* tiles, std::size_t count, std::uint8_t* bytes) {
    const __m256i field = _mm256_set1_epi8(3);
    // x4 for the left pixel and x1 for the right, then x16 for the left pair and x1 for the
    // right; or the other way round.
    const __m256i pairWeights = _mm256_set1_epi16(LowFirst ? 0x0401 : 0x0104);
    const __m256i quadWeights = _mm256_set1_epi32(LowFirst ? 0x00100001 : 0x00010010);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const std::uint8_t* pixels = pixelsOf(tiles);
    for (std::size_t i = 0; i < count; ++i) {
        const __m256i first = _mm256_madd_epi16(
            _mm256_maddubs_epi16(_mm256_and_si256(load(pixels + 64 * i), field), pairWeights), quadWeights);
        const __m256i second = _mm256_madd_epi16(
            _mm256_maddubs_epi16(_mm256_and_si256(load(pixels + 64 * i + 32), field), pairWeights), quadWeights);
        // One byte in each 32-bit lane; packing works within each half of the registers.
        const __m256i words = _mm256_packs_epi32(first, second);
        __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        if constexpr (Swapped) {
            packed = swapBytesOfWords(packed);
        }
        store16(bytes + 16 * i, _mm256_castsi256_si128(packed));
    }
}

// Shortcut for 3 bpp linear to 3 bpp linear: the offset added to all eight fields of a row
// at once, each row a 24-bit number in a 32-bit lane, no carry crossing into the next field.
alignas(32) constexpr std::int8_t kRowsToWords[32] = {2, 1, 0, -1, 5, 4, 3, -1, 8,  7,  6,  -1, 11, 10, 9,  -1,
                                                      6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1};
alignas(32) constexpr std::int8_t kWordsToRows[32] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                                      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1};

void addToThreeBppFields(const std::uint8_t* input, std::size_t count, std::uint8_t* output, std::uint8_t offset) {
    constexpr int kTopBits = 0x924924;  // the top bit of every 3-bit field of a row
    const int fieldOffset = (offset & 7) * 0x249249;
    const __m256i top = _mm256_set1_epi32(kTopBits);
    const __m256i lowOfOffset = _mm256_set1_epi32(fieldOffset & ~kTopBits);
    const __m256i topOfOffset = _mm256_set1_epi32(fieldOffset & kTopBits);
    const __m256i toWords = loadConstant(kRowsToWords);
    const __m256i toRows = loadConstant(kWordsToRows);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* in = input + 24 * i;
        // Rows 0-3 from bytes 0-15, rows 4-7 from bytes 8-23.
        const __m256i rows = _mm256_shuffle_epi8(
            _mm256_inserti128_si256(_mm256_castsi128_si256(load16(in)), load16(in + 8), 1), toWords);
        const __m256i low = _mm256_add_epi32(_mm256_andnot_si256(top, rows), lowOfOffset);
        const __m256i sum = _mm256_xor_si256(low, _mm256_xor_si256(_mm256_and_si256(rows, top), topOfOffset));
        const __m256i packed = _mm256_shuffle_epi8(sum, toRows);
        const __m128i first = _mm256_castsi256_si128(packed);        // rows 0-3 in bytes 0-11
        const __m128i second = _mm256_extracti128_si256(packed, 1);  // rows 4-7 in bytes 0-11
        std::uint8_t* out = output + 24 * i;
        store16(out, _mm_or_si128(first, _mm_slli_si128(second, 12)));
        store8(out + 16, _mm_srli_si128(second, 4));
    }
}

}  // namespace

// The shortcuts of this set, where the SSE2 set has none: 3 bpp linear to itself.
constexpr PairTable makeAvx2Pairs() {
    PairTable pairs{};
    pairs[formatRow(3, PixelLayout::Linear)][formatRow(3, PixelLayout::Linear)] = &addToThreeBppFields;
    return pairs;
}
constexpr PairTable kAvx2Pairs = makeAvx2Pairs();

// In the order of the format table; an empty row falls back to the SSE2 kernels.
const KernelTable kAvx2Kernels = {{
    {decodePlanar<2>, encodePlanar<2>},                                                  // 2p
    {decode2l<>, encode2l<>},                                                            // 2l
    {decodePlanar<3>, encodePlanar<3>},                                                  // 3p
    {decode3l, encode3l},                                                                // 3l
    {decodePlanar<4>, encodePlanar<4>},                                                  // 4p
    {decode4l<>, encode4l<>},                                                            // 4l
    {decodePlanar<8>, encodePlanar<8>},                                                  // 8p
    {nullptr, nullptr},                                                                  // 8l: a copy
    {decodePlanar<1>, encodePlanar<1>},                                                  // 1bpp
    {decodePlanar<2, PixelLayout::PlaneRuns>, encodePlanar<2, PixelLayout::PlaneRuns>},  // nes
    {decodePlanar<4, PixelLayout::RowPlanes>, encodePlanar<4, PixelLayout::RowPlanes>},  // sms
    {decode4l<true>, encode4l<true>},                                                    // gba: the leftmost pixel low
    {decode2l<true>, encode2l<true>},                                                    // vb: the leftmost pixel low
    {decode2l<false, true>, encode2l<false, true>},  // ngp: the bytes of each word swapped
    {nullptr, nullptr},                              // described
}};

}  // namespace tilvex::detail
