// Tiles drawn as text: each character is one pixel column of two pixel rows, the upper
// half block in the upper pixel's colour on the lower pixel's colour, in 24-bit colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "palette/palette.h"
#include "png/png_file.h"

namespace tile_image {

// Writes one row of tiles (8 pixel rows of `width` pixels) as 4 lines of text, each
// beginning with a label (the index of the row's first tile on the first line) and ending
// with a colour reset and a line feed.
void writeTerminalRows(std::FILE* out, const std::uint8_t (&rows)[8][kMaxPictureWidth], std::size_t width,
                       const Palette& palette, std::uint64_t firstTile);

}  // namespace tile_image
