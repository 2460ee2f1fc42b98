// The tool's own walk over a picture's chunks: every byte from the signature to the end
// chunk through a ChunkGate, which holds each chunk against its check sum and the limits,
// and the body of every text chunk read whole and checked, wherever it stands (editors move
// text after the pixels). The texts of the keys the tool reads are kept.
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "png/png_file.h"

namespace tile_image {
namespace {

// The longest key a text chunk may have, by the format (1 to 79 bytes, then a zero byte).
constexpr std::size_t kMostKeyBytes = 79;

std::uint32_t bigEndian(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool isTextChunk(const char* type) {
    return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0;
}

// The value a text chunk's key stands for, or null for a key the tool does not read.
PictureText* valueOf(const std::uint8_t* body, std::size_t keyEnd, PictureTexts& texts) {
    const auto key = [&](const char* name) {
        return keyEnd == std::strlen(name) && std::memcmp(body, name, keyEnd) == 0;
    };
    return key(kTileCountKey)     ? &texts.tileCount
           : key(kPaletteKey)     ? &texts.palette
           : key(kModeKey)        ? &texts.mode
           : key(kBlockKey)       ? &texts.block
           : key(kOffsetKey)      ? &texts.offset
           : key(kOrderKey)       ? &texts.order
           : key(kCompressionKey) ? &texts.compression
                                  : nullptr;
}

// One text chunk's body, as its layout gives it.
struct TextBody {
    const char* type = nullptr;          // "tEXt", "zTXt" or "iTXt", for the messages
    std::size_t keyEnd = 0;              // the key is the first keyEnd bytes
    const std::uint8_t* text = nullptr;  // the text, or its zlib stream
    std::size_t size = 0;
    bool compressed = false;
};

bool refuseLayout(const char* type, PngError& error) {
    std::snprintf(error.text, sizeof error.text, "the picture is damaged: its %.4s chunk is invalid", type);
    return false;
}

bool refuseMethod(const char* type, unsigned method, PngError& error) {
    std::snprintf(error.text, sizeof error.text,
                  "the picture is damaged: its %.4s chunk is compressed by an unknown method (%u)", type, method);
    return false;
}

// The zero byte that ends a field starting at `at`: its offset, or `size` when there is none.
std::size_t fieldEnd(const std::uint8_t* body, std::size_t at, std::size_t size) {
    const void* zero = at < size ? std::memchr(body + at, 0, size - at) : nullptr;
    return zero == nullptr ? size : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - body);
}

// Splits a text chunk into its key and text: a key of 1 to 79 bytes and its zero byte; for
// zTXt, a compression method; for iTXt, a compression flag and method, a language and a
// translated key. The method counts only where the text is compressed: the format has the
// reader pass over it otherwise.
bool splitText(const char* type, const std::uint8_t* body, std::size_t size, TextBody& text, PngError& error) {
    text.type = type;
    text.keyEnd = fieldEnd(body, 0, size < kMostKeyBytes + 1 ? size : kMostKeyBytes + 1);
    if (text.keyEnd == 0 || text.keyEnd >= size || text.keyEnd > kMostKeyBytes) {
        return refuseLayout(type, error);
    }
    std::size_t at = text.keyEnd + 1;
    unsigned method = 0;
    if (std::memcmp(type, "zTXt", 4) == 0) {
        if (at >= size) {
            return refuseLayout(type, error);
        }
        text.compressed = true;
        method = body[at];
        ++at;
    } else if (std::memcmp(type, "iTXt", 4) == 0) {
        if (at + 2 > size || body[at] > 1) {
            return refuseLayout(type, error);
        }
        text.compressed = body[at] == 1;
        method = body[at + 1];
        at += 2;
        for (int field = 0; field < 2; ++field) {  // the language, then the translated key
            at = fieldEnd(body, at, size);
            if (at == size) {
                return refuseLayout(type, error);
            }
            ++at;
        }
    }
    if (text.compressed && method != 0) {
        return refuseMethod(type, method, error);
    }
    text.text = body + at;
    text.size = size - at;
    return true;
}

// The text of a chunk, into `value` when its key is one the tool reads (null otherwise): a
// compressed one is inflated whatever its key, so that every text is checked alike.
bool takeText(const TextBody& body, PictureText* value, PngError& error) {
    char unused[1];
    char* kept = value != nullptr ? value->text : unused;
    const std::size_t capacity = value != nullptr ? PictureText::kCapacity : 0;
    std::size_t length = body.size;
    bool known = true;  // whether the whole text was read
    if (!body.compressed) {
        std::memcpy(kept, body.text, length < capacity ? length : capacity);
    } else {
        switch (inflateText(body.text, body.size, kept, capacity, kMaxChunkBytes, length)) {
            case Inflated::Whole: break;
            case Inflated::Unsupported: known = false; break;
            case Inflated::Damaged:
                std::snprintf(error.text, sizeof error.text,
                              "the picture is damaged: its %.4s chunk's compressed text does not inflate", body.type);
                return false;
            case Inflated::TooLong:
                std::snprintf(error.text, sizeof error.text,
                              "the picture's %.4s chunk holds a text that inflates to more than %lu bytes; at most %lu",
                              body.type, static_cast<unsigned long>(kMaxChunkBytes),
                              static_cast<unsigned long>(kMaxChunkBytes));
                return false;
        }
    }
    if (value != nullptr) {
        value->present = true;
        value->readable = known && length <= capacity;
        value->length = value->readable ? length : 0;
    }
    return true;
}

// A text of a key the tool reads, put beside one of the same key found before: they must
// agree. One that cannot be read leaves the key unreadable.
bool mergeText(const PictureText& found, const TextBody& body, const std::uint8_t* key, PictureText& value,
               PngError& error) {
    if (!value.present) {
        value = found;
        return true;
    }
    if (found.readable && value.readable) {
        if (found.length != value.length || std::memcmp(found.text, value.text, found.length) != 0) {
            std::snprintf(error.text, sizeof error.text, "the picture is damaged: it has two %.*s texts that differ",
                          static_cast<int>(body.keyEnd), reinterpret_cast<const char*>(key));
            return false;
        }
        return true;
    }
    value.readable = false;
    value.length = 0;
    return true;
}

bool readText(const char* type, const std::uint8_t* body, std::size_t size, PictureTexts& texts, PngError& error) {
    TextBody text;
    if (!splitText(type, body, size, text, error)) {
        return false;
    }
    PictureText* value = valueOf(body, text.keyEnd, texts);
    if (value == nullptr) {
        return takeText(text, nullptr, error);
    }
    PictureText found;
    return takeText(text, &found, error) && mergeText(found, text, body, *value, error);
}

void describeReadError(PngError& error) {
    std::snprintf(error.text, sizeof error.text, "cannot read: %s", std::strerror(errno));
}

// The next `count` bytes of the file through the gate; false, with the reason, when they
// are not there or the gate refuses them.
bool passBytes(std::FILE* file, std::uint8_t* bytes, std::size_t count, ChunkGate& gate, PngError& error) {
    const std::size_t got = std::fread(bytes, 1, count, file);
    if (got != count && std::ferror(file) != 0) {
        describeReadError(error);
        return false;
    }
    if (!gate.pass(bytes, got, error)) {
        return false;
    }
    if (got != count) {
        gate.describeEarlyEnd(error);
        return false;
    }
    return true;
}

// The rest of a chunk whose length and type have passed: a text chunk's data and check sum
// read whole and then its text, any other chunk's a block at a time.
bool walkChunk(std::FILE* file, const std::uint8_t* head, ChunkGate& gate, PictureTexts& texts, PngError& error) {
    const char* type = reinterpret_cast<const char*>(head + 4);
    const std::uint64_t length = bigEndian(head);
    if (isTextChunk(type)) {  // at most kMaxChunkBytes, by the gate
        const auto size = static_cast<std::size_t>(length);
        const std::unique_ptr<std::uint8_t[]> body(new (std::nothrow) std::uint8_t[size + 4]);
        if (body == nullptr) {
            std::snprintf(error.text, sizeof error.text, "there is not enough memory for the picture");
            return false;
        }
        return passBytes(file, body.get(), size + 4, gate, error) && readText(type, body.get(), size, texts, error);
    }
    std::uint8_t block[1 << 16];
    for (std::uint64_t left = length + 4; left > 0;) {
        const std::size_t step = left < sizeof block ? static_cast<std::size_t>(left) : sizeof block;
        if (!passBytes(file, block, step, gate, error)) {
            return false;
        }
        left -= step;
    }
    return true;
}

bool walkChunks(std::FILE* file, PictureTexts& texts, PngError& error) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t signature[8];
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        describeReadError(error);
        return false;
    }
    const std::size_t got = std::fread(signature, 1, sizeof signature, file);
    if (got != sizeof signature && std::ferror(file) != 0) {
        describeReadError(error);
        return false;
    }
    if (got != sizeof signature || std::memcmp(signature, kSignature, sizeof signature) != 0) {
        std::snprintf(error.text, sizeof error.text, "not a PNG picture");
        return false;
    }
    ChunkGate gate;
    while (!gate.ended()) {
        std::uint8_t head[8];
        if (!passBytes(file, head, sizeof head, gate, error) || !walkChunk(file, head, gate, texts, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool readPictureTexts(std::FILE* file, PictureTexts& texts, PngError& error) {
    const bool walked = walkChunks(file, texts, error);
    std::clearerr(file);
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        if (walked) {
            describeReadError(error);
        }
        return false;
    }
    return walked;
}

}  // namespace tile_image
