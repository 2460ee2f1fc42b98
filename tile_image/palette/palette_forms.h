// The forms a palette is read from, each parsed from its bytes into a list of colours:
//  - a text list: RRGGBB or #RRGGBB items separated by commas or white space; ";" starts a
//    comment to the end of its line, and a line whose first non-blank character is "#"
//    followed by white space or by nothing is a comment;
//  - a GIMP palette: the first line "GIMP Palette", then "R G B name" lines of decimal
//    channels, with "Name:" and "Columns:" lines, "#" comment lines and blank lines;
//  - a JASC-PAL palette: the lines "JASC-PAL", "0100" and the number of colours, then that
//    many "R G B" lines;
//  - bgr555: 2 bytes a colour, little-endian, bits 0-4 red, 5-9 green, 10-14 blue, bit 15
//    not used; each 5-bit channel v widened to 8 bits as (v << 3) | (v >> 2).
// Lines end with LF or CR LF. A failure says what is wrong, with the line and the item.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "palette/palette.h"

namespace tile_image {

struct PaletteProblem {
    std::string_view item;  // the text concerned, where there is one
    char text[256] = {};    // the whole reason, as the user reads it
};

// A text list, into `room`; `count` colours read. `numberLines` puts the line of a
// problem in its text (for a file; a list on the command line is one line to its user).
bool parseColourText(std::string_view text, std::span<Rgb> room, std::size_t& count, bool numberLines,
                     PaletteProblem& problem);

bool parseGimpPalette(std::string_view text, ColourList& list, PaletteProblem& problem);
bool parseJascPalette(std::string_view text, ColourList& list, PaletteProblem& problem);
bool parseBgr555Palette(std::span<const unsigned char> bytes, ColourList& list, PaletteProblem& problem);

// A palette text file of any of the three text forms, told apart by the first line. A NUL
// byte anywhere is refused: such a file is binary, not text.
bool parsePaletteText(std::string_view text, ColourList& list, PaletteProblem& problem);

}  // namespace tile_image
