// The standard streams on POSIX: bytes pass as they are; the temporary file of standard input
// is tmpfile's, which has no name once made.
#include <signal.h>

#include <cerrno>

#include "files/standard_streams.h"

namespace tile_image {

void makeStandardInputBinary() {}

std::FILE* openSpoolFile() { return std::tmpfile(); }

std::FILE* binaryStandardOutput() { return stdout; }

bool writeStandardOutput(const std::uint8_t* bytes, std::size_t size) {
    // SIGPIPE held off, so that a reader that went away is a failure that can be reported.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const bool held = sigaction(SIGPIPE, &ignore, &previous) == 0;
    errno = 0;
    bool written = size == 0 || std::fwrite(bytes, 1, size, stdout) == size;
    written = std::fflush(stdout) == 0 && written;
    const int error = errno;
    if (held) {
        sigaction(SIGPIPE, &previous, nullptr);
    }
    errno = error != 0 ? error : EIO;
    return written;
}

}  // namespace tile_image
