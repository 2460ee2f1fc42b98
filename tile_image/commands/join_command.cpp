// join: a tilemap drawn back into an indexed picture whose palette is every sub-palette the
// map addresses, so that editors keep each cell's indices.
#include <algorithm>
#include <memory>
#include <new>

#include "commands/commands.h"
#include "commands/given_colours.h"
#include "commands/heap_object.h"
#include "commands/picture_output.h"
#include "files/replacement_file.h"
#include "files/report.h"
#include "png/png_file.h"
#include "screen/screen_join.h"

namespace tile_image {
namespace {

// The smallest of the depths 2, 4 and 8 whose indices reach every entry: 4 entries give 2 bits, 5
// give 4 and 17 give 8.
int depthFor(std::size_t entries) { return entries <= 4 ? 2 : entries <= 16 ? 4 : 8; }

// A row of cells as palette indices, and one pixel row of it narrowed to the picture's bytes.
struct JoinRows {
    MapRows cells;
    std::uint8_t line[kMaxScreenPictureWidth] = {};
};

}  // namespace

JoinSettings joinSettingsOf(const ImageOptions& options, const ColourList* given) {
    JoinSettings settings;
    settings.mode = *options.format;
    settings.map = options.screen.mapFormat;
    settings.tiles = options.tiles;
    settings.mapFile = options.screen.map;
    settings.attributes = options.screen.attributes;
    settings.skip = options.skip;
    settings.mapSkip = options.screen.mapSkip;
    settings.count = options.count.value_or(UINT64_MAX);
    settings.base = options.screen.base;
    settings.width = options.screen.width;
    settings.layout = mapLayoutOf(options.screen, options.screen.width);
    settings.given = given;
    settings.picture = options.picture;
    settings.compression = options.compression;
    settings.mapCompression = options.screen.mapCompression;
    return settings;
}

namespace {

int joinWith(const CommandRun& run, const JoinSettings& settings) {
    const ImageOptions& options = run.options;
    std::FILE* const errors = run.errors;
    // On the heap: a row of a map's widest entries is more than a stack should be asked for.
    const HeapObject<ScreenJoin> join = makeHeapObject<ScreenJoin>(settings);
    if (join == nullptr) {
        report(errors, settings.tiles, "out of memory");
        return 1;
    }
    if (!join->open(errors)) {
        return 1;
    }
    const HeapObject<JoinRows> rows = makeHeapObject<JoinRows>();
    if (rows == nullptr) {
        report(errors, options.picture, "out of memory");
        return 1;
    }
    ReplacementFile picture(options.picture);
    if (picture.stream() == nullptr) {
        reportErrno(errors, options.picture, "cannot create");
        return 1;
    }
    Palette palette{};  // every index of the picture is below 256: wider cells were refused
    std::copy_n(join->colours().begin(), std::min(join->paletteEntries(), palette.size()), palette.begin());
    const PictureShape shape{
        .width = static_cast<std::uint32_t>(8 * settings.width),
        .height = static_cast<std::uint32_t>(8 * join->cellRows()),
        .bitDepth = depthFor(join->paletteEntries()),
        .palette = &palette,
        .entries = join->paletteEntries(),
        .tiles = join->cells(),
        .format = *options.format,
        .block = TileBlock{},
        .transparentEvery = options.screen.transparent ? std::size_t{1} << settings.mode.bitsPerPixel() : 0};
    PngWriter writer;
    writer.allowWidth(kMaxScreenPictureWidth);
    PictureTextsOut texts;
    PngError error;
    if (!beginPicture(writer, picture.stream(), shape, texts, error)) {
        report(errors, options.picture, error.text);
        return 1;
    }
    const std::size_t width = 8 * settings.width;
    for (std::uint64_t row = 0; row < join->cellRows(); ++row) {
        if (!join->drawRow(row, rows->cells, errors)) {
            return 1;
        }
        for (const std::uint16_t* indices : rows->cells.pixels) {
            std::copy(indices, indices + width, rows->line);
            if (!writer.writeRow(rows->line, error)) {
                report(errors, options.picture, error.text);
                return 1;
            }
        }
    }
    if (!finishPicture(writer, error, picture, options.picture, errors)) {
        return 1;
    }
    return 0;
}

}  // namespace

int runJoin(const CommandRun& run) { return runWithGivenColours(run, joinSettingsOf, joinWith); }

}  // namespace tile_image
