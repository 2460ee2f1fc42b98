// The linear formats against worked byte examples, one row at a time (other rows zero).
#include <gtest/gtest.h>

#include <vector>

#include "tile_test_support.h"

namespace tilvex {
namespace {

using testing::firstBytes;
using testing::rowOf;
using Bytes = std::vector<std::uint8_t>;

// rowBytes holds bpp bytes, since eight pixels of bpp bits fill exactly that many, and pixels
// holds eight entries.
struct LinearRowCase {
    std::int32_t bpp;
    Bytes rowBytes;
    Bytes pixels;
};

// Each case holds in both directions: the row bytes decode to the pixels, and the pixels
// encode to the row bytes.
class LinearRowBothWays : public ::testing::TestWithParam<LinearRowCase> {};

// Places the same row bytes at each of the eight rows in turn and leaves the others zero, so a
// codec that mishandles a row's offset or lets bits run into a neighbouring row fails.
TEST_P(LinearRowBothWays, RowDecodesAndEncodesInEveryRow) {
    const LinearRowCase& c = GetParam();
    for (int y = 0; y < 8; ++y) {
        TileBytes bytes{};
        for (std::size_t k = 0; k < c.rowBytes.size(); ++k) {
            // Row y starts at byte bpp * y: at 3 bpp, row 2 occupies bytes 6 to 8.
            bytes[static_cast<std::size_t>(c.bpp * y) + k] = c.rowBytes[k];
        }
        Tile tile{};
        tile.fill(0xAA);  // decoding must overwrite every pixel
        tile = testing::decodeWithEveryKernelSet(testing::linearFormat(c.bpp), bytes);
        for (int row = 0; row < 8; ++row) {
            EXPECT_EQ(rowOf(tile, row), row == y ? c.pixels : Bytes(8, 0)) << "row " << row;
        }

        TileBytes encoded{};
        encoded.fill(0x5A);
        // Encodes the tile that was just decoded, so the original row bytes and the zeros around
        // them must return.
        testing::encodeWithEveryKernelSet(tile, testing::linearFormat(c.bpp), encoded);
        EXPECT_EQ(firstBytes(encoded, tileByteCount(c.bpp)), firstBytes(bytes, tileByteCount(c.bpp)));
        // Bytes past the tile must keep the 5A fill; at 3 bpp the check starts at byte 24.
        for (std::size_t i = tileByteCount(c.bpp); i < kMaxTileBytes; ++i) {
            ASSERT_EQ(encoded[i], 0x5A) << "byte " << i << " beyond the tile was changed";
        }
    }
}

// The first pixel sits in the highest bits: 1B is 00 01 10 11, which gives 0, 1, 2, 3. At 3 bpp,
// pixels 2 and 5 straddle two bytes, and the cases with a single bit set test each side of those
// seams: 01 in the first byte is the middle bit of pixel 2, so it decodes to 2, and 80 in the
// second is its lowest bit.
INSTANTIATE_TEST_SUITE_P(Examples, LinearRowBothWays,
                         ::testing::Values(LinearRowCase{2, {0x1B, 0xE4}, {0, 1, 2, 3, 3, 2, 1, 0}},
                                           LinearRowCase{2, {0x55, 0xAA}, {1, 1, 1, 1, 2, 2, 2, 2}},
                                           LinearRowCase{2, {0xFF, 0xFF}, {3, 3, 3, 3, 3, 3, 3, 3}},
                                           LinearRowCase{3, {0x05, 0x39, 0x77}, {0, 1, 2, 3, 4, 5, 6, 7}},
                                           LinearRowCase{3, {0xFA, 0xC6, 0x88}, {7, 6, 5, 4, 3, 2, 1, 0}},
                                           LinearRowCase{3, {0x01, 0x00, 0x00}, {0, 0, 2, 0, 0, 0, 0, 0}},
                                           LinearRowCase{3, {0x00, 0x80, 0x00}, {0, 0, 1, 0, 0, 0, 0, 0}},
                                           LinearRowCase{3, {0x00, 0x01, 0x00}, {0, 0, 0, 0, 0, 4, 0, 0}},
                                           LinearRowCase{3, {0x00, 0x00, 0x40}, {0, 0, 0, 0, 0, 1, 0, 0}},
                                           LinearRowCase{4, {0x01, 0x23, 0x45, 0x67}, {0, 1, 2, 3, 4, 5, 6, 7}},
                                           LinearRowCase{4, {0x89, 0xAB, 0xCD, 0xEF}, {8, 9, 10, 11, 12, 13, 14, 15}},
                                           LinearRowCase{4, {0x80, 0x08, 0xFF, 0x00}, {8, 0, 0, 8, 15, 15, 0, 0}},
                                           LinearRowCase{8,
                                                         {0x00, 0x7F, 0x80, 0xFF, 0x01, 0xFE, 0x10, 0xEF},
                                                         {0x00, 0x7F, 0x80, 0xFF, 0x01, 0xFE, 0x10, 0xEF}}));

// Unlike LinearRowCase this holds in one direction only, because the pixels may exceed the depth
// and the lost bits cannot be decoded again.
struct LinearEncodeCase {
    std::int32_t bpp;
    Bytes pixels;  // row 0
    Bytes rowBytes;
};

// Encoding keeps only the low bpp bits of each pixel, and never lets them spill over.
class LinearEncodeNarrows : public ::testing::TestWithParam<LinearEncodeCase> {};

TEST_P(LinearEncodeNarrows, KeepsLowBitsOnly) {
    const LinearEncodeCase& c = GetParam();
    Tile tile{};
    std::copy(c.pixels.begin(), c.pixels.end(), tile.begin());
    TileBytes bytes{};
    testing::encodeWithEveryKernelSet(tile, testing::linearFormat(c.bpp), bytes);
    Bytes expected = c.rowBytes;
    // Only row 0 of the tile is filled, so the remaining rows must encode to zero bytes.
    expected.resize(tileByteCount(c.bpp), 0);
    EXPECT_EQ(firstBytes(bytes, tileByteCount(c.bpp)), expected);
}

// 45 is 101101 in binary: its low two bits 01 repeat to 55, its low three bits 101 pack to B6 DB
// 6D, and its low four give D. In the second case a pixel of 4 has no bits left at 2 bpp; if it
// were not masked, its bit would land in pixel 0.
INSTANTIATE_TEST_SUITE_P(Examples, LinearEncodeNarrows,
                         ::testing::Values(LinearEncodeCase{2, {0, 1, 2, 3, 4, 5, 6, 7}, {0x1B, 0x1B}},
                                           LinearEncodeCase{2, {0, 4, 0, 0, 0, 0, 0, 0}, {0x00, 0x00}},
                                           LinearEncodeCase{2, Bytes(8, 45), {0x55, 0x55}},
                                           LinearEncodeCase{3, {8, 9, 10, 11, 12, 13, 14, 15}, {0x05, 0x39, 0x77}},
                                           LinearEncodeCase{3, Bytes(8, 45), {0xB6, 0xDB, 0x6D}},
                                           LinearEncodeCase{4, Bytes(8, 45), {0xDD, 0xDD, 0xDD, 0xDD}},
                                           LinearEncodeCase{4, Bytes(8, 255), {0xFF, 0xFF, 0xFF, 0xFF}}));

TEST(LinearCodec, EightBppBytesAreThePixelsInTileOrder) {
    TileBytes bytes{};
    for (std::size_t i = 0; i < 64; ++i) {
        // The values run from 3 to 255 in steps of 4 without a repeat, so any two bytes that
        // changed places would show.
        bytes[i] = static_cast<std::uint8_t>(i * 4 + 3);
    }
    Tile tile{};
    tile = testing::decodeWithEveryKernelSet(testing::linearFormat(8), bytes);
    EXPECT_TRUE(std::equal(tile.begin(), tile.end(), bytes.begin()));
}

// Going from 4 bpp to a smaller depth keeps the low bits and does not scale the values. Pixels 8
// to 15 become 0, 1, 2, 3 twice at 2 bpp, giving 1B 1B, and 0 to 7 at 3 bpp, giving 05 39 77.
TEST(LinearCodec, FourBppRowNarrowsToTwoAndThreeBpp) {
    TileBytes fourBpp{};
    const Bytes row = {0x89, 0xAB, 0xCD, 0xEF};
    std::copy(row.begin(), row.end(), fourBpp.begin());
    Tile tile{};
    tile = testing::decodeWithEveryKernelSet(testing::linearFormat(4), fourBpp);

    TileBytes out{};
    testing::encodeWithEveryKernelSet(tile, testing::linearFormat(2), out);
    EXPECT_EQ(firstBytes(out, 2), (Bytes{0x1B, 0x1B}));
    testing::encodeWithEveryKernelSet(tile, testing::linearFormat(3), out);
    EXPECT_EQ(firstBytes(out, 3), (Bytes{0x05, 0x39, 0x77}));
}

}  // namespace
}  // namespace tilvex
