// Compressed text chunks (zTXt, and iTXt with its compression flag) through zlib, a block at
// a time: only the part of the text that is kept is held.
#include <zlib.h>

#include <cstring>

#include "png/png_file.h"

namespace tile_image {

Inflated inflateText(const std::uint8_t* packed, std::size_t size, char* kept, std::size_t capacity, std::size_t limit,
                     std::size_t& length) {
    length = 0;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return Inflated::Damaged;
    }
    stream.next_in = const_cast<Bytef*>(packed);  // zlib's interface; it only reads the input
    stream.avail_in = static_cast<uInt>(size);
    Inflated outcome = Inflated::Damaged;
    for (;;) {
        Bytef block[16384];
        stream.next_out = block;
        stream.avail_out = sizeof block;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = sizeof block - stream.avail_out;
        if (length < capacity) {
            const std::size_t room = capacity - length;
            std::memcpy(kept + length, block, produced < room ? produced : room);
        }
        length += produced;
        if (length > limit) {
            outcome = Inflated::TooLong;
            break;
        }
        if (result == Z_STREAM_END) {
            outcome = Inflated::Whole;
            break;
        }
        if (result != Z_OK) {
            break;  // damaged, or cut short (no progress with all the input taken)
        }
    }
    inflateEnd(&stream);
    return outcome;
}

}  // namespace tile_image
