// Compressed text chunks (zTXt, and iTXt with its compression flag) through zlib.
#include <zlib.h>

#include "png/png_file.h"

namespace tile_image {

bool inflateText(const std::uint8_t* packed, std::size_t size, char* text, std::size_t capacity, std::size_t& length) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    stream.next_in = const_cast<Bytef*>(packed);  // zlib's interface; it only reads the input
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(text);
    stream.avail_out = static_cast<uInt>(capacity);
    const int result = inflate(&stream, Z_FINISH);
    length = capacity - stream.avail_out;
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

}  // namespace tile_image
