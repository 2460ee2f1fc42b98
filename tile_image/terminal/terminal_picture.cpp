#include "terminal/terminal_picture.h"

namespace tile_image {

void writeTerminalRows(std::FILE* out, const std::uint8_t (&rows)[8][kMaxPictureWidth], std::size_t width,
                       const Palette& palette, std::uint64_t firstTile) {
    for (std::size_t line = 0; line < 4; ++line) {
        if (line == 0) {
            std::fprintf(out, "%6llu ", static_cast<unsigned long long>(firstTile));
        } else {
            std::fputs("       ", out);
        }
        for (std::size_t x = 0; x < width; ++x) {
            const Rgb upper = palette[rows[2 * line][x]];
            const Rgb lower = palette[rows[2 * line + 1][x]];
            std::fprintf(out, "\x1b[38;2;%u;%u;%um\x1b[48;2;%u;%u;%um\xe2\x96\x80", unsigned{upper.red},
                         unsigned{upper.green}, unsigned{upper.blue}, unsigned{lower.red}, unsigned{lower.green},
                         unsigned{lower.blue});
        }
        std::fputs("\x1b[0m\n", out);
    }
}

}  // namespace tile_image
