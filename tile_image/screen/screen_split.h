// A picture's cells turned into what a console shows: sub-palettes (given, or made from the
// picture and packed), each cell's pixel values in its sub-palette, the tiles (each distinct
// one once with --unique, mirrors matched with --flips) and a map entry for every cell, with
// every number checked against what the map format's entries hold.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "palette/palette.h"
#include "palette/palette_packed.h"
#include "screen/flat_index.h"
#include "screen/map_format.h"
#include "screen/screen_cells.h"
#include "tilvex/tiles.h"

namespace tile_image {

struct SplitSettings {
    int bitsPerPixel = 4;
    const MapFormat* map = nullptr;
    bool unique = false;
    std::uint8_t flips = 0;  // the mirrors matched (kFlipX, kFlipY), with unique
    bool priority = false;
    bool columnMajor = false;  // tiles numbered down the picture's columns (the map stays in rows)
    std::uint64_t base = 0;
    std::uint32_t palettes = 1;  // the most sub-palettes that may be made or taken
    std::optional<Rgb> backdrop;
    const ColourList* given = nullptr;  // the palette of --palette, or null
    // Colours are compared at this form's depth (null: 8 bits a channel).
    const PackedColourLayout* depth = nullptr;
    std::uint64_t budget = 0;            // steps of the exact packing
    std::span<const tilvex::Tile> kept;  // tiles that TILES starts with, at their numbers (with unique)
};

struct SplitScreen {
    std::vector<Rgb> colours;  // every sub-palette, 2^bpp colours each
    std::uint32_t paletteCount = 0;
    FlatIndex<tilvex::Tile> tiles;            // the distinct tiles, with --unique: the kept ones first
    std::uint32_t distinctKept = 0;           // of them, the kept ones
    std::vector<std::uint32_t> keptNumbers;   // each distinct kept tile's first number among the kept
    std::vector<tilvex::Tile> contentValues;  // each content's pixel values
    std::vector<MapEntry> contentEntries;     // each content's tile (with --unique), sub-palette, flips
    bool packed = false;                      // the sub-palettes were made from the picture
    bool exact = false;                       // and the packing is the fewest
    bool grouped = false;                     // the colour groups packed whole
    std::uint64_t steps = 0;
    std::uint32_t colourCount = 0;  // colours besides the backdrop
};

// Whether two colours are one at the depth kept.
inline bool sameAtDepth(const PackedColourLayout* depth, Rgb a, Rgb b) {
    return depth == nullptr ? a == b : packColour(*depth, a) == packColour(*depth, b);
}

// False, with the message naming the cell, for a picture that cannot be split so.
bool buildScreen(const PictureCells& cells, const SplitSettings& settings, SplitScreen& screen, const char* name,
                 std::FILE* errors);

// What the map entries number, for the refusals while the picture is read.
TileRoom tileRoom(const SplitSettings& settings);

// The map entry of a cell, base and priority included.
MapEntry cellEntry(const PictureCells& cells, const SplitScreen& screen, const SplitSettings& settings,
                   std::uint32_t cell);

// The tile of TILES numbered `number` (below tileCount), with unique.
const tilvex::Tile& uniqueTile(const SplitScreen& screen, const SplitSettings& settings, std::uint64_t number);

// Without --unique, the cell that tile `tile` is cut from: the picture's cells row by row, or
// column by column with columnMajor.
std::uint32_t cellOfTile(const PictureCells& cells, const SplitSettings& settings, std::uint32_t tile);

// The number of tiles TILES receives.
std::uint64_t tileCount(const PictureCells& cells, const SplitScreen& screen, const SplitSettings& settings);

// Every entry within the map format's fields: false, naming the first cell that is not.
bool checkEntries(const PictureCells& cells, const SplitScreen& screen, const SplitSettings& settings, const char* name,
                  std::FILE* errors);

}  // namespace tile_image
