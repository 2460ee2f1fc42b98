#include "image_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "image_options.h"
#include "palette.h"
#include "palette_source.h"
#include "platform_io.h"
#include "png_file.h"
#include "replacement_file.h"
#include "terminal_picture.h"

namespace tile_image {
namespace {

using tilvex::Tile;
using tilvex::TileFormat;

constexpr char kVersionText[] = "tilvex-image 1.0.0\n";

// One row of tiles at most: kMaxColumns tiles, their bytes and their pixels.
struct TileRow {
    std::uint8_t bytes[kMaxColumns * tilvex::kMaxTileBytes];
    Tile tiles[kMaxColumns];
};

TileRow tileRow;
std::uint8_t pictureRows[8][kMaxPictureWidth];

void report(std::FILE* errors, const char* file, const char* reason) {
    std::fprintf(errors, "tilvex-image: %s: %s\n", file, reason);
}

void reportErrno(std::FILE* errors, const char* file, const char* doing) {
    char reason[320];
    std::snprintf(reason, sizeof reason, "%s: %s", doing, std::strerror(errno));
    report(errors, file, reason);
}

unsigned valueMask(TileFormat format) { return (1U << format.bitsPerPixel()) - 1; }

// The tile file, read from tile `first` on: whole tiles, a short last one completed with
// zero bytes (and noted, for a warning), never more than `limit`.
class TileSource {
public:
    TileSource(std::FILE* file, TileFormat format, std::uint64_t limit) : file_(file), format_(format), left_(limit) {}

    bool skip(std::uint64_t tiles) {
        for (std::uint64_t i = 0; i < tiles; ++i) {
            std::uint8_t discard[tilvex::kMaxTileBytes];
            if (std::fread(discard, 1, format_.tileBytes(), file_) != format_.tileBytes()) {
                return false;
            }
        }
        return true;
    }

    // Decodes up to `count` tiles into `row`, the offset added within the format's values.
    std::size_t read(std::size_t count, std::uint8_t offset) {
        if (static_cast<std::uint64_t>(count) > left_) {
            count = static_cast<std::size_t>(left_);
        }
        const std::size_t size = format_.tileBytes();
        const std::size_t got = std::fread(tileRow.bytes, 1, count * size, file_);
        const std::size_t tiles = (got + size - 1) / size;
        if (got % size != 0) {
            std::memset(tileRow.bytes + got, 0, tiles * size - got);
            shortTile_ = true;
        }
        tilvex::decodeTiles(format_, tileRow.bytes, tiles, tileRow.tiles);
        for (std::size_t t = 0; t < tiles; ++t) {
            for (std::uint8_t& pixel : tileRow.tiles[t]) {
                pixel = static_cast<std::uint8_t>((pixel + offset) & valueMask(format_));
            }
        }
        left_ -= tiles;
        return tiles;
    }

    bool failed() const { return std::ferror(file_) != 0; }
    bool endedInsideATile() const { return shortTile_; }

private:
    std::FILE* file_;
    TileFormat format_;
    std::uint64_t left_;
    bool shortTile_ = false;
};

// Pixel rows 0-7 of one row of tiles, cells after the last tile holding 0.
void layOutRow(std::size_t tiles, std::size_t columns) {
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t cell = 0; cell < columns; ++cell) {
            for (std::size_t x = 0; x < 8; ++x) {
                pictureRows[y][8 * cell + x] = cell < tiles ? tileRow.tiles[cell][8 * y + x] : 0;
            }
        }
    }
}

void warnShortTile(std::FILE* errors, const char* file) {
    report(errors, file, "warning: the file ends inside a tile; that tile is completed with zero bytes");
}

int runShow(const ImageOptions& options, const Palette& palette, std::FILE* out, std::FILE* errors) {
    std::FILE* file = openFile(options.tiles, "rb");
    if (file == nullptr) {
        reportErrno(errors, options.tiles, "cannot open");
        return 1;
    }
    TileSource source(file, *options.format, options.count.value_or(UINT64_MAX));
    std::uint64_t shown = 0;
    if (source.skip(options.first)) {
        for (;;) {
            const std::size_t tiles = source.read(options.columns, options.offset);
            if (tiles == 0) {
                break;
            }
            const std::size_t columns = shown == 0 && tiles < options.columns ? tiles : options.columns;
            layOutRow(tiles, columns);
            writeTerminalRows(out, pictureRows, 8 * columns, palette, options.first + shown);
            shown += tiles;
            if (tiles < options.columns) {
                break;
            }
        }
    }
    const bool failed = source.failed();
    std::fclose(file);
    if (failed) {
        report(errors, options.tiles, "read error");
        return 1;
    }
    if (shown == 0) {
        report(errors, options.tiles, "no tiles to show");
        return 1;
    }
    if (source.endedInsideATile()) {
        warnShortTile(errors, options.tiles);
    }
    return std::fflush(out) == 0 ? 0 : 1;
}

// The tiles export takes: those from --first to the end of the file, or --count of them.
bool countTiles(const ImageOptions& options, std::FILE* file, std::uint64_t& tiles, std::FILE* errors) {
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        report(errors, options.tiles, "is not a plain file (its length fixes the picture's height)");
        return false;
    }
    const std::uint64_t size = options.format->tileBytes();
    const auto length = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t inFile = (length + size - 1) / size;
    tiles = inFile > options.first ? inFile - options.first : 0;
    if (options.count && *options.count < tiles) {
        tiles = *options.count;
    }
    if (tiles == 0) {
        report(errors, options.tiles, "no tiles to export");
        return false;
    }
    return true;
}

int pictureDepth(TileFormat format) { return format.bitsPerPixel() == 2 ? 2 : format.bitsPerPixel() == 8 ? 8 : 4; }

int writePicture(const ImageOptions& options, const Palette& palette, std::FILE* file, std::uint64_t tiles,
                 std::FILE* errors) {
    const std::size_t columns = tiles < options.columns ? static_cast<std::size_t>(tiles) : options.columns;
    const std::uint64_t rows = (tiles + columns - 1) / columns;
    if (8 * rows > 0x7FFFFFFFULL) {
        report(errors, options.tiles, "too many tiles for one picture; take fewer with --count");
        return 1;
    }
    ReplacementFile picture(options.picture);
    if (picture.stream() == nullptr) {
        reportErrno(errors, options.picture, "cannot create");
        return 1;
    }
    PngWriter writer;
    PngError error;
    const auto width = static_cast<std::uint32_t>(8 * columns);
    if (!writer.begin(picture.stream(), width, static_cast<std::uint32_t>(8 * rows), pictureDepth(*options.format),
                      palette, std::size_t{1} << options.format->bitsPerPixel(), tiles, error)) {
        report(errors, options.picture, error.text);
        return 1;
    }
    TileSource source(file, *options.format, tiles);
    source.skip(options.first);
    for (std::uint64_t row = 0; row < rows; ++row) {
        layOutRow(source.read(columns, options.offset), columns);
        for (const std::uint8_t* pixels : pictureRows) {
            if (!writer.writeRow(pixels, error)) {
                report(errors, options.picture, error.text);
                return 1;
            }
        }
    }
    if (source.failed()) {
        report(errors, options.tiles, "read error");
        return 1;
    }
    if (!writer.finish(error) || !picture.commit()) {
        reportErrno(errors, options.picture, "cannot write");
        return 1;
    }
    if (source.endedInsideATile()) {
        warnShortTile(errors, options.tiles);
    }
    return 0;
}

int runExport(const ImageOptions& options, const Palette& palette, std::FILE* errors) {
    std::FILE* file = openFile(options.tiles, "rb");
    if (file == nullptr) {
        reportErrno(errors, options.tiles, "cannot open");
        return 1;
    }
    std::uint64_t tiles = 0;
    const int status =
        countTiles(options, file, tiles, errors) ? writePicture(options, palette, file, tiles, errors) : 1;
    std::fclose(file);
    return status;
}

// Why a picture cannot be imported, or null when it can.
const char* refusal(const PngHeader& header, char (&reason)[160]) {
    if (header.colors == PngColors::Other || header.bitDepth > 8) {
        return "holds neither palette indices nor grey samples of up to 8 bits: convert the picture to indexed colour";
    }
    if (header.interlaced) {
        return "is interlaced: save it without interlacing";
    }
    if (header.width % 8 != 0 || header.height % 8 != 0) {
        std::snprintf(reason, sizeof reason, "is %u x %u pixels, which is not a whole number of 8 x 8 tiles",
                      static_cast<unsigned>(header.width), static_cast<unsigned>(header.height));
        return reason;
    }
    if (header.width > kMaxPictureWidth) {
        return "is wider than 8192 pixels";
    }
    return nullptr;
}

// Turns one row of cells into tiles of the format and writes them.
bool writeCells(const ImageOptions& options, std::size_t firstCell, std::size_t cells, std::uint64_t row,
                std::FILE* out, std::FILE* errors) {
    const TileFormat format = *options.format;
    for (std::size_t cell = 0; cell < cells; ++cell) {
        Tile& tile = tileRow.tiles[cell];
        for (std::size_t y = 0; y < 8; ++y) {
            for (std::size_t x = 0; x < 8; ++x) {
                const std::size_t column = 8 * (firstCell + cell) + x;
                const std::uint8_t value = pictureRows[y][column];
                if (value > valueMask(format)) {
                    const std::uint64_t line = 8 * row + y;
                    char reason[200];
                    std::snprintf(reason, sizeof reason,
                                  "pixel value %u at (%llu, %llu) does not fit in the %d bits of %.2s",
                                  static_cast<unsigned>(value), static_cast<unsigned long long>(column),
                                  static_cast<unsigned long long>(line), format.bitsPerPixel(), format.name().data());
                    report(errors, options.picture, reason);
                    return false;
                }
                tile[8 * y + x] = static_cast<std::uint8_t>(value - options.offset);
            }
        }
    }
    tilvex::encodeTiles(format, tileRow.tiles, cells, tileRow.bytes);
    return std::fwrite(tileRow.bytes, format.tileBytes(), cells, out) == cells;
}

int readPicture(const ImageOptions& options, PngReader& reader, const PngHeader& header, std::FILE* errors) {
    const std::uint64_t columns = header.width / 8;
    const std::uint64_t cells = columns * (header.height / 8);
    std::uint64_t wanted = header.hasTileCount ? header.tileCount : cells;
    if (header.hasTileCount && header.tileCount > cells) {
        report(errors, options.picture, "its Tiles text names more tiles than the picture holds");
        return 1;
    }
    const std::uint64_t available = cells > options.first ? cells - options.first : 0;
    wanted = options.count ? *options.count : (wanted > options.first ? wanted - options.first : 0);
    if (wanted > available || wanted == 0) {
        report(errors, options.picture, wanted == 0 ? "no tiles to import" : "holds fewer tiles than asked for");
        return 1;
    }
    ReplacementFile tiles(options.tiles);
    if (tiles.stream() == nullptr) {
        reportErrno(errors, options.tiles, "cannot create");
        return 1;
    }
    PngError error;
    std::uint64_t cell = 0;  // the first cell of the row being read
    for (std::uint64_t row = 0; cell < options.first + wanted; ++row, cell += columns) {
        for (std::uint8_t* pixels : pictureRows) {
            if (!reader.readRow(pixels, error)) {
                report(errors, options.picture, error.text[0] != '\0' ? error.text : "damaged PNG picture");
                return 1;
            }
        }
        const std::uint64_t from = options.first > cell ? options.first - cell : 0;
        const std::uint64_t to = options.first + wanted - cell < columns ? options.first + wanted - cell : columns;
        if (from < to && !writeCells(options, static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), row,
                                     tiles.stream(), errors)) {
            return 1;
        }
    }
    if (!tiles.commit()) {
        reportErrno(errors, options.tiles, "cannot write");
        return 1;
    }
    return 0;
}

int runImport(const ImageOptions& options, std::FILE* errors) {
    std::FILE* file = openFile(options.picture, "rb");
    if (file == nullptr) {
        reportErrno(errors, options.picture, "cannot open");
        return 1;
    }
    PngReader reader;
    PngHeader header;
    PngError error;
    int status = 1;
    char reason[160];
    if (!reader.begin(file, header, error)) {
        report(errors, options.picture, error.text);
    } else if (const char* why = refusal(header, reason)) {
        char text[256];
        std::snprintf(text, sizeof text, "the picture %s", why);
        report(errors, options.picture, text);
    } else {
        status = readPicture(options, reader, header, errors);
    }
    std::fclose(file);
    return status;
}

}  // namespace

int runTileImage(int argumentCount, const char* const* arguments, std::FILE* out, std::FILE* errors) {
    ImageOptions options;
    UsageError usage;
    if (!parseImageOptions(argumentCount, arguments, options, usage)) {
        std::fprintf(errors, "tilvex-image: %s\n%s", usage.text, kUsageText);
        return 2;
    }
    if (options.command == Command::Help || options.command == Command::Version) {
        std::fputs(options.command == Command::Help ? kUsageText : kVersionText, out);
        return std::fflush(out) == 0 ? 0 : 1;
    }
    Palette palette;
    bool paletteUsageError = false;
    if (!loadPalette(options.palette, options.format->bitsPerPixel(), options.subpalette, palette, errors,
                     paletteUsageError)) {
        if (paletteUsageError) {
            std::fputs(kUsageText, errors);
        }
        return paletteUsageError ? 2 : 1;
    }
    switch (options.command) {
        case Command::Show: prepareTerminalOutput(out); return runShow(options, palette, out, errors);
        case Command::Export: return runExport(options, palette, errors);
        default: return runImport(options, errors);
    }
}

}  // namespace tile_image
