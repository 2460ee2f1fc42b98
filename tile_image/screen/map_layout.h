// Where a map file holds the entry of each cell of a picture. In rows, a map row holds
// `mapWidth` entries, the picture's cells first and padding after them. In blocks, the map
// is cut into blocks of 32 x 32 entries, the blocks row by row and the entries row by row
// inside each, as video memory that shows a screen in such blocks holds it; a map row is
// `mapWidth` padded to whole blocks, and the last row of blocks is padded to 32 rows.
#pragma once

#include <cstdint>

namespace tile_image {

inline constexpr std::uint64_t kBlockCells = 32;

// The most entries a map row holds (--map-width).
inline constexpr std::uint64_t kMaxMapRowEntries = 65535;

struct MapLayout {
    bool blocks = false;
    std::uint64_t mapWidth = 0;  // entries a map row, at least the picture's cells a row

    // Entries a map row holds in the file, padding to whole blocks included.
    std::uint64_t rowEntries() const {
        return blocks ? (mapWidth + kBlockCells - 1) / kBlockCells * kBlockCells : mapWidth;
    }

    // The entry of the cell at `column`, `row` (column below mapWidth).
    std::uint64_t entryOf(std::uint64_t column, std::uint64_t row) const {
        if (!blocks) {
            return row * mapWidth + column;
        }
        const std::uint64_t block = row / kBlockCells * (rowEntries() / kBlockCells) + column / kBlockCells;
        return block * kBlockCells * kBlockCells + row % kBlockCells * kBlockCells + column % kBlockCells;
    }

    // The entries a map of `rows` rows holds, padding included.
    std::uint64_t entries(std::uint64_t rows) const {
        const std::uint64_t padded = blocks ? (rows + kBlockCells - 1) / kBlockCells * kBlockCells : rows;
        return padded * rowEntries();
    }

    // The rows of picture cells that `entries` entries hold whole (whole blocks' rows in blocks).
    std::uint64_t wholeRows(std::uint64_t entries) const {
        const std::uint64_t rows = entries / rowEntries();
        return blocks ? rows / kBlockCells * kBlockCells : rows;
    }

    // The cells of a row that run on in the file from `column` before the next block starts.
    std::uint64_t runFrom(std::uint64_t column, std::uint64_t width) const {
        const std::uint64_t end = blocks ? (column / kBlockCells + 1) * kBlockCells : width;
        return (end < width ? end : width) - column;
    }
};

}  // namespace tile_image
