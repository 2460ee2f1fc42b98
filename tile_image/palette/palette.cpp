/*
 * Fills a 256-entry palette with the grey ramp of a pixel depth, then lays the chosen run of
 * listed colours over it, so a short last sub-palette keeps grey entries.
 */
#include "palette/palette.h"

namespace tile_image {

Palette greyRamp(int bitsPerPixel) {
    Palette palette{};
    const unsigned largest = (1U << bitsPerPixel) - 1;
    for (unsigned v = 0; v <= largest; ++v) {
        // Adding half the divisor rounds to nearest: at 2 bits largest is 3, and v = 1 gives (255
        // + 1) / 3 = 85.
        const auto grey = static_cast<std::uint8_t>((v * 255 + largest / 2) / largest);
        palette[v] = {grey, grey, grey};
    }
    return palette;
}

bool takeSubpalette(std::span<const Rgb> colours, int bitsPerPixel, std::uint64_t subpalette, Palette& palette) {
    const std::size_t size = std::size_t{1} << bitsPerPixel;
    // Compared by sub-palette number, so that no product of a large number overflows.
    const std::uint64_t available = (colours.size() + size - 1) / size;
    // At 4 bits, 20 colours give (20 + 15) / 16 = 2, so 0 and 1 pass; an empty list gives 0 and
    // refuses every number.
    if (subpalette >= available) {
        return false;
    }
    palette = greyRamp(bitsPerPixel);
    const std::size_t first = static_cast<std::size_t>(subpalette) * size;
    for (std::size_t v = 0; v < size && first + v < colours.size(); ++v) {
        palette[v] = colours[first + v];
    }
    return true;
}

}  // namespace tile_image
