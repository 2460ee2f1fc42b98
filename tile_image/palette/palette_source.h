// Where the colours of --palette come from: a list on the command line, a text palette file
// (@FILE: a list, a GIMP or a JASC-PAL palette) or a binary one (bgr555:FILE), read,
// checked and cut to the sub-palette that a picture of the format uses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "palette/palette.h"
#include "tilvex/compression.h"

namespace tile_image {

// The palette for `argument` (the value of --palette, or null for the grey ramp, which
// `grey` and `gray` name) and --subpalette. False, with the message written to `errors`, when it cannot be had;
// `usageError` then tells a fault of the command line (exit 2) from one of a file (exit 1).
// The file that `argument` (the value of --palette, or null) names, or null for a list.
const char* paletteFileName(const char* argument);

// Every colour of the palette `argument` names (not null), all its sub-palettes, for the
// commands that take several; a palette file that is a compressed stream (`compression`) is
// decoded first. False with the message written.
bool loadColourList(const char* argument, ColourList& list, std::FILE* errors,
                    tilvex::Compression compression = tilvex::Compression::None);

// The whole list of --palette's colours where `argument` is given, made in `list`; `list`
// stays null without it. `grey` (or `gray`) is the grey ramp of `bitsPerPixel`, one
// sub-palette. False, with the message written, when it cannot be had.
bool loadGivenColours(const char* argument, int bitsPerPixel, std::unique_ptr<ColourList>& list, std::FILE* errors,
                      tilvex::Compression compression = tilvex::Compression::None);

// The binary palette files' forms, "bgr555:FILE, md:FILE, ...", for the usage text.
const char* binaryPaletteForms();

bool loadPalette(const char* argument, int bitsPerPixel, std::uint64_t subpalette, Palette& palette, std::FILE* errors,
                 bool& usageError);

}  // namespace tile_image
