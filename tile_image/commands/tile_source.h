// The tile file as show and export read it: from byte --skip and tile --first on, whole
// tiles, decoded a row of cells at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "commands/image_options.h"
#include "png/png_file.h"
#include "tilvex/tiles.h"

namespace tile_image {

// One row of tiles at most: kMaxColumns tiles, their bytes and their pixels.
struct TileRow {
    std::uint8_t bytes[kMaxColumns * tilvex::kMaxTileBytes];
    tilvex::Tile tiles[kMaxColumns];
};

// The tile file, read from byte --skip and tile --first on: whole tiles, a short last one
// completed with zero bytes (and noted, for a warning), never more than `limit`.
class TileSource {
public:
    TileSource(std::FILE* file, tilvex::TileFormat format, std::uint64_t limit)
        : file_(file), format_(format), left_(limit) {}

    // Moves past `bytes`, then past `tiles` whole tiles; false when that fails or ends the file.
    bool skip(std::uint64_t bytes, std::uint64_t tiles);

    // Decodes up to `count` tiles into `row`, the offset added within the format's values.
    std::size_t read(TileRow& row, std::size_t count, std::uint8_t offset);

    bool failed() const { return std::ferror(file_) != 0; }
    bool endedInsideATile() const { return shortTile_; }

private:
    std::FILE* file_;
    tilvex::TileFormat format_;
    std::uint64_t left_;
    bool shortTile_ = false;
};

// The warning for a tile file that ends inside a tile.
void warnShortTile(std::FILE* errors, const char* file);

// One row of tiles laid out as the pixel rows 0-7 of its cells, cells after the last tile
// holding 0: what show draws and export writes.
struct CellRows {
    TileRow row{};
    std::uint8_t pixels[8][kMaxPictureWidth] = {};

    // Lays out the first `tiles` tiles of `row` in `columns` cells.
    void layOut(std::size_t tiles, std::size_t columns);
};

}  // namespace tile_image
