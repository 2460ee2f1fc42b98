#include "commands/tile_source.h"

#include <cstring>

#include "commands/image_report.h"
#include "files/platform_io.h"

namespace tile_image {
namespace {

unsigned valueMask(tilvex::TileFormat format) { return (1U << format.bitsPerPixel()) - 1; }

}  // namespace

bool TileSource::skip(std::uint64_t bytes, std::uint64_t tiles) {
    const std::uint64_t size = format_.tileBytes();
    return skipBytes(file_, bytes) && tiles <= UINT64_MAX / size && skipBytes(file_, tiles * size);
}

std::size_t TileSource::read(TileRow& row, std::size_t count, std::uint8_t offset) {
    if (static_cast<std::uint64_t>(count) > left_) {
        count = static_cast<std::size_t>(left_);
    }
    const std::size_t size = format_.tileBytes();
    const std::size_t got = std::fread(row.bytes, 1, count * size, file_);
    const std::size_t tiles = (got + size - 1) / size;
    if (got % size != 0) {
        std::memset(row.bytes + got, 0, tiles * size - got);
        shortTile_ = true;
    }
    tilvex::decodeTiles(format_, row.bytes, tiles, row.tiles);
    for (std::size_t t = 0; t < tiles; ++t) {
        for (std::uint8_t& pixel : row.tiles[t]) {
            pixel = static_cast<std::uint8_t>((pixel + offset) & valueMask(format_));
        }
    }
    left_ -= tiles;
    return tiles;
}

void warnShortTile(std::FILE* errors, const char* file) {
    report(errors, file, "warning: the file ends inside a tile; that tile is completed with zero bytes");
}

// Pixel rows 0-7 of one row of tiles, cells after the last tile holding 0.
void CellRows::layOut(std::size_t tiles, std::size_t columns) {
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t cell = 0; cell < columns; ++cell) {
            for (std::size_t x = 0; x < 8; ++x) {
                pixels[y][8 * cell + x] = cell < tiles ? row.tiles[cell][8 * y + x] : 0;
            }
        }
    }
}

}  // namespace tile_image
