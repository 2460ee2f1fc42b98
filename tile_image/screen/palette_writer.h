// The forms --palette-out writes sub-palettes in: the consoles' binary colour forms, a row
// each of kConsoleColourForms, then the GIMP, JASC-PAL and hex texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "palette/palette.h"
#include "palette/palette_packed.h"

namespace tile_image {

struct PaletteWriter {
    std::string_view name;
    const PackedColourLayout* layout;  // a console's binary form (kConsoleColourForms); null for a text
    void (*writeText)(std::span<const Rgb> colours, std::vector<std::uint8_t>& out);
};

// The writer of a --palette-format name, or null.
const PaletteWriter* findPaletteWriter(std::string_view name);
const char* paletteWriterNames();

void writePalette(const PaletteWriter& writer, std::span<const Rgb> colours, std::vector<std::uint8_t>& out);

// For a binary form: warns of every colour that the console's format changes (a count and
// the first few) and of colours that become one. `used` marks the colours a cell uses.
void warnOfReducedColours(const PaletteWriter& writer, std::span<const Rgb> colours, std::span<const std::uint8_t> used,
                          const char* file, std::FILE* errors);

}  // namespace tile_image
