// Reading a tile format from a mode text such as 4p, 2L, nes or planes:0;1.
#pragma once

#include "conversion_settings.h"

namespace tilvex {

// A whole name of the library's format table, in any case, or a description gives that
// format. Any other text is read by its first two characters: the first gives the bits per
// pixel of the eight two-character formats (2, 3, 4 or 8), the second the layout (P or p
// planar, L or l linear); the rest is ignored. An unrecognised part is left at a value
// that fails its validation.
FormatRequest parseModeArgument(const char* text);

}  // namespace tilvex
