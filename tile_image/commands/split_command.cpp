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
#include "screen/screen_report.h"
#include "screen/screen_split.h"

namespace tile_image {
namespace {

// The form --palette-out writes, whose depth colours are kept at: bgr555 unless named.
const PaletteWriter& paletteWriterOf(const ImageOptions& options) {
    return options.screen.paletteFormat != nullptr ? *options.screen.paletteFormat : *findPaletteWriter("bgr555");
}

SplitSettings settingsOf(const ImageOptions& options, const ColourList* given) {
    const ScreenOptions& screen = options.screen;
    SplitSettings settings;
    settings.bitsPerPixel = options.format->bitsPerPixel();
    settings.map = screen.mapFormat;
    settings.unique = screen.unique;
    settings.flips = screen.flips;
    settings.priority = screen.priority;
    settings.base = screen.base;
    const std::uint32_t addressed = settings.bitsPerPixel >= 8 ? 1 : screen.mapFormat->palettes();
    const std::uint32_t inPicture = 256U >> (settings.bitsPerPixel > 8 ? 8 : settings.bitsPerPixel);
    settings.palettes = std::min({screen.palettes.value_or(addressed), addressed, inPicture});
    settings.backdrop = screen.backdrop;
    settings.given = given;
    settings.depth = paletteWriterOf(options).layout;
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
        tilvex::encodeTile(settings.unique ? screen.tiles[number] : screen.contentValues[cells.map[number]],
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

// The picture's colours that the form's depth made one: each is the colour that came first.
void warnOfMergedColours(const ImageOptions& options, const PictureCells& cells, std::FILE* errors) {
    const MergedColours& merged = cells.merged;
    if (merged.count == 0) {
        return;
    }
    char pairs[256] = {};
    std::size_t length = 0;
    for (std::size_t i = 0; i < merged.count && i < MergedColours::kNamed; ++i) {
        char first[8];
        char other[8];
        colourName(merged.first[i], first);
        colourName(merged.other[i], other);
        length += static_cast<std::size_t>(
            std::snprintf(pairs + length, sizeof pairs - length, "%s%s and %s", i == 0 ? "" : ", ", first, other));
    }
    const std::string_view format = paletteWriterOf(options).name;
    char reason[400];
    std::snprintf(reason, sizeof reason,
                  "warning: in the %.*s format %zu pairs of the picture's colours become one (%s%s); each pair is "
                  "taken as its first colour",
                  static_cast<int>(format.size()), format.data(), merged.count, pairs,
                  merged.count > MergedColours::kNamed ? ", ..." : "");
    report(errors, options.picture, reason);
}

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
    } else if (screen.exact && screen.grouped) {
        std::snprintf(reason, sizeof reason,
                      "%s, %u colour%s in %u sub-palette%s: the fewest, its colour groups packed whole in as many as "
                      "the lower bound",
                      counts, screen.colourCount, plural(screen.colourCount), screen.paletteCount,
                      plural(screen.paletteCount));
    } else if (screen.exact) {
        std::snprintf(reason, sizeof reason,
                      "%s, %u colour%s in %u sub-palette%s: the fewest, proved by an exhaustive search in %llu steps",
                      counts, screen.colourCount, plural(screen.colourCount), screen.paletteCount,
                      plural(screen.paletteCount), static_cast<unsigned long long>(screen.steps));
    } else {
        std::snprintf(reason, sizeof reason,
                      "%s, %u colour%s in %u sub-palette%s: the exhaustive search ran out of its budget of %llu "
                      "steps, so %s packed them (possibly not the fewest)",
                      counts, screen.colourCount, plural(screen.colourCount), screen.paletteCount,
                      plural(screen.paletteCount), static_cast<unsigned long long>(kPackingStepBudget),
                      screen.grouped ? "its colour groups, each whole in one sub-palette," : "first-fit decreasing");
    }
    report(errors, options.picture, reason);
}

int splitWith(const CommandRun& run, const SplitSettings& settings) {
    const ImageOptions& options = run.options;
    std::FILE* const errors = run.errors;
    PictureCells cells;
    cells.depth = settings.depth;
    SplitScreen screen;
    if (!readPictureCells(options.picture, settings.given, tileRoom(settings), cells, errors) ||
        !buildScreen(cells, settings, screen, options.picture, errors) ||
        !checkEntries(cells, screen, settings, options.picture, errors)) {
        return 1;
    }
    warnOfMergedColours(options, cells, errors);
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
        const PaletteWriter& writer = paletteWriterOf(options);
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
