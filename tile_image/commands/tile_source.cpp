/*
 * Opens tile files and turns their bytes, or bytes already decoded into memory, into tiles and
 * then into rows of pixels. A TileSource is first moved to its start with skip; each read then
 * takes bytes, pads a partial tile, decodes and lowers the count of tiles left. CellRows::readRow
 * draws on read until one row of blocks is laid out, filling with zeros once the source runs
 * short. Position and remaining count live in the source, so successive calls continue where the
 * last stopped.
 */
#include "commands/tile_source.h"

#include <cstring>
#include <new>

#include "files/platform_io.h"
#include "files/report.h"

namespace tile_image {
namespace {

// With 4 bits per pixel this is 15, so in read a pixel of 14 plus an offset of 3 gives 17 and
// wraps to 1.
unsigned valueMask(tilvex::TileFormat format) { return (1U << format.bitsPerPixel()) - 1; }

}  // namespace

std::FILE* openTileFile(const char* name, const char* notRegular, const char* cannotOpen, std::uint64_t& length,
                        std::FILE* errors) {
    if (isOtherThanRegularFile(name)) {
        report(errors, name, notRegular);
        return nullptr;
    }
    std::FILE* file = openFile(name, "rb");
    if (file == nullptr) {
        reportErrno(errors, name, cannotOpen);
        return nullptr;
    }
    if (!isRegularFile(file, length)) {
        report(errors, name, notRegular);
        // A null return leaves the caller nothing to close, so the open file is closed here.
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool decodeTileStream(std::FILE* file, const ImageOptions& options, DecodedStream& decoded, std::FILE* errors) {
    StreamFault fault;
    if (options.compression != tilvex::Compression::None &&
        !decodeStreamAt(file, options.skip, options.compression, decoded, fault)) {
        // Each failing path of decodeStreamAt writes fault.text, and it is read only after such a
        // failure.
        report(errors, options.tiles, fault.text);
        return false;
    }
    return true;
}

bool TileSource::skip(std::uint64_t bytes, std::uint64_t tiles) {
    const std::uint64_t size = format_.tileBytes();
    if (file_ != nullptr) {
        return skipBytes(file_, bytes) && tiles <= UINT64_MAX / size && skipBytes(file_, tiles * size);
    }
    // The product is tested by division, then the sum by subtraction, so neither can wrap round to
    // a small position.
    if (tiles > UINT64_MAX / size || bytes > UINT64_MAX - tiles * size) {
        return false;
    }
    const std::uint64_t past = bytes + tiles * size;
    // A position past the end leaves an empty span, from which take then gives 0 bytes.
    memory_ = memory_.subspan(past < memory_.size() ? static_cast<std::size_t>(past) : memory_.size());
    return true;
}

std::size_t TileSource::take(std::uint8_t* bytes, std::size_t count) {
    if (file_ != nullptr) {
        return std::fread(bytes, 1, count, file_);
    }
    const std::size_t got = count < memory_.size() ? count : memory_.size();
    std::memcpy(bytes, memory_.data(), got);
    memory_ = memory_.subspan(got);
    return got;
}

std::size_t TileSource::read(TileRow& row, std::size_t count, std::uint8_t offset) {
    // Bounds the count by what is left of the limit, which also keeps the subtraction at the end
    // from wrapping. The row's size is not checked here: callers ask for at most kMaxColumns.
    if (static_cast<std::uint64_t>(count) > left_) {
        count = static_cast<std::size_t>(left_);
    }
    const std::size_t size = format_.tileBytes();
    const std::size_t got = take(row.bytes, count * size);
    // Rounds up so a partial tile counts: 70 bytes of 32-byte tiles make 3, the last completed
    // with 26 zero bytes.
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

std::unique_ptr<CellRows> CellRows::make() {
    return std::unique_ptr<CellRows>(new (std::nothrow) CellRows());  // value-initialised: zeroed
}

std::size_t CellRows::readRow(TileSource& source, std::size_t columns, TileBlock block, std::uint8_t offset,
                              bool columnMajor) {
    const std::size_t wanted = columns * block.height;
    std::size_t read = 0;
    bool ended = false;
    for (std::size_t done = 0; done < wanted;) {
        const std::size_t ask = wanted - done < kMaxColumns ? wanted - done : kMaxColumns;
        const std::size_t got = ended ? 0 : source.read(row, ask, offset);
        // A short read ends the source for this row; later rounds only clear cells.
        ended = ended || got < ask;
        for (std::size_t k = 0; k < ask; ++k) {
            const std::size_t tile = done + k;  // counted from the row of blocks' first
            const CellInBlock inBlock = cellInBlock(block, tile % block.tiles(), columnMajor);
            // Whole blocks before this tile give its left edge: with 2 by 2 blocks, tile 5 is in
            // block 1, which starts at cell 2. The blocks fill the row exactly only when columns
            // is a multiple of block.width.
            const std::size_t cellX = tile / block.tiles() * block.width + inBlock.x;
            const std::size_t cellY = inBlock.y;
            for (std::size_t y = 0; y < 8; ++y) {
                std::uint8_t* line = pixels[8 * cellY + y] + 8 * cellX;
                if (k < got) {
                    std::memcpy(line, row.tiles[k].data() + 8 * y, 8);
                } else {
                    std::memset(line, 0, 8);
                }
            }
        }
        read += got;
        done += ask;
    }
    return read;
}

std::size_t cellsAcross(std::uint64_t tiles, std::size_t columns, TileBlock block) {
    // A partly filled block takes its full width: 5 tiles in 2 by 2 blocks need 2 blocks, so 4
    // cells.
    const std::uint64_t blocks = (tiles + block.tiles() - 1) / block.tiles();
    return blocks * block.width < columns ? static_cast<std::size_t>(blocks * block.width) : columns;
}

}  // namespace tile_image
