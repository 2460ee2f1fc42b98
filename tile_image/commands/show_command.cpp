// show: the tiles drawn in the terminal, a row of cells at a time.
#include <memory>
#include <new>

#include "commands/commands.h"
#include "commands/given_colours.h"
#include "commands/heap_object.h"
#include "commands/tile_source.h"
#include "files/compressed_stream.h"
#include "files/platform_io.h"
#include "files/report.h"
#include "screen/screen_join.h"
#include "terminal/terminal_picture.h"

namespace tile_image {
namespace {

// show --map: the screen a map draws, --width cells a row, as join draws it.
int showMap(const CommandRun& run, const JoinSettings& settings) {
    // On the heap: a row of a map's widest entries is more than a stack should be asked for.
    const HeapObject<ScreenJoin> join = makeHeapObject<ScreenJoin>(settings);
    if (join == nullptr) {
        report(run.errors, settings.tiles, "out of memory");
        return 1;
    }
    // A failure in here or in drawRow returns without another message, since both are handed the
    // error stream to write their own.
    if (!join->open(run.errors)) {
        return 1;
    }
    const HeapObject<MapRows> cells = makeHeapObject<MapRows>();
    if (cells == nullptr) {
        report(run.errors, settings.mapFile, "out of memory");
        return 1;
    }
    prepareTerminalOutput(run.out);
    // One MapRows is filled again for each row and written before the next is drawn, so memory
    // does not grow with the height of the map. A failure halfway leaves the rows above it on the
    // terminal.
    for (std::uint64_t row = 0; row < join->cellRows(); ++row) {
        if (!join->drawRow(row, *cells, run.errors)) {
            return 1;
        }
        // The last argument is the number of the row's first cell: row 2 of a map 32 cells wide
        // starts at 64.
        writeTerminalRows(run.out, cells->pixels, 8 * settings.width, join->colours(), row * settings.width);
    }
    if (std::fflush(run.out) != 0 || std::ferror(run.out) != 0) {
        reportErrno(run.errors, "standard output", "cannot write");
        return 1;
    }
    return 0;
}

}  // namespace

int runShow(const CommandRun& run) {
    // With --map the tiles are drawn through the map and its palette, and nothing below this
    // branch runs.
    if (run.options.screen.map != nullptr) {
        return runWithGivenColours(run, joinSettingsOf, showMap);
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
    // With 16 columns and blocks two tiles high this is 32 tiles. A read that returns fewer has
    // met the end of the tiles or of --count.
    const std::size_t rowOfBlocks = options.columns * block.height;  // the tiles of a full one
    DecodedStream decoded;
    const bool compressed = options.compression != tilvex::Compression::None;
    if (!decodeTileStream(file, options, decoded, errors)) {
        std::fclose(file);
        return 1;
    }
    // The source reads the decoded bytes through a view, so decoded has to live as long as the
    // source does.
    TileSource source = compressed ? TileSource(decoded.view(), *options.format, options.count.value_or(UINT64_MAX))
                                   : TileSource(file, *options.format, options.count.value_or(UINT64_MAX));
    std::uint64_t shown = 0;
    // The decoded bytes get a skip of 0, because --skip counts bytes of the file and not of what
    // its stream unpacks to; --first counts tiles in either case.
    if (source.skip(compressed ? 0 : options.skip, options.first)) {
        for (;;) {
            const std::size_t tiles =
                cells->readRow(source, options.columns, block, options.offset, options.columnMajor);
            if (tiles == 0) {
                break;
            }
            // The first row may be the whole picture, so it is drawn as wide as its tiles reach.
            // Later rows keep the full width and stay in line with the ones above.
            const std::size_t columns = shown == 0 ? cellsAcross(tiles, options.columns, block) : options.columns;
            for (std::size_t row = 0; row < block.height; ++row) {
                // Each row of tiles within a block is 8 pixel rows down the buffer. With --first
                // 16 and 2x2 blocks, the second line starts at tile 18, or at 17 when tiles run
                // down the columns.
                writeTerminalRows(out, cells->pixels + 8 * row, 8 * columns, run.palette,
                                  options.first + shown + indexInBlock(block, {0, row}, options.columnMajor));
            }
            shown += tiles;
            if (tiles < rowOfBlocks) {
                break;
            }
        }
    }
    // Asked while the file is still open, since a closed FILE can no longer be queried. A read
    // error is reported ahead of the message for no tiles, which it could also have caused.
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
    if (options.count && shown < *options.count) {
        char reason[160];
        std::snprintf(reason, sizeof reason,
                      "warning: %llu tiles asked for, %llu there from --first on; those are taken",
                      static_cast<unsigned long long>(*options.count), static_cast<unsigned long long>(shown));
        report(errors, options.tiles, reason);
    }
    if (source.endedInsideATile()) {
        warnShortTile(errors, options.tiles);
    }
    // Output is buffered, so a full disk or a closed pipe may show up no earlier than this flush;
    // ferror catches a write that failed before it.
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        reportErrno(errors, "standard output", "cannot write");
        return 1;
    }
    return 0;
}

}  // namespace tile_image
