// A build without zlib: compressed text chunks are left unread, and a picture whose Tiles or
// Palette text is compressed is refused with that reason.
#include "png/png_file.h"

namespace tile_image {

bool inflateText(const std::uint8_t*, std::size_t, char*, std::size_t, std::size_t& length) {
    length = 0;
    return false;
}

}  // namespace tile_image
