#include "mode_argument.h"

namespace tilvex {
namespace {

constexpr std::uint32_t kUnrecognisedLayout = 0xFFFFFFFFU;

std::int32_t bppFromCharacter(char c) {
    switch (c) {
        case '2': return 2;
        case '3': return 3;
        case '4': return 4;
        case '8': return 8;
        default: return 0;
    }
}

std::uint32_t layoutFromCharacter(char c) {
    switch (c) {
        case 'P':
        case 'p': return static_cast<std::uint32_t>(PixelLayout::Planar);
        case 'L':
        case 'l': return static_cast<std::uint32_t>(PixelLayout::Linear);
        default: return kUnrecognisedLayout;
    }
}

}  // namespace

TileFormat parseModeArgument(const char* text) {
    TileFormat format{0, kUnrecognisedLayout};
    if (text[0] == '\0') {
        return format;
    }
    format.bitsPerPixel = bppFromCharacter(text[0]);
    format.layout = layoutFromCharacter(text[1]);
    return format;
}

}  // namespace tilvex
