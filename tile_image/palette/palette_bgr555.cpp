// The binary palette of the consoles' colour memory: 15-bit colours, blue in the high bits.
#include <cstdio>

#include "palette/palette_forms.h"

namespace tile_image {
namespace {

// A 5-bit channel over the whole 8-bit range: 0 stays 0, 31 becomes 255.
std::uint8_t widen(unsigned fiveBits) { return static_cast<std::uint8_t>((fiveBits << 3) | (fiveBits >> 2)); }

}  // namespace

bool parseBgr555Palette(std::span<const unsigned char> bytes, ColourList& list, PaletteProblem& problem) {
    list.count = 0;
    if (bytes.size() % 2 != 0) {
        std::snprintf(problem.text, sizeof problem.text,
                      "holds %zu bytes, an odd number; a bgr555 palette holds 2 bytes a colour", bytes.size());
        return false;
    }
    if (bytes.size() / 2 > list.colours.size()) {
        std::snprintf(problem.text, sizeof problem.text, "holds %zu colours; a palette may hold %zu", bytes.size() / 2,
                      list.colours.size());
        return false;
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned value = bytes[i] | (unsigned{bytes[i + 1]} << 8);
        list.colours[list.count++] = {widen(value & 0x1F), widen((value >> 5) & 0x1F), widen((value >> 10) & 0x1F)};
    }
    return true;
}

}  // namespace tile_image
