// split: a picture into the tiles, tilemap and sub-palettes a console shows it with. Every
// output is made in memory and checked against the map format first, so that a refusal
// leaves every file as it was.
#include <algorithm>
#include <memory>

#include "commands/commands.h"
#include "commands/given_colours.h"
#include "files/report.h"
#include "screen/palette_packing.h"
#include "screen/palette_writer.h"
#include "screen/screen_cells.h"
#include "screen/screen_outputs.h"
#include "screen/screen_split.h"

namespace tile_image {
namespace {

SplitSettings settingsOf(const ImageOptions& options, const ColourList* given) {
    const ScreenOptions& screen = options.screen;
    SplitSettings settings;
    settings.bitsPerPixel = options.format->bitsPerPixel();
    settings.map = screen.mapFormat;
    settings.unique = screen.unique;
    settings.flips = screen.flips;
    settings.priority = screen.priority;
    settings.columnMajor = options.columnMajor;
    settings.base = screen.base;
    const std::uint32_t addressed = settings.bitsPerPixel >= 8 ? 1 : screen.mapFormat->palettes();
    const std::uint32_t inPicture = 256U >> (settings.bitsPerPixel > 8 ? 8 : settings.bitsPerPixel);
    settings.palettes = std::min({screen.palettes.value_or(addressed), addressed, inPicture});
    settings.backdrop = screen.backdrop;
    settings.given = given;
    settings.budget = kPackingStepBudget;
    return settings;
}

void writeTiles(const ImageOptions& options, const PictureCells& cells, const SplitScreen& screen,
                const SplitSettings& settings, std::vector<std::uint8_t>& out) {
    const std::size_t size = options.format->tileBytes();
    tilvex::TileBytes bytes;
    const std::uint64_t count = tileCount(cells, screen, settings);
    out.reserve(count * size);
    for (std::uint64_t tile = 0; tile < count; ++tile) {
        const auto number = static_cast<std::uint32_t>(tile);
        tilvex::encodeTile(settings.unique ? screen.tiles[number] : screen.contentValues[cells.map[cellOfTile(cells, settings, number)]],
                           *options.format, bytes);
        out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    }
}

void writeMap(const PictureCells& cells, const SplitScreen& screen, const SplitSettings& settings,
              std::vector<std::uint8_t>& map, std::vector<std::uint8_t>& attributes) {
    const MapFormat& format = *settings.map;
    std::uint8_t bytes[2];
    map.reserve(cells.map.size() * static_cast<std::size_t>(format.entryBytes));
    for (std::uint32_t cell = 0; cell < cells.map.size(); ++cell) {
        MapEntry entry = cellEntry(cells, screen, settings, cell);
        if (settings.bitsPerPixel >= 8) {
            entry.palette = 0;
        }
        const std::uint16_t bits = packEntry(format, entry);
        storeEntry(format, bits, bytes);
        map.insert(map.end(), bytes, bytes + format.entryBytes);
        if (format.attributes) {
            attributes.push_back(static_cast<std::uint8_t>(bits >> 8));
        }
    }
}

// The colours that cells use, for the reduction warnings: entries other than a cell's values
// are padding.
std::vector<std::uint8_t> usedColours(const SplitScreen& screen, int bitsPerPixel) {
    std::vector<std::uint8_t> used(screen.colours.size(), 0);
    const std::size_t size = std::size_t{1} << bitsPerPixel;
    for (std::size_t content = 0; content < screen.contentValues.size(); ++content) {
        for (const std::uint8_t value : screen.contentValues[content]) {
            used[screen.contentEntries[content].palette * size + value] = 1;
        }
    }
    return used;
}

const char* plural(unsigned long long count) { return count == 1 ? "" : "s"; }

void reportPacking(const ImageOptions& options, const PictureCells& cells, const SplitScreen& screen,
                   const SplitSettings& settings, std::FILE* errors) {
    char counts[160];
    const unsigned long long cellCount = static_cast<unsigned long long>(cells.columns) * cells.rows;
    const unsigned long long tiles = tileCount(cells, screen, settings);
    std::snprintf(counts, sizeof counts, "%llu cell%s, %llu tile%s", cellCount, plural(cellCount), tiles,
                  plural(tiles));
    char reason[400];
    if (!screen.packed) {
        std::snprintf(reason, sizeof reason, "%s, %u sub-palette%s given; read %s", counts, screen.paletteCount,
                      plural(screen.paletteCount),
                      cells.byIndex ? "by index (its palette is the one given)" : "by colour");
    } else if (screen.exact) {
        std::snprintf(reason, sizeof reason,
                      "%s, %u colour%s in %u sub-palette%s: the fewest, proved by an exhaustive search in %llu steps",
                      counts, screen.colourCount, plural(screen.colourCount), screen.paletteCount,
                      plural(screen.paletteCount), static_cast<unsigned long long>(screen.steps));
    } else {
        std::snprintf(reason, sizeof reason,
                      "%s, %u colour%s in %u sub-palette%s: the exhaustive search ran out of its budget of %llu "
                      "steps, so first-fit decreasing packed them (possibly not the fewest)",
                      counts, screen.colourCount, plural(screen.colourCount), screen.paletteCount,
                      plural(screen.paletteCount), static_cast<unsigned long long>(kPackingStepBudget));
    }
    report(errors, options.picture, reason);
}

int splitWith(const CommandRun& run, const SplitSettings& settings) {
    const ImageOptions& options = run.options;
    std::FILE* const errors = run.errors;
    PictureCells cells;
    SplitScreen screen;
    if (!readPictureCells(options.picture, settings.given, cells, errors) ||
        !buildScreen(cells, settings, screen, options.picture, errors) ||
        !checkEntries(cells, screen, settings, options.picture, errors)) {
        return 1;
    }
    PendingOutput outputs[4];
    std::size_t count = 0;
    outputs[count].name = options.tiles;
    writeTiles(options, cells, screen, settings, outputs[count++].bytes);
    PendingOutput& map = outputs[count++];
    map.name = options.screen.map;
    PendingOutput& attributes = outputs[count];
    attributes.name = options.screen.attributes;
    writeMap(cells, screen, settings, map.bytes, attributes.bytes);
    count += options.screen.attributes != nullptr ? 1 : 0;
    if (options.screen.paletteOut != nullptr) {
        const PaletteWriter& writer =
            options.screen.paletteFormat != nullptr ? *options.screen.paletteFormat : *findPaletteWriter("bgr555");
        outputs[count].name = options.screen.paletteOut;
        writePalette(writer, screen.colours, outputs[count++].bytes);
        warnOfReducedColours(writer, screen.colours, usedColours(screen, settings.bitsPerPixel),
                             options.screen.paletteOut, errors);
    }
    if (options.screen.verbose) {
        reportPacking(options, cells, screen, settings, errors);
    }
    return placeOutputs(std::span<const PendingOutput>(outputs, count), errors) ? 0 : 1;
}

}  // namespace

int runSplit(const CommandRun& run) { return runWithGivenColours(run, settingsOf, splitWith); }

}  // namespace tile_image
