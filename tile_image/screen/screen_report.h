// The messages of the screen commands (report, from files/) and how they name a colour.
#pragma once

#include <cstdio>

#include "files/report.h"
#include "palette/palette.h"

namespace tile_image {

// "#rrggbb" into `text` (8 characters with the NUL).
inline void colourName(Rgb colour, char (&text)[8]) {
    std::snprintf(text, sizeof text, "#%02x%02x%02x", unsigned{colour.red}, unsigned{colour.green},
                  unsigned{colour.blue});
}

}  // namespace tile_image
