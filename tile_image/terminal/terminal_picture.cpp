/*
 * Works out how many 8-pixel tiles fit on a text line, and prints a row of tiles as coloured half
 * blocks. The width calculation takes plain numbers and touches no terminal itself. Both public
 * writers pass their rows to one template, so 8-bit and 16-bit pixel values are drawn alike.
 */
#include "terminal/terminal_picture.h"

#include <cstdint>

namespace tile_image {
namespace {

constexpr std::size_t kTilesWithoutWidth = 16;

// COLUMNS as a number of characters; 0 unless it is a positive decimal number. A value too
// large to hold is as wide as any.
std::size_t columnsOf(const char* text) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    // Up to this bound, ten times the value plus a digit cannot overflow. Past it the value never
    // drops below the bound again, and the loop runs on so that a later non-digit still gives 0.
    constexpr std::size_t kWidest = SIZE_MAX / 10 - 9;
    std::size_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return 0;
        }
        value = value > kWidest ? kWidest : 10 * value + static_cast<std::size_t>(*c - '0');
    }
    return value;
}

}  // namespace

std::size_t tilesAcross(const char* columnsVariable, std::size_t terminalWidth, std::size_t blockWidth) {
    constexpr std::size_t kMostTiles = kMaxPictureWidth / 8;
    const std::size_t given = columnsOf(columnsVariable);
    const std::size_t width = given != 0 ? given : terminalWidth;
    std::size_t tiles = kTilesWithoutWidth;
    if (width != 0) {
        // The comparison keeps the unsigned subtraction from wrapping. Width 80 gives (80 - 7) / 8
        // = 9 tiles, which blocks of 2 round down to 8.
        tiles = width > kLabelWidth ? (width - kLabelWidth) / 8 : 0;
        tiles = tiles < 1 ? 1 : tiles > kMostTiles ? kMostTiles : tiles;
    }
    // Divides by blockWidth, so it must not be 0.
    tiles = tiles / blockWidth * blockWidth;
    return tiles < blockWidth ? blockWidth : tiles;
}

namespace {

// The rows drawn with `palette[value]` for every pixel value, whatever the values' width.
template <typename Value, std::size_t Stride>
void writeRows(std::FILE* out, const Value (*rows)[Stride], std::size_t width, const Rgb* palette,
               std::uint64_t firstTile) {
    for (std::size_t line = 0; line < 4; ++line) {
        if (line == 0) {
            // Number padded to 6 characters plus a space; a longer index shifts this line right.
            std::fprintf(out, "%*llu ", static_cast<int>(kLabelWidth - 1), static_cast<unsigned long long>(firstTile));
        } else {
            std::fprintf(out, "%*s", static_cast<int>(kLabelWidth), "");
        }
        for (std::size_t x = 0; x < width; ++x) {
            // Values index the palette unchecked, so it must cover them all.
            const Rgb upper = palette[rows[2 * line][x]];
            const Rgb lower = palette[rows[2 * line + 1][x]];
            std::fprintf(out, "\x1b[38;2;%u;%u;%um\x1b[48;2;%u;%u;%um\xe2\x96\x80", unsigned{upper.red},
                         unsigned{upper.green}, unsigned{upper.blue}, unsigned{lower.red}, unsigned{lower.green},
                         unsigned{lower.blue});
        }
        std::fputs("\x1b[0m\n", out);
    }
}

}  // namespace

void writeTerminalRows(std::FILE* out, const std::uint8_t (*rows)[kMaxPictureWidth], std::size_t width,
                       const Palette& palette, std::uint64_t firstTile) {
    writeRows(out, rows, width, palette.data(), firstTile);
}

void writeTerminalRows(std::FILE* out, const std::uint16_t (*rows)[kMaxScreenPictureWidth], std::size_t width,
                       std::span<const Rgb> palette, std::uint64_t firstTile) {
    writeRows(out, rows, width, palette.data(), firstTile);
}

}  // namespace tile_image
