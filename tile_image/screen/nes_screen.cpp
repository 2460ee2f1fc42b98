/*
 * Turns a picture's 8x8 cells into NES background data: up to 256 tiles, sub-palettes of three
 * colours and a shared backdrop, and nametables with their attribute tables. The work goes by
 * areas of 2x2 cells, because an attribute table can choose a sub-palette no finer than that. The
 * backdrop is settled first, then every colour is checked against the master palette, each area
 * gets a sub-palette (taken from a given palette or packed from the areas' colours), pixels become
 * values 0 to 3, and the tile numbers and area bits are written out. Each step reads members the
 * one before it filled, so their order is fixed. The first refusal reports its reason and ends the
 * build.
 */
#include "screen/nes_screen.h"

#include <algorithm>
#include <cstring>

#include "screen/palette_packing.h"
#include "screen/screen_report.h"

namespace tile_image {
namespace {

// Stands for "no number yet" in three tables: an area without colours in setOfArea_, a packed
// sub-palette not yet numbered, and a content and sub-palette pair without a tile.
constexpr std::uint32_t kNone = UINT32_MAX;
// In slotOf_, marks a colour that takes no place in a sub-palette; valueOf() turns it into value
// 0.
constexpr std::uint16_t kNoSlot = 0xFFFF;
constexpr std::size_t kColoursEach = 3;  // besides the backdrop

// Example: 33 columns in steps of 32 give (33 + 31) / 32 * 32 = 64, while 32 stay 32.
std::uint32_t roundUp(std::uint32_t value, std::uint32_t step) { return (value + step - 1) / step * step; }

// Holds the state of one build. make() is meant to run once for each object: collectAreas()
// appends to colourOfSlot_, so a second run would number the slots on from the first.
class NesMaker {
public:
    // The arguments are kept as references and pointers, not copied, so they must outlive the
    // maker. A given palette must have at least one entry, as entry 0 is read as the backdrop.
    NesMaker(const PictureCells& cells, const SplitSettings& settings, const MasterPalette& master, NesScreen& screen,
             const char* name, std::FILE* errors)
        : cells_(cells), settings_(settings), master_(master), screen_(screen), name_(name), errors_(errors) {}

    bool make() {
        // The padded size has to be known before any area is numbered, since an area's number
        // depends on areaColumns_.
        screen_.columns = roundUp(cells_.columns, kNametableColumns);
        screen_.rows = roundUp(cells_.rows, kNametableRows);
        areaColumns_ = screen_.columns / 2;
        // Sub-palette 0 is the default, which areas without colours and areas wholly in the
        // padding keep.
        areaPalette_.assign(std::size_t{areaColumns_} * (screen_.rows / 2), 0);
        // The order is the precedence: entry 0 of a given palette wins over a backdrop in the
        // settings, and only without both does the picture decide, its transparent colour before
        // its top left one.
        backdrop_ = settings_.given != nullptr ? settings_.given->colours[0]
                    : settings_.backdrop       ? *settings_.backdrop
                    : cells_.anyTransparent    ? cells_.firstTransparent
                                               : cells_.topLeft;
        // Comes before the palettes are made, so that a colour the console cannot show is reported
        // as such and not as a packing problem.
        if (!checkColours()) {
            return false;
        }
        if (settings_.given != nullptr ? !takeGiven() : !makePalettes()) {
            return false;
        }
        return makeTiles() && writeNametables();
    }

private:
    // A key is an index into the given palette when the picture is read by index, else a number in
    // the picture's own colour list. Reading by index therefore needs a given palette.
    // kTransparent is no valid key here.
    Rgb colourOf(std::uint16_t key) const {
        return cells_.byIndex ? settings_.given->colours[key] : cells_.colours[key];
    }

    // The cell is numbered in the unpadded picture, the area in the padded one, hence two widths.
    // Example: in a picture 40 cells wide, padded to 64, areaColumns_ is 32; cell 85 is row 2,
    // column 5, so its area is 1 * 32 + 2 = 34.
    std::uint32_t areaOf(std::uint32_t cell) const {
        return (cell / cells_.columns / 2) * areaColumns_ + (cell % cells_.columns) / 2;
    }

    // Walks the map in cell order, not the distinct contents, so that a message names the earliest
    // place in the picture. A key that no cell holds gives cell 0.
    std::uint32_t firstCellWith(std::uint16_t key) const {
        for (std::uint32_t cell = 0; cell < cells_.map.size(); ++cell) {
            const CellKeys& keys = cells_.contents[cells_.map[cell]];
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
                return cell;
            }
        }
        return 0;
    }

    // An area is 16 pixels each way, so area column 3, row 2 is named with pixels 48, 32.
    void areaName(std::uint32_t area, char (&text)[96]) const {
        const std::uint32_t column = area % areaColumns_;
        const std::uint32_t row = area / areaColumns_;
        std::snprintf(text, sizeof text, "the 16x16 area at column %u, row %u of areas (pixels %u, %u)", column, row,
                      16 * column, 16 * row);
    }

    // Appends to a text that must not be empty, as its last character decides whether a comma is
    // needed: none after a space. A name is at most 7 characters, so with ", " and the ending null
    // a step needs 10 bytes; the list stops early where they might not fit.
    void appendColourNames(const ColourSet& set, char* text, std::size_t size) const {
        std::size_t length = std::strlen(text);
        for (std::size_t slot = 0; slot < kMaxPackedColours && length + 10 < size; ++slot) {
            if (set.test(slot)) {
                char colour[8];
                colourName(colourOf(colourOfSlot_[slot]), colour);
                length += static_cast<std::size_t>(
                    std::snprintf(text + length, size - length, "%s%s", text[length - 1] == ' ' ? "" : ", ", colour));
            }
        }
    }

    // Returns false in every case, like the other refuse methods, so that a caller can report and
    // leave in one statement.
    bool refuseColour(Rgb colour, const char* where) {
        const int nearest = nearestMasterIndex(master_, colour);
        char name[8];
        char near[8];
        colourName(colour, name);
        colourName(master_[static_cast<std::size_t>(nearest)], near);
        char reason[320];
        std::snprintf(reason, sizeof reason,
                      "the colour %s, %s, is no entry of the NES master palette; the nearest is $%02X (%s)", name,
                      where, nearest, near);
        report(errors_, name_, reason);
        return false;
    }

    // Every colour a pixel shows, and the backdrop, is an entry of the master palette.
    bool checkColours() {
        if (masterIndexOf(master_, backdrop_) < 0) {
            return refuseColour(backdrop_, settings_.given != nullptr ? "entry 0 of --palette" : "the backdrop");
        }
        if (settings_.given != nullptr) {
            // Every entry of the given palette is checked, even one that no pixel uses, because
            // takeGiven() may copy any of them to the screen.
            for (std::size_t i = 0; i < settings_.given->count; ++i) {
                if (masterIndexOf(master_, settings_.given->colours[i]) < 0) {
                    char where[48];
                    std::snprintf(where, sizeof where, "entry %zu of --palette", i);
                    return refuseColour(settings_.given->colours[i], where);
                }
            }
        }
        // By index, the pixels' colours are the entries just checked, so there is no colour list
        // of the picture left to go through.
        if (cells_.byIndex) {
            return true;
        }
        for (std::size_t number = 0; number < cells_.colours.size(); ++number) {
            if (masterIndexOf(master_, cells_.colours[number]) < 0) {
                char cell[80];
                cellName(cells_, firstCellWith(static_cast<std::uint16_t>(number)), cell);
                char where[96];
                std::snprintf(where, sizeof where, "first in %s", cell);
                return refuseColour(cells_.colours[number], where);
            }
        }
        return true;
    }

    // The colours besides the backdrop of each area.
    void collectAreas() {
        // Slots number the colours that compete for a place in a sub-palette, as bits of a
        // ColourSet. The backdrop's colour gets none: value 0 shows it in every sub-palette.
        slotOf_.assign(cells_.colours.size(), kNoSlot);
        for (std::size_t number = 0; number < cells_.colours.size(); ++number) {
            if (!(cells_.colours[number] == backdrop_) && colourOfSlot_.size() < kMaxPackedColours) {
                slotOf_[number] = static_cast<std::uint16_t>(colourOfSlot_.size());
                colourOfSlot_.push_back(static_cast<std::uint16_t>(number));
            }
        }
        // Sets are made once for each distinct content and then merged by cell, so a content
        // repeated over the map is scanned only once.
        std::vector<ColourSet> contentSets(cells_.contents.size());
        for (std::uint32_t content = 0; content < cells_.contents.size(); ++content) {
            for (const std::uint16_t key : cells_.contents[content]) {
                if (key != kTransparent && slotOf_[key] != kNoSlot) {
                    contentSets[content].set(slotOf_[key]);
                }
            }
        }
        // Noted apart from the sets because these pixels cost nothing now, but would need a place
        // of their own if another backdrop were chosen. Transparent pixels do not count, as they
        // show whatever the backdrop is.
        std::vector<std::uint8_t> contentHasBackdrop(cells_.contents.size(), 0);
        for (std::uint32_t content = 0; content < cells_.contents.size(); ++content) {
            for (const std::uint16_t key : cells_.contents[content]) {
                if (key != kTransparent && slotOf_[key] == kNoSlot) {
                    contentHasBackdrop[content] = 1;
                }
            }
        }
        // Sized for the padded picture; areas that no picture cell reaches keep an empty set.
        areaSets_.assign(areaPalette_.size(), ColourSet{});
        areaHasBackdrop_.assign(areaPalette_.size(), 0);
        for (std::uint32_t cell = 0; cell < cells_.map.size(); ++cell) {
            areaSets_[areaOf(cell)] |= contentSets[cells_.map[cell]];
            areaHasBackdrop_[areaOf(cell)] |= contentHasBackdrop[cells_.map[cell]];
        }
    }

    // A backdrop that leaves every area within 3 colours: one of `set`'s, where one exists.
    bool fittingBackdrop(const ColourSet& set, std::size_t& found) const {
        // Trying only the colours of the refused area is enough: any other backdrop would leave
        // that area with at least as many colours as it has now.
        for (std::size_t slot = 0; slot < kMaxPackedColours; ++slot) {
            if (!set.test(slot)) {
                continue;
            }
            bool fits = true;
            for (std::size_t area = 0; fits && area < areaSets_.size(); ++area) {
                const ColourSet& colours = areaSets_[area];
                // Making the slot the backdrop frees its place, but the old backdrop's colour then
                // needs one. Example: 4 colours with the slot among them give 4 - 1 + 0 = 3, which
                // fits; with a pixel of the old backdrop it is 4, which does not.
                fits = colours.count() - (colours.test(slot) ? 1 : 0) + areaHasBackdrop_[area] <= kColoursEach;
            }
            if (fits) {
                found = slot;
                return true;
            }
        }
        return false;
    }

    // Names the area and its colours and, where the user set no backdrop, one that would let every
    // area fit, not just this one.
    bool refuseArea(std::uint32_t area) {
        const ColourSet& set = areaSets_[area];
        char text[96];
        areaName(area, text);
        char backdrop[8];
        colourName(backdrop_, backdrop);
        char reason[640];
        std::snprintf(reason, sizeof reason,
                      "%s holds %zu colours besides the backdrop %s; its four cells share one sub-palette of 3: ", text,
                      set.count(), backdrop);
        appendColourNames(set, reason, sizeof reason);
        std::size_t slot = 0;
        if (settings_.backdrop == std::nullopt && fittingBackdrop(set, slot)) {
            char colour[8];
            colourName(colourOf(colourOfSlot_[slot]), colour);
            const std::size_t length = std::strlen(reason);
            // Skips the first character of the colour's name, so that the option's value is shown
            // without it.
            std::snprintf(reason + length, sizeof reason - length, " (--backdrop %s would fit)", colour + 1);
        }
        report(errors_, name_, reason);
        return false;
    }

    // Translates a set number from the packing back to a place in the picture. Sets are numbered
    // in area order, so set 0 belongs to the first area that has any colour.
    std::uint32_t firstAreaOf(std::uint32_t set) const {
        for (std::uint32_t area = 0; area < setOfArea_.size(); ++area) {
            if (setOfArea_[area] == set) {
                return area;
            }
        }
        return 0;
    }

    // `needed` must match the wording picked here: a lower bound reads "at least", an exact count
    // stands alone, and otherwise the number is the limit that was passed, "more than".
    bool refuseCount(const Packing& packing, std::size_t needed) {
        char reason[640];
        int length =
            std::snprintf(reason, sizeof reason,
                          "its 16x16 areas' colours need %s%zu sub-palettes of 3 besides the backdrop; at most "
                          "%u may be made",
                          packing.atLeast != 0 ? "at least "
                          : packing.exact      ? ""
                                               : "more than ",
                          needed, settings_.palettes);
        char text[96];
        if (packing.apart.size() >= 2) {
            const std::uint32_t first = firstAreaOf(packing.apart[0]);
            const std::uint32_t second = firstAreaOf(packing.apart[1]);
            char other[96];
            // The two areas are put in picture order, since the order of the sets in `apart` need
            // not be theirs.
            areaName(std::min(first, second), text);
            areaName(std::max(first, second), other);
            std::snprintf(reason + length, sizeof reason - static_cast<std::size_t>(length),
                          ": %zu areas hold colours no two of which fit one sub-palette together, such as %s and %s",
                          packing.apart.size(), text, other);
        } else {
            areaName(firstAreaOf(0), text);
            std::snprintf(reason + length, sizeof reason - static_cast<std::size_t>(length), ", from %s on", text);
        }
        report(errors_, name_, reason);
        return false;
    }

    bool makePalettes() {
        collectAreas();
        screen_.colourCount = static_cast<std::uint32_t>(colourOfSlot_.size());
        FlatIndex<ColourSet> sets;
        // Areas with equal colours share one set, so the packing sees each combination once. An
        // area of backdrop alone has no set, puts no demand on the packing and stays in
        // sub-palette 0.
        setOfArea_.assign(areaSets_.size(), kNone);
        for (std::uint32_t area = 0; area < areaSets_.size(); ++area) {
            // Checked before packing, because a set of more than 3 colours fits no sub-palette
            // whatever the others hold.
            if (areaSets_[area].count() > kColoursEach) {
                return refuseArea(area);
            }
            if (areaSets_[area].any()) {
                bool added = false;
                setOfArea_[area] = sets.add(areaSets_[area], added);
            }
        }
        // The keys come in the order of their numbers, so the packing's results can be read with
        // the numbers kept in setOfArea_.
        const Packing packing = packColourSets(sets.keys(), kColoursEach, settings_.budget, settings_.palettes);
        screen_.packed = true;
        screen_.exact = packing.exact;
        screen_.steps = packing.steps;
        if (packing.overLimit) {
            // Without a lower bound only the limit can be named: for a limit of 4, an inexact
            // packing is reported as "more than 4".
            return refuseCount(packing, packing.atLeast != 0 ? packing.atLeast : settings_.palettes);
        }
        if (packing.palettes.size() > settings_.palettes) {
            return refuseCount(packing, packing.exact ? packing.palettes.size() : settings_.palettes);
        }
        // Sub-palettes are renumbered in the order in which the areas first use them, so their
        // order on the screen follows the picture and not the packing's search. If the first area
        // uses bin 2, bin 2 becomes sub-palette 0.
        std::vector<std::uint32_t> renumber(packing.palettes.size(), kNone);
        for (std::uint32_t area = 0; area < setOfArea_.size(); ++area) {
            if (setOfArea_[area] != kNone) {
                std::uint32_t& number = renumber[packing.paletteOf[setOfArea_[area]]];
                if (number == kNone) {
                    number = screen_.paletteCount++;
                }
                areaPalette_[area] = static_cast<std::uint8_t>(number);
            }
        }
        // Filling everything with the backdrop sets entry 0 of each sub-palette, and all entries
        // of the sub-palettes not used.
        screen_.colours.assign(4 * kNesPalettes, backdrop_);
        valueOf_.assign(kNesPalettes * cells_.colours.size(), 0);
        for (std::size_t bin = 0; bin < packing.palettes.size(); ++bin) {
            const std::size_t palette = renumber[bin];
            // Values start at 1, as 0 is the backdrop, and follow the slot order. valueOf_ has one
            // row for each sub-palette, with a column for each colour of the picture.
            std::size_t value = 1;
            for (std::size_t slot = 0; slot < colourOfSlot_.size(); ++slot) {
                if (packing.palettes[bin].test(slot)) {
                    screen_.colours[4 * palette + value] = colourOf(colourOfSlot_[slot]);
                    valueOf_[palette * cells_.colours.size() + colourOfSlot_[slot]] = static_cast<std::uint8_t>(value);
                    ++value;
                }
            }
            // Places left over repeat the last colour: with two colours, value 3 shows the same as
            // value 2. A sub-palette without colours keeps the backdrop throughout.
            for (; value > 1 && value < 4; ++value) {
                screen_.colours[4 * palette + value] = screen_.colours[4 * palette + value - 1];
            }
        }
        return true;
    }

    // The sub-palettes of --palette: each area takes the first that holds its colours, or (a
    // picture read by index) the one its indices name.
    bool takeGiven() {
        const ColourList& given = *settings_.given;
        // Rounds up, so a last sub-palette may be incomplete: 13 colours count as 4 sub-palettes.
        const std::size_t palettes = (given.count + 3) / 4;
        if (palettes > kNesPalettes) {
            char reason[160];
            std::snprintf(reason, sizeof reason,
                          "holds %zu colours, %zu sub-palettes; the NES background has 4 of the backdrop and 3 colours",
                          given.count, palettes);
            report(errors_, "--palette", reason);
            return false;
        }
        screen_.paletteCount = static_cast<std::uint32_t>(palettes);
        screen_.colours.assign(4 * kNesPalettes, backdrop_);
        for (std::size_t i = 0; i < 4 * palettes; ++i) {
            // Entries 0, 4, 8 and 12 become the backdrop whatever the palette holds there. A short
            // last sub-palette repeats its last colour: with 6 colours, entries 6 and 7 copy entry
            // 5.
            screen_.colours[i] = i % 4 == 0 ? backdrop_ : i < given.count ? given.colours[i] : screen_.colours[i - 1];
        }
        const std::size_t keys = cells_.byIndex ? 256 : cells_.colours.size();
        valueOf_.assign(kNesPalettes * keys, 0);
        // Kept beside valueOf_ because a value of 0 there cannot tell a key shown as the backdrop
        // from one the sub-palette lacks.
        std::vector<std::uint8_t> holds(kNesPalettes * keys, 0);
        for (std::size_t key = 0; key < keys; ++key) {
            for (std::size_t palette = 0; palette < kNesPalettes; ++palette) {
                const Rgb colour = cells_.byIndex ? Rgb{} : cells_.colours[key];
                // Runs downwards so that the lowest matching value is written last and stays: a
                // colour equal to the backdrop gets 0, and a repeated one its first place.
                for (std::size_t value = 4; value-- > 0;) {
                    // By index, key 5 belongs to sub-palette 1 alone, with value 1, while key 8 is
                    // a backdrop entry and so fits every sub-palette with value 0.
                    const bool held = cells_.byIndex ? key / 4 == palette || key % 4 == 0
                                                     : screen_.colours[4 * palette + value] == colour;
                    // The sub-palettes past the given ones hold nothing, so that no area with an
                    // opaque pixel is put there.
                    if (held && palette < palettes) {
                        holds[palette * keys + key] = 1;
                        valueOf_[palette * keys + key] = static_cast<std::uint8_t>(cells_.byIndex ? key % 4 : value);
                    }
                }
            }
        }
        stride_ = keys;
        // Each area starts out fitting every sub-palette, and each pixel of its cells strikes out
        // those that lack its key. An area that is all transparent or padding strikes out none and
        // takes sub-palette 0.
        std::vector<std::uint8_t> fits(areaPalette_.size() * kNesPalettes, 1);
        for (std::uint32_t cell = 0; cell < cells_.map.size(); ++cell) {
            const CellKeys& content = cells_.contents[cells_.map[cell]];
            for (const std::uint16_t key : content) {
                for (std::size_t palette = 0; key != kTransparent && palette < kNesPalettes; ++palette) {
                    fits[areaOf(cell) * kNesPalettes + palette] &= holds[palette * keys + key];
                }
            }
        }
        for (std::uint32_t area = 0; area < areaPalette_.size(); ++area) {
            const std::uint8_t* fit = &fits[area * kNesPalettes];
            const std::uint8_t* first = std::find(fit, fit + kNesPalettes, 1);
            if (first == fit + kNesPalettes) {
                return refuseGivenArea(area);
            }
            areaPalette_[area] = static_cast<std::uint8_t>(first - fit);
        }
        return true;
    }

    // By index the cause is clear from the indices; otherwise the area's colours are listed, each
    // once, gathered from its cells as far as the text has room.
    bool refuseGivenArea(std::uint32_t area) {
        char text[96];
        areaName(area, text);
        char reason[640];
        if (cells_.byIndex) {
            std::snprintf(reason, sizeof reason,
                          "%s holds palette indices of more than one sub-palette; its four cells share one", text);
        } else {
            std::snprintf(reason, sizeof reason,
                          "%s fits no sub-palette of the palette (its four cells share one); its colours: ", text);
            std::size_t length = std::strlen(reason);
            bool seen[kMaxPictureColours] = {};
            for (std::uint32_t cell = 0; cell < cells_.map.size(); ++cell) {
                if (areaOf(cell) != area) {
                    continue;
                }
                for (const std::uint16_t key : cells_.contents[cells_.map[cell]]) {
                    if (key != kTransparent && !seen[key] && length + 10 < sizeof reason) {
                        seen[key] = true;
                        char colour[8];
                        colourName(cells_.colours[key], colour);
                        length +=
                            static_cast<std::size_t>(std::snprintf(reason + length, sizeof reason - length, "%s%s",
                                                                   reason[length - 1] == ' ' ? "" : ", ", colour));
                    }
                }
            }
        }
        report(errors_, name_, reason);
        return false;
    }

    // The test for a given palette must come before slotOf_ is read, as only collectAreas() fills
    // that table. The two branches also use different row lengths in valueOf_.
    std::uint8_t valueOf(std::uint16_t key, std::uint32_t palette) const {
        if (key == kTransparent) {
            return 0;
        }
        if (settings_.given == nullptr) {
            return slotOf_[key] == kNoSlot ? 0 : valueOf_[palette * cells_.colours.size() + key];
        }
        return valueOf_[palette * stride_ + key];
    }

    // Each cell's tile: its own, or with --unique the first equal one; the padding's blank tile last.
    bool makeTiles() {
        const std::size_t cellCount = cells_.map.size();
        tileOfCell_.assign(cellCount, 0);
        // One entry for each content in each sub-palette, since the same content can get other
        // values under another sub-palette.
        std::vector<std::uint32_t> tileOfContent(cells_.contents.size() * kNesPalettes, kNone);
        FlatIndex<tilvex::Tile> distinct;
        if (!settings_.unique) {
            // One more than the cells leaves room for the blank tile findBlank() may add.
            screen_.tiles.reserve(cellCount + 1);
        }
        tilvex::Tile values;
        for (std::uint32_t cell = 0; cell < cellCount; ++cell) {
            const std::uint32_t palette = areaPalette_[areaOf(cell)];
            const std::uint32_t content = cells_.map[cell];
            std::uint32_t& cached = tileOfContent[content * kNesPalettes + palette];
            // A pair seen before needs no new values. A new pair may still give an equal tile,
            // which `distinct` catches: two shapes alike in their values are one tile even if
            // their colours differ.
            if (settings_.unique && cached != kNone) {
                tileOfCell_[cell] = cached;
                continue;
            }
            const CellKeys& keys = cells_.contents[content];
            for (std::size_t pixel = 0; pixel < 64; ++pixel) {
                values[pixel] = valueOf(keys[pixel], palette);
            }
            if (settings_.unique) {
                bool added = false;
                cached = distinct.add(values, added);
                tileOfCell_[cell] = cached;
            } else {
                // Without --unique a tile's number is its cell's number, which holds because each
                // cell adds exactly one tile, in order.
                tileOfCell_[cell] = cell;
                screen_.tiles.push_back(values);
            }
        }
        if (settings_.unique) {
            screen_.tiles = distinct.keys();
        }
        // Checked in cell order, so the message names the first cell that goes too far. Example:
        // with a base of 200, tile 55 becomes 255 and passes, while tile 56 becomes 256 and is
        // refused.
        for (std::uint32_t cell = 0; cell < cellCount; ++cell) {
            if (tileOfCell_[cell] + settings_.base > 255) {
                refuseTileNumber(cells_, cell, tileOfCell_[cell] + settings_.base, false, tileRoom(settings_), name_,
                                 errors_);
                return false;
            }
        }
        return findBlank();
    }

    // Padding cells take a blank tile: the first tile whose every value is 0, else one added.
    bool findBlank() {
        // A picture that fills its nametables has no padding cells, so blank_ is never used and no
        // tile is added.
        if (screen_.columns == cells_.columns && screen_.rows == cells_.rows) {
            return true;
        }
        const tilvex::Tile blank{};
        const auto found = std::find(screen_.tiles.begin(), screen_.tiles.end(), blank);
        // When none is found this is the number of tiles, which is just the number the added tile
        // gets.
        blank_ = static_cast<std::uint32_t>(found - screen_.tiles.begin());
        if (found == screen_.tiles.end()) {
            screen_.tiles.push_back(blank);
        }
        // Needs its own check, because makeTiles() looked only at the tiles of picture cells, and
        // the blank one may come after all of them.
        if (blank_ + settings_.base > 255) {
            char reason[200];
            std::snprintf(reason, sizeof reason,
                          "the padding to whole nametables needs a blank tile, number %llu (--base included); a nes "
                          "entry holds tile numbers 0 to 255",
                          static_cast<unsigned long long>(blank_) + settings_.base);
            report(errors_, name_, reason);
            return false;
        }
        return true;
    }

    bool writeNametables() {
        const std::uint32_t across = screen_.columns / kNametableColumns;
        const std::uint32_t down = screen_.rows / kNametableRows;
        // The zeroes matter: the sub-palette bits are added with OR below and need clean attribute
        // bytes to start from.
        screen_.nametables.assign(std::size_t{across} * down * (kNametableBytes + kAttributeTableBytes), 0);
        for (std::uint32_t row = 0; row < screen_.rows; ++row) {
            for (std::uint32_t column = 0; column < screen_.columns; ++column) {
                // Nametables stand row by row, each with its attribute table right behind it.
                // Example: in a screen two tables across, row 31, column 40 is in table 1 * 2 + 1
                // = 3, at x 8, y 1.
                const std::uint32_t table = (row / kNametableRows) * across + column / kNametableColumns;
                std::uint8_t* bytes = &screen_.nametables[table * (kNametableBytes + kAttributeTableBytes)];
                const std::uint32_t x = column % kNametableColumns;
                const std::uint32_t y = row % kNametableRows;
                const bool inPicture = column < cells_.columns && row < cells_.rows;
                const std::uint64_t tile =
                    (inPicture ? tileOfCell_[row * cells_.columns + column] : blank_) + settings_.base;
                bytes[y * kNametableColumns + x] = static_cast<std::uint8_t>(tile);
                // An area at the picture's edge can be partly padding. The blank tile has only
                // value 0, so it shows the backdrop under whichever sub-palette the picture cells
                // chose.
                const std::uint32_t palette = areaPalette_[(row / 2) * areaColumns_ + column / 2];
                bytes[attributeByte(x, y)] |= static_cast<std::uint8_t>(palette << attributeShift(x, y));
            }
        }
        // Each area's bits were set by each of its four cells alike: OR is enough.
        return true;
    }

    const PictureCells& cells_;
    const SplitSettings& settings_;
    const MasterPalette& master_;
    NesScreen& screen_;
    const char* name_;
    std::FILE* errors_;
    Rgb backdrop_{};
    std::uint32_t areaColumns_ = 0;
    std::vector<std::uint8_t> areaPalette_;  // of each area of the padded picture
    std::vector<ColourSet> areaSets_;
    std::vector<std::uint8_t> areaHasBackdrop_;  // a pixel of the backdrop's colour
    // The number of each area's colour set, or kNone; stays empty with a given palette.
    std::vector<std::uint32_t> setOfArea_;
    std::vector<std::uint16_t> slotOf_;
    std::vector<std::uint16_t> colourOfSlot_;
    // The value of a key in a sub-palette, a row for each sub-palette; makePalettes() and
    // takeGiven() fill it with rows of their own length.
    std::vector<std::uint8_t> valueOf_;
    // The row length of valueOf_ for a given palette: 256 by index, else the number of picture
    // colours. makePalettes() does not set it.
    std::size_t stride_ = 0;
    std::vector<std::uint32_t> tileOfCell_;
    std::uint32_t blank_ = 0;
};

}  // namespace

// `screen` should come in fresh: the sub-palette count is counted up from what it holds, and tiles
// are appended without --unique. On false the reason has been reported and `screen` may be partly
// filled.
bool buildNesScreen(const PictureCells& cells, const SplitSettings& settings, const MasterPalette& master,
                    NesScreen& screen, const char* name, std::FILE* errors) {
    NesMaker maker(cells, settings, master, screen, name, errors);
    return maker.make();
}

}  // namespace tile_image
