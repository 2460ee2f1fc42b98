/*
 * Formats one-line messages; reportErrno builds its reason in a fixed buffer, cutting longer text
 * at 319 characters, and passes it to report.
 */
#include "files/report.h"

#include <cstring>

namespace tile_image {

void report(std::FILE* errors, const char* file, const char* reason) {
    std::fprintf(errors, "tilvex-image: %s: %s\n", file, reason);
}

void reportErrno(std::FILE* errors, const char* file, const char* doing, int error) {
    char reason[320];
    std::snprintf(reason, sizeof reason, "%s: %s", doing, std::strerror(error));
    report(errors, file, reason);
}

}  // namespace tile_image
