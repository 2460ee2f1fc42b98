// Small helpers for building tiles and tile bytes in the codec tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "tile.h"

namespace tilvex::testing {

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
