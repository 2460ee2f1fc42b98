// The console formats against their worked byte examples (row 0, all other rows zero), in
// both directions and through every kernel set this processor runs.
#include <gtest/gtest.h>

#include <vector>

#include "tile_test_support.h"

namespace tilvex {
namespace {

using testing::firstBytes;
using Bytes = std::vector<std::uint8_t>;

struct ExampleCase {
    const char* format;
    Bytes row0Pixels;
    std::vector<std::pair<int, std::uint8_t>> setBytes;  // every other byte of the tile is 0
};

class ConsoleExample : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(ConsoleExample, PixelsAndBytesCorrespondBothWays) {
    const ExampleCase& c = GetParam();
    const TileFormat format = *findTileFormat(c.format);
    Tile tile{};
    std::copy(c.row0Pixels.begin(), c.row0Pixels.end(), tile.begin());
    TileBytes bytes{};
    for (const auto& [offset, value] : c.setBytes) {
        bytes[static_cast<std::size_t>(offset)] = value;
    }

    TileBytes encoded{};
    encoded.fill(0x5A);  // what lies past the tile stays as it was
    testing::encodeWithEveryKernelSet(tile, format, encoded);
    EXPECT_EQ(firstBytes(encoded, format.tileBytes()), firstBytes(bytes, format.tileBytes())) << c.format;
    EXPECT_EQ(encoded[format.tileBytes()], 0x5A) << c.format;

    EXPECT_EQ(testing::decodeWithEveryKernelSet(format, bytes), tile) << c.format;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ConsoleExample,
    ::testing::Values(ExampleCase{"nes", {0, 1, 2, 3, 0, 1, 2, 3}, {{0, 0x55}, {8, 0x33}}},
                      ExampleCase{"sms", {0, 1, 2, 3, 0, 1, 2, 3}, {{0, 0x55}, {1, 0x33}}},
                      ExampleCase{"sms", {8, 4, 0, 0, 0, 0, 0, 15}, {{0, 0x01}, {1, 0x01}, {2, 0x41}, {3, 0x81}}},
                      ExampleCase{"gba", {1, 2, 0, 0, 0, 0, 0, 0}, {{0, 0x21}}},
                      ExampleCase{"gba", {0, 0, 0, 0, 0, 0, 0xA, 0x5}, {{3, 0x5A}}},
                      ExampleCase{"vb", {1, 2, 3, 0, 0, 0, 0, 1}, {{0, 0x39}, {1, 0x40}}},
                      ExampleCase{"ngp", {1, 2, 3, 0, 0, 0, 0, 1}, {{0, 0x01}, {1, 0x6C}}},
                      ExampleCase{"1bpp", {1, 0, 0, 1, 0, 0, 0, 1}, {{0, 0x91}}},
                      // A description gives its planes the same bytes as the named format.
                      ExampleCase{"planes:0;1", {0, 1, 2, 3, 0, 1, 2, 3}, {{0, 0x55}, {8, 0x33}}},
                      ExampleCase{"planes:1,0", {0, 1, 2, 3, 0, 1, 2, 3}, {{0, 0x33}, {1, 0x55}}},
                      ExampleCase{"planes:1;0", {0, 1, 2, 3, 0, 1, 2, 3}, {{0, 0x33}, {8, 0x55}}}));

}  // namespace
}  // namespace tilvex
