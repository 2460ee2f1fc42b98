// export: the tiles written as an indexed PNG picture, a row of cells at a time, with the
// texts that import and patch read back.
#include <algorithm>
#include <memory>

#include "commands/commands.h"
#include "commands/image_report.h"
#include "commands/picture_output.h"
#include "commands/tile_source.h"
#include "files/compressed_stream.h"
#include "files/platform_io.h"
#include "files/replacement_file.h"
#include "png/png_file.h"

namespace tile_image {
namespace {

// The bits a pixel of the picture: the fewest of the depths PNG has (1, 2, 4, 8) that hold
// the format's values.
int pictureDepth(tilvex::TileFormat format) {
    const int bits = format.bitsPerPixel();
    return bits <= 2 ? bits : bits <= 4 ? 4 : 8;
}

// The text export records the palette in: the RRGGBB list that --palette takes.
void writePaletteText(const Palette& palette, std::size_t entries, char* text) {
    for (std::size_t i = 0; i < entries; ++i) {
        std::snprintf(text + 7 * i, 8, "%02x%02x%02x%s", unsigned{palette[i].red}, unsigned{palette[i].green},
                      unsigned{palette[i].blue}, i + 1 < entries ? "," : "");
    }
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

constexpr char kTilesNotPlain[] = "is not a plain file (its length fixes the picture's height)";

// The tiles export takes: those from --skip and --first to the end of the file, or --count
// of them.
// A decompressed stream's tiles are counted from its own bytes, --skip being the stream's place.
bool countTiles(const ImageOptions& options, std::FILE* file, const DecodedStream* decoded, std::uint64_t& tiles,
                std::FILE* errors) {
    std::uint64_t length = 0;
    if (decoded == nullptr && !isRegularFile(file, length)) {
        report(errors, options.tiles, kTilesNotPlain);
        return false;
    }
    const std::uint64_t size = options.format->tileBytes();
    const std::uint64_t skip = decoded == nullptr ? options.skip : 0;
    length = decoded == nullptr ? length : decoded->size;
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

// The Block text export records a block in: WxH, none for 1 x 1.
void writeBlockText(TileBlock block, char (&text)[8]) {
    text[0] = '\0';
    if (block.tiles() > 1) {
        std::snprintf(text, sizeof text, "%zux%zu", block.width, block.height);
    }
}

int writePicture(const CommandRun& run, std::FILE* file, const DecodedStream* decoded, std::uint64_t tiles) {
    const ImageOptions& options = run.options;
    std::FILE* const errors = run.errors;
    const std::unique_ptr<CellRows> cells = CellRows::make();
    if (cells == nullptr) {
        report(errors, options.tiles, "out of memory");
        return 1;
    }
    const TileBlock block = options.block.value_or(TileBlock{});
    char paletteText[256 * 7] = {};
    const std::size_t columns = cellsAcross(tiles, options.columns, block);
    const std::uint64_t rowOfBlocks = std::uint64_t{columns} * block.height;
    const std::uint64_t blockRows = (tiles + rowOfBlocks - 1) / rowOfBlocks;
    const std::uint64_t rows = blockRows * block.height;
    if (8 * rows > 0x7FFFFFFFULL) {
        report(errors, options.tiles, "too many tiles for one picture; take fewer with --count");
        return 1;
    }
    ReplacementFile picture(options.picture);
    if (picture.stream() == nullptr) {
        report(errors, options.picture, picture.failure());
        return 1;
    }
    PngWriter writer;
    PngError error;
    const auto width = static_cast<std::uint32_t>(8 * columns);
    const std::size_t entries = std::size_t{1} << options.format->bitsPerPixel();
    writePaletteText(run.palette, entries, paletteText);
    char mode[tilvex::kMaxDescriptionLength + 1];
    std::snprintf(mode, sizeof mode, "%.*s", static_cast<int>(options.format->name().size()),
                  options.format->name().data());
    char blockText[8];
    writeBlockText(block, blockText);
    if (blockText[0] != '\0') {
        writer.recordBlock(blockText);
    }
    char compressionText[64];
    if (decoded != nullptr) {
        writeCompressionText(options.compression, *decoded, compressionText);
        writer.recordCompression(compressionText);
    }
    if (!writer.begin(picture.stream(), width, static_cast<std::uint32_t>(8 * rows), pictureDepth(*options.format),
                      run.palette, entries, tiles, paletteText, mode, error)) {
        report(errors, options.picture, error.text);
        return 1;
    }
    TileSource source = decoded != nullptr ? TileSource(decoded->view(), *options.format, tiles)
                                           : TileSource(file, *options.format, tiles);
    source.skip(decoded != nullptr ? 0 : options.skip, options.first);
    for (std::uint64_t row = 0; row < blockRows; ++row) {
        cells->readRow(source, columns, block, options.offset);
        for (std::size_t y = 0; y < 8 * block.height; ++y) {
            if (!writer.writeRow(cells->pixels[y], error)) {
                report(errors, options.picture, error.text);
                return 1;
            }
        }
    }
    if (source.failed()) {
        report(errors, options.tiles, "read error");
        return 1;
    }
    if (!finishPicture(writer, error, picture, options.picture, errors)) {
        return 1;
    }
    warnOfATallPicture(errors, options.picture, tiles, rows, block);
    if (source.endedInsideATile()) {
        warnShortTile(errors, options.tiles);
    }
    return 0;
}

}  // namespace

int runExport(const CommandRun& run) {
    const ImageOptions& options = run.options;
    std::FILE* const errors = run.errors;
    if (isOtherThanRegularFile(options.tiles)) {
        report(errors, options.tiles, kTilesNotPlain);
        return 1;
    }
    std::FILE* file = openFile(options.tiles, "rb");
    if (file == nullptr) {
        reportErrno(errors, options.tiles, "cannot open");
        return 1;
    }
    DecodedStream decoded;
    const bool compressed = options.compression != tilvex::Compression::None;
    StreamFault fault;
    if (compressed && !decodeStreamAt(file, options.skip, options.compression, decoded, fault)) {
        std::fclose(file);
        report(errors, options.tiles, fault.text);
        return 1;
    }
    std::uint64_t tiles = 0;
    if (!countTiles(options, file, compressed ? &decoded : nullptr, tiles, errors)) {
        std::fclose(file);
        return 1;
    }
    warnOfRepeatedColours(run.palette, std::size_t{1} << options.format->bitsPerPixel(), errors, options.picture);
    const int status = writePicture(run, file, compressed ? &decoded : nullptr, tiles);
    std::fclose(file);
    return status;
}

}  // namespace tile_image
