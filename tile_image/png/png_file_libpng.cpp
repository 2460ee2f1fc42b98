// PNG through libpng. libpng reports errors by jumping back to the setjmp of the call that
// failed, so each call into it is a small function that holds nothing but plain values.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "png/png_file.h"

namespace tile_image {
namespace {

// The level of the deflate that writes a picture's pixels.
constexpr int kDeflateLevel = 1;

void copyMessage(PngError& error, const char* text) { std::snprintf(error.text, sizeof error.text, "%s", text); }

// libpng's words for the damage it finds, and the tool's; a chunk's name, where libpng puts
// it before the message ("IEND: out of place"), takes the place of %s.
struct Damage {
    const char* libpng;
    const char* words;
};

constexpr Damage kDamages[] = {
    {"CRC error", "its %s chunk fails its check sum (CRC)"},
    {"out of place", "its %s chunk is out of place"},
    {"Not enough image data", "its pixel data ends before the last row"},
    {"Invalid IHDR data", "its header (IHDR) holds no valid picture"},
    {"Missing IHDR", "it does not begin with its header (IHDR)"},
    {"missing IHDR", "it does not begin with its header (IHDR)"},
    {"invalid chunk type", "it holds a chunk of no valid type"},
    {"PNG unsigned integer out of range", "it holds a chunk length out of range"},
    {"bad adaptive filter value", "a row of its pixel data has an unknown filter"},
};

// The tool's words for one of libpng's messages.
void describe(PngError& error, const char* message) {
    if (std::strcmp(message, "Write Error") == 0) {
        std::snprintf(error.text, sizeof error.text, "cannot write: %s", std::strerror(errno));
        return;
    }
    if (std::strcmp(message, "Out of Memory") == 0 || std::strcmp(message, "Out of memory") == 0) {
        copyMessage(error, "there is not enough memory for the picture");
        return;
    }
    char chunk[5] = {};
    if (std::strlen(message) > 6 && message[4] == ':' && message[5] == ' ') {
        std::memcpy(chunk, message, 4);
        message += 6;
    }
    for (const Damage& damage : kDamages) {
        if (std::strstr(message, damage.libpng) != nullptr) {
            char words[128];
            std::snprintf(words, sizeof words, damage.words, chunk);
            std::snprintf(error.text, sizeof error.text, "the picture is damaged: %s", words);
            return;
        }
    }
    if (std::strcmp(chunk, "IDAT") == 0) {
        copyMessage(error, "the picture is damaged: its pixel data is no valid compressed stream");
    } else if (chunk[0] != '\0') {
        std::snprintf(error.text, sizeof error.text, "the picture is damaged: its %s chunk is invalid", chunk);
    } else {
        copyMessage(error, "the picture is damaged");
    }
}

// libpng's errors go to the error of the operation under way, in the tool's words, not to
// standard error.
void keepError(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    if (error != nullptr) {
        describe(*error, message);
    }
    png_longjmp(png, 1);
}

// libpng's warnings are passed over: it reads no text (the tool's own walk reads and checks
// every text chunk), and a chunk that fails its check sum is an error, by the CRC action
// set for reading.
void passWarning(png_structp, png_const_charp) {}

// Ends the read under way with a reason already in the tool's words.
[[noreturn]] void refuse(png_structp png) { png_longjmp(png, 1); }

// libpng's source of bytes: the file, every byte through the gate of the limits. Compressed
// pixel data after the last row is counted, as libpng would otherwise inflate all of it.
void readFromFile(png_structp png, png_bytep bytes, std::size_t count) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    if (std::fread(bytes, 1, count, input->file) != count) {
        if (std::ferror(input->file) != 0) {
            std::snprintf(error->text, sizeof error->text, "cannot read: %s", std::strerror(errno));
        } else {
            input->gate.describeEarlyEnd(*error);
        }
        refuse(png);
    }
    if (!input->gate.pass(bytes, count, *error)) {
        refuse(png);
    }
    const bool rowsDone = input->height != 0 &&
                          (png_get_current_row_number(png) >= input->height || png_get_current_pass_number(png) >= 7);
    if (rowsDone && input->gate.inPixelData()) {
        input->bytesAfterLastRow += count;
        if (input->bytesAfterLastRow > kMaxBytesAfterLastRow) {
            copyMessage(*error, "the picture is damaged: its pixel data goes on after the last row");
            refuse(png);
        }
    }
}

// What libpng reads of a picture, and how much of it it keeps: the critical chunks and the
// transparency, each held against its check sum; every other chunk (the texts too, which
// the tool's own walk has read) is passed over unread, its check sum checked all the same.
void setReadLimits(png_structp png, std::size_t widest) {
    png_set_user_limits(png, static_cast<png_uint_32>(widest), kMaxPictureHeight);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
}

}  // namespace

PngWriter::~PngWriter() {
    auto png = static_cast<png_structp>(library_);
    auto info = static_cast<png_infop>(picture_);
    png_destroy_write_struct(&png, &info);
}

bool PngWriter::begin(std::FILE* file, std::uint32_t width, std::uint32_t height, int bitDepth, const Palette& palette,
                      std::size_t entries, std::uint64_t tileCount, const char* paletteText, const char* modeText,
                      PngError& error) {
    if (!allowedExportSize(width, height, error, widest_)) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, keepError, passWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    library_ = png;
    picture_ = info;
    if (info == nullptr) {
        copyMessage(error, "out of memory");
        return false;
    }
    png_color colours[256];
    for (std::size_t i = 0; i < entries; ++i) {
        colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
    }
    char count[24];
    std::snprintf(count, sizeof count, "%llu", static_cast<unsigned long long>(tileCount));
    char countKey[] = "Tiles";
    char paletteKey[] = "Palette";
    char modeKey[] = "Mode";
    char blockKey[] = "Block";
    char offsetKey[] = "Offset";
    char orderKey[] = "Order";
    char compressionKey[] = "Compression";
    static_assert(sizeof countKey == sizeof kTileCountKey && sizeof paletteKey == sizeof kPaletteKey &&
                  sizeof modeKey == sizeof kModeKey && sizeof blockKey == sizeof kBlockKey &&
                  sizeof offsetKey == sizeof kOffsetKey && sizeof compressionKey == sizeof kCompressionKey &&
                  sizeof orderKey == sizeof kOrderKey);
    png_text texts[7] = {};
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = countKey;
    texts[0].text = count;
    texts[0].text_length = std::strlen(count);
    texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[1].key = paletteKey;
    texts[1].text = const_cast<char*>(paletteText);  // libpng copies it and never writes to it
    texts[1].text_length = std::strlen(paletteText);
    texts[2].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[2].key = modeKey;
    texts[2].text = const_cast<char*>(modeText);  // copied too, never written to
    texts[2].text_length = std::strlen(modeText);
    int textCount = 3;
    const auto addText = [&texts, &textCount](char* key, const char* text) {
        if (text != nullptr) {
            texts[textCount].compression = PNG_TEXT_COMPRESSION_NONE;
            texts[textCount].key = key;
            texts[textCount].text = const_cast<char*>(text);  // copied too, never written to
            texts[textCount].text_length = std::strlen(text);
            ++textCount;
        }
    };
    addText(blockKey, blockText_);
    addText(offsetKey, offsetText_);
    addText(orderKey, orderText_);
    addText(compressionKey, compressionText_);
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_set_user_limits(png, kMaxScreenPictureWidth, kMaxPictureHeight);  // each command bounds its own
    png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, static_cast<int>(entries));
    png_byte alpha[256];
    if (transparentEvery_ != 0) {
        // Up to the last transparent entry: the entries after it are opaque without a word.
        const std::size_t last = (entries - 1) / transparentEvery_ * transparentEvery_;
        for (std::size_t i = 0; i <= last; ++i) {
            alpha[i] = i % transparentEvery_ == 0 ? 0 : 255;
        }
        png_set_tRNS(png, info, alpha, static_cast<int>(last + 1), nullptr);
    }
    png_set_text(png, info, texts, textCount);
    // Deflate's fastest level: on sheets of tiles it wrote 1.3 to 5.9 times faster than the
    // default level for 1 to 11 % more bytes, and deflate is most of the time of writing.
    png_set_compression_level(png, kDeflateLevel);
    png_write_info(png, info);
    png_set_packing(png);  // rows arrive one byte a pixel
    return true;
}

bool PngWriter::writeRow(const std::uint8_t* indices, PngError& error) {
    const auto png = static_cast<png_structp>(library_);
    png_set_error_fn(png, &error, keepError, passWarning);
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_write_row(png, indices);
    return true;
}

bool PngWriter::finish(PngError& error) {
    const auto png = static_cast<png_structp>(library_);
    png_set_error_fn(png, &error, keepError, passWarning);
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_write_end(png, nullptr);
    return true;
}

PngReader::~PngReader() { close(); }

void PngReader::close() {
    auto png = static_cast<png_structp>(library_);
    auto info = static_cast<png_infop>(picture_);
    png_destroy_read_struct(&png, &info, nullptr);
    library_ = nullptr;
    picture_ = nullptr;
    rowBytes_ = 0;
}

namespace {

PngColors colorsOf(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_PALETTE: return PngColors::Indexed;
        case PNG_COLOR_TYPE_GRAY: return PngColors::Grey;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return PngColors::GreyAlpha;
        case PNG_COLOR_TYPE_RGB: return PngColors::Rgb;
        default: return PngColors::Rgba;
    }
}

// An indexed picture's entries and their alpha.
void readEntries(png_structp png, png_infop info, PngHeader& header) {
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) == 0) {
        count = 0;
    }
    header.entryCount = static_cast<std::size_t>(count);
    for (int i = 0; i < count; ++i) {
        header.entries[static_cast<std::size_t>(i)] = {colours[i].red, colours[i].green, colours[i].blue};
    }
    std::memset(header.alpha, 0xFF, sizeof header.alpha);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) != 0 && alpha != nullptr) {
        std::memcpy(header.alpha, alpha, static_cast<std::size_t>(alphaCount > 256 ? 256 : alphaCount));
    }
}

// Rows of indices one byte a pixel, or of 8-bit red, green, blue and alpha.
void chooseRowForm(png_structp png, png_infop info, const PngHeader& header) {
    if (header.colors == PngColors::Indexed) {
        if (header.bitDepth < 8) {
            png_set_packing(png);
        }
        return;
    }
    if (header.bitDepth == 16) {
        png_set_strip_16(png);  // the high byte of every sample
    }
    if (header.colors == PngColors::Grey || header.colors == PngColors::GreyAlpha) {
        if (header.bitDepth < 8) {
            png_set_expand_gray_1_2_4_to_8(png);
        }
        png_set_gray_to_rgb(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        png_set_tRNS_to_alpha(png);
    }
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
}

}  // namespace

void PngReader::allowWidth(std::size_t widest) {
    widest_ = widest < kMaxScreenPictureWidth ? widest : kMaxScreenPictureWidth;
}

bool PngReader::begin(std::FILE* file, PngHeader& header, PngError& error) {
    rowBytes_ = 0;
    unsigned char signature[8] = {};
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
        png_sig_cmp(signature, 0, 8) != 0) {
        copyMessage(error, "not a PNG picture");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, keepError, passWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    library_ = png;
    picture_ = info;
    if (info == nullptr) {
        copyMessage(error, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    input_.file = file;
    png_set_read_fn(png, &input_, readFromFile);
    png_set_sig_bytes(png, 8);
    input_.gate.allowWidth(widest_);
    setReadLimits(png, widest_);
    png_read_info(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    input_.height = header.height;
    header.bitDepth = png_get_bit_depth(png, info);
    header.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const int colourType = png_get_color_type(png, info);
    header.colors = colorsOf(colourType);
    if (header.colors == PngColors::Indexed) {
        readEntries(png, info, header);
    }
    if (header.interlaced) {
        copyMessage(error, kInterlacedRefusal);  // by its header alone, before any pixel is decoded
        return false;
    }
    chooseRowForm(png, info, header);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if (header.width > widest_ || rowBytes > bytesPerReadPixel(header.colors) * header.width) {
        copyMessage(error, "the picture is damaged");
        return false;
    }
    rowBytes_ = rowBytes;
    return true;
}

bool PngReader::readRow(std::uint8_t* pixels, std::size_t capacity, PngError& error) {
    if (rowBytes_ == 0 || rowBytes_ > capacity) {
        copyMessage(error, "a row of the picture is longer than the tool reads");
        return false;
    }
    const auto png = static_cast<png_structp>(library_);
    png_set_error_fn(png, &error, keepError, passWarning);
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_row(png, pixels, nullptr);
    return true;
}

}  // namespace tile_image
