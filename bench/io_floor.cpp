// The floor of a conversion: what moving its bytes costs with no codec work. Reads the input
// in large blocks and writes as many output bytes as a conversion from tiles of INSIZE bytes
// to tiles of OUTSIZE bytes would, in the converter's chunk size, to a new file.
//   io_floor INSIZE OUTSIZE INFILE OUTFILE
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tilvex/tiles.h"

namespace {

bool writeAll(int file, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(file, bytes, count);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: io_floor INSIZE OUTSIZE INFILE OUTFILE\n", stderr);
        return 2;
    }
    const auto inputSize = static_cast<std::size_t>(std::atoi(argv[1]));
    const auto outputSize = static_cast<std::size_t>(std::atoi(argv[2]));
    const int input = open(argv[3], O_RDONLY);
    const int output = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (input < 0 || output < 0 || inputSize == 0 || outputSize == 0) {
        return 1;
    }
    // Aligned as the converter's buffers are: the system copies into them at that speed.
    alignas(64) static unsigned char block[tilvex::StreamConverter::kReadBlockBytes];
    alignas(64) static unsigned char chunk[tilvex::StreamConverter::kWriteChunkBytes];
    std::size_t inputBytes = 0;
    std::size_t outputBytes = 0;  // written so far
    for (;;) {
        const ssize_t received = read(input, block, sizeof block);
        if (received < 0) {
            return 1;
        }
        inputBytes += static_cast<std::size_t>(received);
        const std::size_t tiles = (inputBytes + inputSize - 1) / inputSize;
        // Whole tiles only until the end, as the converter writes them.
        const std::size_t due = received == 0 ? tiles * outputSize : inputBytes / inputSize * outputSize;
        while (outputBytes < due) {
            const std::size_t count = std::min(sizeof chunk, due - outputBytes);
            if (!writeAll(output, chunk, count)) {
                return 1;
            }
            outputBytes += count;
        }
        if (received == 0) {
            break;
        }
    }
    close(input);
    return close(output) == 0 ? 0 : 1;
}
