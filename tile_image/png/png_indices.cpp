// An indexed picture's pixels held against its palette: an index past the last entry has
// no colour, and is damage rather than black.
#include <cstdio>

#include "png/png_file.h"

namespace tile_image {

bool indicesInPalette(const PngHeader& header, const std::uint8_t* row, std::uint64_t y, PngError& error) {
    if (header.colors != PngColors::Indexed) {
        return true;
    }
    for (std::uint32_t x = 0; x < header.width; ++x) {
        if (row[x] >= header.entryCount) {
            std::snprintf(error.text, sizeof error.text,
                          "the picture is damaged: the pixel at (%u, %llu) is palette index %u, and its palette "
                          "(PLTE) has %zu entries",
                          static_cast<unsigned>(x), static_cast<unsigned long long>(y), unsigned{row[x]},
                          header.entryCount);
            return false;
        }
    }
    return true;
}

}  // namespace tile_image
