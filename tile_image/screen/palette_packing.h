// Colour sets packed into the fewest sub-palettes: each set (the colours of some cells,
// backdrop left out) must lie whole in one sub-palette of `capacity` colours. An exhaustive
// search, bounded by a fixed count of steps so that every machine gives the same result,
// proves the fewest; beyond its budget first-fit decreasing gives an answer (or the search's
// best so far, when that is fewer).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tile_image {

// Colours by their number of first appearance, backdrop left out.
inline constexpr std::size_t kMaxPackedColours = 256;
using ColourSet = std::bitset<kMaxPackedColours>;

// The search's budget: enough for the screens people draw, and a few milliseconds when it
// runs out.
inline constexpr std::uint64_t kPackingStepBudget = 400000;

struct Packing {
    std::vector<ColourSet> palettes;
    std::vector<std::uint32_t> paletteOf;  // for each set given
    bool exact = false;                    // the search finished: the count is the fewest
    std::uint64_t steps = 0;
};

// Ties go to the first assignment in the sets' order; give them in the order of their cells.
Packing packColourSets(std::span<const ColourSet> sets, std::size_t capacity, std::uint64_t budget);

}  // namespace tile_image
