// Everything one conversion run needs, and the checks that make a format valid.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tile.h"

namespace tilvex {

struct ConversionSettings {
    TileFormat inputFormat;
    TileFormat outputFormat;
    std::FILE* inputFile = nullptr;   // opened "rb"
    std::FILE* outputFile = nullptr;  // opened for binary writing, emptied when the conversion begins
    std::uint32_t colorOffset = 0;    // valid from 0 to 255
};

constexpr bool isValidBpp(std::int32_t bitsPerPixel) {
    return bitsPerPixel == 2 || bitsPerPixel == 3 || bitsPerPixel == 4 || bitsPerPixel == 8;
}

// Compared as an unsigned number, so that every negative value is invalid.
constexpr bool isValidLayout(std::uint32_t layout) { return layout <= 1; }

}  // namespace tilvex
