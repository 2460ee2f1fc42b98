/*
 * Turns a tile map and its tiles into rows of colour-numbered pixels, eight lines for each row of
 * cells. ScreenJoin::open does the preparation: it opens and if need be decodes the inputs, works
 * out how many cells there are, reads the whole map once to check every entry, then decodes the
 * span of tiles the entries name and builds the colours. drawRow then reads the map a second time,
 * row by row, into the shared buffer row_ and copies pixels from the decoded tiles. The first pass
 * leaves the lowest and highest tile and the highest sub-palette, which size the tiles and colours
 * and bound what drawRow accepts. open must succeed before drawRow is called.
 */
#include "screen/screen_join.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "files/platform_io.h"
#include "screen/screen_report.h"

namespace tile_image {
namespace {

// These three reasons go into the parentheses of openInput's refusal; a pipe or device has no
// length to work from.
constexpr char kTilesNotPlain[] = "its length fixes which tile numbers it holds";
constexpr char kMapNotPlain[] = "its length fixes how many entries are drawn";
constexpr char kAttributesNotPlain[] = "its length must cover the map's entries";
// Given for a file that comes up short without an I/O error, and by drawRow for an entry outside
// the bounds the first pass found.
constexpr char kChanged[] = "changed while it was read; run again";

// Tiles read and decoded at a time.
constexpr std::size_t kTileChunk = 64;

// In cells: 32 x 30 = 960 tile numbers of a byte each, and 64 attribute bytes after them make
// 1,024.
constexpr std::uint64_t kNametableColumns = 32;
constexpr std::uint64_t kNametableRows = 30;
constexpr std::uint64_t kNametableCells = kNametableColumns * kNametableRows;
constexpr std::uint64_t kNametableSize = kNametableCells + 64;

// A skip past the end gives 0, where a bare subtraction of unsigned numbers would wrap to a huge
// length.
std::uint64_t bytesAfter(std::uint64_t length, std::uint64_t skip) { return length > skip ? length - skip : 0; }

// Goes to byte `at` of an input.
bool seekTo(ScreenJoin::Input& input, std::uint64_t at) {
    // A place exactly at the end is accepted, as it is for an empty remainder; a read of one byte
    // or more from there fails in readFrom.
    if (input.decoded) {
        input.at = at;
        return at <= input.stream.size;
    }
    // `at` counts from the start of the file, so the position returns to 0 first; rewind also
    // clears an earlier error or end-of-file mark.
    std::rewind(input.file);
    return seekForward(input.file, at);
}

// Reads `count` items of `size` bytes from an input, on from where the last read ended.
bool readFrom(ScreenJoin::Input& input, void* bytes, std::size_t size, std::size_t count) {
    // Fewer items than asked for is a failure, never a partial success, so callers need not look
    // at a count.
    if (!input.decoded) {
        return std::fread(bytes, size, count, input.file) == count;
    }
    const std::uint64_t wanted = std::uint64_t{size} * count;
    // The first test keeps the subtraction in the second from wrapping, and comparing with what is
    // left avoids a sum that could overflow.
    if (input.at > input.stream.size || wanted > input.stream.size - input.at) {
        return false;
    }
    std::memcpy(bytes, input.stream.bytes.get() + input.at, static_cast<std::size_t>(wanted));
    input.at += wanted;
    return true;
}

// Must be called before anything else touches the file, since ferror tells a failed read from a
// file that has become shorter.
void reportRead(const ScreenJoin::Input& input, const char* name, std::FILE* errors) {
    report(errors, name, input.decoded || std::ferror(input.file) != 0 ? "read error" : kChanged);
}

}  // namespace

// The destructor alone closes the inputs, so every failing path can simply return false; a file
// that was not opened is null here.
ScreenJoin::~ScreenJoin() {
    for (std::FILE* file : {tilesFile_.file, mapFile_.file, attributesFile_.file}) {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
}

bool ScreenJoin::openInput(const char* name, const char* whyPlain, Input& input, std::uint64_t& length,
                           std::FILE* errors) {
    // A reference to the member, so that a file refused after it was opened is still closed by the
    // destructor.
    std::FILE*& file = input.file;
    char reason[320];
    std::snprintf(reason, sizeof reason, "is not a plain file (%s)", whyPlain);
    // A FIFO is refused before it is opened, which would wait for its writer.
    if (isOtherThanRegularFile(name)) {
        report(errors, name, reason);
        return false;
    }
    file = openFile(name, "rb");
    if (file == nullptr) {
        std::snprintf(reason, sizeof reason, "cannot open: %s", std::strerror(errno));
        report(errors, name, reason);
        return false;
    }
    // Asked again of the open file, since the name may have come to stand for something else since
    // the first check; the length is taken from the same handle.
    if (!isRegularFile(file, length)) {
        report(errors, name, reason);
        return false;
    }
    return true;
}

// A compressed input decoded whole, at the place its skip names: from then on its length is
// the stream's decoded size and its first tile or entry the stream's first byte.
bool ScreenJoin::decodeInput(const char* name, tilvex::Compression compression, Input& input, std::uint64_t& length,
                             std::uint64_t& skip, std::FILE* errors) {
    // Length and skip stay as they are, and later reads go to the file itself.
    if (compression == tilvex::Compression::None) {
        return true;
    }
    StreamFault fault;
    if (!decodeStreamAt(input.file, skip, compression, input.stream, fault)) {
        report(errors, name, fault.text);
        return false;
    }
    input.decoded = true;
    length = input.stream.size;
    // The skip was spent in finding the stream. Left as it was, it would be applied a second time
    // to the decoded bytes.
    skip = 0;
    return true;
}

// A map laid out in blocks or with padded rows: the cells of --count, or of every whole row
// of the layout the map holds, and the entries they need.
bool ScreenJoin::countLaidOut(std::uint64_t inMap, std::FILE* errors) {
    // Sets two numbers that may differ: count_, the cells to draw, and entries_, how far into the
    // map they reach, padding and block order included.
    const MapLayout& layout = settings_.layout;
    const std::uint64_t width = settings_.width;
    char reason[320];
    if (settings_.count == UINT64_MAX) {
        const std::uint64_t rows = layout.wholeRows(inMap);
        // Entries left over after the last whole row would be dropped silently, so without --count
        // they are refused.
        if (layout.entries(rows) != inMap) {
            std::snprintf(reason, sizeof reason,
                          "holds %llu entries from --map-skip on, not whole %s of %llu entries a map row; give "
                          "--count to take the cells it holds",
                          static_cast<unsigned long long>(inMap), layout.blocks ? "blocks of 32 rows" : "rows",
                          static_cast<unsigned long long>(layout.rowEntries()));
            report(errors, settings_.mapFile, reason);
            return false;
        }
        count_ = rows * width;
        entries_ = inMap;
        return true;
    }
    count_ = settings_.count;
    // Returns before count_ - 1 can wrap; countEntries refuses the empty count afterwards.
    if (count_ == 0) {
        return true;
    }
    // Within a row the entries grow with the column, and at a column with the row: the last
    // cell and the last of the row before it need the most.
    const std::uint64_t last = count_ - 1;
    // At width 64 and a count of 70, `last` is 69: column 5 of row 1. It is compared with column
    // 63 of row 0, which can lie further on when the map is stored in blocks.
    entries_ = layout.entryOf(last % width, last / width) + 1;
    if (last / width > 0) {
        entries_ = std::max(entries_, layout.entryOf(width - 1, last / width - 1) + 1);
    }
    if (entries_ > inMap) {
        std::snprintf(reason, sizeof reason,
                      "holds %llu entries from --map-skip on; the %llu cells of --count need %llu in this layout",
                      static_cast<unsigned long long>(inMap), static_cast<unsigned long long>(count_),
                      static_cast<unsigned long long>(entries_));
        report(errors, settings_.mapFile, reason);
        return false;
    }
    return true;
}

// NES nametables: whole ones of 1,024 bytes (960 tile numbers and the attribute table), laid
// side by side --width / 32 a row.
bool ScreenJoin::countNametables(std::uint64_t mapLength, std::FILE* errors) {
    // At width 64, 4,096 bytes are 4 tables, 2 across: 3,840 cells in 60 rows. The width must be
    // at least 32, as `across` is a divisor. --count plays no part here.
    const std::uint64_t mapBytes = bytesAfter(mapLength, mapSkip_);
    const std::uint64_t across = settings_.width / kNametableColumns;
    const std::uint64_t tables = mapBytes / kNametableSize;
    char reason[320];
    if (mapBytes % kNametableSize != 0 || tables == 0 || tables % across != 0) {
        std::snprintf(reason, sizeof reason,
                      "holds %llu bytes from --map-skip on; nes nametables are 1024 bytes each (960 tile numbers, then "
                      "the 64-byte attribute table), %llu a row at --width %zu",
                      static_cast<unsigned long long>(mapBytes), static_cast<unsigned long long>(across),
                      settings_.width);
        report(errors, settings_.mapFile, reason);
        return false;
    }
    count_ = tables * kNametableRows * kNametableColumns;
    // The limit is in pixels and a cell is 8 high, hence the division.
    if (settings_.picture != nullptr && cellRows() > kMaxPictureHeight / 8) {
        report(errors, settings_.picture, "too many nametables for one picture");
        return false;
    }
    return true;
}

// Row `row` of cells from the nametables side by side: each one's 32 tile numbers and the
// attribute bytes over them.
std::size_t ScreenJoin::readNametableRow(std::uint64_t row, std::FILE* errors) {
    const std::uint64_t across = settings_.width / kNametableColumns;
    const std::uint64_t y = row % kNametableRows;
    std::uint8_t tiles[kNametableColumns];
    std::uint8_t attributes[8];
    for (std::uint64_t table = 0; table < across; ++table) {
        const std::uint64_t start = mapSkip_ + ((row / kNametableRows) * across + table) * kNametableSize;
        if (!seekTo(mapFile_, start + y * kNametableColumns) || !readFrom(mapFile_, tiles, 1, sizeof tiles) ||
            !seekTo(mapFile_, start + kNametableCells + (y / 4) * 8) ||
            !readFrom(mapFile_, attributes, 1, sizeof attributes)) {
            reportRead(mapFile_, settings_.mapFile, errors);
            return SIZE_MAX;
        }
        for (std::uint64_t x = 0; x < kNametableColumns; ++x) {
            MapEntry& entry = row_[table * kNametableColumns + x];
            // row_ is reused for every row, so the entry is cleared first; only tile and
            // sub-palette are set here.
            entry = MapEntry{};
            entry.tile = tiles[x];
            // An attribute byte covers 4 x 4 cells, two bits for each quarter of 2 x 2. The cell
            // at x 6, y 5 uses byte 1 of its attribute row with a shift of 0 * 4 + 1 * 2 = 2, so
            // bits 2 and 3.
            const int shift = static_cast<int>(((y % 4) / 2) * 4 + ((x % 4) / 2) * 2);
            entry.palette = (attributes[x / 4] >> shift) & 3U;
        }
    }
    // No short last row is possible, because countNametables takes whole tables only.
    return settings_.width;
}

// Sets count_ and entries_ by one of three ways (laid out, --count, or the whole map), then
// applies the checks common to them.
bool ScreenJoin::countEntries(std::uint64_t mapLength, std::uint64_t attributesLength, std::FILE* errors) {
    const MapFormat& format = *settings_.map;
    if (format.nametables()) {
        return countNametables(mapLength, errors);
    }
    const auto entryBytes = static_cast<std::uint64_t>(format.entryBytes);
    const std::uint64_t mapBytes = bytesAfter(mapLength, mapSkip_);
    const std::uint64_t inMap = mapBytes / entryBytes;
    char reason[320];
    // A laid-out map that ends inside an entry, with no --count, goes on to the last branch, which
    // has the message for it.
    if (!plainLayout() && (settings_.count != UINT64_MAX || mapBytes % entryBytes == 0)) {
        if (!countLaidOut(inMap, errors)) {
            return false;
        }
    } else if (settings_.count != UINT64_MAX) {
        if (settings_.count > inMap) {
            std::snprintf(reason, sizeof reason, "holds %llu entries from --map-skip on; --count asks for %llu",
                          static_cast<unsigned long long>(inMap), static_cast<unsigned long long>(settings_.count));
            report(errors, settings_.mapFile, reason);
            return false;
        }
        count_ = settings_.count;
    } else {
        if (mapBytes % entryBytes != 0) {
            std::snprintf(reason, sizeof reason,
                          "ends inside an entry: %llu bytes from --map-skip on, %llu a %.*s entry; give --count to "
                          "take the whole entries",
                          static_cast<unsigned long long>(mapBytes), static_cast<unsigned long long>(entryBytes),
                          static_cast<int>(format.name.size()), format.name.data());
            report(errors, settings_.mapFile, reason);
            return false;
        }
        count_ = inMap;
    }
    if (plainLayout()) {
        entries_ = count_;
    }
    // The skip is taken as entries here, one byte each, whatever the size of a map entry. entries_
    // is compared, not count_, because a layout may reach past the number of cells drawn.
    const std::uint64_t attributeBytes = bytesAfter(attributesLength, settings_.mapSkip);
    if (format.attributes && entries_ > attributeBytes) {
        std::snprintf(reason, sizeof reason,
                      "holds %llu attribute bytes from --map-skip on, one a cell; the %llu map entries taken need "
                      "one each",
                      static_cast<unsigned long long>(attributeBytes), static_cast<unsigned long long>(entries_));
        report(errors, settings_.attributes, reason);
        return false;
    }
    // Refused here for every way of counting; readTiles relies on at least one entry having set
    // the tile bounds.
    if (count_ == 0) {
        report(errors, settings_.mapFile, "no map entries to draw");
        return false;
    }
    if (settings_.picture != nullptr && cellRows() > kMaxPictureHeight / 8) {
        report(errors, settings_.picture, "too many map rows for one picture; take fewer entries with --count");
        return false;
    }
    return true;
}

// Needed before each pass over the map: in the plain layout readRun never seeks, so this alone
// sets where row 0 is read.
bool ScreenJoin::seekToEntries(std::FILE* errors) {
    if (!seekTo(mapFile_, mapSkip_)) {
        reportRead(mapFile_, settings_.mapFile, errors);
        return false;
    }
    if (attributesFile_.file != nullptr && !seekTo(attributesFile_, settings_.mapSkip)) {
        reportRead(attributesFile_, settings_.attributes, errors);
        return false;
    }
    return true;
}

// `cells` entries from entry `entry` of the map (and of the attributes) into the bytes of
// cells `at` on; in the plain layout read on from where the last run ended.
bool ScreenJoin::readRun(std::uint64_t entry, std::size_t at, std::size_t cells, std::uint8_t* map,
                         std::uint8_t* attributes, std::FILE* errors) {
    // Each run is placed at its own column of the buffers, so a row gathered from several blocks
    // ends up contiguous. Without seeks, the plain layout depends on rows being read in order with
    // none left out.
    const auto entryBytes = static_cast<std::size_t>(settings_.map->entryBytes);
    const bool seek = !plainLayout();
    if ((seek && !seekTo(mapFile_, mapSkip_ + entry * entryBytes)) ||
        !readFrom(mapFile_, map + at * entryBytes, 1, cells * entryBytes)) {
        reportRead(mapFile_, settings_.mapFile, errors);
        return false;
    }
    if (attributesFile_.file != nullptr && ((seek && !seekTo(attributesFile_, settings_.mapSkip + entry)) ||
                                            !readFrom(attributesFile_, attributes + at, 1, cells))) {
        reportRead(attributesFile_, settings_.attributes, errors);
        return false;
    }
    return true;
}

// The entries of row `row` into row_.
std::size_t ScreenJoin::readEntries(std::uint64_t row, std::FILE* errors) {
    const MapFormat& format = *settings_.map;
    if (format.nametables()) {
        return readNametableRow(row, errors);
    }
    // The row must start before count_, or the subtraction below wraps. The last row may be short:
    // 70 cells at width 32 leave 6 in row 2, whose `first` is 64.
    const std::uint64_t first = row * settings_.width;
    const auto cells = static_cast<std::size_t>(std::min<std::uint64_t>(settings_.width, count_ - first));
    // Room for a full row of entries of at most two bytes.
    std::uint8_t map[2 * kMaxMapWidth];
    std::uint8_t attributes[kMaxMapWidth];
    // runFrom tells how many cells from this column on are adjacent in the map, so each run takes
    // one read.
    for (std::size_t column = 0; column < cells;) {
        const auto run = static_cast<std::size_t>(settings_.layout.runFrom(column, cells));
        if (!readRun(settings_.layout.entryOf(column, row), column, run, map, attributes, errors)) {
            return SIZE_MAX;
        }
        column += run;
    }
    for (std::size_t i = 0; i < cells; ++i) {
        std::uint16_t bits = loadEntry(format, &map[i * static_cast<std::size_t>(format.entryBytes)]);
        if (attributesFile_.file != nullptr) {
            // The attribute byte becomes the high half of the entry: tile byte 0x12 with attribute
            // 0x03 gives 0x0312, which unpackEntry splits.
            bits = static_cast<std::uint16_t>(bits | attributes[i] << 8);
        }
        row_[i] = unpackEntry(format, bits);
        // With 256 values or more a tile covers the whole palette. A sub-palette number kept here
        // would move its colours by 256 or more and fail the checks.
        if (settings_.mode.bitsPerPixel() >= 8) {
            row_[i].palette = 0;
        }
    }
    return cells;
}

// `cell` counts in drawing order; entryOf turns it into the place in the map, which differs where
// the layout has blocks or padding.
void ScreenJoin::refuseCell(std::uint64_t cell, const char* what, std::FILE* errors) const {
    char reason[400];
    const std::uint64_t column = cell % settings_.width;
    const std::uint64_t row = cell / settings_.width;
    std::snprintf(reason, sizeof reason, "the entry of the cell at column %llu, row %llu (entry %llu) %s",
                  static_cast<unsigned long long>(column), static_cast<unsigned long long>(row),
                  static_cast<unsigned long long>(settings_.layout.entryOf(column, row)), what);
    report(errors, settings_.mapFile, reason);
}

bool ScreenJoin::checkEntry(std::uint64_t cell, const MapEntry& entry, std::FILE* errors) const {
    const int bpp = settings_.mode.bitsPerPixel();
    const std::size_t size = std::size_t{1} << bpp;
    // Rounded up, so a sub-palette only partly given is accepted: 20 colours at 4 bpp make (20 +
    // 15) / 16 = 2. With no palette given, no number is too high.
    const std::size_t given = settings_.given != nullptr ? (settings_.given->count + size - 1) / size : SIZE_MAX;
    char what[240];
    // Comes before the next test, whose subtraction would wrap for a tile below the base. With
    // base 256, tile 300 is number 44 in the file.
    if (entry.tile < settings_.base) {
        std::snprintf(what, sizeof what, "names tile %u, below --base %llu", entry.tile,
                      static_cast<unsigned long long>(settings_.base));
        refuseCell(cell, what, errors);
        return false;
    }
    if (entry.tile - settings_.base >= tilesInFile_) {
        std::snprintf(what, sizeof what,
                      "names tile %u, past the end of %s (%llu tiles from --skip on, numbered from %llu)", entry.tile,
                      settings_.tiles, static_cast<unsigned long long>(tilesInFile_),
                      static_cast<unsigned long long>(settings_.base));
        refuseCell(cell, what, errors);
        return false;
    }
    if (entry.palette >= given) {
        std::snprintf(what, sizeof what, "names sub-palette %u; the palette holds sub-palettes 0 to %zu", entry.palette,
                      given - 1);
        refuseCell(cell, what, errors);
        return false;
    }
    // 256 is a multiple of 2^bpp: a sub-palette's indices all fit a byte or none does.
    if (settings_.picture != nullptr && std::size_t{entry.palette} * size > 255) {
        // At 4 bpp sub-palette 15 covers 240 to 255 and passes; 16 would start at 256.
        std::snprintf(what, sizeof what,
                      "names sub-palette %u, whose values at %d bpp are indices %zu to %zu, past the 256 colours of "
                      "an indexed picture (show --map draws it)",
                      entry.palette, bpp, entry.palette * size, entry.palette * size + size - 1);
        refuseCell(cell, what, errors);
        return false;
    }
    return true;
}

bool ScreenJoin::checkEntries(std::FILE* errors) {
    if (!seekToEntries(errors)) {
        return false;
    }
    for (std::uint64_t row = 0; row < cellRows(); ++row) {
        const std::size_t cells = readEntries(row, errors);
        if (cells == SIZE_MAX) {
            return false;
        }
        for (std::size_t i = 0; i < cells; ++i) {
            const MapEntry& entry = row_[i];
            if (!checkEntry(row * settings_.width + i, entry, errors)) {
                return false;
            }
            // Gathered over the whole map before any tile is read, so that readTiles and
            // makeColours know what to cover.
            highestPalette_ = std::max(highestPalette_, entry.palette);
            lowestTile_ = std::min(lowestTile_, entry.tile);
            highestTile_ = std::max(highestTile_, entry.tile);
        }
    }
    // Back to the first entry, ready for drawRow's pass.
    return seekToEntries(errors);
}

bool ScreenJoin::readTiles(std::FILE* errors) {
    // Both ends count: tiles 256 to 300 are 45. Tiles in between are decoded too, even if no entry
    // names them, so that tile number minus lowestTile_ is the index.
    const std::size_t count = std::size_t{highestTile_} - lowestTile_ + 1;
    // malloc reports failure as null, which becomes a message here; the memory starts unset and
    // the loop below fills every tile.
    tiles_.reset(static_cast<tilvex::Tile*>(std::malloc(count * sizeof(tilvex::Tile))));
    if (tiles_ == nullptr) {
        report(errors, settings_.tiles, "out of memory");
        return false;
    }
    const std::size_t tileBytes = settings_.mode.tileBytes();
    // With base 256, lowest tile 300 and 32 bytes a tile, reading starts 44 * 32 = 1,408 bytes
    // after the skip.
    if (!seekTo(tilesFile_, tilesSkip_ + (lowestTile_ - settings_.base) * std::uint64_t{tileBytes})) {
        reportRead(tilesFile_, settings_.tiles, errors);
        return false;
    }
    std::uint8_t bytes[kTileChunk * tilvex::kMaxTileBytes];
    // 150 tiles are read as 64, 64 and 22, which keeps the buffer for raw bytes small and fixed.
    for (std::size_t done = 0; done < count;) {
        const std::size_t chunk = std::min(kTileChunk, count - done);
        if (!readFrom(tilesFile_, bytes, tileBytes, chunk)) {
            reportRead(tilesFile_, settings_.tiles, errors);
            return false;
        }
        tilvex::decodeTiles(settings_.mode, bytes, chunk, &tiles_[done]);
        done += chunk;
    }
    return true;
}

void ScreenJoin::makeColours() {
    const int bpp = settings_.mode.bitsPerPixel();
    const std::size_t size = std::size_t{1} << bpp;
    const Palette ramp = greyRamp(bpp);
    const ColourList* given = settings_.given;
    // Only as many sub-palettes as the map uses: a highest number of 2 at 4 bpp gives 3 * 16 = 48
    // entries.
    paletteEntries_ = (std::size_t{highestPalette_} + 1) * size;
    // A sub-palette that the given palette starts but does not fill ends in the grey ramp.
    // Where the map format shares one backdrop, value 0 of every sub-palette shows entry 0
    // of the first, as the console draws it.
    const bool shared = !settings_.map->freeColourZero;
    // Entry 0 is set first, so later ones can copy it. With 20 colours given at 4 bpp and a shared
    // backdrop, 16 copies entry 0, 17 to 19 come from the palette and 20 takes ramp step 4.
    for (std::size_t i = 0; i < paletteEntries_; ++i) {
        colours_[i] = shared && i % size == 0 && i != 0      ? colours_[0]
                      : given != nullptr && i < given->count ? given->colours[i]
                                                             : ramp[i % size];
    }
}

bool ScreenJoin::open(std::FILE* errors) {
    std::uint64_t tilesLength = 0;
    std::uint64_t mapLength = 0;
    std::uint64_t attributesLength = 0;
    tilesSkip_ = settings_.skip;
    mapSkip_ = settings_.mapSkip;
    // Both files are opened before either is decoded, so a missing map is reported without first
    // unpacking the tiles.
    if (!openInput(settings_.tiles, kTilesNotPlain, tilesFile_, tilesLength, errors) ||
        !openInput(settings_.mapFile, kMapNotPlain, mapFile_, mapLength, errors) ||
        !decodeInput(settings_.tiles, settings_.compression, tilesFile_, tilesLength, tilesSkip_, errors) ||
        !decodeInput(settings_.mapFile, settings_.mapCompression, mapFile_, mapLength, mapSkip_, errors)) {
        return false;
    }
    if (settings_.map->attributes &&
        !openInput(settings_.attributes, kAttributesNotPlain, attributesFile_, attributesLength, errors)) {
        return false;
    }
    // Uses the length and skip as decodeInput left them. A partial tile at the end is not counted:
    // 100 bytes at 32 a tile are 3 tiles.
    tilesInFile_ = bytesAfter(tilesLength, tilesSkip_) / settings_.mode.tileBytes();
    // The order matters: counting sets how many rows are checked, and checking sets which tiles
    // are read and how many colours are made.
    if (!countEntries(mapLength, attributesLength, errors) || !checkEntries(errors) || !readTiles(errors)) {
        return false;
    }
    makeColours();
    return true;
}

// Rows must be asked for from 0 on, in order and once each, since a plain layout is read straight
// through.
bool ScreenJoin::drawRow(std::uint64_t row, MapRows& rows, std::FILE* errors) {
    const std::size_t cells = readEntries(row, errors);
    if (cells == SIZE_MAX) {
        return false;
    }
    const std::size_t size = std::size_t{1} << settings_.mode.bitsPerPixel();
    for (std::size_t column = 0; column < settings_.width; ++column) {
        const MapEntry& entry = row_[column];
        // The entries were checked on the first reading; one that differs now cannot be drawn.
        if (column < cells &&
            (entry.tile < lowestTile_ || entry.tile > highestTile_ || entry.palette > highestPalette_)) {
            // Without this stop, a tile number outside the bounds would index outside tiles_, and
            // a higher sub-palette would give values past the colours made.
            report(errors, settings_.mapFile, kChanged);
            return false;
        }
        for (std::size_t y = 0; y < 8; ++y) {
            std::uint16_t* line = &rows.pixels[y][8 * column];
            if (column >= cells) {
                // A short last row is filled up with value 0 to the full width.
                std::fill(line, line + 8, std::uint16_t{0});
                continue;
            }
            const tilvex::Tile& tile = tiles_[entry.tile - lowestTile_];
            const std::size_t from = entry.vflip ? 7 - y : y;
            // Pixel values are numbers into all the colours: value 5 of sub-palette 3 at 4 bpp
            // becomes 3 * 16 + 5 = 53.
            const auto first = static_cast<std::uint16_t>(entry.palette * size);
            for (std::size_t x = 0; x < 8; ++x) {
                line[x] = static_cast<std::uint16_t>(first + tile[8 * from + (entry.hflip ? 7 - x : x)]);
            }
        }
    }
    return true;
}

}  // namespace tile_image
