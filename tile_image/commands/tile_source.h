// The tile file as show and export read it: from byte --skip and tile --first on, whole
// tiles, decoded a row of cells at a time; and the tile file opened as export and patch
// open it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

#include "commands/image_options.h"
#include "files/compressed_stream.h"
#include "png/png_file.h"
#include "tilvex/tiles.h"

namespace tile_image {

// The tile file opened for reading, as export and patch take it: a regular file, told by its
// name before it is opened (opening a FIFO waits for its writer) and again once it is open,
// which gives its length. Null, with the message written: `notRegular`, or `cannotOpen` and
// the system's reason.
std::FILE* openTileFile(const char* name, const char* notRegular, const char* cannotOpen, std::uint64_t& length,
                        std::FILE* errors);

// The stream at --skip of the open tile file decoded into `decoded` where --compression
// names one (nothing done without it); false, with the message written, when it cannot be.
bool decodeTileStream(std::FILE* file, const ImageOptions& options, DecodedStream& decoded, std::FILE* errors);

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
    // The tiles of bytes in memory, such as a decompressed stream.
    TileSource(std::span<const std::uint8_t> bytes, tilvex::TileFormat format, std::uint64_t limit)
        : memory_(bytes), format_(format), left_(limit) {}

    // Moves past `bytes`, then past `tiles` whole tiles; false when that fails or ends the file.
    bool skip(std::uint64_t bytes, std::uint64_t tiles);

    // Decodes up to `count` tiles into `row`, the offset added within the format's values.
    std::size_t read(TileRow& row, std::size_t count, std::uint8_t offset);

    bool failed() const { return file_ != nullptr && std::ferror(file_) != 0; }
    bool endedInsideATile() const { return shortTile_; }

private:
    std::size_t take(std::uint8_t* bytes, std::size_t count);

    std::FILE* file_ = nullptr;
    std::span<const std::uint8_t> memory_;
    tilvex::TileFormat format_;
    std::uint64_t left_;
    bool shortTile_ = false;
};

// The warning for a tile file that ends inside a tile.
void warnShortTile(std::FILE* errors, const char* file);

// The cells of a picture of `columns` cells a row, in `block`s: the tile each cell takes,
// counting from the picture's first cell.
struct BlockOrder {
    TileBlock block;
    std::size_t columns;
    bool columnMajor = false;  // the tiles of a block run down its columns

    std::uint64_t tileAt(std::uint64_t cellX, std::uint64_t cellY) const {
        const std::uint64_t blocksAcross = columns / block.width;
        const std::uint64_t blockNumber = cellY / block.height * blocksAcross + cellX / block.width;
        const CellInBlock inside{static_cast<std::size_t>(cellX % block.width),
                                 static_cast<std::size_t>(cellY % block.height)};
        return blockNumber * block.tiles() + indexInBlock(block, inside, columnMajor);
    }
};

// One row of blocks (a row of tiles without --block) laid out as the pixel rows of its
// cells, 8 for each of the block's rows of tiles, cells after the last tile holding 0:
// what show draws and export writes. About 640 KiB: made once, on the heap (make).
struct CellRows {
    TileRow row;
    std::uint8_t pixels[8 * kMaxBlockSide][kMaxPictureWidth];

    // A zeroed one, or null when there is no memory for it.
    static std::unique_ptr<CellRows> make();

    // Reads the tiles of one row of blocks, `columns` cells wide, and lays them out (down each
    // block's columns with `columnMajor`); gives how many were read (fewer at the end of the
    // tiles).
    std::size_t readRow(TileSource& source, std::size_t columns, TileBlock block, std::uint8_t offset,
                        bool columnMajor);
};

// The cells a row of a picture of `tiles` tiles in blocks takes, at most `columns`: as many
// as its blocks fill, where they fill fewer.
std::size_t cellsAcross(std::uint64_t tiles, std::size_t columns, TileBlock block);

}  // namespace tile_image
