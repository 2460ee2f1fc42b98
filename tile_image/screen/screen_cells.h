// A picture read as cells of 8x8 pixels, eight rows at a time: each distinct cell content
// kept once, and the map of which content each cell holds. A content is 64 keys: colour
// numbers in the order of first appearance (kTransparent for a fully transparent pixel),
// or, for a picture read by index, its palette indices. Colours are numbered at the depth
// the console keeps: colours that the palette's form reduces to one are one number, named by
// the first of them in cell order.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "palette/palette.h"
#include "palette/palette_packed.h"
#include "screen/flat_index.h"

namespace tile_image {

using CellKeys = std::array<std::uint16_t, 64>;
inline constexpr std::uint16_t kTransparent = 0xFFFF;

// The most distinct colours a picture may hold: every colour a palette given may list.
inline constexpr std::size_t kMaxPictureColours = kMaxPaletteColours;

// The first few pairs of picture colours that became one, and how many did.
struct MergedColours {
    static constexpr std::size_t kNamed = 4;
    std::size_t count = 0;
    std::array<Rgb, kNamed> first{};  // the colour that names the number
    std::array<Rgb, kNamed> other{};  // a later colour that reduces to it
};

struct PictureCells {
    // Read with: the form whose depth colours are reduced to (null keeps 8 bits a channel).
    const PackedColourLayout* depth = nullptr;
    std::uint32_t columns = 0;  // cells a row
    std::uint32_t rows = 0;
    bool byIndex = false;  // keys are palette indices
    FlatIndex<CellKeys> contents;
    std::vector<std::uint32_t> firstCell;  // of each content
    std::vector<std::uint32_t> map;        // the content of each cell
    std::vector<Rgb> colours;              // of each colour number
    MergedColours merged;
    bool anyTransparent = false;
    Rgb firstTransparent{};  // the colour of the first fully transparent pixel
    Rgb topLeft{};
    bool topLeftTransparent = false;
};

// The tile numbers that map entries hold, so that a picture certain to need more is refused
// as soon as that is certain: from its size alone when every cell takes a tile of its own,
// else once its cells hold more distinct patterns than there are numbers (cells whose
// pixels are not alike never share a tile, whatever sub-palettes they take).
struct TileRoom {
    std::string_view format = "word";  // the map format's name, for the message
    std::uint32_t maxTile = UINT32_MAX;
    std::uint64_t base = 0;
    bool unique = false;  // one tile for each distinct cell, not one a cell
    bool flips = false;   // mirrors are one tile

    // How many tiles may be numbered, from `base` on.
    std::uint64_t tiles() const { return base > maxTile ? 0 : std::uint64_t{maxTile} + 1 - base; }
};

// Reads the picture `name`; `given` (the palette of --palette, or null) is compared with an
// indexed picture's palette to decide whether it is read by index. False, with the message
// written, for a picture that cannot be split.
bool readPictureCells(const char* name, const ColourList* given, const TileRoom& room, PictureCells& cells,
                      std::FILE* errors);

// "the cell at column 3, row 1 (pixels 24, 8)"
void cellName(const PictureCells& cells, std::uint32_t cell, char (&text)[80]);

// The refusal of a tile number past the map format's: `orMore` where the number is a lower bound.
void refuseTileNumber(const PictureCells& cells, std::uint32_t cell, std::uint64_t tile, bool orMore,
                      const TileRoom& room, const char* name, std::FILE* errors);

}  // namespace tile_image
