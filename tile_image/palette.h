// The colours of pixel values in pictures and on the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tile_image {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// Entry v colours pixel value v.
using Palette = std::array<Rgb, 256>;

// The grey ramp of a depth: entry v is grey round(v x 255 / (2^bpp - 1)).
Palette greyRamp(int bitsPerPixel);

// Replaces the first entries of `palette` by the colours of a list of RRGGBB values
// separated by commas or white space. False, with the offending text in `bad`, when an
// item is no colour or the list holds more than 256.
bool applyColourList(std::string_view list, Palette& palette, std::string_view& bad);

}  // namespace tile_image
