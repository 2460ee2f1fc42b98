#include "screen/palette_packing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>

namespace tile_image {
namespace {

// Every set in order of size, largest first, ties in their own order.
std::vector<std::uint32_t> bySizeDescending(std::span<const ColourSet> sets, std::span<const std::uint32_t> which) {
    std::vector<std::uint32_t> order(which.begin(), which.end());
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return sets[a].count() > sets[b].count(); });
    return order;
}

// Comparisons spent on finding sets that another holds; beyond them the rest are kept as
// they are (the search then runs out of its budget on so many, and first-fit decreasing
// packs them).
constexpr std::uint64_t kHeldComparisons = std::uint64_t{1} << 24;

// The sets that no other holds; `holder` gives, for every set, a kept set that holds it.
std::vector<std::uint32_t> keepLargest(std::span<const ColourSet> sets, std::vector<std::uint32_t>& holder) {
    std::vector<std::uint32_t> all(sets.size());
    std::iota(all.begin(), all.end(), 0U);
    std::vector<std::uint32_t> kept;
    holder.assign(sets.size(), 0);
    std::uint64_t comparisons = 0;
    for (const std::uint32_t set : bySizeDescending(sets, all)) {
        auto inside = kept.end();
        if (comparisons < kHeldComparisons) {
            comparisons += kept.size();
            inside =
                std::find_if(kept.begin(), kept.end(), [&](std::uint32_t k) { return (sets[set] & ~sets[k]).none(); });
        }
        if (inside != kept.end()) {
            holder[set] = *inside;
        } else {
            holder[set] = set;
            kept.push_back(set);
        }
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

// The exhaustive search, depth first with a stack of its own (as deep as there are sets):
// each set tries the sub-palettes made so far in order, then a new one, and a branch that
// cannot end with fewer than the best so far is cut. Every try is a step.
class Search {
public:
    Search(std::span<const ColourSet> sets, std::span<const std::uint32_t> items, std::size_t capacity,
           std::uint64_t budget, std::size_t lowerBound)
        : sets_(sets),
          items_(items),
          capacity_(capacity),
          budget_(budget),
          lowerBound_(lowerBound),
          place_(items.size()),
          next_(items.size()),
          saved_(items.size()),
          opened_(items.size()),
          bestPlace_(items.size()) {}

    // True when the search finished (the best found is the fewest).
    bool run() {
        std::size_t item = 0;
        bool arriving = true;  // at `item` for the first time; else back at it for its next choice
        for (;;) {
            bool back = false;
            if (arriving && bins_.size() >= best_) {
                back = true;
            } else if (arriving && item == items_.size()) {
                best_ = bins_.size();
                bestPlace_ = place_;
                if (best_ == lowerBound_) {
                    return true;
                }
                back = true;
            } else if (arriving) {
                next_[item] = 0;
            }
            if (!back) {
                if (tryNext(item)) {
                    ++item;
                    arriving = true;
                    continue;
                }
                if (outOfSteps_) {
                    return false;
                }
            }
            if (item == 0) {
                return true;
            }
            --item;
            undo(item);
            arriving = false;
        }
    }
    std::size_t best() const { return best_; }
    const std::vector<std::uint32_t>& bestPlace() const { return bestPlace_; }
    std::uint64_t steps() const { return steps_; }

private:
    bool step() {
        if (++steps_ > budget_) {
            outOfSteps_ = true;
        }
        return !outOfSteps_;
    }

    // Places `item` by its next choice from next_[item] on; false when none is left.
    bool tryNext(std::size_t item) {
        const ColourSet& colours = sets_[items_[item]];
        for (std::size_t bin = next_[item]; bin < bins_.size(); ++bin) {
            if (!step()) {
                return false;
            }
            const ColourSet merged = bins_[bin] | colours;
            if (merged.count() <= capacity_) {
                saved_[item] = bins_[bin];
                opened_[item] = 0;
                bins_[bin] = merged;
                place_[item] = static_cast<std::uint32_t>(bin);
                next_[item] = bin + 1;
                return true;
            }
        }
        if (next_[item] <= bins_.size() && bins_.size() + 1 < best_ && step()) {
            place_[item] = static_cast<std::uint32_t>(bins_.size());
            opened_[item] = 1;
            next_[item] = SIZE_MAX;  // a new sub-palette is the last choice
            bins_.push_back(colours);
            return true;
        }
        next_[item] = SIZE_MAX;
        return false;
    }

    void undo(std::size_t item) {
        if (opened_[item] != 0) {
            bins_.pop_back();
            opened_[item] = 0;
        } else {
            bins_[place_[item]] = saved_[item];
        }
    }

    std::span<const ColourSet> sets_;
    std::span<const std::uint32_t> items_;
    std::size_t capacity_;
    std::uint64_t budget_;
    std::size_t lowerBound_;
    std::vector<ColourSet> bins_;
    std::vector<std::uint32_t> place_;
    std::vector<std::size_t> next_;     // the first sub-palette an item tries next
    std::vector<ColourSet> saved_;      // the sub-palette an item was merged into, as it was
    std::vector<std::uint8_t> opened_;  // the item opened the last sub-palette
    std::vector<std::uint32_t> bestPlace_;
    std::size_t best_ = SIZE_MAX;
    std::uint64_t steps_ = 0;
    bool outOfSteps_ = false;
};

// First-fit decreasing: the largest set first, each into the first sub-palette it fits. It
// stops, giving 0, as soon as it would make more than `most`, so that it costs the sort and
// at most `most` tries a set.
std::size_t firstFitDecreasing(std::span<const ColourSet> sets, std::span<const std::uint32_t> items,
                               std::size_t capacity, std::size_t most, std::vector<std::uint32_t>& place) {
    std::vector<std::uint32_t> positions(items.size());
    std::iota(positions.begin(), positions.end(), 0U);
    std::stable_sort(positions.begin(), positions.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return sets[items[a]].count() > sets[items[b]].count(); });
    std::vector<ColourSet> bins;
    place.assign(items.size(), 0);
    for (const std::uint32_t position : positions) {
        const ColourSet& colours = sets[items[position]];
        std::size_t bin = 0;
        while (bin < bins.size() && (bins[bin] | colours).count() > capacity) {
            ++bin;
        }
        if (bin == bins.size()) {
            if (bins.size() == most) {
                return 0;
            }
            bins.emplace_back();
        }
        bins[bin] |= colours;
        place[position] = static_cast<std::uint32_t>(bin);
    }
    return bins.size();
}

// Sets no two of which fit one sub-palette together, taken greedily from the largest: each
// needs a sub-palette of its own. The search for them ends once they are more than `most`.
std::vector<std::uint32_t> setsApart(std::span<const ColourSet> sets, std::span<const std::uint32_t> items,
                                     std::size_t capacity, std::size_t most) {
    std::vector<std::uint32_t> apart;
    for (const std::uint32_t set : bySizeDescending(sets, items)) {
        const bool alone = std::all_of(apart.begin(), apart.end(), [&](std::uint32_t other) {
            return (sets[set] | sets[other]).count() > capacity;
        });
        if (alone) {
            apart.push_back(set);
            if (apart.size() > most) {
                break;
            }
        }
    }
    return apart;
}

// The colours' groups: colours that some set holds together are in one group, so that no
// set spans two. Where every group fits one sub-palette, the groups (which share no colour)
// are packed whole, largest first, each into the first sub-palette with room for it: as many
// sub-palettes as groups at most, and often fewer. 0 where a group does not fit one.
std::size_t packByGroups(std::span<const ColourSet> sets, std::span<const std::uint32_t> items, std::size_t capacity,
                         std::vector<std::uint32_t>& place) {
    std::array<std::uint16_t, kMaxPackedColours> parent{};
    std::iota(parent.begin(), parent.end(), std::uint16_t{0});
    const auto find = [&](std::uint16_t colour) {
        while (parent[colour] != colour) {
            colour = parent[colour] = parent[parent[colour]];
        }
        return colour;
    };
    std::vector<std::int32_t> firstOf(items.size(), -1);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ColourSet& set = sets[items[i]];
        for (std::size_t colour = 0; colour < kMaxPackedColours; colour += 64) {
            std::uint64_t word = ((set >> colour) & ColourSet(UINT64_MAX)).to_ullong();
            for (; word != 0; word &= word - 1) {
                const auto bit = static_cast<std::uint16_t>(colour + static_cast<std::size_t>(std::countr_zero(word)));
                if (firstOf[i] < 0) {
                    firstOf[i] = bit;
                } else {
                    parent[find(bit)] = find(static_cast<std::uint16_t>(firstOf[i]));
                }
            }
        }
    }
    std::array<std::uint16_t, kMaxPackedColours> size{};
    ColourSet all;
    for (const std::uint32_t item : items) {
        all |= sets[item];
    }
    for (std::size_t colour = 0; colour < kMaxPackedColours; ++colour) {
        if (all.test(colour) && ++size[find(static_cast<std::uint16_t>(colour))] > capacity) {
            return 0;
        }
    }
    std::vector<std::uint16_t> groups;
    for (std::size_t colour = 0; colour < kMaxPackedColours; ++colour) {
        if (size[colour] != 0) {
            groups.push_back(static_cast<std::uint16_t>(colour));
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [&](std::uint16_t a, std::uint16_t b) { return size[a] > size[b]; });
    std::array<std::uint32_t, kMaxPackedColours> binOf{};
    std::vector<std::size_t> room;
    for (const std::uint16_t group : groups) {
        std::size_t bin = 0;
        while (bin < room.size() && room[bin] < size[group]) {
            ++bin;
        }
        if (bin == room.size()) {
            room.push_back(capacity);
        }
        room[bin] -= size[group];
        binOf[group] = static_cast<std::uint32_t>(bin);
    }
    place.assign(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        place[i] = firstOf[i] < 0 ? 0 : binOf[find(static_cast<std::uint16_t>(firstOf[i]))];
    }
    return std::max<std::size_t>(room.size(), 1);
}

}  // namespace

Packing packColourSets(std::span<const ColourSet> sets, std::size_t capacity, std::uint64_t budget, std::size_t limit) {
    Packing packing;
    if (sets.empty()) {
        packing.exact = true;
        return packing;
    }
    std::vector<std::uint32_t> holder;
    const std::vector<std::uint32_t> items = keepLargest(sets, holder);
    ColourSet all;
    for (const ColourSet& set : sets) {
        all |= set;
    }
    std::vector<std::uint32_t> apart = setsApart(sets, items, capacity, limit);
    const std::size_t lowerBound = std::max({std::size_t{1}, (all.count() + capacity - 1) / capacity, apart.size()});
    if (lowerBound > limit) {
        packing.overLimit = true;
        packing.atLeast = lowerBound;
        if (apart.size() == lowerBound) {
            std::sort(apart.begin(), apart.end());
            packing.apart = std::move(apart);
        }
        return packing;
    }
    std::vector<std::uint32_t> place;
    std::size_t count = SIZE_MAX;
    const std::size_t grouped = packByGroups(sets, items, capacity, place);
    if (grouped != 0 && grouped <= lowerBound) {
        packing.exact = true;  // as few as the lower bound: the fewest, with no search
        packing.grouped = true;
        count = grouped;
    } else {
        Search search(sets, items, capacity, budget, lowerBound);
        packing.exact = search.run();
        packing.steps = search.steps();
        if (grouped != 0 && !packing.exact && grouped < search.best()) {
            count = grouped;
            packing.grouped = true;
        } else {
            place = search.bestPlace();
            count = search.best();
        }
    }
    if (!packing.exact) {
        // First-fit decreasing is taken only where it makes fewer than the search's best, and
        // no more than the limit.
        std::vector<std::uint32_t> heuristic;
        const std::size_t fitted = firstFitDecreasing(sets, items, capacity, std::min(count - 1, limit), heuristic);
        if (fitted != 0) {
            count = fitted;
            place = heuristic;
            packing.grouped = false;
        } else if (count > limit) {
            packing.overLimit = true;
            packing.found = count == SIZE_MAX ? 0 : count;
            return packing;
        }
    }
    packing.palettes.assign(count, ColourSet{});
    std::vector<std::uint32_t> binOfSet(sets.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        binOfSet[items[i]] = place[i];
        packing.palettes[place[i]] |= sets[items[i]];
    }
    packing.paletteOf.resize(sets.size());
    for (std::size_t set = 0; set < sets.size(); ++set) {
        packing.paletteOf[set] = binOfSet[holder[set]];
    }
    return packing;
}

}  // namespace tile_image
