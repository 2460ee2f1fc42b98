// A tilemap drawn back into pixels: each entry's tile from TILES, mirrored as the entry says,
// its values as palette indices s x 2^bpp + v of sub-palette s, so that one indexed picture
// holds every sub-palette. join writes the rows to a picture, show --map to the terminal.
//
// The files' lengths are checked against the options before anything is read. The map is
// then read twice, a row of cells at a time: once to check every entry, once to draw. Of
// TILES only the tiles from the lowest to the highest number the map names are read, so
// memory is bounded by a row of cells and the tiles a map format can address, whatever
// the files' sizes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "files/compressed_stream.h"
#include "palette/palette.h"
#include "png/png_file.h"
#include "screen/map_format.h"
#include "screen/map_layout.h"
#include "tilvex/tiles.h"

namespace tile_image {

// The most palette entries a map can address: 16 sub-palettes (4 palette bits) of 128
// colours (7 bpp, the deepest mode that keeps an entry's palette bits).
inline constexpr std::size_t kMaxMapColours = 16 * 128;

// The most cells a row of a map holds: the widest picture of a screen's whole cells.
inline constexpr std::size_t kMaxMapWidth = kMaxScreenPictureWidth / 8;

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
    MapLayout layout{.blocks = false, .mapWidth = 32};               // where each cell's entry is; mapWidth >= width
    const ColourList* given = nullptr;                               // every sub-palette, or null for grey ramps
    tilvex::Compression compression = tilvex::Compression::None;     // TILES at --skip
    tilvex::Compression mapCompression = tilvex::Compression::None;  // MAP at --map-skip
    // join's picture, whose pixels are a byte each: its height is bounded, and a cell whose
    // indices pass 255 is refused. Null for show --map, which draws every index.
    const char* picture = nullptr;
};

// The eight pixel rows of a row of cells, as palette indices.
struct MapRows {
    std::uint16_t pixels[8][kMaxScreenPictureWidth] = {};
};

class ScreenJoin {
public:
    explicit ScreenJoin(const JoinSettings& settings) : settings_(settings) {}
    ~ScreenJoin();
    ScreenJoin(const ScreenJoin&) = delete;
    ScreenJoin& operator=(const ScreenJoin&) = delete;

    // Opens the files, checks their lengths and every entry, and reads the tiles the map
    // names; false with the message written.
    bool open(std::FILE* errors);

    std::uint64_t cellRows() const { return (count_ + settings_.width - 1) / settings_.width; }
    std::uint64_t cells() const { return count_; }
    // The picture's palette: sub-palettes 0 to the highest one the map addresses.
    std::span<const Rgb> colours() const { return {colours_.data(), paletteEntries_}; }
    std::size_t paletteEntries() const { return paletteEntries_; }

    // The rows of cells in order, from the first: false with the message written when the
    // map cannot be read again as it was checked.
    bool drawRow(std::uint64_t row, MapRows& rows, std::FILE* errors);

    // A file read by position: as it is, or as the stream decompressed from it (TILES and MAP
    // with their compression), whose bytes then start at the stream's first decoded byte.
    struct Input {
        std::FILE* file = nullptr;
        DecodedStream stream;
        bool decoded = false;
        std::uint64_t at = 0;  // the next byte of the decoded stream
    };

private:
    bool openInput(const char* name, const char* whyPlain, Input& input, std::uint64_t& length, std::FILE* errors);
    bool decodeInput(const char* name, tilvex::Compression compression, Input& input, std::uint64_t& length,
                     std::uint64_t& skip, std::FILE* errors);
    bool countEntries(std::uint64_t mapLength, std::uint64_t attributesLength, std::FILE* errors);
    bool countNametables(std::uint64_t mapLength, std::FILE* errors);
    std::size_t readNametableRow(std::uint64_t row, std::FILE* errors);
    bool seekToEntries(std::FILE* errors);
    bool plainLayout() const { return !settings_.layout.blocks && settings_.layout.mapWidth == settings_.width; }
    bool countLaidOut(std::uint64_t inMap, std::FILE* errors);
    bool readRun(std::uint64_t entry, std::size_t at, std::size_t cells, std::uint8_t* map, std::uint8_t* attributes,
                 std::FILE* errors);
    std::size_t readEntries(std::uint64_t row, std::FILE* errors);
    bool checkEntry(std::uint64_t cell, const MapEntry& entry, std::FILE* errors) const;
    bool checkEntries(std::FILE* errors);
    bool readTiles(std::FILE* errors);
    void makeColours();
    void refuseCell(std::uint64_t cell, const char* what, std::FILE* errors) const;

    const JoinSettings& settings_;
    Input tilesFile_;
    Input mapFile_;
    Input attributesFile_;
    std::uint64_t tilesSkip_ = 0;    // where the first tile stands in tilesFile_
    std::uint64_t mapSkip_ = 0;      // where the first entry stands in mapFile_
    std::uint64_t tilesInFile_ = 0;  // whole tiles from --skip on
    std::uint64_t count_ = 0;        // entries taken: the picture's cells
    std::uint64_t entries_ = 0;      // entries of the map those cells need, padding included
    std::uint32_t highestPalette_ = 0;
    std::uint32_t lowestTile_ = UINT32_MAX;  // numbers as in the map, --base included
    std::uint32_t highestTile_ = 0;
    // Tiles lowestTile_ to highestTile_, from malloc, which says null where memory is short.
    struct FreeTiles {
        void operator()(tilvex::Tile* tiles) const { std::free(tiles); }
    };
    std::unique_ptr<tilvex::Tile[], FreeTiles> tiles_;
    std::array<MapEntry, kMaxMapWidth> row_{};
    std::array<Rgb, kMaxMapColours> colours_{};
    std::size_t paletteEntries_ = 0;
};

}  // namespace tile_image
