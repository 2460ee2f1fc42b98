// Tiles drawn as text: each character is one pixel column of two pixel rows, the upper
// half block in the upper pixel's colour on the lower pixel's colour, in 24-bit colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "palette/palette.h"
#include "png/png_file.h"

namespace tile_image {

// Each line of the drawing starts with a label of this many characters; a tile then takes 8.
inline constexpr std::size_t kLabelWidth = 7;

// The tiles a row that show lays out when --columns does not say: as many as fit the width
// of its output, in characters (COLUMNS when that is a positive decimal number, else the
// terminal's width, 0 when standard output is none), from 1 to the widest picture; 16
// where no width is known. Rounded down to a multiple of `blockWidth`, and at least that.
std::size_t tilesAcross(const char* columnsVariable, std::size_t terminalWidth, std::size_t blockWidth = 1);

// Writes one row of tiles (the 8 pixel rows of `width` pixels from `rows` on) as 4 lines of
// text, each beginning with a label (the index of the row's first tile on the first line)
// and ending with a colour reset and a line feed.
void writeTerminalRows(std::FILE* out, const std::uint8_t (*rows)[kMaxPictureWidth], std::size_t width,
                       const Palette& palette, std::uint64_t firstTile);

// The same for rows of wider values, each a colour of `palette`, which holds every value the
// rows use (a screen whose sub-palettes pass 256 colours).
void writeTerminalRows(std::FILE* out, const std::uint16_t (*rows)[kMaxScreenPictureWidth], std::size_t width,
                       std::span<const Rgb> palette, std::uint64_t firstTile);

}  // namespace tile_image
