// The standard streams on Windows: set to binary, so that no byte 0x0A gains a 0x0D and no
// 0x1A ends a picture; the temporary file of standard input is made in the user's temporary
// folder and deleted when it is closed.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "files/standard_streams.h"

namespace tile_image {

void makeStandardInputBinary() { _setmode(_fileno(stdin), _O_BINARY); }

std::FILE* openSpoolFile() {
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"tvx", 0, name) == 0) {
        errno = EACCES;
        return nullptr;
    }
    std::FILE* file = _wfopen(name, L"w+bTD");  // T: kept in memory where it can be; D: deleted on close
    if (file == nullptr) {
        DeleteFileW(name);
    }
    return file;
}

std::FILE* binaryStandardOutput() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    return stdout;
}

bool writeStandardOutput(const std::uint8_t* bytes, std::size_t size) {
    std::FILE* out = binaryStandardOutput();
    errno = 0;
    bool written = size == 0 || std::fwrite(bytes, 1, size, out) == size;
    written = std::fflush(out) == 0 && written;
    if (!written && errno == 0) {
        errno = EIO;
    }
    return written;
}

}  // namespace tile_image
