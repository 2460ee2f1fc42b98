// The text chunks of a picture, found by walking its chunks: every chunk's length and type,
// and the body only of a text chunk whose key the tool reads. Editors move text after the
// pixels, so the walk goes to IEND, skipping over the image data.
#include <cstring>

#include "png/png_file.h"

namespace tile_image {
namespace {

// A text chunk's body is read only up to this size; a longer one of a key the tool reads is
// kept as unreadable.
constexpr std::size_t kMostBodyBytes = std::size_t{16} * 1024;

std::uint32_t bigEndian(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

void keepPlain(const std::uint8_t* text, std::size_t size, PictureText& value) {
    if (size > PictureText::kCapacity) {
        return;
    }
    std::memcpy(value.text, text, size);
    value.length = size;
    value.readable = true;
}

void keepCompressed(const std::uint8_t* packed, std::size_t size, PictureText& value) {
    value.readable = inflateText(packed, size, value.text, PictureText::kCapacity, value.length);
}

// The text after the key's zero byte, by the chunk's own layout.
void readValue(const char* type, const std::uint8_t* body, std::size_t size, std::size_t keyEnd, PictureText& value) {
    std::size_t at = keyEnd + 1;
    if (std::memcmp(type, "tEXt", 4) == 0) {
        keepPlain(body + at, size - at, value);
    } else if (std::memcmp(type, "zTXt", 4) == 0) {
        if (at < size && body[at] == 0) {
            keepCompressed(body + at + 1, size - at - 1, value);
        }
    } else if (at + 2 <= size) {  // iTXt: a flag, a method, a language and a translated key
        const bool compressed = body[at] != 0;
        const bool knownMethod = body[at + 1] == 0;
        at += 2;
        for (int field = 0; field < 2 && at < size; ++field) {
            const void* zero = std::memchr(body + at, 0, size - at);
            at = zero == nullptr ? size : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - body) + 1;
        }
        if (at > size || (compressed && !knownMethod)) {
            return;
        }
        if (compressed) {
            keepCompressed(body + at, size - at, value);
        } else {
            keepPlain(body + at, size - at, value);
        }
    }
}

bool isTextChunk(const char* type) {
    return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0;
}

// The value a text chunk's key stands for, or null for a key the tool does not read.
PictureText* valueOf(const std::uint8_t* body, std::size_t keyEnd, PictureTexts& texts) {
    const auto key = [&](const char* name) {
        return keyEnd == std::strlen(name) && std::memcmp(body, name, keyEnd) == 0;
    };
    return key(kTileCountKey) ? &texts.tileCount
           : key(kPaletteKey) ? &texts.palette
           : key(kModeKey)    ? &texts.mode
                              : nullptr;
}

// Reads a text chunk of `size` bytes at the file's position; leaves the position after it.
bool readTextChunk(std::FILE* file, const char* type, std::uint32_t size, PictureTexts& texts) {
    static_assert(kMostBodyBytes >= 80, "a key of 79 bytes and its zero byte fit");
    std::uint8_t body[kMostBodyBytes];
    const std::size_t taken = size < kMostBodyBytes ? size : kMostBodyBytes;
    if (std::fread(body, 1, taken, file) != taken) {
        return false;
    }
    const void* zero = std::memchr(body, 0, taken < 80 ? taken : 80);
    if (zero != nullptr) {
        const auto keyEnd = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - body);
        PictureText* value = valueOf(body, keyEnd, texts);
        if (value != nullptr && !value->present) {
            value->present = true;
            if (size <= kMostBodyBytes) {
                readValue(type, body, size, keyEnd, *value);
            }
        }
    }
    return std::fseek(file, static_cast<long>(size - taken) + 4, SEEK_CUR) == 0;
}

}  // namespace

bool readPictureTexts(std::FILE* file, PictureTexts& texts) {
    if (std::fseek(file, 8, SEEK_SET) != 0) {
        return false;
    }
    for (;;) {
        std::uint8_t header[8];
        if (std::fread(header, 1, sizeof header, file) != sizeof header) {
            break;  // a picture cut short: the decoder says how
        }
        const std::uint32_t size = bigEndian(header);
        const char* type = reinterpret_cast<const char*>(header + 4);
        if (std::memcmp(type, "IEND", 4) == 0 || size > 0x7FFFFFFBU) {
            break;
        }
        const bool walked = isTextChunk(type) ? readTextChunk(file, type, size, texts)
                                              : std::fseek(file, static_cast<long>(size) + 4, SEEK_CUR) == 0;
        if (!walked) {
            break;
        }
    }
    std::clearerr(file);
    return std::fseek(file, 0, SEEK_SET) == 0;
}

}  // namespace tile_image
