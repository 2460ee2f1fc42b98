// Properties over all eight formats, on seeded random tiles: the codecs agree with the
// bit-by-bit model, decoding then encoding returns the bytes, and encoding then decoding
// returns each pixel modulo 2^bpp.
#include <gtest/gtest.h>

#include <random>

#include "../reference/reference_codec.h"
#include "planar_codec.h"
#include "tile_codec.h"

namespace tilvex {
namespace {

std::vector<TileFormat> allFormats() {
    std::vector<TileFormat> formats;
    for (std::int32_t bpp : {2, 3, 4, 8}) {
        for (std::uint32_t layout : {0U, 1U}) {
            formats.push_back({bpp, layout});
        }
    }
    return formats;
}

std::string formatName(const ::testing::TestParamInfo<TileFormat>& param) {
    return std::to_string(param.param.bitsPerPixel) + (param.param.layout == 0 ? "p" : "l");
}

class EveryFormat : public ::testing::TestWithParam<TileFormat> {
protected:
    std::mt19937 random{20261222};
    std::uint8_t randomByte() { return static_cast<std::uint8_t>(random() & 0xFFU); }
};

TEST_P(EveryFormat, DecodeMatchesTheBitModelAndEncodeReturnsTheBytes) {
    const TileFormat format = GetParam();
    const std::size_t size = tileByteCount(format.bitsPerPixel);
    for (int round = 0; round < 500; ++round) {
        TileBytes bytes{};
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = randomByte();
        }
        Tile tile{};
        decodeTile(format, bytes, tile);
        Tile expected{};
        reference::decode(format.bitsPerPixel, format.layout == 1, bytes.data(), expected.data());
        ASSERT_EQ(tile, expected) << "round " << round;

        TileBytes again{};
        encodeTile(tile, format, again);
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), again.begin()))
            << "round " << round;
    }
}

TEST_P(EveryFormat, EncodeMatchesTheBitModelAndDecodeKeepsTheLowBits) {
    const TileFormat format = GetParam();
    const std::size_t size = tileByteCount(format.bitsPerPixel);
    const unsigned mask = (1U << format.bitsPerPixel) - 1;
    for (int round = 0; round < 500; ++round) {
        Tile tile{};
        for (std::uint8_t& pixel : tile) {
            pixel = randomByte();
        }
        TileBytes bytes{};
        encodeTile(tile, format, bytes);
        TileBytes expected{};
        reference::encode(format.bitsPerPixel, format.layout == 1, tile.data(), expected.data());
        ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(size), bytes.begin()))
            << "round " << round;

        Tile decoded{};
        decodeTile(format, bytes, decoded);
        for (std::size_t i = 0; i < kTilePixels; ++i) {
            ASSERT_EQ(decoded[i], tile[i] & mask) << "pixel " << i << ", round " << round;
        }
    }
}

// Where the encoder has a vector path, the portable one must give the same bytes.
TEST(PlanarEncodingPaths, PortableEncoderMatchesTheBitModel) {
    std::mt19937 random{1222};
    for (std::int32_t bpp : {2, 3, 4, 8}) {
        for (int round = 0; round < 500; ++round) {
            Tile tile{};
            for (std::uint8_t& pixel : tile) {
                pixel = static_cast<std::uint8_t>(random() & 0xFFU);
            }
            TileBytes portable{};
            encodePlanarTilePortable(bpp, tile, portable);
            TileBytes expected{};
            reference::encode(bpp, false, tile.data(), expected.data());
            ASSERT_EQ(portable, expected) << bpp << " bpp, round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, EveryFormat, ::testing::ValuesIn(allFormats()), formatName);

}  // namespace
}  // namespace tilvex
