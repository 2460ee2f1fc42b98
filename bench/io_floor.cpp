// The floor of the conversion's design: what the converter's loop costs without the codecs.
// The same stream set-up and, per tile, one read of the input tile size and one write of
// the output tile size.
//   io_floor INSIZE OUTSIZE INFILE OUTFILE
#include <cstdio>
#include <cstdlib>

#include "tile_stream.h"

namespace {
char inputBuffer[tilvex::kTileStreamBufferSize];
char outputBuffer[tilvex::kTileStreamBufferSize];
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: io_floor INSIZE OUTSIZE INFILE OUTFILE\n", stderr);
        return 2;
    }
    const auto inputSize = static_cast<std::size_t>(std::atoi(argv[1]));
    const auto outputSize = static_cast<std::size_t>(std::atoi(argv[2]));
    std::FILE* input = std::fopen(argv[3], "rb");
    std::FILE* output = std::fopen(argv[4], "wb");
    if (input == nullptr || output == nullptr || inputSize > 64 || outputSize > 64) {
        return 1;
    }
    tilvex::prepareTileStream(input, inputBuffer);
    tilvex::prepareTileStream(output, outputBuffer);
    unsigned char tile[64] = {};
    while (!tilvex::atEndOfStream(input)) {
        if (tilvex::readTileBytes(tile, inputSize, input) == 0) {
            break;
        }
        tilvex::writeTileBytes(tile, outputSize, output);
    }
    std::fclose(input);
    return std::fclose(output) == 0 ? 0 : 1;
}
