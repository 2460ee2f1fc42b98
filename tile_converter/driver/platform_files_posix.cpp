#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform_files.h"

namespace tilvex {

bool FileHandle::close() {
    if (descriptor_ < 0) {
        return true;
    }
    // The descriptor is gone after close() whatever it gives, an interruption included.
    const bool closed = ::close(release()) == 0;
    return closed;
}

std::ptrdiff_t FileSource::read(std::uint8_t* bytes, std::size_t capacity) {
    for (;;) {
        const ssize_t received = ::read(file_.descriptor(), bytes, capacity);
        if (received >= 0 || errno != EINTR) {
            return received;
        }
    }
}

bool FileSink::write(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(file_.descriptor(), bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

FileHandle openInputFile(const char* name) { return FileHandle(open(name, O_RDONLY | O_CLOEXEC)); }

FileHandle openOutputFile(const char* name) {
    // The permissions a new file gets from fopen; O_TRUNC is left out on purpose.
    return FileHandle(open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
}

bool emptyOutputFile(const FileHandle& output) {
    struct stat status {};
    if (fstat(output.descriptor(), &status) != 0) {
        return false;
    }
    // An empty file is left alone: truncating it would change nothing, and some file systems
    // take a truncation as the sign of a file being replaced and write it out on closing.
    if (!S_ISREG(status.st_mode) || status.st_size == 0) {
        return true;
    }
    return ftruncate(output.descriptor(), 0) == 0;
}

bool isFolder(const FileHandle& input) {
    struct stat status {};
    return fstat(input.descriptor(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isSameFile(const FileHandle& input, const char* outputName) {
    struct stat inputStatus {};
    struct stat outputStatus {};
    if (fstat(input.descriptor(), &inputStatus) != 0 || stat(outputName, &outputStatus) != 0) {
        return false;
    }
    return inputStatus.st_dev == outputStatus.st_dev && inputStatus.st_ino == outputStatus.st_ino;
}

}  // namespace tilvex
