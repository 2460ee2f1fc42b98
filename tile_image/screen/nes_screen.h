// A picture made into NES background data: nametables of 32x30 tile numbers, each followed
// by its 64-byte attribute table (2 bits a 16x16-pixel area, its sub-palette), the tiles, and
// the 16 colours of the background palette (the universal backdrop, then 3 colours for each of
// 4 sub-palettes). The four cells of an area share one sub-palette, so the area, not the cell,
// is what sub-palettes are packed for. Every colour must be an entry of the master palette.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "palette/nes_palette.h"
#include "screen/screen_cells.h"
#include "screen/screen_split.h"
#include "tilvex/tiles.h"

namespace tile_image {

inline constexpr std::uint32_t kNametableColumns = 32;
inline constexpr std::uint32_t kNametableRows = 30;
inline constexpr std::size_t kNametableBytes = 960;
inline constexpr std::size_t kAttributeTableBytes = 64;
inline constexpr std::size_t kNesPalettes = 4;

struct NesScreen {
    std::uint32_t columns = 0;  // cells a row, padded to whole nametables
    std::uint32_t rows = 0;
    std::vector<Rgb> colours;  // 16: four sub-palettes, entry 0 of each the backdrop
    std::uint32_t paletteCount = 0;
    std::vector<tilvex::Tile> tiles;       // in number order, --base not included
    std::vector<std::uint8_t> nametables;  // 1,024 bytes each, row by row of nametables
    bool packed = false;
    bool exact = false;
    std::uint64_t steps = 0;
    std::uint32_t colourCount = 0;  // colours besides the backdrop
};

// False, with the message naming the colour, the area or the cell, for a picture that cannot
// be shown so.
bool buildNesScreen(const PictureCells& cells, const SplitSettings& settings, const MasterPalette& master,
                    NesScreen& screen, const char* name, std::FILE* errors);

// The attribute table's byte and shift of the area holding cell (column, row) of a nametable.
inline std::size_t attributeByte(std::uint32_t column, std::uint32_t row) {
    return kNametableBytes + (row / 4) * 8 + column / 4;
}
inline int attributeShift(std::uint32_t column, std::uint32_t row) {
    return static_cast<int>(((row % 4) / 2) * 4 + ((column % 4) / 2) * 2);
}

}  // namespace tile_image
