// export: the tiles written as an indexed PNG picture, a row of cells at a time, with the
// texts that import and patch read back.
#include <algorithm>
#include <memory>

#include "commands/commands.h"
#include "commands/picture_output.h"
#include "commands/tile_source.h"
#include "files/compressed_stream.h"
#include "files/replacement_file.h"
#include "files/report.h"
#include "png/png_file.h"

namespace tile_image {
namespace {

// The bits a pixel of the picture: the fewest of the depths PNG has (1, 2, 4, 8) that hold
// the format's values.
int pictureDepth(tilvex::TileFormat format) {
    const int bits = format.bitsPerPixel();
    return bits <= 2 ? bits : bits <= 4 ? 4 : 8;
}

bool sameColour(Rgb one, Rgb other) {
    return one.red == other.red && one.green == other.green && one.blue == other.blue;
}

// Appends to `text` at `length`, never past `size`.
void append(char* text, std::size_t size, std::size_t& length, const char* format, auto... values) {
    const int added = std::snprintf(text + length, size - length, format, values...);
    length = added < 0 ? length : std::min(size - 1, length + static_cast<std::size_t>(added));
}

// A palette that lists a colour twice makes a picture whose pixels of those entries have
// one colour: an editor that merges them, or a reading by colour, cannot tell them apart.
// One warning names each colour listed more than once, with its entries.
void warnOfRepeatedColours(const Palette& palette, std::size_t entries, std::FILE* errors, const char* file) {
    char reason[4096];  // 256 entries named at most
    std::size_t length = 0;
    append(reason, sizeof reason, length, "%s", "warning: the palette lists");
    bool named[256] = {};
    int colours = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        std::size_t same[256];
        std::size_t count = 0;
        for (std::size_t j = i; j < entries && !named[i]; ++j) {
            if (sameColour(palette[j], palette[i])) {
                same[count++] = j;
            }
        }
        if (count < 2) {
            continue;
        }
        append(reason, sizeof reason, length, "%s #%02x%02x%02x as entries", colours == 0 ? "" : ";",
               unsigned{palette[i].red}, unsigned{palette[i].green}, unsigned{palette[i].blue});
        for (std::size_t k = 0; k < count; ++k) {
            named[same[k]] = true;
            append(reason, sizeof reason, length, "%s %zu", k == 0 ? "" : k + 1 == count ? " and" : ",", same[k]);
        }
        ++colours;
    }
    if (colours > 0) {
        append(reason, sizeof reason, length, "%s",
               ": the picture cannot be read back by colour once an editor merges them");
        report(errors, file, reason);
    }
}

// Many image editors refuse a picture taller than this many pixels.
constexpr std::uint64_t kEditorHeight = 16384;

// Warns of a picture of `rows` rows of tiles that is taller than many editors open, naming
// the fewest columns (a multiple of the block's width) that make it short enough, or, where
// the widest rows do not, --count.
void warnOfATallPicture(std::FILE* errors, const char* picture, std::uint64_t tiles, std::uint64_t rows,
                        TileBlock block) {
    const std::uint64_t height = 8 * rows;
    if (height <= kEditorHeight) {
        return;
    }
    const std::uint64_t blockRowsThatFit = kEditorHeight / 8 / block.height;
    const std::size_t widestColumns = kMaxColumns / block.width * block.width;
    const std::uint64_t tilesThatFit = widestColumns * blockRowsThatFit * block.height;
    const std::uint64_t blocks = (tiles + block.tiles() - 1) / block.tiles();
    const std::uint64_t columns = block.width * ((blocks + blockRowsThatFit - 1) / blockRowsThatFit);
    char remedy[160];
    if (columns <= widestColumns) {
        std::snprintf(remedy, sizeof remedy, "--columns %llu makes it fit", static_cast<unsigned long long>(columns));
    } else {
        std::snprintf(remedy, sizeof remedy,
                      "export the tiles in parts of at most %llu with --columns %zu, --first and --count",
                      static_cast<unsigned long long>(tilesThatFit), widestColumns);
    }
    char reason[320];
    std::snprintf(reason, sizeof reason,
                  "warning: the picture is %llu pixels tall, and many editors refuse one taller than %llu; %s",
                  static_cast<unsigned long long>(height), static_cast<unsigned long long>(kEditorHeight), remedy);
    report(errors, picture, reason);
}

// The tiles export takes from `length` bytes whose first tile is at `skip`: those from there
// and --first to their end, or --count of them. A file's tiles start at --skip; a
// decompressed stream's at its first byte, --skip being where the stream stands.
bool countTiles(const ImageOptions& options, std::uint64_t length, std::uint64_t skip, std::uint64_t& tiles,
                std::FILE* errors) {
    const std::uint64_t size = options.format->tileBytes();
    const std::uint64_t after = length > skip ? length - skip : 0;
    const std::uint64_t inFile = after / size + (after % size != 0 ? 1 : 0);
    tiles = inFile > options.first ? inFile - options.first : 0;
    if (tiles == 0 || (options.count && *options.count == 0)) {
        report(errors, options.tiles, "no tiles to export");
        return false;
    }
    if (options.count && *options.count < tiles) {
        tiles = *options.count;
    } else if (options.count && *options.count > tiles) {
        char reason[160];
        std::snprintf(reason, sizeof reason,
                      "warning: %llu tiles asked for, %llu there from --first on; those are taken",
                      static_cast<unsigned long long>(*options.count), static_cast<unsigned long long>(tiles));
        report(errors, options.tiles, reason);
    }
    return true;
}

// How export lays the tiles out: `columns` cells a row, in rows of blocks.
struct ExportLayout {
    TileBlock block;
    std::size_t columns = 0;
    std::uint64_t blockRows = 0;
    std::uint64_t rows = 0;  // rows of cells
};

// The layout of `tiles` cells; false, with the message written, when the picture would be
// taller than a PNG picture may be.
bool layOut(const ImageOptions& options, std::uint64_t tiles, ExportLayout& layout, std::FILE* errors) {
    layout.block = options.block.value_or(TileBlock{});
    layout.columns = cellsAcross(tiles, options.columns, layout.block);
    const std::uint64_t rowOfBlocks = std::uint64_t{layout.columns} * layout.block.height;
    layout.blockRows = (tiles + rowOfBlocks - 1) / rowOfBlocks;
    layout.rows = layout.blockRows * layout.block.height;
    if (8 * layout.rows > 0x7FFFFFFFULL) {
        report(errors, options.tiles, "too many tiles for one picture; take fewer with --count");
        return false;
    }
    return true;
}

PictureShape shapeOf(const CommandRun& run, std::uint64_t tiles, const ExportLayout& layout, const char* compression) {
    const tilvex::TileFormat format = *run.options.format;
    return {.width = static_cast<std::uint32_t>(8 * layout.columns),
            .height = static_cast<std::uint32_t>(8 * layout.rows),
            .bitDepth = pictureDepth(format),
            .palette = &run.palette,
            .entries = std::size_t{1} << format.bitsPerPixel(),
            .tiles = tiles,
            .format = format,
            .block = layout.block,
            .offset = run.options.offset,
            .columnMajor = run.options.columnMajor,
            .compression = compression};
}

// The tiles from --skip and --first on, drawn into the picture a row of blocks at a time;
// false, with the message written, when a row cannot be written or the tile file read.
bool drawTiles(const ImageOptions& options, const ExportLayout& layout, TileSource& source, CellRows& cells,
               PngWriter& writer, PngError& error, std::FILE* errors) {
    for (std::uint64_t row = 0; row < layout.blockRows; ++row) {
        cells.readRow(source, layout.columns, layout.block, options.offset, options.columnMajor);
        for (std::size_t y = 0; y < 8 * layout.block.height; ++y) {
            if (!writer.writeRow(cells.pixels[y], error)) {
                report(errors, options.picture, error.text);
                return false;
            }
        }
    }
    if (source.failed()) {
        report(errors, options.tiles, "read error");
        return false;
    }
    return true;
}

int writePicture(const CommandRun& run, std::FILE* file, const DecodedStream* decoded, std::uint64_t tiles) {
    const ImageOptions& options = run.options;
    std::FILE* const errors = run.errors;
    const std::unique_ptr<CellRows> cells = CellRows::make();
    if (cells == nullptr) {
        report(errors, options.tiles, "out of memory");
        return 1;
    }
    ExportLayout layout;
    if (!layOut(options, tiles, layout, errors)) {
        return 1;
    }
    ReplacementFile picture(options.picture);
    if (picture.stream() == nullptr) {
        report(errors, options.picture, picture.failure());
        return 1;
    }
    PngWriter writer;
    PictureTextsOut texts;
    PngError error;
    char compression[64] = {};
    if (decoded != nullptr) {
        writeCompressionText(options.compression, *decoded, compression);
    }
    if (!beginPicture(writer, picture.stream(), shapeOf(run, tiles, layout, decoded != nullptr ? compression : nullptr),
                      texts, error)) {
        report(errors, options.picture, error.text);
        return 1;
    }
    TileSource source = decoded != nullptr ? TileSource(decoded->view(), *options.format, tiles)
                                           : TileSource(file, *options.format, tiles);
    source.skip(decoded != nullptr ? 0 : options.skip, options.first);
    if (!drawTiles(options, layout, source, *cells, writer, error, errors) ||
        !finishPicture(writer, error, picture, options.picture, errors)) {
        return 1;
    }
    warnOfATallPicture(errors, options.picture, tiles, layout.rows, layout.block);
    if (source.endedInsideATile()) {
        warnShortTile(errors, options.tiles);
    }
    return 0;
}

}  // namespace

int runExport(const CommandRun& run) {
    const ImageOptions& options = run.options;
    std::FILE* const errors = run.errors;
    std::uint64_t length = 0;
    std::FILE* file = openTileFile(options.tiles, "is not a plain file (its length fixes the picture's height)",
                                   "cannot open", length, errors);
    if (file == nullptr) {
        return 1;
    }
    DecodedStream decoded;
    const bool compressed = options.compression != tilvex::Compression::None;
    if (!decodeTileStream(file, options, decoded, errors)) {
        std::fclose(file);
        return 1;
    }
    std::uint64_t tiles = 0;
    if (!countTiles(options, compressed ? decoded.size : length, compressed ? 0 : options.skip, tiles, errors)) {
        std::fclose(file);
        return 1;
    }
    warnOfRepeatedColours(run.palette, std::size_t{1} << options.format->bitsPerPixel(), errors, options.picture);
    const int status = writePicture(run, file, compressed ? &decoded : nullptr, tiles);
    std::fclose(file);
    return status;
}

}  // namespace tile_image
