#include <sys/stat.h>

#include "platform_files.h"

namespace tilvex {

std::FILE* openFile(const char* name, const char* mode) { return std::fopen(name, mode); }

bool isSameFile(std::FILE* input, const char* outputName) {
    struct stat inputStatus {};
    struct stat outputStatus {};
    if (fstat(fileno(input), &inputStatus) != 0 || stat(outputName, &outputStatus) != 0) {
        return false;
    }
    return inputStatus.st_dev == outputStatus.st_dev && inputStatus.st_ino == outputStatus.st_ino;
}

}  // namespace tilvex
