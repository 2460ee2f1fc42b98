// show: the tiles drawn in the terminal, a row of cells at a time.
#include <memory>

#include "commands/commands.h"
#include "commands/image_report.h"
#include "commands/tile_source.h"
#include "files/compressed_stream.h"
#include "files/platform_io.h"
#include "palette/palette_source.h"
#include "screen/screen_join.h"
#include "terminal/terminal_picture.h"

namespace tile_image {
namespace {

// show --map: the screen a map draws, --width cells a row, as join draws it.
int showMap(const CommandRun& run) {
    std::unique_ptr<ColourList> given;
    if (!loadGivenColours(run.options.palette, given, run.errors, run.options.screen.paletteCompression)) {
        return 1;
    }
    const JoinSettings settings = joinSettingsOf(run.options, given.get());
    ScreenJoin join(settings);
    if (!join.open(run.errors)) {
        return 1;
    }
    prepareTerminalOutput(run.out);
    struct MapRow {
        std::uint8_t pixels[8][kMaxPictureWidth];
    };
    const auto cells = std::make_unique<MapRow>();
    for (std::uint64_t row = 0; row < join.cellRows(); ++row) {
        join.drawRow(row, cells->pixels);
        writeTerminalRows(run.out, cells->pixels, 8 * settings.width, join.palette(), row * settings.width);
    }
    if (std::fflush(run.out) != 0 || std::ferror(run.out) != 0) {
        reportErrno(run.errors, "standard output", "cannot write");
        return 1;
    }
    return 0;
}

}  // namespace

int runShow(const CommandRun& run) {
    if (run.options.screen.map != nullptr) {
        return showMap(run);
    }
    const ImageOptions& options = run.options;
    std::FILE* const out = run.out;
    std::FILE* const errors = run.errors;
    prepareTerminalOutput(out);
    const std::unique_ptr<CellRows> cells = CellRows::make();
    if (cells == nullptr) {
        report(errors, options.tiles, "out of memory");
        return 1;
    }
    std::FILE* file = openFile(options.tiles, "rb");
    if (file == nullptr) {
        reportErrno(errors, options.tiles, "cannot open");
        return 1;
    }
    const TileBlock block = options.block.value_or(TileBlock{});
    const std::size_t rowOfBlocks = options.columns * block.height;  // the tiles of a full one
    DecodedStream decoded;
    const bool compressed = options.compression != tilvex::Compression::None;
    StreamFault fault;
    if (compressed && !decodeStreamAt(file, options.skip, options.compression, decoded, fault)) {
        std::fclose(file);
        report(errors, options.tiles, fault.text);
        return 1;
    }
    TileSource source = compressed ? TileSource(decoded.view(), *options.format, options.count.value_or(UINT64_MAX))
                                   : TileSource(file, *options.format, options.count.value_or(UINT64_MAX));
    std::uint64_t shown = 0;
    if (source.skip(compressed ? 0 : options.skip, options.first)) {
        for (;;) {
            const std::size_t tiles = cells->readRow(source, options.columns, block, options.offset);
            if (tiles == 0) {
                break;
            }
            const std::size_t columns = shown == 0 ? cellsAcross(tiles, options.columns, block) : options.columns;
            for (std::size_t row = 0; row < block.height; ++row) {
                writeTerminalRows(out, cells->pixels + 8 * row, 8 * columns, run.palette,
                                  options.first + shown + row * block.width);
            }
            shown += tiles;
            if (tiles < rowOfBlocks) {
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
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        reportErrno(errors, "standard output", "cannot write");
        return 1;
    }
    return 0;
}

}  // namespace tile_image
