// The planar formats against worked byte examples.
#include <gtest/gtest.h>

#include <vector>

#include "tile_test_support.h"

namespace tilvex {
namespace {

using testing::bytesWith;
using testing::firstBytes;
using testing::rowOf;
using testing::tileFilledWith;
using Bytes = std::vector<std::uint8_t>;

struct PlanarDecodeCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest demands.
    const char* name;
    std::int32_t bpp;
    TileBytes bytes;
    std::vector<std::pair<int, std::uint8_t>> setPixels;  // (8y + x, value); all others 0
};

class PlanarDecode : public ::testing::TestWithParam<PlanarDecodeCase> {};

TEST_P(PlanarDecode, SetsExactlyTheExpectedPixels) {
    const PlanarDecodeCase& c = GetParam();
    Tile expected{};
    for (const auto& [index, value] : c.setPixels) {
        expected[static_cast<std::size_t>(index)] = value;
    }
    Tile tile = tileFilledWith(0xEE);  // decoding must overwrite every pixel
    tile = testing::decodeWithEveryKernelSet(testing::planarFormat(c.bpp), c.bytes);
    EXPECT_EQ(tile, expected);
}

// Planes come in pairs: row y of planes 0 and 1 is in bytes 2y and 2y + 1, planes 2 and 3 start at
// byte 16, 4 and 5 at 32, 6 and 7 at 48. At 3 bpp plane 2 has no partner and takes bytes 16 + y.
// Bit 7 is the pixel at x = 0. So in bpp8_last, byte 63 = 48 + 2 * 7 + 1 is row 7 of plane 7, and
// its bit 0 sets pixel 63 to 0x80.
INSTANTIATE_TEST_SUITE_P(
    Examples, PlanarDecode,
    ::testing::Values(PlanarDecodeCase{"p0_x0", 2, bytesWith({{0, 0x80}}), {{0, 1}}},
                      PlanarDecodeCase{"p1_x0", 2, bytesWith({{1, 0x80}}), {{0, 2}}},
                      PlanarDecodeCase{"both_x7", 2, bytesWith({{0, 0x01}, {1, 0x01}}), {{7, 3}}},
                      PlanarDecodeCase{"row7", 2, bytesWith({{14, 0x80}, {15, 0x01}}), {{56, 1}, {63, 2}}},
                      PlanarDecodeCase{"bpp3_plane2_first", 3, bytesWith({{16, 0x80}}), {{0, 4}}},
                      PlanarDecodeCase{"bpp3_plane2_last", 3, bytesWith({{23, 0x01}}), {{63, 4}}},
                      PlanarDecodeCase{"bpp3_row1_all", 3, bytesWith({{2, 0x80}, {3, 0x80}, {17, 0x80}}), {{8, 7}}},
                      PlanarDecodeCase{"bpp4_plane2", 4, bytesWith({{16, 0x80}}), {{0, 4}}},
                      PlanarDecodeCase{"bpp4_plane3", 4, bytesWith({{17, 0x80}}), {{0, 8}}},
                      PlanarDecodeCase{"bpp4_planes23_x7y7", 4, bytesWith({{30, 0x01}, {31, 0x01}}), {{63, 12}}},
                      PlanarDecodeCase{"bpp8_plane4", 8, bytesWith({{32, 0x80}}), {{0, 0x10}}},
                      PlanarDecodeCase{"bpp8_plane5", 8, bytesWith({{33, 0x80}}), {{0, 0x20}}},
                      PlanarDecodeCase{"bpp8_plane6", 8, bytesWith({{48, 0x80}}), {{0, 0x40}}},
                      PlanarDecodeCase{"bpp8_plane7", 8, bytesWith({{49, 0x80}}), {{0, 0x80}}},
                      PlanarDecodeCase{"bpp8_last", 8, bytesWith({{63, 0x01}}), {{63, 0x80}}},
                      PlanarDecodeCase{"zeros", 8, TileBytes{}, {}}),
    [](const ::testing::TestParamInfo<PlanarDecodeCase>& param) { return std::string(param.param.name); });

// Row y is made of bytes 2y and 2y + 1, which differ only in bit 0, so each row ends in 2 and has
// only 0 and 3 before it. Row 3 has 00000110 and 00000111: x = 5 and 6 are set in both planes and
// give 3, x = 7 only in plane 1 and gives 2.
TEST(PlanarCodec, CountingBytesDecodeToTheDocumentedRows) {
    TileBytes bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    Tile tile{};
    tile = testing::decodeWithEveryKernelSet(testing::planarFormat(2), bytes);
    const std::vector<Bytes> rows = {{0, 0, 0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 0, 3, 2}, {0, 0, 0, 0, 0, 3, 0, 2},
                                     {0, 0, 0, 0, 0, 3, 3, 2}, {0, 0, 0, 0, 3, 0, 0, 2}, {0, 0, 0, 0, 3, 0, 3, 2},
                                     {0, 0, 0, 0, 3, 3, 0, 2}, {0, 0, 0, 0, 3, 3, 3, 2}};
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(rowOf(tile, y), rows[static_cast<std::size_t>(y)]) << "row " << y;
    }
}

TEST(PlanarCodec, AllOnesDecodeToTheLargestValueOfEachDepth) {
    TileBytes ones{};
    ones.fill(0xFF);
    // With every plane bit set, a pixel is 2^bpp - 1. The first pair spells out its type, and the
    // bare lists after it take that type.
    for (const auto& [bpp, largest] : {std::pair{2, 3}, {3, 7}, {4, 15}, {8, 255}}) {
        Tile tile{};
        tile = testing::decodeWithEveryKernelSet(testing::planarFormat(bpp), ones);
        EXPECT_EQ(tile, tileFilledWith(static_cast<std::uint8_t>(largest))) << bpp << " bpp";
    }
}

// {0xFF, 0x00} repeated 8 times, for example, gives the 16 bytes of a plane pair with only its
// first plane set.
Bytes repeated(const Bytes& unit, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) {
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

struct PlanarEncodeCase {
    const char* name;
    Tile tile;
    std::int32_t bpp;
    Bytes expected;  // all tileByteCount bytes
};

class PlanarEncode : public ::testing::TestWithParam<PlanarEncodeCase> {};

TEST_P(PlanarEncode, WritesTheDocumentedBytesAndNothingBeyond) {
    const PlanarEncodeCase& c = GetParam();
    TileBytes bytes{};
    // A filler that no expected tile contains, so a byte left out shows inside the tile and a byte
    // too many shows after it.
    bytes.fill(0xA5);
    testing::encodeWithEveryKernelSet(c.tile, testing::planarFormat(c.bpp), bytes);
    // Guards the case itself: a tile has 8 bytes for each plane, so 3 bpp needs 24.
    ASSERT_EQ(c.expected.size(), tileByteCount(c.bpp));
    EXPECT_EQ(firstBytes(bytes, tileByteCount(c.bpp)), c.expected);
    for (std::size_t i = tileByteCount(c.bpp); i < kMaxTileBytes; ++i) {
        ASSERT_EQ(bytes[i], 0xA5) << "byte " << i << " beyond the tile was changed";
    }
}

// Each pixel holds its index 8y + x, so bits 0 to 2 are x, bits 3 to 5 are y, and bits 6 and 7 are
// clear.
Tile countingTile() {
    Tile tile{};
    for (std::size_t i = 0; i < 64; ++i) {
        tile[i] = static_cast<std::uint8_t>(i);
    }
    return tile;
}

Tile tileWithPixel(int index, std::uint8_t value) {
    Tile tile{};
    tile[static_cast<std::size_t>(index)] = value;
    return tile;
}

// The offsets are not checked, so each must be below `count`.
Bytes bytesAt(std::size_t count, std::initializer_list<int> offsets, std::uint8_t value) {
    Bytes out(count, 0);
    for (int offset : offsets) {
        out[static_cast<std::size_t>(offset)] = value;
    }
    return out;
}

// Along a row, bit 0 of x runs 01010101 = 0x55 and bit 1 runs 00110011 = 0x33.
const Bytes kCountingPlanes01 = repeated({0x55, 0x33}, 8);
// Plane 2 is bit 2 of x, 0x0F in each row; plane 3 is bit 0 of y, 0x00 in even rows and 0xFF in
// odd ones. The unit therefore spans two rows.
const Bytes kCountingPlanes23 = repeated({0x0F, 0x00, 0x0F, 0xFF}, 4);

// Pixel bits above the output depth are dropped, not clamped: 0x1F at 2 bpp gives 3, and 4 gives
// 0. In counting_8 the third group of 16 bytes is planes 4 and 5, bits 1 and 2 of y: plane 4 is
// set in rows 2, 3, 6 and 7, plane 5 in rows 4 to 7. A name such as x80_at_7_0_2 gives value, x, y
// and depth.
INSTANTIATE_TEST_SUITE_P(
    Examples, PlanarEncode,
    ::testing::Values(PlanarEncodeCase{"counting_2", countingTile(), 2, kCountingPlanes01},
                      PlanarEncodeCase{"counting_3", countingTile(), 3, concat({kCountingPlanes01, Bytes(8, 0x0F)})},
                      PlanarEncodeCase{"counting_4", countingTile(), 4, concat({kCountingPlanes01, kCountingPlanes23})},
                      PlanarEncodeCase{"counting_8", countingTile(), 8,
                                       concat({kCountingPlanes01,
                                               kCountingPlanes23,
                                               {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF},
                                               Bytes(16, 0)})},
                      PlanarEncodeCase{"x1F_2", tileFilledWith(0x1F), 2, Bytes(16, 0xFF)},
                      PlanarEncodeCase{"three_2", tileFilledWith(3), 2, Bytes(16, 0xFF)},
                      PlanarEncodeCase{"x1F_8", tileFilledWith(0x1F), 8,
                                       concat({Bytes(32, 0xFF), repeated({0xFF, 0x00}, 8), Bytes(16, 0)})},
                      PlanarEncodeCase{"x04_2", tileFilledWith(4), 2, Bytes(16, 0)},
                      PlanarEncodeCase{"x04_3", tileFilledWith(4), 3, concat({Bytes(16, 0), Bytes(8, 0xFF)})},
                      PlanarEncodeCase{"x04_4", tileFilledWith(4), 4,
                                       concat({Bytes(16, 0), repeated({0xFF, 0x00}, 8)})},
                      PlanarEncodeCase{"x80_at_7_0_2", tileWithPixel(7, 0x80), 2, Bytes(16, 0)},
                      PlanarEncodeCase{"x80_at_7_0_3", tileWithPixel(7, 0x80), 3, Bytes(24, 0)},
                      PlanarEncodeCase{"x80_at_7_0_4", tileWithPixel(7, 0x80), 4, Bytes(32, 0)},
                      PlanarEncodeCase{"x80_at_7_0_8", tileWithPixel(7, 0x80), 8, bytesAt(64, {49}, 0x01)},
                      PlanarEncodeCase{"xFF_at_0_7_2", tileWithPixel(56, 0xFF), 2, bytesAt(16, {14, 15}, 0x80)},
                      PlanarEncodeCase{"xFF_at_0_7_3", tileWithPixel(56, 0xFF), 3, bytesAt(24, {14, 15, 23}, 0x80)},
                      PlanarEncodeCase{"xFF_at_0_7_4", tileWithPixel(56, 0xFF), 4, bytesAt(32, {14, 15, 30, 31}, 0x80)},
                      PlanarEncodeCase{"xFF_at_0_7_8", tileWithPixel(56, 0xFF), 8,
                                       bytesAt(64, {14, 15, 30, 31, 46, 47, 62, 63}, 0x80)}),
    [](const ::testing::TestParamInfo<PlanarEncodeCase>& param) { return std::string(param.param.name); });

// Planar to planar keeps the planes both depths have and writes zeros for the others.
TEST(PlanarCodec, DepthChangesCarryTheSharedPlanes) {
    TileBytes input{};
    for (std::size_t i = 0; i < 64; ++i) {
        // 0x11 is odd, so the 64 bytes all differ even after wrapping at 256, and a misplaced byte
        // is noticed.
        input[i] = static_cast<std::uint8_t>(0x11 * i + 7);
    }
    Tile tile{};
    TileBytes output{};

    tile = testing::decodeWithEveryKernelSet(testing::planarFormat(3), input);
    testing::encodeWithEveryKernelSet(tile, testing::planarFormat(4), output);
    // Plane 2 moves from single bytes to every second one: row 5 goes from byte 21 to byte 26,
    // while byte 27, in plane 3, has no source and must be 0.
    for (std::size_t y = 0; y < 8; ++y) {
        EXPECT_EQ(output[16 + 2 * y], input[16 + y]);
        EXPECT_EQ(output[17 + 2 * y], 0);
    }
    EXPECT_EQ(firstBytes(output, 16), firstBytes(input, 16));

    // Planes 0 and 1 have the same place at each depth, so going down to 2 bpp keeps the first 16
    // bytes.
    for (std::int32_t deeper : {4, 8}) {
        tile = testing::decodeWithEveryKernelSet(testing::planarFormat(deeper), input);
        testing::encodeWithEveryKernelSet(tile, testing::planarFormat(2), output);
        EXPECT_EQ(firstBytes(output, 16), firstBytes(input, 16)) << deeper << " bpp to 2 bpp";
    }

    tile = testing::decodeWithEveryKernelSet(testing::planarFormat(2), input);
    testing::encodeWithEveryKernelSet(tile, testing::planarFormat(4), output);
    EXPECT_EQ(firstBytes(output, 32), concat({firstBytes(input, 16), Bytes(16, 0)}));
}

// Adding 1 to 0, 1, 2, 3 gives 1, 2, 3, 4, and only the low two bits of the 4 are encoded, so it
// becomes 0. The row 1, 2, 3, 0, twice over, has plane 0 as 10101010 = 0xAA and plane 1 as
// 01100110 = 0x66.
TEST(PlanarCodec, OffsetWrapsWithinTheOutputDepth) {
    TileBytes input = bytesWith({{0, 0x55}, {1, 0x33}});
    Tile tile{};
    tile = testing::decodeWithEveryKernelSet(testing::planarFormat(2), input);
    EXPECT_EQ(rowOf(tile, 0), (Bytes{0, 1, 2, 3, 0, 1, 2, 3}));
    for (std::uint8_t& pixel : tile) {
        pixel = static_cast<std::uint8_t>(pixel + 1);
    }
    TileBytes output{};
    testing::encodeWithEveryKernelSet(tile, testing::planarFormat(2), output);
    EXPECT_EQ(output[0], 0xAA);
    EXPECT_EQ(output[1], 0x66);
}

}  // namespace
}  // namespace tilvex
