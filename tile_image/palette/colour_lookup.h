// The pixel value a colour of a picture stands for, found in a palette of 2^bpp colours by
// exact comparison.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "palette/palette.h"

namespace tile_image {

// What a colour is in the palette: a value, or why it is none.
struct ColourMatch {
    enum class Kind : std::uint8_t { Value, NotInPalette, TwoEntries, PartlyTransparent };
    Kind kind = Kind::NotInPalette;
    std::uint8_t value = 0;  // Value: the value; TwoEntries: the first entry of the colour
    std::uint8_t other = 0;  // TwoEntries: the second entry
};

class ColourLookup {
public:
    ColourLookup() = default;
    // The first `entries` colours of `palette`.
    ColourLookup(const Palette& palette, std::size_t entries);

    // A fully transparent pixel is value 0, the transparent colour of the tile formats.
    ColourMatch find(Rgb colour, std::uint8_t alpha);

private:
    ColourMatch search(std::uint32_t key) const;

    // Colours found lately, by a hash of the colour: a picture has few colours, and a
    // bisection for every pixel was most of an RGB import's time.
    struct Found {
        std::uint32_t key = UINT32_MAX;  // no colour: a key has 24 bits
        ColourMatch match;
    };
    std::array<Found, 256> found_{};

    // Each entry as colour << 8 | index, in order, so that a colour is found by bisection
    // and a colour listed twice sits next to itself.
    std::array<std::uint32_t, 256> sorted_{};
    std::size_t count_ = 0;
};

}  // namespace tile_image
