// The SSE2 kernels, for every x86-64 processor: 16 bytes at a time. Formats left empty in
// the table below use the portable kernels.
//
// This file uses nothing but its own functions and the SSE2 intrinsics, so that none of its
// code can stand in for code of another file.
#include <emmintrin.h>

#include "kernel_sets.h"

namespace tilvex::detail {
namespace {

__m128i load(const std::uint8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }
void store(std::uint8_t* bytes, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value); }
std::uint8_t* pixelsOf(Tile* tiles) { return reinterpret_cast<std::uint8_t*>(tiles); }
const std::uint8_t* pixelsOf(const Tile* tiles) { return reinterpret_cast<const std::uint8_t*>(tiles); }

// Two pixels in each 16-bit lane (the left one low) become one byte of two fields of Bits
// bits, the left one high (or, low first, the right one): the bytes of a packed row.
template <int Bits, bool LowFirst = false>
__m128i packPixelPairs(__m128i pixels) {
    const __m128i fieldMask = _mm_set1_epi16((1 << Bits) - 1);
    const __m128i left = _mm_and_si128(pixels, fieldMask);
    const __m128i right = _mm_and_si128(_mm_srli_epi16(pixels, 8), fieldMask);
    return LowFirst ? _mm_or_si128(_mm_slli_epi16(right, Bits), left) : _mm_or_si128(_mm_slli_epi16(left, Bits), right);
}

__m128i swapBytesOfWords(__m128i bytes) { return _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8)); }

// 4 bpp packed: each byte holds two pixels, the left one in the high nibble (or, low first,
// in the low one).
template <bool LowFirst = false>
void decode4l(const PlanePlacement& /*planes*/, const std::uint8_t* bytes, std::size_t count, Tile* tiles,
              std::uint8_t offset) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i add = _mm_set1_epi8(static_cast<char>(offset));
    std::uint8_t* pixels = pixelsOf(tiles);
    for (std::size_t i = 0; i < 2 * count; ++i) {
        const __m128i packed = load(bytes + 16 * i);
        const __m128i high = _mm_and_si128(_mm_srli_epi16(packed, 4), nibble);
        const __m128i low = _mm_and_si128(packed, nibble);
        const __m128i left = LowFirst ? low : high;
        const __m128i right = LowFirst ? high : low;
        store(pixels + 32 * i, _mm_add_epi8(_mm_unpacklo_epi8(left, right), add));
        store(pixels + 32 * i + 16, _mm_add_epi8(_mm_unpackhi_epi8(left, right), add));
    }
}

template <bool LowFirst = false>
void encode4l(const PlanePlacement& /*planes*/, const Tile* tiles, std::size_t count, std::uint8_t* bytes) {
    const std::uint8_t* pixels = pixelsOf(tiles);
    for (std::size_t i = 0; i < 2 * count; ++i) {
        const __m128i first = packPixelPairs<4, LowFirst>(load(pixels + 32 * i));
        const __m128i second = packPixelPairs<4, LowFirst>(load(pixels + 32 * i + 16));
        store(bytes + 16 * i, _mm_packus_epi16(first, second));
    }
}

// 2 bpp packed: each byte holds four pixels, the leftmost in the top two bits (or, low
// first, in the bottom two); Swapped: the two bytes of each 16-bit word the other way round.
template <bool LowFirst = false, bool Swapped = false>
void decode2l(const PlanePlacement& /*planes*/, const std::uint8_t* bytes, std::size_t count, Tile* tiles,
              std::uint8_t offset) {
    const __m128i field = _mm_set1_epi8(3);
    const __m128i add = _mm_set1_epi8(static_cast<char>(offset));
    std::uint8_t* pixels = pixelsOf(tiles);
    for (std::size_t i = 0; i < count; ++i) {
        __m128i packed = load(bytes + 16 * i);
        if constexpr (Swapped) {
            packed = swapBytesOfWords(packed);
        }
        const __m128i x0 = _mm_and_si128(_mm_srli_epi16(packed, LowFirst ? 0 : 6), field);
        const __m128i x1 = _mm_and_si128(_mm_srli_epi16(packed, LowFirst ? 2 : 4), field);
        const __m128i x2 = _mm_and_si128(_mm_srli_epi16(packed, LowFirst ? 4 : 2), field);
        const __m128i x3 = _mm_and_si128(_mm_srli_epi16(packed, LowFirst ? 6 : 0), field);
        const __m128i left = _mm_unpacklo_epi8(x0, x1);
        const __m128i right = _mm_unpacklo_epi8(x2, x3);
        const __m128i leftHigh = _mm_unpackhi_epi8(x0, x1);
        const __m128i rightHigh = _mm_unpackhi_epi8(x2, x3);
        std::uint8_t* tile = pixels + 64 * i;
        store(tile, _mm_add_epi8(_mm_unpacklo_epi16(left, right), add));
        store(tile + 16, _mm_add_epi8(_mm_unpackhi_epi16(left, right), add));
        store(tile + 32, _mm_add_epi8(_mm_unpacklo_epi16(leftHigh, rightHigh), add));
        store(tile + 48, _mm_add_epi8(_mm_unpackhi_epi16(leftHigh, rightHigh), add));
    }
}

template <bool LowFirst = false, bool Swapped = false>
void encode2l(const PlanePlacement& /*planes*/, const Tile* tiles, std::size_t count, std::uint8_t* bytes) {
    const std::uint8_t* pixels = pixelsOf(tiles);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* tile = pixels + 64 * i;
        // Pairs of pixels into 4-bit fields, then pairs of those into bytes.
        const __m128i pairs0 =
            _mm_packus_epi16(packPixelPairs<2, LowFirst>(load(tile)), packPixelPairs<2, LowFirst>(load(tile + 16)));
        const __m128i pairs1 = _mm_packus_epi16(packPixelPairs<2, LowFirst>(load(tile + 32)),
                                                packPixelPairs<2, LowFirst>(load(tile + 48)));
        const __m128i packed =
            _mm_packus_epi16(packPixelPairs<4, LowFirst>(pairs0), packPixelPairs<4, LowFirst>(pairs1));
        store(bytes + 16 * i, Swapped ? swapBytesOfWords(packed) : packed);
    }
}

// Planar encoding: with each row's pixels in reverse order, shifting every pixel left by
// 7 - p puts bit p in its top bit, and the byte mask of the register is then plane p of two
// rows, pixel x in bit 7 - x.
__m128i reversePixelsOfEachRow(__m128i pixels) {
    pixels = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, 0x1B), 0x1B);      // words of each row reversed
    return _mm_or_si128(_mm_slli_epi16(pixels, 8), _mm_srli_epi16(pixels, 8));  // then the bytes of each word
}

// The eight row bytes of plane p, row y in byte y.
std::uint64_t planeRows(const __m128i (&rows)[4], int plane) {
    const __m128i shift = _mm_cvtsi32_si128(7 - plane);
    std::uint64_t word = 0;
    for (int pair = 0; pair < 4; ++pair) {
        const auto bits = static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_sll_epi16(rows[pair], shift)));
        word |= bits << (16 * pair);
    }
    return word;
}

__m128i fromWord(std::uint64_t word) { return _mm_cvtsi64_si128(static_cast<long long>(word)); }

template <int Bpp, PixelLayout Layout = PixelLayout::Planar>
void encodePlanar(const PlanePlacement& /*planes*/, const Tile* tiles, std::size_t count, std::uint8_t* bytes) {
    const std::uint8_t* pixels = pixelsOf(tiles);
    for (std::size_t i = 0; i < count; ++i) {
        __m128i rows[4];
        for (std::size_t pair = 0; pair < 4; ++pair) {
            rows[pair] = reversePixelsOfEachRow(load(pixels + 64 * i + std::size_t{16} * pair));
        }
        std::uint8_t* tile = bytes + tileByteCount(Bpp) * i;
        if constexpr (Layout == PixelLayout::PlaneRuns) {  // each plane's eight rows in a run
            for (int plane = 0; plane < Bpp; ++plane) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(tile + std::ptrdiff_t{8} * plane),
                                 fromWord(planeRows(rows, plane)));
            }
        } else if constexpr (Layout == PixelLayout::RowPlanes) {  // a row's four planes together
            static_assert(Bpp == 4, "four planes a row");
            const __m128i planes01 = _mm_unpacklo_epi8(fromWord(planeRows(rows, 0)), fromWord(planeRows(rows, 1)));
            const __m128i planes23 = _mm_unpacklo_epi8(fromWord(planeRows(rows, 2)), fromWord(planeRows(rows, 3)));
            store(tile, _mm_unpacklo_epi16(planes01, planes23));
            store(tile + 16, _mm_unpackhi_epi16(planes01, planes23));
        } else {
            // Planes in pairs, row-interleaved: block q holds planes 2q and 2q + 1.
            for (int plane = 0; plane + 1 < Bpp; plane += 2) {
                const __m128i block =
                    _mm_unpacklo_epi8(fromWord(planeRows(rows, plane)), fromWord(planeRows(rows, plane + 1)));
                store(tile + tileByteCount(plane), block);
            }
            if constexpr (Bpp % 2 == 1) {  // an odd last plane alone, one byte a row
                _mm_storel_epi64(reinterpret_cast<__m128i*>(tile + std::ptrdiff_t{16} * (Bpp / 2)),
                                 fromWord(planeRows(rows, Bpp - 1)));
            }
        }
    }
}

// Planar decoding: the plane bytes of each row are gathered into one 64-bit lane (plane p
// in byte p), an 8 x 8 bit matrix whose transpose, in reverse byte order, is the row's
// pixels. Planes a depth lacks are zero.
__m128i transposeBitMatrices(__m128i m) {
    __m128i t = _mm_and_si128(_mm_xor_si128(m, _mm_srli_epi64(m, 7)), _mm_set1_epi64x(0x00AA00AA00AA00AALL));
    m = _mm_xor_si128(m, _mm_xor_si128(t, _mm_slli_epi64(t, 7)));
    t = _mm_and_si128(_mm_xor_si128(m, _mm_srli_epi64(m, 14)), _mm_set1_epi64x(0x0000CCCC0000CCCCLL));
    m = _mm_xor_si128(m, _mm_xor_si128(t, _mm_slli_epi64(t, 14)));
    t = _mm_and_si128(_mm_xor_si128(m, _mm_srli_epi64(m, 28)), _mm_set1_epi64x(0x00000000F0F0F0F0LL));
    return _mm_xor_si128(m, _mm_xor_si128(t, _mm_slli_epi64(t, 28)));
}

__m128i reverseBytesOfEachLane(__m128i m) {
    m = _mm_shufflehi_epi16(_mm_shufflelo_epi16(m, 0x1B), 0x1B);
    return _mm_or_si128(_mm_slli_epi16(m, 8), _mm_srli_epi16(m, 8));
}

template <int Bpp>
void decodePlanar(const PlanePlacement& /*planes*/, const std::uint8_t* bytes, std::size_t count, Tile* tiles,
                  std::uint8_t offset) {
    std::uint8_t* pixels = pixelsOf(tiles);
    const __m128i zero = _mm_setzero_si128();
    const __m128i add = _mm_set1_epi8(static_cast<char>(offset));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* tile = bytes + tileByteCount(Bpp) * i;
        // The four blocks of plane pairs, each 16-bit lane one row's two plane bytes.
        __m128i blocks[4] = {load(tile), zero, zero, zero};
        if constexpr (Bpp == 3) {
            blocks[1] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tile + 16)), zero);
        } else {
            for (std::size_t block = 1; block < Bpp / 2; ++block) {
                blocks[block] = load(tile + std::size_t{16} * block);
            }
        }
        const __m128i low01 = _mm_unpacklo_epi16(blocks[0], blocks[1]);   // rows 0-3, planes 0-3
        const __m128i high01 = _mm_unpackhi_epi16(blocks[0], blocks[1]);  // rows 4-7
        const __m128i low23 = _mm_unpacklo_epi16(blocks[2], blocks[3]);   // rows 0-3, planes 4-7
        const __m128i high23 = _mm_unpackhi_epi16(blocks[2], blocks[3]);
        const __m128i rowPairs[4] = {_mm_unpacklo_epi32(low01, low23), _mm_unpackhi_epi32(low01, low23),
                                     _mm_unpacklo_epi32(high01, high23), _mm_unpackhi_epi32(high01, high23)};
        for (std::size_t pair = 0; pair < 4; ++pair) {
            const __m128i row = reverseBytesOfEachLane(transposeBitMatrices(rowPairs[pair]));
            store(pixels + 64 * i + std::size_t{16} * pair, _mm_add_epi8(row, add));
        }
    }
}

// 8 bpp linear: the bytes are the pixels.
void decode8l(const PlanePlacement& /*planes*/, const std::uint8_t* bytes, std::size_t count, Tile* tiles,
              std::uint8_t offset) {
    const __m128i add = _mm_set1_epi8(static_cast<char>(offset));
    std::uint8_t* pixels = pixelsOf(tiles);
    for (std::size_t i = 0; i < 4 * count; ++i) {
        store(pixels + 16 * i, _mm_add_epi8(load(bytes + 16 * i), add));
    }
}

// The planes of a planar tile, one register each: the plane byte of row y in the low byte
// of 16-bit lane y, the high bytes zero. Planes the depth lacks are left as they are.
template <int Bpp, PixelLayout Layout>
void loadPlanes(const std::uint8_t* tile, __m128i (&planes)[8]) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i zero = _mm_setzero_si128();
    if constexpr (Layout == PixelLayout::Planar) {
        for (std::size_t block = 0; block < Bpp / 2; ++block) {
            const __m128i pair = load(tile + std::size_t{16} * block);
            planes[2 * block] = _mm_and_si128(pair, lowBytes);
            planes[2 * block + 1] = _mm_srli_epi16(pair, 8);
        }
        if constexpr (Bpp % 2 == 1) {  // the last plane alone, a byte a row
            planes[Bpp - 1] = _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tile + std::ptrdiff_t{16} * (Bpp / 2))), zero);
        }
    } else if constexpr (Layout == PixelLayout::PlaneRuns) {
        for (std::size_t plane = 0; plane < Bpp; ++plane) {
            planes[plane] =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tile + 8 * plane)), zero);
        }
    } else {
        static_assert(Layout == PixelLayout::RowPlanes && Bpp == 4, "each row one 32-bit lane");
        const __m128i top = load(tile);  // rows 0-3
        const __m128i bottom = load(tile + 16);
        const __m128i lowByte = _mm_set1_epi32(0xFF);
        for (int plane = 0; plane < Bpp; ++plane) {
            const __m128i shift = _mm_cvtsi32_si128(8 * plane);
            planes[plane] = _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(top, shift), lowByte),
                                            _mm_and_si128(_mm_srl_epi32(bottom, shift), lowByte));
        }
    }
}

template <int Bpp, PixelLayout Layout>
void storePlanes(const __m128i (&planes)[8], std::uint8_t* tile) {
    if constexpr (Layout == PixelLayout::Planar) {
        for (std::size_t block = 0; block < Bpp / 2; ++block) {
            store(tile + std::size_t{16} * block,
                  _mm_or_si128(planes[2 * block], _mm_slli_epi16(planes[2 * block + 1], 8)));
        }
        if constexpr (Bpp % 2 == 1) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(tile + std::ptrdiff_t{16} * (Bpp / 2)),
                             _mm_packus_epi16(planes[Bpp - 1], planes[Bpp - 1]));
        }
    } else if constexpr (Layout == PixelLayout::PlaneRuns) {
        for (std::size_t plane = 0; plane < Bpp; ++plane) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(tile + 8 * plane),
                             _mm_packus_epi16(planes[plane], planes[plane]));
        }
    } else {
        static_assert(Layout == PixelLayout::RowPlanes && Bpp == 4, "each row one 32-bit lane");
        const __m128i zero = _mm_setzero_si128();
        __m128i top = zero;
        __m128i bottom = zero;
        for (int plane = 0; plane < Bpp; ++plane) {
            const __m128i shift = _mm_cvtsi32_si128(8 * plane);
            top = _mm_or_si128(top, _mm_sll_epi32(_mm_unpacklo_epi16(planes[plane], zero), shift));
            bottom = _mm_or_si128(bottom, _mm_sll_epi32(_mm_unpackhi_epi16(planes[plane], zero), shift));
        }
        store(tile, top);
        store(tile + 16, bottom);
    }
}

// Shortcut for planar to planar: the offset added straight to the bit planes by a
// bit-sliced adder, all pixels of a tile at once. Plane k of the sum is a_k ^ c_k ^ carry,
// with the carry into plane k + 1 being (a_k & c_k) | (carry & (a_k ^ c_k)), where c_k is
// all ones or zero by bit k of the offset. Planes the input lacks are zero; planes the
// output lacks are never formed.
template <int InBpp, PixelLayout InLayout, int OutBpp, PixelLayout OutLayout>
void addToPlanes(const std::uint8_t* input, std::size_t count, std::uint8_t* output, std::uint8_t offset) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i zero = _mm_setzero_si128();
    __m128i offsetBits[OutBpp];
    for (int k = 0; k < OutBpp; ++k) {
        offsetBits[k] = ((offset >> k) & 1) != 0 ? lowBytes : zero;
    }
    for (std::size_t i = 0; i < count; ++i) {
        __m128i planes[8] = {zero, zero, zero, zero, zero, zero, zero, zero};
        loadPlanes<InBpp, InLayout>(input + tileByteCount(InBpp) * i, planes);
        __m128i carry = zero;
        for (int k = 0; k < OutBpp; ++k) {
            const __m128i halfSum = _mm_xor_si128(planes[k], offsetBits[k]);
            const __m128i nextCarry =
                _mm_or_si128(_mm_and_si128(planes[k], offsetBits[k]), _mm_and_si128(carry, halfSum));
            planes[k] = _mm_xor_si128(halfSum, carry);
            carry = nextCarry;
        }
        storePlanes<OutBpp, OutLayout>(planes, output + tileByteCount(OutBpp) * i);
    }
}

// Packed formats of one depth whose fields never straddle a byte order them differently
// within a byte or a pair of bytes; each way back and forth is one of these involutions,
// taking a 16-byte piece to or from the order of the linear format.
template <int Bpp, PixelLayout Layout>
__m128i toLinearOrder(__m128i bytes) {
    if constexpr (Layout == PixelLayout::LinearLowFirst) {
        const __m128i nibbles = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(bytes, 4), _mm_set1_epi8(char(0xF0))),
                                             _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F)));
        if constexpr (Bpp == 4) {
            return nibbles;
        } else {
            return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(nibbles, 2), _mm_set1_epi8(char(0xCC))),
                                _mm_and_si128(_mm_srli_epi16(nibbles, 2), _mm_set1_epi8(0x33)));
        }
    } else if constexpr (Layout == PixelLayout::LinearWordSwapped) {
        return _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8));
    } else {
        return bytes;
    }
}

// Shortcut for packed to packed of one depth whose fields never straddle a byte (2, 4, 8):
// the offset added to every field of a byte at once, no carry crossing into the next field,
// the fields moved into the output's order on the way.
template <int Bpp, PixelLayout InLayout, PixelLayout OutLayout>
void addToFields(const std::uint8_t* input, std::size_t count, std::uint8_t* output, std::uint8_t offset) {
    constexpr unsigned kFieldMask = (1U << Bpp) - 1;
    constexpr unsigned kTopBits = (0xFFU / kFieldMask) << (Bpp - 1);  // the top bit of every field
    const unsigned fieldOffset = (offset & kFieldMask) * (0xFFU / kFieldMask);
    const __m128i top = _mm_set1_epi8(static_cast<char>(kTopBits));
    const __m128i lowOfOffset = _mm_set1_epi8(static_cast<char>(fieldOffset & ~kTopBits));
    const __m128i topOfOffset = _mm_set1_epi8(static_cast<char>(fieldOffset & kTopBits));
    for (std::size_t i = 0; i < Bpp * count / 2; ++i) {
        const __m128i bytes = toLinearOrder<Bpp, InLayout>(load(input + 16 * i));
        const __m128i low = _mm_add_epi8(_mm_andnot_si128(top, bytes), lowOfOffset);
        const __m128i sum = _mm_xor_si128(low, _mm_xor_si128(_mm_and_si128(bytes, top), topOfOffset));
        store(output + 16 * i, toLinearOrder<Bpp, OutLayout>(sum));
    }
}

constexpr bool isNamedPlanar(PixelLayout layout) {
    return isPlanarLayout(layout) && layout != PixelLayout::PlaneGroups;
}

// The shortcut of one pair of rows of the format table, or none.
template <std::size_t In, std::size_t Out>
constexpr PairKernel pairShortcut() {
    constexpr FormatShape in = kFormatShapes[In];
    constexpr FormatShape out = kFormatShapes[Out];
    if constexpr (isNamedPlanar(in.layout) && isNamedPlanar(out.layout)) {
        return &addToPlanes<in.bitsPerPixel, in.layout, out.bitsPerPixel, out.layout>;
    } else if constexpr (!isPlanarLayout(in.layout) && !isPlanarLayout(out.layout) &&
                         in.bitsPerPixel == out.bitsPerPixel && in.bitsPerPixel != 3) {
        return &addToFields<in.bitsPerPixel, in.layout, out.layout>;
    } else {
        return nullptr;
    }
}

template <std::size_t In, std::size_t... Out>
constexpr std::array<PairKernel, kFormatShapes.size()> pairRow(std::index_sequence<Out...>) {
    return {{pairShortcut<In, Out>()...}};
}

template <std::size_t... In>
constexpr PairTable makePairTable(std::index_sequence<In...>) {
    return {{pairRow<In>(std::make_index_sequence<kFormatShapes.size()>{})...}};
}

}  // namespace

// Indexed like the format table: rows by input format, columns by output format.
const PairTable kSse2Pairs = makePairTable(std::make_index_sequence<kFormatShapes.size()>{});

// In the order of the format table; an empty entry falls back to the portable kernel. The
// transpose decodes all eight planes whatever the depth, so for 2 and 3 bpp the portable
// decoders, which form only the planes there are, are faster.
const KernelTable kSse2Kernels = {{
    {nullptr, encodePlanar<2>},                          // 2p
    {decode2l<>, encode2l<>},                            // 2l
    {nullptr, encodePlanar<3>},                          // 3p
    {nullptr, nullptr},                                  // 3l: no byte shuffle in SSE2
    {decodePlanar<4>, encodePlanar<4>},                  // 4p
    {decode4l<>, encode4l<>},                            // 4l
    {decodePlanar<8>, encodePlanar<8>},                  // 8p
    {decode8l, nullptr},                                 // 8l: a copy
    {nullptr, encodePlanar<1>},                          // 1bpp
    {nullptr, encodePlanar<2, PixelLayout::PlaneRuns>},  // nes
    {nullptr, encodePlanar<4, PixelLayout::RowPlanes>},  // sms
    {decode4l<true>, encode4l<true>},                    // gba: the leftmost pixel low
    {decode2l<true>, encode2l<true>},                    // vb: the leftmost pixel low
    {decode2l<false, true>, encode2l<false, true>},      // ngp: the bytes of each word swapped
    {nullptr, nullptr},                                  // described: the portable kernels, from the planes
}};

}  // namespace tilvex::detail
