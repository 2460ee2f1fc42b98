// Properties over all eight formats and every kernel set this processor runs, on seeded
// random batches of tiles of every length up to past the kernels' widest step: the batch
// codecs agree with the bit-by-bit model, write nothing beyond the batch, decoding then
// encoding returns the bytes, and encoding then decoding returns each pixel modulo 2^bpp.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../reference/reference_codec.h"
#include "tile_test_support.h"

namespace tilvex {
namespace {

using Case = std::tuple<std::size_t, KernelSet>;  // row of the format table, kernel set

constexpr std::uint8_t kGuard = 0xA7;  // fills what lies beyond a batch
constexpr std::size_t kLongestBatch = 19;

class EveryFormatAndKernelSet : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!isKernelSetAvailable(kernels())) {
            GTEST_SKIP() << "this processor does not run the " << kernelSetName(kernels()) << " kernels";
        }
    }
    TileFormat format() const {
        const TileFormatInfo& row = tileFormats()[std::get<0>(GetParam())];
        return *findTileFormat(row.bitsPerPixel, row.layout);
    }
    KernelSet kernels() const { return std::get<1>(GetParam()); }
    std::uint8_t randomByte() { return static_cast<std::uint8_t>(random() & 0xFFU); }

    std::mt19937 random{20261222};
};

TEST_P(EveryFormatAndKernelSet, DecodeMatchesTheBitModelAndEncodeReturnsTheBytes) {
    const TileFormat format = this->format();
    const bool linear = format.layout() == PixelLayout::Linear;
    const std::size_t size = format.tileBytes();
    for (std::size_t count = 1; count <= kLongestBatch; ++count) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::uint8_t> bytes(count * size);
            for (std::uint8_t& byte : bytes) {
                byte = randomByte();
            }
            std::vector<Tile> tiles(count + 1, testing::tileFilledWith(kGuard));
            decodeTiles(format, bytes.data(), count, tiles.data(), kernels());
            for (std::size_t i = 0; i < count; ++i) {
                Tile expected{};
                reference::decode(format.bitsPerPixel(), linear, bytes.data() + i * size, expected.data());
                ASSERT_EQ(tiles[i], expected) << "tile " << i << " of " << count << ", round " << round;
            }
            ASSERT_EQ(tiles[count], testing::tileFilledWith(kGuard)) << "written beyond " << count << " tiles";

            std::vector<std::uint8_t> again(count * size + 64, kGuard);
            encodeTiles(format, tiles.data(), count, again.data(), kernels());
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), again.begin())) << count << " tiles, round " << round;
            ASSERT_EQ(std::vector<std::uint8_t>(again.begin() + static_cast<std::ptrdiff_t>(bytes.size()), again.end()),
                      std::vector<std::uint8_t>(64, kGuard))
                << "written beyond " << count << " tiles";
        }
    }
}

TEST_P(EveryFormatAndKernelSet, EncodeMatchesTheBitModelAndDecodeKeepsTheLowBits) {
    const TileFormat format = this->format();
    const bool linear = format.layout() == PixelLayout::Linear;
    const std::size_t size = format.tileBytes();
    const unsigned mask = (1U << format.bitsPerPixel()) - 1;
    for (std::size_t count = 1; count <= kLongestBatch; ++count) {
        for (int round = 0; round < 20; ++round) {
            std::vector<Tile> tiles(count);
            for (Tile& tile : tiles) {
                for (std::uint8_t& pixel : tile) {
                    pixel = randomByte();
                }
            }
            std::vector<std::uint8_t> bytes(count * size);
            encodeTiles(format, tiles.data(), count, bytes.data(), kernels());
            for (std::size_t i = 0; i < count; ++i) {
                std::uint8_t expected[kMaxTileBytes] = {};
                reference::encode(format.bitsPerPixel(), linear, tiles[i].data(), expected);
                ASSERT_TRUE(
                    std::equal(expected, expected + size, bytes.begin() + static_cast<std::ptrdiff_t>(i * size)))
                    << "tile " << i << " of " << count << ", round " << round;
            }
            std::vector<Tile> decoded(count);
            decodeTiles(format, bytes.data(), count, decoded.data(), kernels());
            for (std::size_t i = 0; i < count; ++i) {
                for (std::size_t p = 0; p < kTilePixels; ++p) {
                    ASSERT_EQ(decoded[i][p], tiles[i][p] & mask) << "tile " << i << ", pixel " << p;
                }
            }
        }
    }
}

std::vector<Case> everyCase() {
    std::vector<Case> cases;
    for (std::size_t row = 0; row < tileFormats().size(); ++row) {
        for (KernelSet set : kAllKernelSets) {
            cases.emplace_back(row, set);
        }
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& param) {
    return std::string(tileFormats()[std::get<0>(param.param)].name) + "_" +
           std::string(kernelSetName(std::get<1>(param.param)));
}

INSTANTIATE_TEST_SUITE_P(All, EveryFormatAndKernelSet, ::testing::ValuesIn(everyCase()), caseName);

TEST(FormatTable, ListsTheEightFormatsAndRefusesEverythingElse) {
    ASSERT_EQ(tileFormats().size(), 8U);
    for (const TileFormatInfo& row : tileFormats()) {
        const std::optional<TileFormat> format = findTileFormat(row.bitsPerPixel, row.layout);
        ASSERT_TRUE(format.has_value()) << row.name;
        EXPECT_EQ(format->name(), row.name);
        EXPECT_EQ(format->tileBytes(), tileByteCount(row.bitsPerPixel));
        EXPECT_EQ(findTileFormat(row.name), format);
    }
    for (int bpp : {-1, 0, 1, 5, 6, 7, 9, 16}) {
        EXPECT_FALSE(findTileFormat(bpp, PixelLayout::Planar).has_value()) << bpp;
        EXPECT_FALSE(findTileFormat(bpp, PixelLayout::Linear).has_value()) << bpp;
    }
    EXPECT_FALSE(findTileFormat(2, static_cast<PixelLayout>(2)).has_value());
    EXPECT_EQ(findTileFormat("4P"), findTileFormat(4, PixelLayout::Planar));
    EXPECT_EQ(findTileFormat("8L"), findTileFormat(8, PixelLayout::Linear));
    for (const char* text : {"", "4", "4x", "p4", "4pp", "4 p", "5p"}) {
        EXPECT_FALSE(findTileFormat(text).has_value()) << '"' << text << '"';
    }
}

TEST(KernelSets, TheBestIsAvailableAndThePortableOneAlwaysIs) {
    EXPECT_TRUE(isKernelSetAvailable(KernelSet::Portable));
    EXPECT_TRUE(isKernelSetAvailable(bestKernelSet()));
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_TRUE(isKernelSetAvailable(KernelSet::Sse2));
    EXPECT_NE(bestKernelSet(), KernelSet::Portable);
#endif
}

}  // namespace
}  // namespace tilvex
