#include "mode_argument.h"

namespace tilvex {
namespace {

// The formats that the first two characters can name: the eight whose names are a digit
// and p or l (vb is a whole name only).
bool isTwoCharacterFormat(const TileFormatInfo& format) {
    return format.name.size() == 2 && format.name[0] >= '0' && format.name[0] <= '9';
}

// The depth that a digit names, by the format table; 0 for any other character.
std::int32_t bppFromCharacter(char c) {
    for (const TileFormatInfo& format : tileFormats()) {
        if (isTwoCharacterFormat(format) && format.name[0] == c) {
            return format.bitsPerPixel;
        }
    }
    return 0;
}

// The layout that a letter of either case names, by the format table.
std::uint32_t layoutFromCharacter(char c) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (const TileFormatInfo& format : tileFormats()) {
        if (isTwoCharacterFormat(format) && format.name[1] == lower) {
            return static_cast<std::uint32_t>(format.layout);
        }
    }
    return FormatRequest::kUnrecognisedLayout;
}

}  // namespace

FormatRequest parseModeArgument(const char* text) {
    FormatRequest request;
    request.named = findTileFormat(text);
    if (request.named || text[0] == '\0') {
        return request;
    }
    request.bitsPerPixel = bppFromCharacter(text[0]);
    request.layout = layoutFromCharacter(text[1]);
    return request;
}

}  // namespace tilvex
