/*
 * Builds grey palettes and overwrites leading palette entries from text, where applyColourList
 * cuts out the items and parseColour reads each as six hex digits.
 */
#include "palette.h"

namespace tile_image {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isSeparator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Sets the colour only once all six digits have proved valid: "FF8000" gives 255, 128, 0.
bool parseColour(std::string_view item, Rgb& colour) {
    if (item.size() != 6) {
        return false;
    }
    std::uint8_t channels[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = hexValue(item[2 * i]);
        const int low = hexValue(item[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        channels[i] = static_cast<std::uint8_t>(16 * high + low);
    }
    colour = {channels[0], channels[1], channels[2]};
    return true;
}

}  // namespace

// The depth must be 1 to 8: 0 would divide by zero and 9 would run past entry 255. Adding half the
// divisor rounds to nearest: at 3 bits, value 1 is (255 + 3) / 7 = 36.
Palette greyRamp(int bitsPerPixel) {
    Palette palette{};
    const unsigned largest = (1U << bitsPerPixel) - 1;
    for (unsigned v = 0; v <= largest; ++v) {
        const auto grey = static_cast<std::uint8_t>((v * 255 + largest / 2) / largest);
        palette[v] = {grey, grey, grey};
    }
    return palette;
}

bool applyColourList(std::string_view list, Palette& palette, std::string_view& bad) {
    std::size_t entry = 0;
    std::size_t i = 0;
    while (i < list.size()) {
        if (isSeparator(list[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < list.size() && !isSeparator(list[end])) {
            ++end;
        }
        const std::string_view item = list.substr(i, end - i);
        // The count is tested first, so entry 256 is never touched. Entries set before a bad item
        // stay changed.
        if (entry == palette.size() || !parseColour(item, palette[entry])) {
            bad = item;
            return false;
        }
        ++entry;
        i = end;
    }
    return true;
}

}  // namespace tile_image
