// What the standard streams do the same on every platform: their names in messages and the
// copy of standard input into its temporary file.
#include "files/standard_streams.h"

#include <cerrno>

namespace tile_image {

const char kStandardInput[] = "standard input";
const char kStandardOutput[] = "standard output";

namespace {

std::uint8_t block[1 << 16];  // what passes between a standard stream and its temporary file

}  // namespace

std::FILE* spoolStandardInput(bool& readFailed) {
    readFailed = false;
    makeStandardInputBinary();
    std::FILE* spool = openSpoolFile();
    if (spool == nullptr) {
        return nullptr;
    }
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, stdin);
        if (got != 0 && std::fwrite(block, 1, got, spool) != got) {
            const int error = errno;
            std::fclose(spool);
            errno = error != 0 ? error : EIO;
            return nullptr;
        }
        if (got < sizeof block) {
            break;
        }
    }
    if (std::ferror(stdin) != 0) {
        readFailed = true;
        const int error = errno;
        std::fclose(spool);
        errno = error != 0 ? error : EIO;
        return nullptr;
    }
    if (std::fflush(spool) != 0 || std::fseek(spool, 0, SEEK_SET) != 0) {
        const int error = errno;
        std::fclose(spool);
        errno = error != 0 ? error : EIO;
        return nullptr;
    }
    return spool;
}

bool copyToStandardOutput(std::FILE* from) {
    if (std::fseek(from, 0, SEEK_SET) != 0) {
        return false;
    }
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, from);
        if (!writeStandardOutput(block, got)) {
            return false;
        }
        if (got < sizeof block) {
            break;
        }
    }
    if (std::ferror(from) != 0) {
        errno = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

}  // namespace tile_image
