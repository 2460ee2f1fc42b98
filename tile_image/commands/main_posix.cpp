#include <cstdio>

#include "commands/image_command.h"

int main(int argc, char** argv) {
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    return tile_image::runTileImage(argc - 1, argv + 1, stdout, stderr);
}
