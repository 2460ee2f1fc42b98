// The messages of tilvex-image, whatever room writes them: one line each,
// "tilvex-image: FILE: reason".
#pragma once

#include <cerrno>
#include <cstdio>

namespace tile_image {

void report(std::FILE* errors, const char* file, const char* reason);

// The reason followed by the system's text for `error`: errno, unless the caller kept the
// value from an earlier call.
void reportErrno(std::FILE* errors, const char* file, const char* doing, int error = errno);

}  // namespace tile_image
