// A build without zlib: compressed text chunks are left uninflated, and a picture whose Tiles
// or Palette text is compressed is refused with that reason.
#include "png/png_file.h"

namespace tile_image {

Inflated inflateText(const std::uint8_t*, std::size_t, char*, std::size_t, std::size_t, std::size_t& length) {
    length = 0;
    return Inflated::Unsupported;
}

}  // namespace tile_image
