// The command line of tilvex-image: a command, options in GNU style, and its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "commands/option_set.h"
#include "commands/screen_options.h"
#include "tilvex/compression.h"
#include "tilvex/tiles.h"

namespace tile_image {

enum class Command { Show, Export, Import, Patch, Split, Join, Find, Formats, Help, Version };

inline constexpr std::size_t kDefaultColumns = 16;
inline constexpr std::size_t kMaxColumns = 1024;  // 8192 pixels

// A sprite block: `width` x `height` tiles that follow each other in the tile file, row by
// row inside it; blocks fill the picture left to right, top to bottom. 1 x 1 is no block.
struct TileBlock {
    std::size_t width = 1;
    std::size_t height = 1;

    std::size_t tiles() const { return width * height; }
    friend bool operator==(const TileBlock&, const TileBlock&) = default;
};

inline constexpr std::size_t kMaxBlockSide = 8;

// find's sizes by default: the smallest block it lists (two 4 bpp tiles) and the largest.
inline constexpr std::uint64_t kDefaultMinSize = 64;
inline constexpr std::uint64_t kDefaultMaxSize = 1 << 20;

// A cell of a block, counted in tiles from its top left corner.
struct CellInBlock {
    std::size_t x = 0;
    std::size_t y = 0;
};

// Where the block's `index`th tile stands: row by row, or with `columnMajor` down each column
// (the layout of sprites that a console stores column by column).
inline CellInBlock cellInBlock(TileBlock block, std::size_t index, bool columnMajor) {
    if (columnMajor) {
        return {index / block.height, index % block.height};
    }
    return {index % block.width, index / block.width};
}

// The inverse: the index of the block's tile at `cell`.
inline std::size_t indexInBlock(TileBlock block, CellInBlock cell, bool columnMajor) {
    return columnMajor ? cell.x * block.height + cell.y : cell.y * block.width + cell.x;
}

struct ImageOptions {
    Command command = Command::Help;
    std::optional<Command> helpOf;  // COMMAND --help: the command whose usage --help prints
    std::optional<tilvex::TileFormat> format;
    const char* tiles = nullptr;    // the tile file
    const char* picture = nullptr;  // the PNG picture (export, import)
    std::size_t columns = kDefaultColumns;
    bool columnsGiven = false;  // without --columns, show takes as many as fit its output
    std::uint64_t first = 0;
    std::optional<std::uint64_t> count;
    std::uint8_t offset = 0;
    bool offsetGiven = false;        // import and patch take the picture's Offset text without it
    const char* palette = nullptr;   // a list of colours, @FILE or bgr555:FILE
    std::uint64_t subpalette = 0;    // which 2^bpp colours of the palette the picture takes
    std::uint64_t skip = 0;          // bytes of the tile file before the first tile
    bool skipGiven = false;          // patch takes the picture's Compression text without it
    bool byIndex = false;            // an indexed picture's indices are the values
    std::optional<TileBlock> block;  // --block; import and patch read the picture's record without it
    tilvex::Compression compression = tilvex::Compression::None;  // how the tiles at --skip are kept
    unsigned compressionList = 0;             // the formats --compression lists, a bit each by Compression
    std::size_t compressionCount = 0;         // how many it lists (find takes several)
    bool vramSafe = false;                    // LZ streams written with no copy at distance 1
    bool noVramSafe = false;                  // patch: copies at distance 1 even where the old stream had none
    std::uint64_t minSize = kDefaultMinSize;  // find: the decompressed sizes it lists
    std::uint64_t maxSize = kDefaultMaxSize;
    bool columnMajor = false;  // cells taken down columns: of each block, or of split's picture
    ScreenOptions screen;      // split, join and show --map
};

// What is wrong with a command line: the argument concerned and the reason.
struct UsageError {
    char text[512] = {};
};

// Reads the arguments after the program name. False, with the error, for a usage error.
bool parseImageOptions(int argumentCount, const char* const* arguments, ImageOptions& options, UsageError& error);

// The usage text, which --help writes to standard output: with `command`, its usage line
// and the options that apply to it; without, every command and every option.
void writeUsage(std::FILE* out, std::optional<Command> command);

// "--columns", an option as messages name it, in `spelling` (at least 32 characters).
const char* optionSpelling(Option option, char* spelling);

// The line a usage error ends with, after its reason.
extern const char kHelpHint[];

}  // namespace tile_image
