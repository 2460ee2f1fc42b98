// Colour sets packed into the fewest sub-palettes: each set (the colours of some cells,
// backdrop left out) must lie whole in one sub-palette of `capacity` colours. A set that
// another holds goes with it. A lower bound comes first: sets no two of which fit one
// sub-palette together (found greedily, largest first) each need a sub-palette of their own,
// so that a packing certain to pass the limit is refused before any search. The colours'
// groups come next (colours that a set holds together are one group): where each fits one
// sub-palette, the groups packed whole take at most as many sub-palettes as there are groups,
// and where that is the lower bound it is the fewest, with no search. Otherwise an exhaustive
// search, bounded by a fixed count of steps so that every machine gives the same result,
// proves the fewest; beyond its budget the fewer of the groups' packing and first-fit
// decreasing gives an answer (or the search's best so far, when that is fewer), and
// first-fit stops as soon as it passes the limit.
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
    std::vector<ColourSet> palettes;       // empty when the limit is passed
    std::vector<std::uint32_t> paletteOf;  // for each set given
    bool exact = false;                    // the search finished: the count is the fewest
    bool grouped = false;                  // beyond the search, the colour groups packed whole
    std::uint64_t steps = 0;
    // More than `limit` sub-palettes: `atLeast` is the lower bound that passed it, with the
    // sets that need one each (0 and none where the search, out of its budget, and first-fit
    // decreasing both passed it), `found` the search's best so far (0 for none).
    bool overLimit = false;
    std::size_t atLeast = 0;
    std::vector<std::uint32_t> apart;
    std::size_t found = 0;
};

// Ties go to the first assignment in the sets' order; give them in the order of their cells.
// `limit` is the most sub-palettes that may be made.
Packing packColourSets(std::span<const ColourSet> sets, std::size_t capacity, std::uint64_t budget, std::size_t limit);

}  // namespace tile_image
