// The messages of tilvex-image: one line each, "tilvex-image: FILE: reason".
#pragma once

#include <cstdio>

namespace tile_image {

void report(std::FILE* errors, const char* file, const char* reason);

// The reason followed by the system's text for errno.
void reportErrno(std::FILE* errors, const char* file, const char* doing);

}  // namespace tile_image
