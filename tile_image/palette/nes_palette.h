// The NES master palette: the 64 colours the console's picture processor can show, which a
// background sub-palette names by index. A built-in table, or a 192-byte file of 64 RGB
// triples as emulators load and write them (a 1,536-byte file of 8 emphasis sets is taken
// by its first 192 bytes).
#pragma once

#include <array>
#include <cstdio>
#include <span>

#include "palette/palette.h"

namespace tile_image {

inline constexpr std::size_t kMasterColours = 64;
inline constexpr std::size_t kMasterPaletteBytes = 3 * kMasterColours;
inline constexpr std::size_t kMasterPaletteEmphasisBytes = 8 * kMasterPaletteBytes;

// The canonical black: where several entries are black, $0F is the one written.
inline constexpr int kMasterBlack = 0x0F;

using MasterPalette = std::array<Rgb, kMasterColours>;

const MasterPalette& builtInMasterPalette();

// The palette of --nes-palette FILE; false with the message written.
bool loadMasterPalette(const char* file, MasterPalette& palette, std::FILE* errors);

// The palette the run takes: the built-in one unless a file was loaded into it.
MasterPalette& activeMasterPalette();

// The index that stands for `colour`: black as $0F where $0F is black, any other colour its
// lowest index; -1 for a colour that is no entry.
int masterIndexOf(const MasterPalette& palette, Rgb colour);

// The entry nearest to `colour` (the least sum of squared channel differences; ties and
// shared colours as masterIndexOf resolves them).
int nearestMasterIndex(const MasterPalette& palette, Rgb colour);

// The 16 bytes of a background palette read back into colours: each byte an index (below
// 64), entries 4, 8 and 12 shown as the universal backdrop, entry 0. False, with the reason
// in `reason`, for a byte past 63 or a file of another size.
bool parseNesPalette(const MasterPalette& master, std::span<const unsigned char> bytes, ColourList& list,
                     char (&reason)[160]);

}  // namespace tile_image
