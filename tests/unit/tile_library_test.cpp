// The library's helpers beside the codecs: the colour offset over a batch of tiles, and
// which set's code each kernel set really runs (a set filled from a simpler set's table gives
// the same bytes, so only this can tell).
#include <gtest/gtest.h>

#include <string>

#include "tile_test_support.h"

namespace tilvex {
namespace {

TEST(ColorOffset, ReachesEveryPixelOfEveryTileModulo256) {
    std::array<Tile, 3> tiles{};
    for (std::size_t i = 0; i < tiles.size() * kTilePixels; ++i) {
        tiles[i / kTilePixels][i % kTilePixels] = static_cast<std::uint8_t>(i * 7);
    }
    addColorOffset(tiles.data(), tiles.size(), 0xF0);
    for (std::size_t i = 0; i < tiles.size() * kTilePixels; ++i) {
        ASSERT_EQ(tiles[i / kTilePixels][i % kTilePixels], static_cast<std::uint8_t>(i * 7 + 0xF0)) << "pixel " << i;
    }
}

// One letter a format, in the table's order (2p 2l 3p 3l 4p 4l 8p 8l 1bpp nes sms gba vb
// ngp): the set whose decoder, then encoder, runs. p portable, s SSE2, a AVX2.
std::string origins(KernelSet set, bool decoders) {
    std::string letters;
    for (const TileFormatInfo& row : tileFormats()) {
        const CodecOrigin origin = codecOrigin(*findTileFormat(row.name), set);
        letters += kernelSetName(decoders ? origin.decode : origin.encode)[0];
    }
    return letters;
}

TEST(KernelSets, EachSetRunsTheKernelsItHas) {
    EXPECT_EQ(origins(KernelSet::Portable, true), "pppppppppppppp");
    EXPECT_EQ(origins(KernelSet::Portable, false), "pppppppppppppp");
#if defined(__x86_64__)
    // SSE2 decodes 2 and 3 bpp planar, 1bpp, nes and sms, and does all of 3 bpp linear,
    // through the portable kernels; 8 bpp linear encoding is a copy in every set.
    EXPECT_EQ(origins(KernelSet::Sse2, true), "psppsssspppsss");
    EXPECT_EQ(origins(KernelSet::Sse2, false), "ssspssspssssss");
    EXPECT_EQ(origins(KernelSet::Avx2, true), "aaaaaaasaaaaaa");
    EXPECT_EQ(origins(KernelSet::Avx2, false), "aaaaaaapaaaaaa");
#else
    EXPECT_EQ(origins(KernelSet::Sse2, true), "pppppppppppppp");
    EXPECT_EQ(origins(KernelSet::Avx2, false), "pppppppppppppp");
#endif
    // A format that only a description names runs the portable kernels, from its planes.
    const CodecOrigin described = codecOrigin(*findTileFormat("planes:1,0"), bestKernelSet());
    EXPECT_EQ(described.decode, KernelSet::Portable);
    EXPECT_EQ(described.encode, KernelSet::Portable);
}

TEST(KernelSets, PairShortcutsComeFromTheSetThatHasThem) {
    const TileFormat linear3 = *findTileFormat("3l");
    const TileFormat planar4 = *findTileFormat("4p");
    EXPECT_EQ(pairShortcutOrigin(planar4, planar4, KernelSet::Portable), std::nullopt);
#if defined(__x86_64__)
    EXPECT_EQ(pairShortcutOrigin(planar4, planar4, KernelSet::Sse2), KernelSet::Sse2);
    EXPECT_EQ(pairShortcutOrigin(planar4, planar4, KernelSet::Avx2), KernelSet::Sse2);
    EXPECT_EQ(pairShortcutOrigin(linear3, linear3, KernelSet::Sse2), std::nullopt);
    EXPECT_EQ(pairShortcutOrigin(linear3, linear3, KernelSet::Avx2), KernelSet::Avx2);
    // The console formats' pairs with the eight, straight from bytes to bytes.
    for (const auto& [in, out] :
         {std::pair{"nes", "2p"}, {"sms", "4p"}, {"1bpp", "2p"}, {"gba", "4l"}, {"vb", "ngp"}}) {
        EXPECT_EQ(pairShortcutOrigin(*findTileFormat(in), *findTileFormat(out), KernelSet::Avx2), KernelSet::Sse2)
            << in << " to " << out;
    }
    EXPECT_EQ(pairShortcutOrigin(*findTileFormat("planes:1,0"), *findTileFormat("2p"), KernelSet::Avx2), std::nullopt);
#else
    EXPECT_EQ(pairShortcutOrigin(linear3, linear3, KernelSet::Avx2), std::nullopt);
#endif
}

}  // namespace
}  // namespace tilvex
