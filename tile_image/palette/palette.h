// The colours of pixel values in pictures and on the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tile_image {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Entry v colours pixel value v.
using Palette = std::array<Rgb, 256>;

// The most colours a palette given to the tool may list: every sub-palette of the largest
// colour memory of the consoles the formats come from (two banks of 256).
inline constexpr std::size_t kMaxPaletteColours = 1024;

// The colours a palette lists, in order; possibly several sub-palettes of a picture's 2^bpp.
struct ColourList {
    std::array<Rgb, kMaxPaletteColours> colours{};
    std::size_t count = 0;
};

// The grey ramp of a depth: entry v is grey round(v x 255 / (2^bpp - 1)).
Palette greyRamp(int bitsPerPixel);

// The palette of a picture of `bitsPerPixel`: colours N x 2^bpp to N x 2^bpp + 2^bpp - 1 of
// `colours`, where N is `subpalette`, those beyond the end of `colours` from the grey ramp.
// False when the sub-palette starts at or beyond the end.
bool takeSubpalette(std::span<const Rgb> colours, int bitsPerPixel, std::uint64_t subpalette, Palette& palette);

// Replaces the first entries of `palette` by the colours of a list of RRGGBB or #RRGGBB
// values separated by commas or white space, with the comments of a palette text (see
// palette_forms.h). False, with the offending text in `bad`, when an item is no colour or
// the list holds more than 256.
bool applyColourList(std::string_view list, Palette& palette, std::string_view& bad);

}  // namespace tile_image
