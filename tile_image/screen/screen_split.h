// A picture's cells turned into what a console shows: sub-palettes (given, or made from the
// picture and packed), each cell's pixel values in its sub-palette, the tiles (each distinct
// one once with --unique, mirrors matched with --flips) and a map entry for every cell, with
// every number checked against what the map format's entries hold.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "palette/palette.h"
#include "screen/flat_index.h"
#include "screen/map_format.h"
#include "screen/screen_cells.h"
#include "tilvex/tiles.h"

namespace tile_image {

struct SplitSettings {
    int bitsPerPixel = 4;
    const MapFormat* map = nullptr;
    bool unique = false;
    bool flips = false;
    bool priority = false;
    bool columnMajor = false;  // tiles numbered down the picture's columns (the map stays in rows)
    std::uint64_t base = 0;
    std::uint32_t palettes = 1;  // the most sub-palettes that may be made or taken
    std::optional<Rgb> backdrop;
    const ColourList* given = nullptr;  // the palette of --palette, or null
    std::uint64_t budget = 0;           // steps of the exact packing
};

struct SplitScreen {
    std::vector<Rgb> colours;  // every sub-palette, 2^bpp colours each
    std::uint32_t paletteCount = 0;
    FlatIndex<tilvex::Tile> tiles;            // the distinct tiles, with --unique
    std::vector<tilvex::Tile> contentValues;  // each content's pixel values
    std::vector<MapEntry> contentEntries;     // each content's tile (with --unique), sub-palette, flips
    bool packed = false;                      // the sub-palettes were made from the picture
    bool exact = false;                       // and the packing is the fewest
    std::uint64_t steps = 0;
    std::uint32_t colourCount = 0;  // colours besides the backdrop
};

// False, with the message naming the cell, for a picture that cannot be split so.
bool buildScreen(const PictureCells& cells, const SplitSettings& settings, SplitScreen& screen, const char* name,
                 std::FILE* errors);

// The map entry of a cell, base and priority included.
MapEntry cellEntry(const PictureCells& cells, const SplitScreen& screen, const SplitSettings& settings,
                   std::uint32_t cell);

// Without --unique, the cell that tile `tile` is cut from: the picture's cells row by row, or
// column by column with columnMajor.
std::uint32_t cellOfTile(const PictureCells& cells, const SplitSettings& settings, std::uint32_t tile);

// The number of tiles TILES receives.
std::uint64_t tileCount(const PictureCells& cells, const SplitScreen& screen, const SplitSettings& settings);

// Every entry within the map format's fields: false, naming the first cell that is not.
bool checkEntries(const PictureCells& cells, const SplitScreen& screen, const SplitSettings& settings, const char* name,
                  std::FILE* errors);

}  // namespace tile_image
