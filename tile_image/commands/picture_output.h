// Every picture a command writes (export, join): started with the texts that import and
// patch read back, then finished and put in its target's place.
#pragma once

#include <cstdint>
#include <cstdio>

#include "commands/image_options.h"
#include "files/replacement_file.h"
#include "png/png_file.h"
#include "tilvex/tiles.h"

namespace tile_image {

// What a picture of tiles is: its size in pixels and bits a pixel, the first `entries`
// colours of its palette, and what its texts record: the tiles it holds, their format and
// the block its cells are laid out in.
struct PictureShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 8;
    const Palette* palette = nullptr;
    std::size_t entries = 0;
    std::uint64_t tiles = 0;
    tilvex::TileFormat format;
    TileBlock block{};
    std::uint8_t offset = 0;            // --offset, recorded where it is not 0
    bool columnMajor = false;           // a block's tiles down its columns, recorded with a block
    const char* compression = nullptr;  // the Compression text of tiles read from a stream, or null
    // Every entry whose index is a multiple of this is transparent (tRNS); 0 for none.
    std::size_t transparentEvery = 0;
};

// The texts of a picture, written whole: the palette as the RRGGBB list that --palette takes
// (Palette), the tile format by its name or description (Mode), the block as WxH (Block,
// empty for a block of one tile), and the offset in hexadecimal as --offset takes it
// (Offset, empty for 0, so that a picture exported without one keeps its chunks). The
// writer reads them until the picture is finished, so they live beside it.
struct PictureTextsOut {
    char palette[256 * 7] = {};
    char mode[tilvex::kMaxDescriptionLength + 1] = {};
    char block[8] = {};
    char offset[8] = {};
};

// Starts the picture on `file` with its palette and texts; false with the reason in `error`.
bool beginPicture(PngWriter& writer, std::FILE* file, const PictureShape& shape, PictureTextsOut& texts,
                  PngError& error);

// False, with the message about `name` written, when the picture cannot be finished or put
// in place.
bool finishPicture(PngWriter& writer, PngError& error, ReplacementFile& picture, const char* name, std::FILE* errors);

}  // namespace tile_image
