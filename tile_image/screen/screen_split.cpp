/*
 * Turns a picture already cut into 8x8 cells into sub-palettes, tile values and map entries.
 * buildScreen makes room for one tile and one entry per cell content, then either GivenPalettes
 * matches the contents to a supplied palette or PaletteMaker packs their colours into new
 * sub-palettes; both write into the same SplitScreen. With unique set, findTiles then reads those
 * values and lets equal or mirrored contents share a tile, so it has to follow the palettes. The
 * functions after buildScreen answer per cell or per tile from the finished screen, so they need a
 * call of it that returned true.
 */
#include "screen/screen_split.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "screen/colour_order.h"
#include "screen/palette_packing.h"
#include "screen/screen_report.h"

namespace tile_image {
namespace {

// No entry of a sub-palette holds the colour; above every value, 255 of 8 bpp included.
constexpr std::uint16_t kNoValue = 0xFFFF;

// The distinct colour numbers of a content, in order of first appearance; transparent left out.
std::size_t coloursOf(const CellKeys& keys, std::uint16_t (&colours)[64]) {
    // The array cannot overflow: a cell has 64 pixels, so at most 64 distinct keys.
    std::size_t count = 0;
    for (const std::uint16_t key : keys) {
        if (key != kTransparent && std::find(colours, colours + count, key) == colours + count) {
            colours[count++] = key;
        }
    }
    return count;
}

// Appends to the text already in the buffer, which must be NUL-terminated. A list too long for the
// buffer ends after a whole name.
void appendColours(const PictureCells& cells, const std::uint16_t* numbers, std::size_t count, char* text,
                   std::size_t size) {
    std::size_t length = std::strlen(text);
    // One step adds at most 9 characters, ", " and "#rrggbb", and the NUL makes 10; testing for
    // that room first keeps snprintf from cutting a name, and length from passing the end.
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

// What value 0 of a made sub-palette is: the backdrop, which pixels of its colour take; the
// picture's fully transparent pixels alone; or, where the map format draws each
// sub-palette's own entry 0, a colour like any other.
enum class ZeroRule { Backdrop, Transparency, Free };

// Transparency is tested first, so a picture with a transparent pixel keeps value 0 for it even
// where the format frees entry 0. An explicit backdrop likewise overrides a free entry 0.
ZeroRule zeroRuleOf(const PictureCells& cells, const SplitSettings& settings) {
    if (cells.anyTransparent) {
        return ZeroRule::Transparency;
    }
    return settings.map->freeColourZero && !settings.backdrop ? ZeroRule::Free : ZeroRule::Backdrop;
}

// Sub-palettes made from the picture; `valueOf` is filled with each content's values.
class PaletteMaker {
public:
    // The capacity is the number of colours that need a slot of their own: at 4 bpp size_ is 16,
    // and a sub-palette holds 15 of them, or 16 when value 0 is free.
    PaletteMaker(const PictureCells& cells, const SplitSettings& settings, SplitScreen& screen, const char* name,
                 std::FILE* errors)
        : cells_(cells),
          settings_(settings),
          screen_(screen),
          name_(name),
          errors_(errors),
          size_(std::size_t{1} << settings.bitsPerPixel),
          zero_(zeroRuleOf(cells, settings)),
          capacity_(zero_ == ZeroRule::Free ? size_ : size_ - 1) {}

    // Gives each colour a slot, gathers each content's slots as a set, packs the sets into
    // sub-palettes, then numbers and fills those. The cheap refusals come before the packing,
    // whose search can use up its budget.
    bool make() {
        const Rgb backdrop = backdropOf(cells_, settings_);
        slotOf_.assign(cells_.colours.size(), kNoSlot);
        std::uint32_t slots = 0;
        for (std::size_t number = 0; number < cells_.colours.size(); ++number) {
            // Under the Backdrop rule a colour that equals the backdrop at the target depth gets
            // no slot and is drawn as value 0. Under the Transparency rule it does get one,
            // because an opaque pixel must not take the transparent value.
            if (zero_ != ZeroRule::Backdrop || !sameAtDepth(settings_.depth, cells_.colours[number], backdrop)) {
                // A ColourSet has room for kMaxPackedColours slots, so the limit is tested before
                // the next slot is handed out.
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
        // Division rounded up, a lower bound that ignores which cells the colours share: 31 slots
        // at a capacity of 15 give (31 + 14) / 15 = 3 sub-palettes.
        const std::size_t atLeast = (slots + capacity_ - 1) / capacity_;
        if (atLeast > settings_.palettes) {
            return refuseTotal(slots);
        }
        // Contents with the same colours were merged into one set, so the packing sees each set
        // once and refers to it by its number in sets_.
        const Packing packing = packColourSets(sets_.keys(), capacity_, settings_.budget, settings_.palettes);
        // The packing's figures are stored before its result is judged, so they are in the screen
        // even when the call goes on to refuse.
        screen_.packed = true;
        screen_.exact = packing.exact;
        screen_.grouped = packing.grouped;
        screen_.steps = packing.steps;
        // Here the packing gave up at the limit. A nonzero atLeast means it has a lower bound to
        // report; otherwise only the best count found, if there was one, can be told.
        if (packing.overLimit) {
            return packing.atLeast != 0 ? refuseApart(packing) : refusePacked(packing.found);
        }
        if (packing.palettes.size() > settings_.palettes) {
            return refuseCount(packing.palettes.size(), packing.exact);
        }
        // fill reads renumber_ and the sub-palette count, both of which number sets.
        number(packing);
        fill(packing, backdrop);
        return true;
    }

private:
    // Marks a colour without a slot, one that is drawn as value 0. Slots stay below
    // kMaxPackedColours, so none is mistaken for it.
    static constexpr std::uint16_t kNoSlot = 0xFFFF;

    // Builds the slot set of each content and stores equal sets once; setOfContent_ leads from a
    // content to its set. A content of value 0 alone gives the empty set, which is stored like the
    // others.
    bool collectSets() {
        setOfContent_.resize(cells_.contents.size());
        for (std::uint32_t content = 0; content < cells_.contents.size(); ++content) {
            ColourSet set;
            for (const std::uint16_t key : cells_.contents[content]) {
                // kTransparent is no colour number, so it must be ruled out before the key is used
                // as an index into slotOf_.
                if (key != kTransparent && slotOf_[key] != kNoSlot) {
                    set.set(slotOf_[key]);
                }
            }
            // A cell takes a single sub-palette, so a set above the capacity cannot be placed by
            // any packing. At 2 bpp with a shared backdrop the capacity is 3, and a cell with 4
            // other colours is refused here.
            if (set.count() > capacity_) {
                return refuseCell(content, set);
            }
            bool added = false;
            setOfContent_[content] = sets_.add(set, added);
        }
        return true;
    }

    // Names the first cell with this content and lists its colours in slot order, as many as the
    // message has room for. The backdrop is mentioned only where it was left out of the count.
    bool refuseCell(std::uint32_t content, const ColourSet& set) {
        char cell[80];
        cellName(cells_, cells_.firstCell[content], cell);
        char backdrop[8];
        colourName(backdropOf(cells_, settings_), backdrop);
        char reason[512];
        if (zero_ == ZeroRule::Backdrop) {
            std::snprintf(reason, sizeof reason,
                          "%s holds %zu colours besides the backdrop %s; a sub-palette of %d bpp holds %zu: ", cell,
                          set.count(), backdrop, settings_.bitsPerPixel, capacity_);
        } else {
            std::snprintf(reason, sizeof reason, "%s holds %zu %scolours; a sub-palette of %d bpp holds %zu%s: ", cell,
                          set.count(), zero_ == ZeroRule::Free ? "" : "opaque ", settings_.bitsPerPixel, capacity_,
                          besides());
        }
        std::uint16_t numbers[64];
        std::size_t count = 0;
        // The set holds slots, while names need colour numbers, so each set bit goes back through
        // colourOfSlot_.
        for (std::size_t slot = 0; slot < kMaxPackedColours; ++slot) {
            if (set.test(slot) && count < 64) {
                numbers[count++] = colourOfSlot_[slot];
            }
        }
        appendColours(cells_, numbers, count, reason, sizeof reason);
        report(errors_, name_, reason);
        return false;
    }

    // What a sub-palette's count of colours leaves out, for the messages.
    const char* besides() const {
        return zero_ == ZeroRule::Transparency ? " besides value 0, which the picture's transparent pixels take" : "";
    }

    // Serves both the overflow of the slots and the lower bound in make, and works out the number
    // of sub-palettes needed with the same rounding up.
    bool refuseTotal(std::size_t colours) {
        char reason[320];
        std::snprintf(reason, sizeof reason,
                      "holds %zu %s, which need at least %zu sub-palettes of %zu; at most %u may be made (--palettes, "
                      "or what the map format addresses)",
                      colours,
                      zero_ == ZeroRule::Backdrop ? "colours besides the backdrop"
                      : zero_ == ZeroRule::Free   ? "colours"
                                                  : "opaque colours",
                      (colours + capacity_ - 1) / capacity_, capacity_, settings_.palettes);
        report(errors_, name_, reason);
        return false;
    }

    // Used when the packing finished but came out above the limit. Only an exact result is called
    // the fewest; otherwise the text says which method gave the number.
    bool refuseCount(std::size_t needed, bool exact) {
        char reason[320];
        std::snprintf(reason, sizeof reason,
                      "its cells' colours need %zu sub-palettes of %zu (%s); at most %u may be made (--palettes, or "
                      "what the map format addresses)",
                      needed, capacity_,
                      exact ? "the fewest, found by an exhaustive search"
                            : "as packed by first-fit decreasing or by its colour groups; the exhaustive search ran "
                              "out of its budget",
                      settings_.palettes);
        report(errors_, name_, reason);
        return false;
    }

    // Cells whose colours no two of which fit one sub-palette: the first two are named.
    bool refuseApart(const Packing& packing) {
        char reason[512];
        int length = std::snprintf(reason, sizeof reason,
                                   "its cells' colours need at least %zu sub-palettes of %zu; at most %u may be made "
                                   "(--palettes, or what the map format addresses)",
                                   packing.atLeast, capacity_, settings_.palettes);
        if (packing.apart.size() >= 2) {
            std::uint32_t first[2] = {UINT32_MAX, UINT32_MAX};
            // The packing names sets, not cells, so the contents are searched for the first one
            // that has each of the two sets. UINT32_MAX means not found yet and keeps later
            // contents from replacing the first.
            for (std::uint32_t content = 0; content < cells_.contents.size(); ++content) {
                const std::uint32_t set = setOfContent_[content];
                for (std::size_t i = 0; i < 2; ++i) {
                    if (first[i] == UINT32_MAX && set == packing.apart[i]) {
                        first[i] = cells_.firstCell[content];
                    }
                }
            }
            char one[80];
            char other[80];
            // The smaller cell number is named first, so the two appear in the picture's order
            // whichever way the packing listed them.
            cellName(cells_, std::min(first[0], first[1]), one);
            cellName(cells_, std::max(first[0], first[1]), other);
            std::snprintf(reason + length, sizeof reason - static_cast<std::size_t>(length),
                          ": %zu cells hold colours no two of which fit one sub-palette together, such as %s and %s",
                          packing.apart.size(), one, other);
        }
        report(errors_, name_, reason);
        return false;
    }

    // First-fit decreasing stopped at the limit, and the search, out of its budget, did no better.
    bool refusePacked(std::size_t found) {
        // The text stays empty when nothing was found, so the message never claims a best result
        // of 0.
        char best[64] = {};
        if (found != 0) {
            std::snprintf(best, sizeof best, ", its best so far %zu", found);
        }
        char reason[400];
        std::snprintf(reason, sizeof reason,
                      "its cells' colours take more than %u sub-palettes of %zu as packed by first-fit decreasing (the "
                      "exhaustive search ran out of its budget%s; fewer may exist); at most %u may be made "
                      "(--palettes, or what the map format addresses)",
                      settings_.palettes, capacity_, best, settings_.palettes);
        report(errors_, name_, reason);
        return false;
    }

    // Sub-palettes numbered by the first cell that uses them.
    void number(const Packing& packing) {
        // Contents lying in bins 2, 0, 2, 1 make bin 2 sub-palette 0, bin 0 sub-palette 1 and bin
        // 1 sub-palette 2. UINT32_MAX marks a bin that has no number yet.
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

    // The node of each colour of each sub-palette (kZero for value 0), numbered as cells first
    // hold them, and each cell's pixels as nodes for the order that shares tiles.
    std::vector<std::uint8_t> orderColours(const Packing& packing) {
        // The table is indexed by sub-palette and slot together, since a colour held by two
        // sub-palettes may take a different value in each and so needs two nodes. kZero also
        // stands for a pair that no cell uses.
        std::vector<std::uint16_t> nodeOf(std::size_t{screen_.paletteCount} * kMaxPackedColours, ColourOrder::kZero);
        std::vector<std::uint32_t> paletteOfNode;
        // The second argument is 1 where value 0 is reserved and 0 where it is free, the same
        // first value that the unshared numbering below starts from.
        const auto order = std::make_unique<ColourOrder>(settings_.flips, zero_ == ZeroRule::Free ? 0 : 1, size_);
        // Tiles are shared across sub-palettes only with --unique and more than one.
        const bool shared = settings_.unique && screen_.paletteCount > 1;
        CellNodes nodes;
        for (std::uint32_t content = 0; content < cells_.contents.size(); ++content) {
            const std::uint32_t palette = renumber_[packing.paletteOf[setOfContent_[content]]];
            const CellKeys& keys = cells_.contents[content];
            for (std::size_t pixel = 0; pixel < 64; ++pixel) {
                const std::uint16_t slot = keys[pixel] == kTransparent ? kNoSlot : slotOf_[keys[pixel]];
                std::uint16_t& node = nodes[pixel];
                // The nodes array is reused from one content to the next, so each pixel is reset
                // before its colour is looked up; transparent and backdrop pixels keep kZero.
                node = ColourOrder::kZero;
                if (slot != kNoSlot) {
                    std::uint16_t& known = nodeOf[palette * kMaxPackedColours + slot];
                    if (known == ColourOrder::kZero) {
                        known = order->addNode(palette);
                        // Pushed in step with addNode, so that a node's number is also its
                        // position here and, below, in valueOfNode.
                        paletteOfNode.push_back(palette);
                    }
                    node = known;
                }
            }
            if (shared) {
                order->addCell(nodes);
            }
        }
        std::vector<std::uint8_t> valueOfNode;
        if (shared) {
            valueOfNode = order->values();
        } else {
            // Colours by first appearance in each sub-palette.
            std::vector<std::uint8_t> next(screen_.paletteCount, zero_ == ZeroRule::Free ? 0 : 1);
            // Each sub-palette counts on its own: nodes of sub-palettes 0, 0, 1, 0 with value 0
            // reserved take the values 1, 2, 1, 3.
            for (const std::uint32_t palette : paletteOfNode) {
                valueOfNode.push_back(next[palette]++);
            }
        }
        std::vector<std::uint8_t> valueOf(nodeOf.size(), 0);
        for (std::size_t at = 0; at < nodeOf.size(); ++at) {
            // Pairs without a node become 0, and valueOfNode is not read for them, as kZero is not
            // a position in it.
            valueOf[at] = nodeOf[at] == ColourOrder::kZero ? 0 : valueOfNode[nodeOf[at]];
        }
        return valueOf;
    }

    // Each sub-palette: the backdrop (unless value 0 is free), then its colours in the order
    // that shares tiles; the entries left over repeat entry 0.
    void fill(const Packing& packing, Rgb backdrop) {
        // Writing the backdrop everywhere first covers entry 0 and the unused entries under the
        // Backdrop and Transparency rules, so the loops below only overwrite what holds a colour.
        screen_.colours.assign(std::size_t{screen_.paletteCount} * size_, backdrop);
        const std::vector<std::uint8_t> valueOf = orderColours(packing);
        for (std::size_t bin = 0; bin < packing.palettes.size(); ++bin) {
            const std::uint32_t palette = renumber_[bin];
            // Records which values have a colour. It matters only where value 0 is free, since the
            // backdrop written above would otherwise remain in the unused entries.
            std::vector<std::uint8_t> taken(size_, 0);
            for (std::size_t slot = 0; slot < kMaxPackedColours; ++slot) {
                if (packing.palettes[bin].test(slot)) {
                    // The bin is the packing's number and palette the final one: the sets are read
                    // by bin, while values and colours are stored by palette.
                    const std::uint8_t value = valueOf[palette * kMaxPackedColours + slot];
                    screen_.colours[palette * size_ + value] = cells_.colours[colourOfSlot_[slot]];
                    taken[value] = 1;
                }
            }
            for (std::size_t value = 0; zero_ == ZeroRule::Free && value < size_; ++value) {
                if (taken[value] == 0) {
                    screen_.colours[palette * size_ + value] = screen_.colours[palette * size_];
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
                // Value 0 serves transparent pixels and those of the backdrop's colour alike, as
                // neither has a slot.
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
    // These three stay in this order: members are initialised as declared, and capacity_ is
    // computed from size_ and zero_.
    std::size_t size_;
    ZeroRule zero_;
    std::size_t capacity_;
    std::vector<std::uint16_t> slotOf_;        // of each colour number
    std::vector<std::uint16_t> colourOfSlot_;  // of each slot
    // Distinct slot sets; a set's number here is what setOfContent_ holds and what the packing's
    // paletteOf is indexed by.
    FlatIndex<ColourSet> sets_;
    std::vector<std::uint32_t> setOfContent_;
    // From the packing's bin to the final sub-palette number.
    std::vector<std::uint32_t> renumber_;
};

// The sub-palettes given: each cell takes the first that holds all its colours.
class GivenPalettes {
public:
    GivenPalettes(const PictureCells& cells, const SplitSettings& settings, SplitScreen& screen, const char* name,
                  std::FILE* errors)
        : cells_(cells),
          given_(*settings.given),
          depth_(settings.depth),
          sharedZero_(!settings.map->freeColourZero),
          screen_(screen),
          name_(name),
          errors_(errors),
          size_(std::size_t{1} << settings.bitsPerPixel),
          palettes_((given_.count + size_ - 1) / size_) {}

    // Copies the palette to the screen, then settles each content in turn. A refusal stops at the
    // first content that fails and leaves the screen partly filled.
    bool take() {
        screen_.paletteCount = static_cast<std::uint32_t>(palettes_);
        screen_.colours.assign(palettes_ * size_, Rgb{});
        // The last sub-palette is filled up with the first colour: 20 colours at 4 bpp make 2
        // sub-palettes, and entries 20 to 31 repeat entry 0.
        for (std::size_t i = 0; i < palettes_ * size_; ++i) {
            screen_.colours[i] = i < given_.count ? given_.colours[i] : given_.colours[0];
        }
        // An indexed picture brings its values with it, so the colour table is needed only when
        // matching by colour.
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
    // valueOf_[number x palettes + s]: the first entry of sub-palette s with that colour. Where
    // the map format shares one backdrop, entry 0 of every sub-palette is that backdrop.
    void findValues() {
        valueOf_.assign(cells_.colours.size() * palettes_, kNoValue);
        for (std::size_t number = 0; number < cells_.colours.size(); ++number) {
            // Entries are walked from last to first, so that the lowest entry with the colour is
            // written last and wins. Only given entries are visited, not the filled-up ones. At 4
            // bpp, entry 35 is value 3 of sub-palette 2.
            for (std::size_t entry = given_.count; entry-- > 0;) {
                // Where the backdrop is shared, entry 16 at 4 bpp is matched as the colour of
                // entry 0, because that is what value 0 shows there; the colour given at entry 16
                // itself cannot be matched through it.
                const Rgb shown = sharedZero_ && entry % size_ == 0 ? given_.colours[0] : given_.colours[entry];
                if (sameAtDepth(depth_, shown, cells_.colours[number])) {
                    valueOf_[number * palettes_ + entry / size_] = static_cast<std::uint16_t>(entry % size_);
                }
            }
        }
    }

    // Counts for each sub-palette how many of the cell's colours it holds, and takes the first
    // that holds them all. The best partial match is kept only for the refusal.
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
            // A fully transparent cell has a count of 0, which already matches at sub-palette 0.
            if (held == count) {
                fillValues(content, palette);
                return true;
            }
            // Strictly greater, so of several equally close sub-palettes the lowest is reported.
            if (held > closestHeld) {
                closest = palette;
                closestHeld = held;
            }
        }
        return refuse(content, colours, count, closest);
    }

    // The sub-palette must hold all of the content's colours: kNoValue would be narrowed to 255
    // and pass for a real value.
    void fillValues(std::uint32_t content, std::size_t palette) {
        const CellKeys& keys = cells_.contents[content];
        for (std::size_t pixel = 0; pixel < 64; ++pixel) {
            screen_.contentValues[content][pixel] =
                keys[pixel] == kTransparent ? 0
                                            : static_cast<std::uint8_t>(valueOf_[keys[pixel] * palettes_ + palette]);
        }
        screen_.contentEntries[content].palette = static_cast<std::uint32_t>(palette);
    }

    bool takeByIndex(std::uint32_t content) {
        const CellKeys& keys = cells_.contents[content];
        // The first pixel decides the sub-palette and the others must agree: at 4 bpp index 37 is
        // value 5 of sub-palette 2, so an index 48 in the same cell, from sub-palette 3, is
        // refused.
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
            // Only the value within the sub-palette is stored; the sub-palette itself goes into
            // the entry after the loop.
            screen_.contentValues[content][pixel] = static_cast<std::uint8_t>(keys[pixel] % size_);
        }
        screen_.contentEntries[content].palette = static_cast<std::uint32_t>(palette);
        return true;
    }

    // Lists the cell's colours and then those the closest sub-palette lacks, which are the ones to
    // change for the cell to fit.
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
    const PackedColourLayout* depth_;
    bool sharedZero_;  // value 0 of every sub-palette shows entry 0 of the first
    SplitScreen& screen_;
    const char* name_;
    std::FILE* errors_;
    std::size_t size_;
    std::size_t palettes_;
    // Indexed by colour number x palettes_ + sub-palette, 16 bits wide so that kNoValue stays
    // apart from value 255. It stays empty for an indexed picture.
    std::vector<std::uint16_t> valueOf_;
};

// Each output pixel is fetched from its mirrored place: with both axes, row 2 column 1 comes from
// row 5 column 6, 8 x 5 + 6 = 46. Applying the same mirror twice gives the tile back.
tilvex::Tile mirrored(const tilvex::Tile& tile, bool horizontal, bool vertical) {
    tilvex::Tile out;
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t x = 0; x < 8; ++x) {
            out[8 * y + x] = tile[8 * (vertical ? 7 - y : y) + (horizontal ? 7 - x : x)];
        }
    }
    return out;
}

// The kept tiles first in the index: a tile kept twice is found at its first number.
void addKeptTiles(const SplitSettings& settings, SplitScreen& screen) {
    // Repeats get no index of their own, so keptNumbers records the position in the file: kept
    // tiles A, B, A, C give the indices 0, 1, 2 and the numbers 0, 1, 3.
    for (std::size_t number = 0; number < settings.kept.size(); ++number) {
        bool added = false;
        screen.tiles.add(settings.kept[number], added);
        if (added) {
            screen.keptNumbers.push_back(static_cast<std::uint32_t>(number));
        }
    }
    // Taken before findTiles adds new tiles; from then on, an index below it means a kept tile.
    screen.distinctKept = static_cast<std::uint32_t>(screen.tiles.size());
}

// The number in TILES of the distinct tile `index`: a kept one keeps its own, a new one
// follows every kept tile.
std::uint32_t numberOfDistinct(const SplitSettings& settings, const SplitScreen& screen, std::uint32_t index) {
    // With 4 kept tiles of which 3 are distinct, index 2 gives its recorded number, and index 3,
    // the first new tile, gives 4 + 3 - 3 = 4.
    return index < screen.distinctKept ? screen.keptNumbers[index]
                                       : static_cast<std::uint32_t>(settings.kept.size()) + index - screen.distinctKept;
}

// The tile number of `cell` without --unique: the inverse of cellOfTile.
std::uint32_t tileOfCell(const PictureCells& cells, const SplitSettings& settings, std::uint32_t cell) {
    // In a picture of 4 columns and 3 rows, cell 5 is column 1 of row 1, so down the columns it is
    // tile 1 x 3 + 1 = 4.
    return settings.columnMajor ? cell % cells.columns * cells.rows + cell / cells.columns : cell;
}

// The contents in the order their first cells come: the picture's cells row by row, or column
// by column with columnMajor.
std::vector<std::uint32_t> contentOrder(const PictureCells& cells, const SplitSettings& settings) {
    std::vector<std::uint32_t> order;
    order.reserve(cells.contents.size());
    // Row by row the contents' own numbering is used as it stands, which relies on their being
    // numbered by first cell in that order.
    if (!settings.columnMajor) {
        for (std::uint32_t content = 0; content < cells.contents.size(); ++content) {
            order.push_back(content);
        }
        return order;
    }
    std::vector<bool> seen(cells.contents.size(), false);
    for (std::uint32_t tile = 0; tile < cells.map.size(); ++tile) {
        // Walks the tiles down the columns and goes back to the cell of each, so a content is
        // listed when the walk first meets it.
        const std::uint32_t content = cells.map[cellOfTile(cells, settings, tile)];
        if (!seen[content]) {
            seen[content] = true;
            order.push_back(content);
        }
    }
    return order;
}

// Each content's tile, in the order of first appearance: the first of the distinct tiles equal
// to it, else (with --flips) the first equal to its horizontal, vertical or double mirror
// (those of the axes allowed), else a new one.
void findTiles(const PictureCells& cells, const SplitSettings& settings, SplitScreen& screen) {
    constexpr std::uint32_t kNone = FlatIndex<tilvex::Tile>::kNone;
    addKeptTiles(settings, screen);
    // The order matters for the result: a new tile is numbered when its content is reached, and
    // later contents can only match tiles added before them.
    for (const std::uint32_t content : contentOrder(cells, settings)) {
        const tilvex::Tile& values = screen.contentValues[content];
        MapEntry& entry = screen.contentEntries[content];
        entry.tile = screen.tiles.find(values);
        // mirror runs through the combinations of the two flip bits, 1 to 3, and stops at the
        // first match. One that needs an axis not in flips is skipped, so with a single axis
        // allowed only that one is tried.
        for (int mirror = 1; settings.flips != 0 && entry.tile == kNone && mirror < 4; ++mirror) {
            if ((mirror & ~settings.flips) != 0) {
                continue;
            }
            entry.hflip = (mirror & kFlipX) != 0;
            entry.vflip = (mirror & kFlipY) != 0;
            // Looking up the mirrored values is enough: the tile found, drawn with the same flips,
            // gives the content back, as a mirror is its own inverse.
            entry.tile = screen.tiles.find(mirrored(values, entry.hflip, entry.vflip));
        }
        if (entry.tile == kNone) {
            bool added = false;
            // The failed attempts left their flips in the entry; the new tile is stored
            // unmirrored, so they have to be cleared.
            entry.hflip = false;
            entry.vflip = false;
            entry.tile = screen.tiles.add(values, added);
        }
        // Until here entry.tile is an index into screen.tiles; from here on it is the number in
        // TILES, still without the base.
        entry.tile = numberOfDistinct(settings, screen, entry.tile);
    }
}

}  // namespace

// Both ways of getting sub-palettes write by content number, so the two arrays are sized first. On
// false a message has been written and the screen is not complete. Without unique the stored tile
// numbers are unused, as cellEntry derives them from the cell.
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

// Gathers the limits and options that refuseTileNumber is given in checkEntries; a view of the
// settings, with nothing computed from the picture.
TileRoom tileRoom(const SplitSettings& settings) {
    TileRoom room;
    room.format = settings.map->name;
    room.maxTile = settings.map->maxTile();
    room.base = settings.base;
    room.unique = settings.unique;
    room.flips = settings.flips;
    return room;
}

// Combines what the content shares, its sub-palette and flips, with what belongs to the cell or
// the whole map: the tile number without unique, the base and the priority.
MapEntry cellEntry(const PictureCells& cells, const SplitScreen& screen, const SplitSettings& settings,
                   std::uint32_t cell) {
    MapEntry entry = screen.contentEntries[cells.map[cell]];
    const std::uint64_t tile = (settings.unique ? entry.tile : tileOfCell(cells, settings, cell)) + settings.base;
    // The sum is formed in 64 bits and held at UINT32_MAX, so that a large base cannot wrap round
    // to a small, valid-looking tile number.
    entry.tile = tile > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(tile);
    entry.priority = settings.priority;
    return entry;
}

// The inverse of numberOfDistinct, for numbers below tileCount and without the base: with 4 kept
// tiles, 3 of them distinct, number 5 is index 5 - 4 + 3 = 4. The reference points into the
// settings or the screen and lasts no longer than they do.
const tilvex::Tile& uniqueTile(const SplitScreen& screen, const SplitSettings& settings, std::uint64_t number) {
    return number < settings.kept.size()
               ? settings.kept[number]
               : screen.tiles[static_cast<std::uint32_t>(number - settings.kept.size() + screen.distinctKept)];
}

// The inverse of tileOfCell: with 4 columns and 3 rows, tile 4 is row 4 % 3 = 1 of column 4 / 3 =
// 1, which is cell 1 x 4 + 1 = 5.
std::uint32_t cellOfTile(const PictureCells& cells, const SplitSettings& settings, std::uint32_t tile) {
    return settings.columnMajor ? tile % cells.rows * cells.columns + tile / cells.rows : tile;
}

std::uint64_t tileCount(const PictureCells& cells, const SplitScreen& screen, const SplitSettings& settings) {
    // Kept tiles count with their repeats, as they keep their places, and only the new distinct
    // ones are added: 4 kept, 3 of them distinct, and 5 in the index give 4 + 5 - 3 = 6.
    return settings.unique ? settings.kept.size() + screen.tiles.size() - screen.distinctKept : cells.map.size();
}

// Goes cell by cell rather than by content, because without unique the tile number depends on the
// cell, and so that the message names the first cell that fails. The tile number is tested before
// the sub-palette.
bool checkEntries(const PictureCells& cells, const SplitScreen& screen, const SplitSettings& settings, const char* name,
                  std::FILE* errors) {
    const MapFormat& format = *settings.map;
    // From 8 bpp on, an entry is allowed sub-palette 0 alone, whatever number the format addresses
    // at lower depths.
    const std::uint32_t palettes = settings.bitsPerPixel >= 8 ? 1 : format.palettes();
    for (std::uint32_t cell = 0; cell < cells.map.size(); ++cell) {
        const MapEntry& stored = screen.contentEntries[cells.map[cell]];
        // Computed as in cellEntry but not held at UINT32_MAX, so the refusal is given the real
        // number.
        const std::uint64_t tile = (settings.unique ? stored.tile : tileOfCell(cells, settings, cell)) + settings.base;
        if (tile > format.maxTile()) {
            refuseTileNumber(cells, cell, tile, false, tileRoom(settings), name, errors);
            return false;
        }
        if (stored.palette >= palettes) {
            char text[80];
            char reason[320];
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
