// split: a picture into the tiles, tilemap and sub-palettes a console shows it with. Every
// output is made in memory and checked against the map format first, so that a refusal
// leaves every file as it was.
#include <algorithm>
#include <cstring>
#include <memory>

#include "commands/commands.h"
#include "commands/given_colours.h"
#include "files/compressed_stream.h"
#include "files/platform_io.h"
#include "files/report.h"
#include "palette/nes_palette.h"
#include "screen/map_layout.h"
#include "screen/nes_screen.h"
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

// Combines the options with the given colours, null when there are none, into what the split
// functions work from. The kept tiles are still missing here; splitWith adds them once it has read
// their file.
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
    // From 8 bits a pixel on, a tile's values span the whole palette, so there is one sub-palette
    // whatever the map format could address.
    const std::uint32_t addressed = settings.bitsPerPixel >= 8 ? 1 : screen.mapFormat->palettes();
    // A picture's palette has 256 entries at most, which makes 64 sub-palettes at 2 bits a pixel,
    // 16 at 4 and one at 8. The shift is held at 8 so that deeper modes also give one instead of
    // zero.
    const std::uint32_t inPicture = 256U >> (settings.bitsPerPixel > 8 ? 8 : settings.bitsPerPixel);
    // The smallest of the three limits wins: at 4 bits a pixel, with a format of 8 sub-palettes
    // and no --palettes, it is min(8, 8, 16) = 8.
    settings.palettes = std::min({screen.palettes.value_or(addressed), addressed, inPicture});
    settings.backdrop = screen.backdrop;
    settings.given = given;
    settings.depth = paletteWriterOf(options).layout;
    settings.budget = kPackingStepBudget;
    return settings;
}

// The tiles of --tiles-in, in MODE: whole tiles, as many as a map format could address and
// more. False, with the message written, for a file that cannot be read so.
constexpr std::uint64_t kMostKeptTiles = 65536;

bool readKeptTiles(const ImageOptions& options, std::vector<std::uint8_t>& bytes, std::vector<tilvex::Tile>& tiles,
                   std::FILE* errors) {
    const char* name = options.screen.tilesIn;
    // The name is tested before the file is opened, because opening a pipe for reading can wait
    // for a writer that never comes. The opened file is tested again below, since the name may
    // have come to mean another file in between.
    if (isOtherThanRegularFile(name)) {
        report(errors, name, "is not a plain file (its length fixes which tiles it holds)");
        return false;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(name, "rb"), std::fclose);
    if (file == nullptr) {
        reportErrno(errors, name, "cannot open");
        return false;
    }
    std::uint64_t length = 0;
    const std::size_t size = options.format->tileBytes();
    char reason[256];
    if (!isRegularFile(file.get(), length)) {
        report(errors, name, "is not a plain file (its length fixes which tiles it holds)");
        return false;
    }
    // Both limits are tested before any memory is taken for the tiles. With tiles of 32 bytes, a
    // file of 96 holds three and one of 100 is refused.
    if (length % size != 0 || length / size > kMostKeptTiles) {
        const std::string_view mode = options.format->name();
        std::snprintf(reason, sizeof reason,
                      "holds %llu bytes; a tile set in %.*s is whole tiles of %zu bytes, at most %llu",
                      static_cast<unsigned long long>(length), static_cast<int>(mode.size()), mode.data(), size,
                      static_cast<unsigned long long>(kMostKeptTiles));
        report(errors, name, reason);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(length));
    // An empty file is a valid set of no tiles; the read is skipped for it because the data
    // pointer of an empty vector may be null. A short read without an error means the file shrank
    // after its length was taken.
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        report(errors, name, std::ferror(file.get()) != 0 ? "read error" : "changed while it was read; run again");
        return false;
    }
    // The file's bytes stay in place beside the decoded tiles: the decoded ones serve for
    // matching, while the bytes are copied to the output as they were.
    tiles.resize(bytes.size() / size);
    tilvex::decodeTiles(*options.format, bytes.data(), tiles.size(), tiles.data());
    return true;
}

// The tiles: the kept ones as read, then each new one encoded in MODE.
void writeTiles(const ImageOptions& options, const PictureCells& cells, const SplitScreen& screen,
                const SplitSettings& settings, std::span<const std::uint8_t> kept, std::vector<std::uint8_t>& out) {
    const std::size_t size = options.format->tileBytes();
    tilvex::TileBytes bytes;
    // The count includes the kept tiles, which is why the loop starts after them. With 10 kept and
    // a count of 14, the first 10 are copied and tiles 10 to 13 are encoded, so map entries can
    // refer to either kind by one numbering.
    const std::uint64_t count = tileCount(cells, screen, settings);
    out.reserve(count * size);
    out.insert(out.end(), kept.begin(), kept.end());
    for (std::uint64_t tile = settings.kept.size(); tile < count; ++tile) {
        const auto number = static_cast<std::uint32_t>(tile);
        // With --unique the tile's values come from the list of distinct tiles. Without it tiles
        // follow the cells, so the number is turned back into the cell it belongs to and from
        // there into that cell's content.
        tilvex::encodeTile(settings.unique ? uniqueTile(screen, settings, tile)
                                           : screen.contentValues[cells.map[cellOfTile(cells, settings, number)]],
                           *options.format, bytes);
        out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    }
}

// --map-width fewer than the picture's cells a row: false with the message written.
bool checkMapWidth(const ImageOptions& options, const PictureCells& cells, std::FILE* errors) {
    // This waits until the picture has been read, as its width is not known when the options are
    // checked. A wider map row is accepted and leaves padding after each row of cells.
    const std::optional<std::uint64_t> width = options.screen.mapWidth;
    if (!width || *width >= cells.columns) {
        return true;
    }
    char reason[200];
    std::snprintf(reason, sizeof reason, "is %u cells a row, more than --map-width %llu entries a map row",
                  cells.columns, static_cast<unsigned long long>(*width));
    report(errors, options.picture, reason);
    return false;
}

// The map in its layout: every cell's entry where the layout puts it, padding entries tile 0
// of sub-palette 0.
void writeMap(const ImageOptions& options, const PictureCells& cells, const SplitScreen& screen,
              const SplitSettings& settings, std::vector<std::uint8_t>& map, std::vector<std::uint8_t>& attributes) {
    const MapFormat& format = *settings.map;
    const MapLayout layout = mapLayoutOf(options.screen, cells.columns);
    const auto entryBytes = static_cast<std::size_t>(format.entryBytes);
    const auto entries = static_cast<std::size_t>(layout.entries(cells.rows));
    std::uint8_t bytes[2];
    // A default entry is packed once and copied over the whole map first, because a layout may
    // hold more entries than the picture has cells. The cells are then written over it, and what
    // they do not reach remains padding.
    storeEntry(format, packEntry(format, MapEntry{}), bytes);
    map.resize(entries * entryBytes);
    for (std::size_t at = 0; at < entries; ++at) {
        std::memcpy(&map[at * entryBytes], bytes, entryBytes);
    }
    if (format.attributes) {
        attributes.assign(entries, static_cast<std::uint8_t>(packEntry(format, MapEntry{}) >> 8));
    }
    for (std::uint32_t cell = 0; cell < cells.map.size(); ++cell) {
        MapEntry entry = cellEntry(cells, screen, settings, cell);
        // At this depth there is a single sub-palette, so the palette field is cleared before the
        // entry is packed.
        if (settings.bitsPerPixel >= 8) {
            entry.palette = 0;
        }
        const std::uint16_t bits = packEntry(format, entry);
        // Cells are numbered along the picture's rows, so with 32 columns cell 70 is column 6 of
        // row 2. The layout turns that position into an index, which need not be the cell's own
        // number.
        const auto at = static_cast<std::size_t>(layout.entryOf(cell % cells.columns, cell / cells.columns));
        storeEntry(format, bits, bytes);
        std::memcpy(&map[at * entryBytes], bytes, entryBytes);
        // In a format with attributes the upper byte of the packed entry goes to the attribute
        // file, at the same index as the entry in the map: bits of 0x0a12 put 0x0a there.
        if (format.attributes) {
            attributes[at] = static_cast<std::uint8_t>(bits >> 8);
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
            // Sub-palettes lie one after another in the colour list, each 2^bitsPerPixel entries
            // long. At 4 bits a pixel, value 5 in sub-palette 2 marks entry 2 * 16 + 5 = 37.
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
    // The count can exceed the pairs that were stored by name, so the loop has both limits, and
    // the message ends in dots when some pairs go unnamed.
    for (std::size_t i = 0; i < merged.count && i < MergedColours::kNamed; ++i) {
        char first[8];
        char other[8];
        colourName(merged.first[i], first);
        colourName(merged.other[i], other);
        // A pair adds at most 21 characters: a separator of 2, two names of up to 7 and 5 for the
        // word between. The buffer has room for 12 pairs, and a kNamed above that needs a larger
        // one, or length would pass its end and the remaining size would wrap.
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
    // The order of these cases matters. Given sub-palettes come first, as nothing was packed for
    // them, and the grouped proof has to precede the plain exact case, which would otherwise take
    // it and claim an exhaustive search.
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
        // The step count is not shown in this case; the budget that was used up, the same constant
        // settingsOf passes on, stands in for it.
        std::snprintf(reason, sizeof reason,
                      "%s, %u colour%s in %u sub-palette%s: the exhaustive search ran out of its budget of %llu "
                      "steps, so %s packed them (possibly not the fewest)",
                      counts, screen.colourCount, plural(screen.colourCount), screen.paletteCount,
                      plural(screen.paletteCount), static_cast<unsigned long long>(kPackingStepBudget),
                      screen.grouped ? "its colour groups, each whole in one sub-palette," : "first-fit decreasing");
    }
    report(errors, options.picture, reason);
}

// --pad-tiles: zero tiles up to a whole number of 4 KiB pattern tables.
void padTiles(const ImageOptions& options, std::vector<std::uint8_t>& tiles) {
    constexpr std::size_t kPatternTableBytes = 4096;
    if (options.screen.padTiles) {
        // Rounds up to the next multiple of 4096: 5000 bytes become 8192 and 4096 stay as they
        // are. The maximum on the next line matters for an empty set alone, which becomes one full
        // table of zeros.
        const std::size_t whole = (tiles.size() + kPatternTableBytes - 1) / kPatternTableBytes * kPatternTableBytes;
        tiles.resize(std::max(whole, kPatternTableBytes), 0);
    }
}

void reportNesPacking(const ImageOptions& options, const PictureCells& cells, const NesScreen& screen,
                      std::FILE* errors) {
    const unsigned long long cellCount = static_cast<unsigned long long>(cells.columns) * cells.rows;
    const unsigned long long tiles = screen.tiles.size();
    // A nametable takes 1024 bytes together with its attribute table, 960 for the cells and 64 for
    // the attributes, so 2048 bytes are two.
    const unsigned long long tables = screen.nametables.size() / 1024;
    char counts[200];
    std::snprintf(counts, sizeof counts, "%llu cell%s, %llu tile%s, %llu nametable%s", cellCount, plural(cellCount),
                  tiles, plural(tiles), tables, plural(tables));
    char reason[400];
    if (!screen.packed) {
        std::snprintf(reason, sizeof reason, "%s, %u sub-palette%s given; read %s", counts, screen.paletteCount,
                      plural(screen.paletteCount), cells.byIndex ? "by index" : "by colour");
    } else {
        std::snprintf(reason, sizeof reason, "%s, %u colour%s in %u sub-palette%s for its 16x16 areas: %s", counts,
                      screen.colourCount, plural(screen.colourCount), screen.paletteCount, plural(screen.paletteCount),
                      screen.exact ? "the fewest, proved by an exhaustive search"
                                   : "the exhaustive search ran out of its budget, so first-fit decreasing packed them "
                                     "(possibly not the fewest)");
    }
    report(errors, options.picture, reason);
}

// Each output whose option asks for it (known by the name it was given) replaced by its
// compressed stream, before any is placed; false, with the message, when one cannot be made.
bool compressOutputs(const ImageOptions& options, std::span<PendingOutput> outputs, std::FILE* errors) {
    for (PendingOutput& output : outputs) {
        // Tiles, map and palette each have a compression setting of their own. The attribute file
        // has none and falls through to None, so it stays as it was made.
        const tilvex::Compression compression = output.name == options.tiles        ? options.compression
                                                : output.name == options.screen.map ? options.screen.mapCompression
                                                : output.name == options.screen.paletteOut
                                                    ? options.screen.paletteCompression
                                                    : tilvex::Compression::None;
        if (compression == tilvex::Compression::None) {
            continue;
        }
        std::vector<std::uint8_t> stream;
        StreamFault fault;
        if (!compressBytes(output.bytes, compression, options.vramSafe, stream, fault)) {
            report(errors, output.name, fault.text);
            return false;
        }
        // The plain bytes are given up once their stream is complete. A failure on a later output
        // does no harm to the files, because the callers place nothing until this function has
        // returned true.
        output.bytes = std::move(stream);
    }
    return true;
}

// A NES screen: the tiles, the nametables with their attribute tables, the 16 palette bytes.
int splitNes(const CommandRun& run, const SplitSettings& settings) {
    const ImageOptions& options = run.options;
    std::FILE* const errors = run.errors;
    PictureCells cells;
    NesScreen screen;
    // The steps run from left to right and stop at the first failure, so the screen is built from
    // cells that were read in full.
    if (!readPictureCells(options.picture, settings.given, tileRoom(settings), cells, errors) ||
        !buildNesScreen(cells, settings, activeMasterPalette(), screen, options.picture, errors)) {
        return 1;
    }
    PendingOutput outputs[3];
    std::size_t count = 0;
    outputs[count].name = options.tiles;
    std::vector<std::uint8_t>& tiles = outputs[count++].bytes;
    const std::size_t size = options.format->tileBytes();
    tiles.reserve(screen.tiles.size() * size);
    tilvex::TileBytes bytes;
    for (const tilvex::Tile& tile : screen.tiles) {
        tilvex::encodeTile(tile, *options.format, bytes);
        tiles.insert(tiles.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    }
    padTiles(options, tiles);
    // The report has to come before the map output below, which moves the nametables out of the
    // screen; afterwards their number would be read from an emptied vector.
    if (options.screen.verbose) {
        reportNesPacking(options, cells, screen, errors);
    }
    outputs[count].name = options.screen.map;
    outputs[count++].bytes = std::move(screen.nametables);
    if (options.screen.paletteOut != nullptr) {
        // The form defaults to nes here, unlike paletteWriterOf, whose default of bgr555 is meant
        // for the other map formats.
        const PaletteWriter& writer =
            options.screen.paletteFormat != nullptr ? *options.screen.paletteFormat : *findPaletteWriter("nes");
        outputs[count].name = options.screen.paletteOut;
        writePalette(writer, screen.colours, outputs[count++].bytes);
    }
    if (!compressOutputs(options, std::span<PendingOutput>(outputs, count), errors)) {
        return 1;
    }
    return placeOutputs(std::span<const PendingOutput>(outputs, count), errors) ? 0 : 1;
}

int splitWith(const CommandRun& run, const SplitSettings& given) {
    const ImageOptions& options = run.options;
    std::FILE* const errors = run.errors;
    std::vector<std::uint8_t> keptBytes;
    std::vector<tilvex::Tile> kept;
    if (options.screen.tilesIn != nullptr && !readKeptTiles(options, keptBytes, kept, errors)) {
        return 1;
    }
    // The settings arrive const, so the kept tiles go into a copy. Without --tiles-in both vectors
    // are empty and tile numbers start at 0.
    SplitSettings settings = given;
    settings.kept = kept;
    // The NES path never has kept tiles to deal with, because checkScreenOptions refuses
    // --tiles-in with its map format.
    if (settings.map->nametables()) {
        return splitNes(run, settings);
    }
    PictureCells cells;
    // The depth goes in before the picture is read, since readPictureCells is passed none as an
    // argument and colours that the depth makes equal are noted in the cells.
    cells.depth = settings.depth;
    SplitScreen screen;
    // Reading, width, packing and entries are checked in this order, each step using what the ones
    // before it produced. The entries come last because tile and palette numbers do not exist
    // until the screen is built.
    if (!readPictureCells(options.picture, settings.given, tileRoom(settings), cells, errors) ||
        !checkMapWidth(options, cells, errors) || !buildScreen(cells, settings, screen, options.picture, errors) ||
        !checkEntries(cells, screen, settings, options.picture, errors)) {
        return 1;
    }
    warnOfMergedColours(options, cells, errors);
    PendingOutput outputs[4];
    std::size_t count = 0;
    outputs[count].name = options.tiles;
    writeTiles(options, cells, screen, settings, keptBytes, outputs[count].bytes);
    padTiles(options, outputs[count++].bytes);
    PendingOutput& map = outputs[count++];
    map.name = options.screen.map;
    // The slot is taken without advancing count. If no attribute file is wanted, writeMap leaves
    // its bytes empty and the palette output reuses the slot under its own name; otherwise count
    // moves past it after the map is written.
    PendingOutput& attributes = outputs[count];
    attributes.name = options.screen.attributes;
    writeMap(options, cells, screen, settings, map.bytes, attributes.bytes);
    count += options.screen.attributes != nullptr ? 1 : 0;
    if (options.screen.paletteOut != nullptr) {
        const PaletteWriter& writer = paletteWriterOf(options);
        outputs[count].name = options.screen.paletteOut;
        writePalette(writer, screen.colours, outputs[count++].bytes);
        // The colours are compared with what the palette form can hold, limited to those that
        // cells use, so that padding entries cause no warning.
        warnOfReducedColours(writer, screen.colours, usedColours(screen, settings.bitsPerPixel),
                             options.screen.paletteOut, errors);
    }
    if (options.screen.verbose) {
        reportPacking(options, cells, screen, settings, errors);
    }
    // Compression follows the reports and is the last step that can refuse. Once it has succeeded,
    // every output is complete in memory and placeOutputs can begin with the files.
    if (!compressOutputs(options, std::span<PendingOutput>(outputs, count), errors)) {
        return 1;
    }
    return placeOutputs(std::span<const PendingOutput>(outputs, count), errors) ? 0 : 1;
}

}  // namespace

// settingsOf makes the settings from the options and the given colours, and splitWith does the
// work with them; its result becomes the exit status, 0 for success and 1 after a message.
int runSplit(const CommandRun& run) { return runWithGivenColours(run, settingsOf, splitWith); }

}  // namespace tile_image
