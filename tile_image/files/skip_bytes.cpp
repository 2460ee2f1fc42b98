/*
 * Moves a stream forward, by seeking in a regular file and by reading and discarding where that is
 * impossible or fails.
 */
#include "files/platform_io.h"

namespace tile_image {

bool skipBytes(std::FILE* file, std::uint64_t bytes) {
    std::uint64_t size = 0;
    if (isRegularFile(file, size)) {
        const std::uint64_t distance = bytes < size ? bytes : size;  // past the end is as good as the end
        if (seekForward(file, distance)) {
            return true;
        }
    }
    char discard[4096];
    while (bytes > 0) {
        const std::size_t want = bytes < sizeof discard ? static_cast<std::size_t>(bytes) : sizeof discard;
        const std::size_t got = std::fread(discard, 1, want, file);
        bytes -= got;
        if (got < want) {
            // Ending early counts as success, as with the seek; only a read error gives false.
            return std::ferror(file) == 0;
        }
    }
    return true;
}

}  // namespace tile_image
