// PNG through libpng. libpng reports errors by jumping back to the setjmp of the call that
// failed, so each call into it is a small function that holds nothing but plain values.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "png_file.h"

namespace tile_image {
namespace {

// The "%s" format keeps a percent sign in a message from being read as a conversion, and snprintf
// cuts a message that is too long to the size of the buffer, still ending it with a zero byte.
void copyMessage(PngError& error, const char* text) { std::snprintf(error.text, sizeof error.text, "%s", text); }

// libpng's messages go to the error of the operation under way, not to standard error.
void keepError(png_structp png, png_const_charp message) {
    // This pointer is the one given by the latest png_create_..._struct or png_set_error_fn call,
    // which is why writeRow, finish and readRow set it anew: the PngError passed to an earlier
    // call may no longer exist.
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    if (error != nullptr) {
        copyMessage(*error, message);
    }
    // libpng does not allow an error handler to return. The jump lands in the latest setjmp on
    // this png, which then yields 1 and makes the calling method return false.
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

}  // namespace

// The destroy call takes the addresses of typed handles and clears them, hence the local copies of
// the untyped members. It frees the info struct along with the write struct.
PngWriter::~PngWriter() {
    auto png = static_cast<png_structp>(library_);
    auto info = static_cast<png_infop>(picture_);
    png_destroy_write_struct(&png, &info);
}

bool PngWriter::begin(std::FILE* file, std::uint32_t width, std::uint32_t height, int bitDepth, const Palette& palette,
                      std::size_t entries, std::uint64_t tileCount, PngError& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, keepError, ignoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Both handles are stored before anything is checked, so the destructor frees whatever was
    // made even when begin returns false.
    library_ = png;
    picture_ = info;
    // One test covers both allocations, as info is also null when png is.
    if (info == nullptr) {
        copyMessage(error, "out of memory");
        return false;
    }
    // A PNG palette holds at most 256 colours. The loop does not check this, so entries must not
    // exceed it.
    png_color colours[256];
    for (std::size_t i = 0; i < entries; ++i) {
        colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
    }
    char count[24];
    // The largest 64-bit number has 20 digits, so it fits in 24 bytes with its zero byte.
    std::snprintf(count, sizeof count, "%llu", static_cast<unsigned long long>(tileCount));
    char key[] = "Tiles";
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = key;
    text.text = count;
    text.text_length = std::strlen(count);
    // The locals used below are all set before this point and not changed after it, because locals
    // changed between setjmp and the jump have no defined value afterwards. An error in a call
    // below comes back here.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette and the text are only noted in info here. png_write_info writes them out, so
    // both must be set before it.
    png_set_PLTE(png, info, colours, static_cast<int>(entries));
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    png_set_packing(png);  // rows arrive one byte a pixel
    return true;
}

bool PngWriter::writeRow(const std::uint8_t* indices, PngError& error) {
    const auto png = static_cast<png_structp>(library_);
    // This must come before the setjmp and the write, so that a failure is reported in this call's
    // error and not in that of begin or an earlier row.
    png_set_error_fn(png, &error, keepError, ignoreWarning);
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    // Rows go out from top to bottom, one a call, and all of them must be written before finish.
    png_write_row(png, indices);
    return true;
}

bool PngWriter::finish(PngError& error) {
    const auto png = static_cast<png_structp>(library_);
    png_set_error_fn(png, &error, keepError, ignoreWarning);
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    // The null info means that no further text or time chunks are written: the tile count already
    // went out ahead of the pixels. The file itself stays open.
    png_write_end(png, nullptr);
    return true;
}

PngReader::~PngReader() {
    auto png = static_cast<png_structp>(library_);
    auto info = static_cast<png_infop>(picture_);
    png_destroy_read_struct(&png, &info, nullptr);
}

bool PngReader::begin(std::FILE* file, PngHeader& header, PngError& error) {
    // The signature is checked before any libpng struct exists, so a file that is too short or of
    // another kind gets a plain message and leaves nothing to free.
    unsigned char signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature || png_sig_cmp(signature, 0, 8) != 0) {
        copyMessage(error, "not a PNG picture");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, keepError, ignoreWarning);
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
    png_init_io(png, file);
    // The eight bytes are already consumed. Without this call libpng would look for the signature
    // where IHDR begins.
    png_set_sig_bytes(png, 8);
    // The limits must be set before png_read_info, which checks the size in IHDR against them. The
    // height may be at most 16,777,216 rows.
    png_set_user_limits(png, kMaxPictureWidth, 1U << 24);
    png_read_info(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.bitDepth = png_get_bit_depth(png, info);
    header.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const int colourType = png_get_color_type(png, info);
    header.colors = colourType == PNG_COLOR_TYPE_PALETTE ? PngColors::Indexed
                    : colourType == PNG_COLOR_TYPE_GRAY  ? PngColors::Grey
                                                         : PngColors::Other;
    png_textp texts = nullptr;
    // png_read_info stops at the first pixel data, so only text chunks ahead of it are seen here.
    // With none, the count is 0 and hasTileCount is left as the caller set it.
    const int textCount = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < textCount; ++i) {
        if (std::strcmp(texts[i].key, "Tiles") == 0) {
            char* end = nullptr;
            const unsigned long long value = std::strtoull(texts[i].text, &end, 10);
            // The text must be a number to its very end: "384" counts, while an empty text and
            // "12x" do not. The sign is tested because strtoull accepts "-1" and wraps it to a
            // huge value. tileCount is stored either way, so hasTileCount has to be looked at
            // first.
            header.hasTileCount = end != texts[i].text && *end == '\0' && texts[i].text[0] != '-';
            header.tileCount = value;
        }
    }
    if (header.bitDepth < 8) {
        png_set_packing(png);  // one byte a pixel, values kept as they are
    }
    // This puts the packing into effect and must come before the first row. header.bitDepth was
    // taken earlier and so still tells the depth in the file.
    png_read_update_info(png, info);
    return true;
}

bool PngReader::readRow(std::uint8_t* pixels, PngError& error) {
    const auto png = static_cast<png_structp>(library_);
    png_set_error_fn(png, &error, keepError, ignoreWarning);
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    // Each call yields the next row down. For indexed and grey pictures of up to 8 bits, pixels
    // must have room for one byte a pixel.
    png_read_row(png, pixels, nullptr);
    return true;
}

}  // namespace tile_image
