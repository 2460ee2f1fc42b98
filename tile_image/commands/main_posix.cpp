#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include "commands/image_command.h"

namespace {

// The width of the terminal that standard output is, in characters; 0 for a file or a
// pipe, or a terminal that does not know its size.
std::size_t terminalWidth() {
    winsize size{};
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace

int main(int argc, char** argv) {
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    return tile_image::runTileImage(argc - 1, argv + 1, stdout, stderr, terminalWidth());
}
