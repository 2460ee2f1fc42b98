// A tilemap drawn back into pixels: each entry's tile from TILES, mirrored as the entry says,
// its values as palette indices s x 2^bpp + v of sub-palette s, so that one indexed picture
// holds every sub-palette. join writes the rows to a picture, show --map to the terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "palette/palette.h"
#include "png/png_file.h"
#include "screen/map_format.h"
#include "tilvex/compression.h"
#include "tilvex/tiles.h"

namespace tile_image {

struct JoinSettings {
    tilvex::TileFormat mode = *tilvex::findTileFormat(4, tilvex::PixelLayout::Planar);
    const MapFormat* map = nullptr;
    const char* tiles = nullptr;
    const char* mapFile = nullptr;
    const char* attributes = nullptr;  // gbc's attribute bytes, a byte a cell
    std::uint64_t skip = 0;            // bytes of TILES before the first tile
    std::uint64_t mapSkip = 0;         // bytes of MAP (and of the attributes) before the first entry
    std::uint64_t count = UINT64_MAX;  // entries taken
    std::uint64_t base = 0;
    std::size_t width = 32;                                          // cells a row
    const ColourList* given = nullptr;                               // every sub-palette, or null for grey ramps
    tilvex::Compression compression = tilvex::Compression::None;     // TILES at --skip
    tilvex::Compression mapCompression = tilvex::Compression::None;  // MAP at --map-skip
};

class ScreenJoin {
public:
    explicit ScreenJoin(const JoinSettings& settings) : settings_(settings) {}

    // Reads the tiles and the map and checks every entry; false with the message written.
    bool open(std::FILE* errors);

    std::uint64_t cellRows() const { return (entries_.size() + settings_.width - 1) / settings_.width; }
    std::uint64_t cells() const { return entries_.size(); }
    // The picture's palette: sub-palettes 0 to the highest one the map addresses.
    const Palette& palette() const { return palette_; }
    std::size_t paletteEntries() const { return paletteEntries_; }

    // The eight pixel rows of a row of cells, as palette indices.
    void drawRow(std::uint64_t row, std::uint8_t (&pixels)[8][kMaxPictureWidth]) const;

private:
    bool readFile(const char* name, std::uint64_t skip, std::vector<std::uint8_t>& bytes, std::FILE* errors);
    bool decompressFile(const char* name, std::uint64_t skip, tilvex::Compression compression,
                        std::vector<std::uint8_t>& bytes, std::FILE* errors);
    bool readEntries(std::FILE* errors);
    bool checkEntries(std::FILE* errors);
    void refuseCell(std::uint64_t cell, const char* what, std::FILE* errors) const;

    const JoinSettings& settings_;
    std::vector<tilvex::Tile> tiles_;
    std::vector<MapEntry> entries_;
    Palette palette_{};
    std::size_t paletteEntries_ = 0;
};

}  // namespace tile_image
