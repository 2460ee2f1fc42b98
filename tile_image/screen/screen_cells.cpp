#include "screen/screen_cells.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "files/platform_io.h"
#include "files/standard_streams.h"
#include "png/png_file.h"
#include "screen/screen_report.h"

namespace tile_image {
namespace {

// The colour numbers of a picture: a small open-addressing table of colours at the depth
// kept, and a record of the picture's colours that another one names.
class ColourNumbers {
public:
    static constexpr std::size_t kSlots = 4096;  // more than twice kMaxPictureColours
    static constexpr std::size_t kMergedSlots = std::size_t{1} << 16;

    // The colour's number, a new one when it is new; kTransparent when the picture holds
    // more colours than any palette may.
    std::uint16_t numberOf(Rgb colour, PictureCells& cells) {
        const std::uint32_t exact =
            (std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 | colour.blue) + 1;
        if (exact == lastKey_) {
            return lastNumber_;
        }
        // The colours met lately, by their 8-bit value: most pixels are found here without
        // reducing them.
        Recent& recent = recent_[(exact * 2654435761U) >> (32 - kRecentBits)];
        if (recent.exact == exact) {
            lastKey_ = exact;
            lastNumber_ = recent.number;
            return lastNumber_;
        }
        const std::uint32_t key = cells.depth != nullptr ? std::uint32_t{packColour(*cells.depth, colour)} + 1 : exact;
        std::size_t at = static_cast<std::size_t>(key * 2654435761U) % kSlots;
        while (keys_[at] != 0 && keys_[at] != key) {
            at = (at + 1) % kSlots;
        }
        if (keys_[at] == 0) {
            if (cells.colours.size() == kMaxPictureColours) {
                return kTransparent;
            }
            keys_[at] = key;
            numbers_[at] = static_cast<std::uint16_t>(cells.colours.size());
            cells.colours.push_back(colour);
        } else if (!(cells.colours[numbers_[at]] == colour)) {
            noteMerged(exact, cells.colours[numbers_[at]], colour, cells.merged);
        }
        lastKey_ = exact;
        lastNumber_ = numbers_[at];
        recent = {exact, lastNumber_};
        return lastNumber_;
    }

private:
    static constexpr int kRecentBits = 12;
    struct Recent {
        std::uint32_t exact = 0;  // 0 for none
        std::uint16_t number = 0;
    };

    // Counts each picture colour once that another names (up to half the table's slots).
    void noteMerged(std::uint32_t exact, Rgb first, Rgb other, MergedColours& merged) {
        if (merged_.empty()) {
            merged_.assign(kMergedSlots, 0);  // once, for the first picture colour that another names
        }
        std::size_t at = static_cast<std::size_t>(exact * 2654435761U) % kMergedSlots;
        while (merged_[at] != 0 && merged_[at] != exact) {
            at = (at + 1) % kMergedSlots;
        }
        if (merged_[at] != 0 || merged.count >= kMergedSlots / 2) {
            return;
        }
        merged_[at] = exact;
        if (merged.count < MergedColours::kNamed) {
            merged.first[merged.count] = first;
            merged.other[merged.count] = other;
        }
        ++merged.count;
    }

    std::uint32_t keys_[kSlots] = {};
    std::uint16_t numbers_[kSlots] = {};
    std::vector<std::uint32_t> merged_;
    Recent recent_[std::size_t{1} << kRecentBits] = {};
    std::uint32_t lastKey_ = 0;
    std::uint16_t lastNumber_ = 0;
};

// A cell's pattern: each pixel the order of first appearance of its key, so that cells
// alike but for their colours have one pattern.
using CellPattern = std::array<std::uint8_t, 64>;

// The distinct patterns of the cells read, for the bound on the tiles they need.
class PatternCount {
public:
    explicit PatternCount(bool flips) : flips_(flips) {}

    // False when the cell is one that cannot be counted (a transparent pixel takes value 0,
    // as its sub-palette's colour 0 does) or its pattern is not new.
    bool addNew(const CellKeys& keys) {
        for (const std::uint16_t key : keys) {
            if (key == kTransparent) {
                return false;
            }
        }
        CellPattern pattern = patternOf(keys, 0);
        for (int mirror = 1; flips_ && mirror < 4; ++mirror) {
            const CellPattern other = patternOf(keys, mirror);
            if (std::memcmp(other.data(), pattern.data(), pattern.size()) < 0) {
                pattern = other;
            }
        }
        bool added = false;
        patterns_.add(pattern, added);
        return added;
    }
    std::size_t size() const { return patterns_.size(); }

private:
    // The pattern read in the order of a mirror: bit 0 right to left, bit 1 bottom to top.
    CellPattern patternOf(const CellKeys& keys, int mirror) {
        ++generation_;
        CellPattern pattern;
        std::uint8_t next = 0;
        for (std::size_t y = 0; y < 8; ++y) {
            for (std::size_t x = 0; x < 8; ++x) {
                const std::uint16_t key = keys[8 * ((mirror & 2) != 0 ? 7 - y : y) + ((mirror & 1) != 0 ? 7 - x : x)];
                if (seen_[key] != generation_) {
                    seen_[key] = generation_;
                    label_[key] = next++;
                }
                pattern[8 * y + x] = label_[key];
            }
        }
        return pattern;
    }

    bool flips_;
    FlatIndex<CellPattern> patterns_;
    std::uint32_t generation_ = 0;
    std::uint32_t seen_[65536] = {};  // the generation in which each key was last labelled
    std::uint8_t label_[65536] = {};
};

// What reading needs beside the cells: the decoder, a band of eight rows and the colours.
struct CellReading {
    explicit CellReading(const TileRoom& tileRoom) : room(tileRoom) {}

    PngReader reader;
    PngHeader header;
    ColourNumbers numbers;
    const TileRoom& room;
    std::unique_ptr<PatternCount> patterns;  // where the cells may pass the tile numbers
    std::uint8_t band[8][kMaxScreenPictureWidth * 4] = {};
};

// True when the picture's palette equals the start of the given one, so an index means the same
// colour in both. Four entries that match the first four of sixteen pass; seventeen against
// sixteen do not.
bool readsByIndex(const PngHeader& header, const ColourList* given) {
    if (header.colors != PngColors::Indexed || given == nullptr || header.entryCount == 0 ||
        header.entryCount > given->count) {
        return false;
    }
    for (std::size_t i = 0; i < header.entryCount; ++i) {
        if (!(header.entries[i] == given->colours[i])) {
            return false;
        }
    }
    return true;
}

bool refuseSize(const char* name, const PngHeader& header, std::FILE* errors) {
    const auto nearest = [](std::uint32_t size, char(&text)[48]) {
        const std::uint32_t below = size / 8 * 8;
        if (size % 8 == 0) {
            std::snprintf(text, sizeof text, "%u", size);
        } else if (below == 0) {
            std::snprintf(text, sizeof text, "%u", below + 8);
        } else {
            std::snprintf(text, sizeof text, "%u or %u", below, below + 8);
        }
    };
    char widths[48];
    char heights[48];
    nearest(header.width, widths);
    nearest(header.height, heights);
    char reason[256];
    std::snprintf(reason, sizeof reason,
                  "is %u x %u pixels; split takes a width and height that are multiples of 8 (width %s, height %s "
                  "would do)",
                  header.width, header.height, widths, heights);
    report(errors, name, reason);
    return false;
}

// The key of one pixel; false for a pixel that is partly transparent or one colour too many.
bool keyOf(CellReading& reading, const std::uint8_t* pixel, std::uint64_t x, std::uint64_t y, PictureCells& cells,
           std::uint16_t& key, const char* name, std::FILE* errors) {
    Rgb colour;
    std::uint8_t alpha = 255;
    if (reading.header.colors == PngColors::Indexed) {
        if (cells.byIndex) {
            key = pixel[0];
            return true;
        }
        colour = reading.header.entries[pixel[0]];
        alpha = reading.header.alpha[pixel[0]];
    } else {
        colour = {pixel[0], pixel[1], pixel[2]};
        alpha = pixel[3];
    }
    if (x == 0 && y == 0) {
        cells.topLeft = colour;
        cells.topLeftTransparent = alpha == 0;
    }
    char reason[256];
    if (alpha == 0) {
        if (!cells.anyTransparent) {
            cells.anyTransparent = true;
            cells.firstTransparent = colour;
        }
        key = kTransparent;
        return true;
    }
    if (alpha != 255) {
        std::snprintf(reason, sizeof reason,
                      "the pixel at (%llu, %llu) is partly transparent (alpha %u of 255); a pixel is opaque, or fully "
                      "transparent for value 0",
                      static_cast<unsigned long long>(x), static_cast<unsigned long long>(y), unsigned{alpha});
        report(errors, name, reason);
        return false;
    }
    key = reading.numbers.numberOf(colour, cells);
    if (key == kTransparent) {
        std::snprintf(reason, sizeof reason,
                      "holds more than %zu colours (the pixel at (%llu, %llu) is one more); no palette holds so many",
                      kMaxPictureColours, static_cast<unsigned long long>(x), static_cast<unsigned long long>(y));
        report(errors, name, reason);
        return false;
    }
    return true;
}

// The keys already looked up on a band, by palette index; kNoKey where not yet.
constexpr std::uint32_t kNoKey = 0x10000;
using KnownKeys = std::array<std::uint32_t, 256>;

bool samePixel(const std::uint8_t* pixel, const std::uint8_t* other) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, pixel, sizeof a);
    std::memcpy(&b, other, sizeof b);
    return a == b;
}

// The key of one pixel, looked up once for each colour: an indexed pixel takes the key its
// index had before on the band, and an RGBA pixel equal to the one before it on its row that
// pixel's key (the previous cell's last for the first of a cell's row, still in the eighth
// place of that row of `keys`). The first pixel of every colour is looked up, in the order the
// pixels come, so colours are numbered and faults reported as pixel by pixel.
bool keyOnce(CellReading& reading, const std::uint8_t* pixel, std::uint64_t x, std::uint64_t y, PictureCells& cells,
             KnownKeys& known, CellKeys& keys, std::size_t place, const char* name, std::FILE* errors) {
    std::uint16_t& key = keys[place];
    if (reading.header.colors == PngColors::Indexed) {
        std::uint32_t& before = known[pixel[0]];
        if (before == kNoKey) {
            if (!keyOf(reading, pixel, x, y, cells, key, name, errors)) {
                return false;
            }
            before = key;
        }
        key = static_cast<std::uint16_t>(before);
        return true;
    }
    if (x > 0 && samePixel(pixel, pixel - 4)) {
        key = keys[place % 8 == 0 ? place + 7 : place - 1];
        return true;
    }
    return keyOf(reading, pixel, x, y, cells, key, name, errors);
}

bool readBand(CellReading& reading, std::uint32_t row, PictureCells& cells, const char* name, std::FILE* errors) {
    PngError error;
    for (std::size_t line = 0; line < 8; ++line) {
        if (!reading.reader.readRow(reading.band[line], sizeof reading.band[line], error) ||
            !indicesInPalette(reading.header, reading.band[line], 8 * std::uint64_t{row} + line, error)) {
            report(errors, name, error.text);
            return false;
        }
    }
    const std::size_t step = bytesPerReadPixel(reading.header.colors);
    KnownKeys known;
    known.fill(kNoKey);
    CellKeys keys;
    for (std::uint32_t column = 0; column < cells.columns; ++column) {
        for (std::size_t y = 0; y < 8; ++y) {
            for (std::size_t x = 0; x < 8; ++x) {
                const std::size_t at = 8 * std::size_t{column} + x;
                const std::uint8_t* pixel = &reading.band[y][at * step];
                if (!keyOnce(reading, pixel, at, 8 * std::uint64_t{row} + y, cells, known, keys, 8 * y + x, name,
                             errors)) {
                    return false;
                }
            }
        }
        bool added = false;
        const std::uint32_t content = cells.contents.add(keys, added);
        if (added) {
            cells.firstCell.push_back(static_cast<std::uint32_t>(cells.map.size()));
            if (reading.patterns && reading.patterns->addNew(keys) && reading.patterns->size() > reading.room.tiles()) {
                refuseTileNumber(cells, static_cast<std::uint32_t>(cells.map.size()),
                                 reading.room.base + reading.patterns->size() - 1, true, reading.room, name, errors);
                return false;
            }
        }
        cells.map.push_back(content);
    }
    return true;
}

// Every cell takes a tile of its own: the picture's size tells whether the numbers suffice.
bool refuseCellCount(const PictureCells& cells, const TileRoom& room, const char* name, std::FILE* errors) {
    const std::uint64_t count = std::uint64_t{cells.columns} * cells.rows;
    if (room.tiles() == 0) {
        refuseTileNumber(cells, 0, room.base, false, room, name, errors);
        return true;
    }
    if (!room.unique && count > room.tiles()) {
        refuseTileNumber(cells, static_cast<std::uint32_t>(room.tiles()), std::uint64_t{room.maxTile} + 1, false, room,
                         name, errors);
        return true;
    }
    return false;
}

}  // namespace

void cellName(const PictureCells& cells, std::uint32_t cell, char (&text)[80]) {
    const std::uint32_t column = cell % cells.columns;
    const std::uint32_t row = cell / cells.columns;
    std::snprintf(text, sizeof text, "the cell at column %u, row %u (pixels %u, %u)", column, row, 8 * column, 8 * row);
}

void refuseTileNumber(const PictureCells& cells, std::uint32_t cell, std::uint64_t tile, bool orMore,
                      const TileRoom& room, const char* name, std::FILE* errors) {
    char text[80];
    cellName(cells, cell, text);
    char base[48] = {};
    if (room.base != 0) {
        std::snprintf(base, sizeof base, " (--base %llu included)", static_cast<unsigned long long>(room.base));
    }
    char reason[320];
    std::snprintf(reason, sizeof reason, "%s needs tile number %llu%s%s; a %.*s entry holds tile numbers 0 to %u", text,
                  static_cast<unsigned long long>(tile), orMore ? " or more" : "", base,
                  static_cast<int>(room.format.size()), room.format.data(), room.maxTile);
    report(errors, name, reason);
}

bool readPictureCells(const char* name, const ColourList* given, const TileRoom& room, PictureCells& cells,
                      std::FILE* errors) {
    bool readFailed = false;
    std::FILE* file = isStandardInput(name) ? spoolStandardInput(readFailed) : openFile(name, "rb");
    if (file == nullptr) {
        const char* doing = !isStandardInput(name) ? "cannot open"
                            : readFailed           ? "cannot read"
                                                   : "cannot copy it into a temporary file";
        char reason[320];
        std::snprintf(reason, sizeof reason, "%s: %s", doing, std::strerror(errno));
        report(errors, name, reason);
        return false;
    }
    const auto reading = std::make_unique<CellReading>(room);
    PngError error;
    reading->reader.allowWidth(kMaxScreenPictureWidth);
    bool read = reading->reader.begin(file, reading->header, error);
    if (!read) {
        report(errors, name, error.text);
    } else if (reading->header.width % 8 != 0 || reading->header.height % 8 != 0 || reading->header.width == 0 ||
               reading->header.height == 0) {
        read = refuseSize(name, reading->header, errors);
    } else {
        cells.columns = reading->header.width / 8;
        cells.rows = reading->header.height / 8;
        read = !refuseCellCount(cells, room, name, errors);
        if (read && room.unique && std::uint64_t{cells.columns} * cells.rows > room.tiles()) {
            reading->patterns = std::make_unique<PatternCount>(room.flips);
        }
        cells.byIndex = readsByIndex(reading->header, given);
        if (read) {
            cells.map.reserve(std::size_t{cells.columns} * cells.rows);
        }
        for (std::uint32_t row = 0; row < cells.rows && read; ++row) {
            read = readBand(*reading, row, cells, name, errors);
        }
    }
    reading->reader.close();
    std::fclose(file);
    return read;
}

}  // namespace tile_image
