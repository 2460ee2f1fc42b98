#include "screen/screen_split.h"

#include <algorithm>
#include <cstring>

#include "screen/palette_packing.h"
#include "screen/screen_report.h"

namespace tile_image {
namespace {

constexpr std::uint8_t kNoValue = 0xFF;

struct CellPlace {
    std::uint32_t column;
    std::uint32_t row;
};

CellPlace placeOf(const PictureCells& cells, std::uint32_t cell) {
    return {cell % cells.columns, cell / cells.columns};
}

// "the cell at column 3, row 1 (pixels 24, 8)"
void cellName(const PictureCells& cells, std::uint32_t cell, char (&text)[80]) {
    const CellPlace place = placeOf(cells, cell);
    std::snprintf(text, sizeof text, "the cell at column %u, row %u (pixels %u, %u)", place.column, place.row,
                  8 * place.column, 8 * place.row);
}

// The distinct colour numbers of a content, in order of first appearance; transparent left out.
std::size_t coloursOf(const CellKeys& keys, std::uint16_t (&colours)[64]) {
    std::size_t count = 0;
    for (const std::uint16_t key : keys) {
        if (key != kTransparent && std::find(colours, colours + count, key) == colours + count) {
            colours[count++] = key;
        }
    }
    return count;
}

void appendColours(const PictureCells& cells, const std::uint16_t* numbers, std::size_t count, char* text,
                   std::size_t size) {
    std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < count && length + 10 < size; ++i) {
        char name[8];
        colourName(cells.colours[numbers[i]], name);
        length +=
            static_cast<std::size_t>(std::snprintf(text + length, size - length, "%s%s", i == 0 ? "" : ", ", name));
    }
}

// The backdrop: --backdrop, else the first fully transparent pixel's colour, else the top-left pixel's.
Rgb backdropOf(const PictureCells& cells, const SplitSettings& settings) {
    if (settings.backdrop) {
        return *settings.backdrop;
    }
    return cells.anyTransparent ? cells.firstTransparent : cells.topLeft;
}

// Sub-palettes made from the picture; `valueOf` is filled with each content's values.
class PaletteMaker {
public:
    PaletteMaker(const PictureCells& cells, const SplitSettings& settings, SplitScreen& screen, const char* name,
                 std::FILE* errors)
        : cells_(cells),
          settings_(settings),
          screen_(screen),
          name_(name),
          errors_(errors),
          size_(std::size_t{1} << settings.bitsPerPixel),
          capacity_(size_ - 1) {}

    bool make() {
        const Rgb backdrop = backdropOf(cells_, settings_);
        slotOf_.assign(cells_.colours.size(), kNoSlot);
        std::uint32_t slots = 0;
        for (std::size_t number = 0; number < cells_.colours.size(); ++number) {
            if (!(cells_.colours[number] == backdrop)) {
                if (slots == kMaxPackedColours) {
                    return refuseTotal(cells_.colours.size());
                }
                slotOf_[number] = static_cast<std::uint16_t>(slots++);
                colourOfSlot_.push_back(static_cast<std::uint16_t>(number));
            }
        }
        screen_.colourCount = slots;
        if (!collectSets()) {
            return false;
        }
        const std::size_t atLeast = (slots + capacity_ - 1) / capacity_;
        if (atLeast > settings_.palettes) {
            return refuseTotal(slots);
        }
        const Packing packing = packColourSets(sets_.keys(), capacity_, settings_.budget);
        screen_.packed = true;
        screen_.exact = packing.exact;
        screen_.steps = packing.steps;
        if (packing.palettes.size() > settings_.palettes) {
            return refuseCount(packing.palettes.size(), packing.exact);
        }
        number(packing);
        fill(packing, backdrop);
        return true;
    }

private:
    static constexpr std::uint16_t kNoSlot = 0xFFFF;

    bool collectSets() {
        setOfContent_.resize(cells_.contents.size());
        for (std::uint32_t content = 0; content < cells_.contents.size(); ++content) {
            ColourSet set;
            for (const std::uint16_t key : cells_.contents[content]) {
                if (key != kTransparent && slotOf_[key] != kNoSlot) {
                    set.set(slotOf_[key]);
                }
            }
            if (set.count() > capacity_) {
                return refuseCell(content, set);
            }
            bool added = false;
            setOfContent_[content] = sets_.add(set, added);
        }
        return true;
    }

    bool refuseCell(std::uint32_t content, const ColourSet& set) {
        char cell[80];
        cellName(cells_, cells_.firstCell[content], cell);
        char backdrop[8];
        colourName(backdropOf(cells_, settings_), backdrop);
        char reason[512];
        std::snprintf(reason, sizeof reason,
                      "%s holds %zu colours besides the backdrop %s; a sub-palette of %d bpp holds %zu: ", cell,
                      set.count(), backdrop, settings_.bitsPerPixel, capacity_);
        std::uint16_t numbers[64];
        std::size_t count = 0;
        for (std::size_t slot = 0; slot < kMaxPackedColours; ++slot) {
            if (set.test(slot) && count < 64) {
                numbers[count++] = colourOfSlot_[slot];
            }
        }
        appendColours(cells_, numbers, count, reason, sizeof reason);
        report(errors_, name_, reason);
        return false;
    }

    bool refuseTotal(std::size_t colours) {
        char reason[320];
        std::snprintf(reason, sizeof reason,
                      "holds %zu colours besides the backdrop, which need at least %zu sub-palettes of %zu; at most "
                      "%u may be made (--palettes, or what the map format addresses)",
                      colours, (colours + capacity_ - 1) / capacity_, capacity_, settings_.palettes);
        report(errors_, name_, reason);
        return false;
    }

    bool refuseCount(std::size_t needed, bool exact) {
        char reason[320];
        std::snprintf(reason, sizeof reason,
                      "its cells' colours need %zu sub-palettes of %zu (%s); at most %u may be made (--palettes, or "
                      "what the map format addresses)",
                      needed, capacity_,
                      exact ? "the fewest, found by an exhaustive search"
                            : "as packed by first-fit decreasing; the exhaustive search ran out of its budget",
                      settings_.palettes);
        report(errors_, name_, reason);
        return false;
    }

    // Sub-palettes numbered by the first cell that uses them.
    void number(const Packing& packing) {
        renumber_.assign(packing.palettes.size(), UINT32_MAX);
        std::uint32_t next = 0;
        for (std::uint32_t content = 0; content < cells_.contents.size(); ++content) {
            std::uint32_t& number = renumber_[packing.paletteOf[setOfContent_[content]]];
            if (number == UINT32_MAX) {
                number = next++;
            }
        }
        screen_.paletteCount = next;
    }

    // Each sub-palette: the backdrop, then its colours by first appearance, the rest the backdrop.
    void fill(const Packing& packing, Rgb backdrop) {
        screen_.colours.assign(std::size_t{screen_.paletteCount} * size_, backdrop);
        std::vector<std::uint8_t> valueOf(std::size_t{screen_.paletteCount} * kMaxPackedColours, 0);
        for (std::size_t bin = 0; bin < packing.palettes.size(); ++bin) {
            const std::uint32_t palette = renumber_[bin];
            std::size_t value = 1;
            for (std::size_t slot = 0; slot < kMaxPackedColours; ++slot) {
                if (packing.palettes[bin].test(slot)) {
                    screen_.colours[palette * size_ + value] = cells_.colours[colourOfSlot_[slot]];
                    valueOf[palette * kMaxPackedColours + slot] = static_cast<std::uint8_t>(value++);
                }
            }
        }
        for (std::uint32_t content = 0; content < cells_.contents.size(); ++content) {
            const std::uint32_t palette = renumber_[packing.paletteOf[setOfContent_[content]]];
            tilvex::Tile& values = screen_.contentValues[content];
            const CellKeys& keys = cells_.contents[content];
            for (std::size_t pixel = 0; pixel < 64; ++pixel) {
                const std::uint16_t key = keys[pixel];
                const std::uint16_t slot = key == kTransparent ? kNoSlot : slotOf_[key];
                values[pixel] = slot == kNoSlot ? 0 : valueOf[palette * kMaxPackedColours + slot];
            }
            screen_.contentEntries[content].palette = palette;
        }
    }

    const PictureCells& cells_;
    const SplitSettings& settings_;
    SplitScreen& screen_;
    const char* name_;
    std::FILE* errors_;
    std::size_t size_;
    std::size_t capacity_;
    std::vector<std::uint16_t> slotOf_;        // of each colour number
    std::vector<std::uint16_t> colourOfSlot_;  // of each slot
    FlatIndex<ColourSet> sets_;
    std::vector<std::uint32_t> setOfContent_;
    std::vector<std::uint32_t> renumber_;
};

// The sub-palettes given: each cell takes the first that holds all its colours.
class GivenPalettes {
public:
    GivenPalettes(const PictureCells& cells, const SplitSettings& settings, SplitScreen& screen, const char* name,
                  std::FILE* errors)
        : cells_(cells),
          given_(*settings.given),
          screen_(screen),
          name_(name),
          errors_(errors),
          size_(std::size_t{1} << settings.bitsPerPixel),
          palettes_((given_.count + size_ - 1) / size_) {}

    bool take() {
        screen_.paletteCount = static_cast<std::uint32_t>(palettes_);
        screen_.colours.assign(palettes_ * size_, Rgb{});
        for (std::size_t i = 0; i < palettes_ * size_; ++i) {
            screen_.colours[i] = i < given_.count ? given_.colours[i] : given_.colours[0];
        }
        if (!cells_.byIndex) {
            findValues();
        }
        for (std::uint32_t content = 0; content < cells_.contents.size(); ++content) {
            if (!(cells_.byIndex ? takeByIndex(content) : takeByColour(content))) {
                return false;
            }
        }
        return true;
    }

private:
    // valueOf_[number x palettes + s]: the first entry of sub-palette s with that colour.
    void findValues() {
        valueOf_.assign(cells_.colours.size() * palettes_, kNoValue);
        for (std::size_t number = 0; number < cells_.colours.size(); ++number) {
            for (std::size_t entry = given_.count; entry-- > 0;) {
                if (given_.colours[entry] == cells_.colours[number]) {
                    valueOf_[number * palettes_ + entry / size_] = static_cast<std::uint8_t>(entry % size_);
                }
            }
        }
    }

    bool takeByColour(std::uint32_t content) {
        std::uint16_t colours[64];
        const std::size_t count = coloursOf(cells_.contents[content], colours);
        std::size_t closest = 0;
        std::size_t closestHeld = 0;
        for (std::size_t palette = 0; palette < palettes_; ++palette) {
            std::size_t held = 0;
            for (std::size_t i = 0; i < count; ++i) {
                held += valueOf_[colours[i] * palettes_ + palette] != kNoValue ? 1 : 0;
            }
            if (held == count) {
                fillValues(content, palette);
                return true;
            }
            if (held > closestHeld) {
                closest = palette;
                closestHeld = held;
            }
        }
        return refuse(content, colours, count, closest);
    }

    void fillValues(std::uint32_t content, std::size_t palette) {
        const CellKeys& keys = cells_.contents[content];
        for (std::size_t pixel = 0; pixel < 64; ++pixel) {
            screen_.contentValues[content][pixel] =
                keys[pixel] == kTransparent ? 0 : valueOf_[keys[pixel] * palettes_ + palette];
        }
        screen_.contentEntries[content].palette = static_cast<std::uint32_t>(palette);
    }

    bool takeByIndex(std::uint32_t content) {
        const CellKeys& keys = cells_.contents[content];
        const std::size_t palette = keys[0] / size_;
        for (std::size_t pixel = 0; pixel < 64; ++pixel) {
            if (keys[pixel] / size_ != palette) {
                char cell[80];
                cellName(cells_, cells_.firstCell[content], cell);
                char reason[256];
                std::snprintf(reason, sizeof reason,
                              "%s holds palette indices of sub-palettes %zu and %zu; a cell takes one sub-palette",
                              cell, palette, keys[pixel] / size_);
                report(errors_, name_, reason);
                return false;
            }
            screen_.contentValues[content][pixel] = static_cast<std::uint8_t>(keys[pixel] % size_);
        }
        screen_.contentEntries[content].palette = static_cast<std::uint32_t>(palette);
        return true;
    }

    bool refuse(std::uint32_t content, const std::uint16_t* colours, std::size_t count, std::size_t closest) {
        char cell[80];
        cellName(cells_, cells_.firstCell[content], cell);
        char reason[1024];
        std::snprintf(reason, sizeof reason, "%s fits no sub-palette of the palette; its colours: ", cell);
        appendColours(cells_, colours, count, reason, sizeof reason);
        std::uint16_t lacking[64];
        std::size_t lacks = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (valueOf_[colours[i] * palettes_ + closest] == kNoValue) {
                lacking[lacks++] = colours[i];
            }
        }
        std::size_t length = std::strlen(reason);
        std::snprintf(reason + length, sizeof reason - length, "; the closest, sub-palette %zu, lacks ", closest);
        appendColours(cells_, lacking, lacks, reason, sizeof reason);
        report(errors_, name_, reason);
        return false;
    }

    const PictureCells& cells_;
    const ColourList& given_;
    SplitScreen& screen_;
    const char* name_;
    std::FILE* errors_;
    std::size_t size_;
    std::size_t palettes_;
    std::vector<std::uint8_t> valueOf_;
};

tilvex::Tile mirrored(const tilvex::Tile& tile, bool horizontal, bool vertical) {
    tilvex::Tile out;
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t x = 0; x < 8; ++x) {
            out[8 * y + x] = tile[8 * (vertical ? 7 - y : y) + (horizontal ? 7 - x : x)];
        }
    }
    return out;
}

// The tile number of `cell` without --unique: the inverse of cellOfTile.
std::uint32_t tileOfCell(const PictureCells& cells, const SplitSettings& settings, std::uint32_t cell) {
    return settings.columnMajor ? cell % cells.columns * cells.rows + cell / cells.columns : cell;
}

// The contents in the order their first cells come: the picture's cells row by row, or column
// by column with columnMajor.
std::vector<std::uint32_t> contentOrder(const PictureCells& cells, const SplitSettings& settings) {
    std::vector<std::uint32_t> order;
    order.reserve(cells.contents.size());
    if (!settings.columnMajor) {
        for (std::uint32_t content = 0; content < cells.contents.size(); ++content) {
            order.push_back(content);
        }
        return order;
    }
    std::vector<bool> seen(cells.contents.size(), false);
    for (std::uint32_t tile = 0; tile < cells.map.size(); ++tile) {
        const std::uint32_t content = cells.map[cellOfTile(cells, settings, tile)];
        if (!seen[content]) {
            seen[content] = true;
            order.push_back(content);
        }
    }
    return order;
}

// Each content's tile, in the order of first appearance: the first of the distinct tiles equal
// to it, else (with --flips) the first equal to its horizontal, vertical or double mirror,
// else a new one.
void findTiles(const PictureCells& cells, const SplitSettings& settings, SplitScreen& screen) {
    constexpr std::uint32_t kNone = FlatIndex<tilvex::Tile>::kNone;
    for (const std::uint32_t content : contentOrder(cells, settings)) {
        const tilvex::Tile& values = screen.contentValues[content];
        MapEntry& entry = screen.contentEntries[content];
        entry.tile = screen.tiles.find(values);
        for (int mirror = 1; settings.flips && entry.tile == kNone && mirror < 4; ++mirror) {
            entry.hflip = (mirror & 1) != 0;
            entry.vflip = (mirror & 2) != 0;
            entry.tile = screen.tiles.find(mirrored(values, entry.hflip, entry.vflip));
        }
        if (entry.tile == kNone) {
            bool added = false;
            entry.hflip = false;
            entry.vflip = false;
            entry.tile = screen.tiles.add(values, added);
        }
    }
}

}  // namespace

bool buildScreen(const PictureCells& cells, const SplitSettings& settings, SplitScreen& screen, const char* name,
                 std::FILE* errors) {
    screen.contentValues.assign(cells.contents.size(), tilvex::Tile{});
    screen.contentEntries.assign(cells.contents.size(), MapEntry{});
    if (settings.given != nullptr) {
        GivenPalettes given(cells, settings, screen, name, errors);
        if (!given.take()) {
            return false;
        }
    } else {
        PaletteMaker maker(cells, settings, screen, name, errors);
        if (!maker.make()) {
            return false;
        }
    }
    if (settings.unique) {
        findTiles(cells, settings, screen);
    }
    return true;
}

MapEntry cellEntry(const PictureCells& cells, const SplitScreen& screen, const SplitSettings& settings,
                   std::uint32_t cell) {
    MapEntry entry = screen.contentEntries[cells.map[cell]];
    const std::uint64_t tile = (settings.unique ? entry.tile : tileOfCell(cells, settings, cell)) + settings.base;
    entry.tile = tile > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(tile);
    entry.priority = settings.priority;
    return entry;
}

std::uint32_t cellOfTile(const PictureCells& cells, const SplitSettings& settings, std::uint32_t tile) {
    return settings.columnMajor ? tile % cells.rows * cells.columns + tile / cells.rows : tile;
}

std::uint64_t tileCount(const PictureCells& cells, const SplitScreen& screen, const SplitSettings& settings) {
    return settings.unique ? screen.tiles.size() : cells.map.size();
}

bool checkEntries(const PictureCells& cells, const SplitScreen& screen, const SplitSettings& settings, const char* name,
                  std::FILE* errors) {
    const MapFormat& format = *settings.map;
    const std::uint32_t palettes = settings.bitsPerPixel >= 8 ? 1 : format.palettes();
    for (std::uint32_t cell = 0; cell < cells.map.size(); ++cell) {
        const MapEntry& stored = screen.contentEntries[cells.map[cell]];
        const std::uint64_t tile =
            (settings.unique ? stored.tile : tileOfCell(cells, settings, cell)) + settings.base;
        char text[80];
        char reason[320];
        if (tile > format.maxTile()) {
            cellName(cells, cell, text);
            char base[48] = {};
            if (settings.base != 0) {
                std::snprintf(base, sizeof base, " (--base %llu included)",
                              static_cast<unsigned long long>(settings.base));
            }
            std::snprintf(reason, sizeof reason, "%s needs tile number %llu%s; a %.*s entry holds tile numbers 0 to %u",
                          text, static_cast<unsigned long long>(tile), base, static_cast<int>(format.name.size()),
                          format.name.data(), format.maxTile());
            report(errors, name, reason);
            return false;
        }
        if (stored.palette >= palettes) {
            cellName(cells, cell, text);
            std::snprintf(reason, sizeof reason, "%s takes sub-palette %u; a %.*s entry holds sub-palettes 0 to %u",
                          text, stored.palette, static_cast<int>(format.name.size()), format.name.data(), palettes - 1);
            report(errors, name, reason);
            return false;
        }
    }
    return true;
}

}  // namespace tile_image
