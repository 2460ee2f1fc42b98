// Reading a tile format from a mode text such as 4p or 2L.
#pragma once

#include "conversion_settings.h"

namespace tilvex {

// The first character gives the bits per pixel (2, 3, 4 or 8), the second the layout
// (P or p planar, L or l linear); the rest is ignored. An unrecognised part is left
// at a value that fails its validation.
FormatRequest parseModeArgument(const char* text);

}  // namespace tilvex
