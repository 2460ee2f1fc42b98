/*
 * Writes each failure as a single line to the stream the caller passes.
 */
#include "commands/image_report.h"

#include <cerrno>
#include <cstring>

namespace tile_image {

void report(std::FILE* errors, const char* file, const char* reason) {
    std::fprintf(errors, "tilvex-image: %s: %s\n", file, reason);
}

void reportErrno(std::FILE* errors, const char* file, const char* doing) {
    char reason[320];
    // Text past 319 characters is cut off here.
    std::snprintf(reason, sizeof reason, "%s: %s", doing, std::strerror(errno));
    report(errors, file, reason);
}

}  // namespace tile_image
