// The messages of the screen commands: one line each, "tilvex-image: FILE: reason".
#pragma once

#include <cstdio>

#include "palette/palette.h"

namespace tile_image {

inline void screenReport(std::FILE* errors, const char* file, const char* reason) {
    std::fprintf(errors, "tilvex-image: %s: %s\n", file, reason);
}

// "#rrggbb" into `text` (8 characters with the NUL).
inline void colourName(Rgb colour, char (&text)[8]) {
    std::snprintf(text, sizeof text, "#%02x%02x%02x", unsigned{colour.red}, unsigned{colour.green},
                  unsigned{colour.blue});
}

}  // namespace tile_image
