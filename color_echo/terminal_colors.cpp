#include "terminal_colors.h"

#include <cstdio>

#include "console_attribute.h"

namespace huesay {
namespace {

constexpr std::uint16_t kReverseVideo = 0x4000;
constexpr std::uint16_t kUnderscore = 0x8000;

// A console colour nibble (bit 0 blue, bit 1 green, bit 2 red, bit 3 bright) as the ANSI
// colour number (red 1, green 2, blue 4) added to the base code of its brightness.
unsigned sgrColorCode(unsigned nibble, unsigned normalBase, unsigned brightBase) {
    const unsigned ansiColor = ((nibble & 4U) >> 2) | (nibble & 2U) | ((nibble & 1U) << 2);
    return ((nibble & 8U) != 0 ? brightBase : normalBase) + ansiColor;
}

}  // namespace

std::size_t makeSgrSequence(std::uint16_t attribute, char (&sequence)[kSgrSequenceCapacity]) {
    if (attribute == kDefaultAttribute) {
        return static_cast<std::size_t>(std::snprintf(sequence, sizeof sequence, "\x1b[0m"));
    }
    const unsigned foreground = sgrColorCode(attribute & 0xFU, 30, 90);
    const unsigned background = sgrColorCode((attribute >> 4) & 0xFU, 40, 100);
    const char* reverse = (attribute & kReverseVideo) != 0 ? ";7" : "";
    const char* underscore = (attribute & kUnderscore) != 0 ? ";4" : "";
    return static_cast<std::size_t>(
        std::snprintf(sequence, sizeof sequence, "\x1b[0;%u;%u%s%sm", foreground, background, reverse, underscore));
}

}  // namespace huesay
