#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform_files.h"

namespace tilvex {

std::FILE* openInputFile(const char* name) { return std::fopen(name, "rb"); }

std::FILE* openOutputFile(const char* name) {
    // The permissions fopen gives a new file; O_TRUNC is left out on purpose.
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(descriptor, "wb");
    if (stream == nullptr) {
        close(descriptor);
    }
    return stream;
}

bool emptyOutputFile(std::FILE* output) {
    struct stat status {};
    const int descriptor = fileno(output);
    if (fstat(descriptor, &status) != 0) {
        return false;
    }
    return !S_ISREG(status.st_mode) || ftruncate(descriptor, 0) == 0;
}

bool isSameFile(std::FILE* input, const char* outputName) {
    struct stat inputStatus {};
    struct stat outputStatus {};
    if (fstat(fileno(input), &inputStatus) != 0 || stat(outputName, &outputStatus) != 0) {
        return false;
    }
    return inputStatus.st_dev == outputStatus.st_dev && inputStatus.st_ino == outputStatus.st_ino;
}

}  // namespace tilvex
