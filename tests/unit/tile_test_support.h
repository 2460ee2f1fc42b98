// Small helpers for the codec tests: formats by depth, tiles and tile bytes, and the codecs
// run under every kernel set that this processor runs, which must all agree.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tilvex/tiles.h"

namespace tilvex::testing {

inline TileFormat planarFormat(int bpp) { return *findTileFormat(bpp, PixelLayout::Planar); }
inline TileFormat linearFormat(int bpp) { return *findTileFormat(bpp, PixelLayout::Linear); }

inline std::vector<KernelSet> availableKernelSets() {
    std::vector<KernelSet> sets;
    for (KernelSet set : kAllKernelSets) {
        if (isKernelSetAvailable(set)) {
            sets.push_back(set);
        }
    }
    return sets;
}

// Decodes with every available kernel set into a tile first filled with 0xEE (so that a
// pixel left unwritten shows), and gives the result, which every set must agree on.
inline Tile decodeWithEveryKernelSet(TileFormat format, const TileBytes& bytes) {
    Tile first{};
    bool haveFirst = false;
    for (KernelSet set : availableKernelSets()) {
        Tile tile{};
        tile.fill(0xEE);
        decodeTiles(format, bytes.data(), 1, &tile, set);
        if (haveFirst) {
            EXPECT_EQ(tile, first) << "kernel set " << kernelSetName(set);
        } else {
            first = tile;
            haveFirst = true;
        }
    }
    return first;
}

// Encodes with every available kernel set, each starting from what `bytes` holds, and
// leaves the result in `bytes`; every set must agree, bytes beyond the tile included.
inline void encodeWithEveryKernelSet(const Tile& tile, TileFormat format, TileBytes& bytes) {
    const TileBytes before = bytes;
    bool haveFirst = false;
    for (KernelSet set : availableKernelSets()) {
        TileBytes encoded = before;
        encodeTiles(format, &tile, 1, encoded.data(), set);
        if (haveFirst) {
            EXPECT_EQ(encoded, bytes) << "kernel set " << kernelSetName(set);
        } else {
            bytes = encoded;
            haveFirst = true;
        }
    }
}

// Tile bytes that are zero but for the given (offset, value) pairs.
inline TileBytes bytesWith(std::initializer_list<std::pair<int, std::uint8_t>> setBytes) {
    TileBytes bytes{};
    for (const auto& [offset, value] : setBytes) {
        bytes[static_cast<std::size_t>(offset)] = value;
    }
    return bytes;
}

inline Tile tileFilledWith(std::uint8_t value) {
    Tile tile{};
    tile.fill(value);
    return tile;
}

// The first `count` bytes, for comparing encoder output with an expected byte list.
inline std::vector<std::uint8_t> firstBytes(const TileBytes& bytes, std::size_t count) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

inline std::vector<std::uint8_t> rowOf(const Tile& tile, int y) {
    return {tile.begin() + 8 * y, tile.begin() + 8 * y + 8};
}

}  // namespace tilvex::testing
