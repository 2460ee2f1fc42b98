/*
 * Answers questions about files by name or open stream with stat, fstat and fseeko, each working
 * alone and keeping no state between calls.
 */
#include <sys/stat.h>

#include "files/platform_io.h"

namespace tile_image {

std::FILE* openFile(const char* name, const char* mode) { return std::fopen(name, mode); }

bool isSameFile(const char* first, const char* second) {
    struct stat firstStatus {};
    struct stat secondStatus {};
    if (stat(first, &firstStatus) != 0 || stat(second, &secondStatus) != 0) {
        return false;
    }
    return firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
}

bool isOtherThanRegularFile(const char* name) {
    struct stat status {};
    return stat(name, &status) == 0 && !S_ISREG(status.st_mode);
}

bool isRegularFile(std::FILE* file, std::uint64_t& size) {
    struct stat status {};
    // Asks the open descriptor, not a name, so a rename meanwhile does not matter; size stays
    // untouched when the answer is false.
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool seekForward(std::FILE* file, std::uint64_t distance) {
    return fseeko(file, static_cast<off_t>(distance), SEEK_CUR) == 0;
}

// POSIX streams do not translate line feeds, so nothing needs switching or putting back here.
void prepareTerminalOutput(std::FILE*) {}

}  // namespace tile_image
