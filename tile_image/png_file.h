// Reading and writing the pictures of tilvex-image: PNG files of palette indices or grey
// samples, one row of pixels at a time, through the platform's well-kept PNG library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "palette.h"
#include "png_limits.h"

namespace tile_image {

// The widest picture the tool reads or writes.
inline constexpr std::size_t kMaxPictureWidth = 8192;
// The tallest picture the tool reads or writes (export and import alike): 1,000,000 rows
// (125,000 rows of tiles), the most that export wrote before, so that every picture it
// ever wrote still imports, and the most that PNG encoders built on libpng write unless
// told otherwise. Pictures are read one row at a time, so their height costs no memory;
// it bounds the work: at most 8192 x 1,000,000 pixels (8.2 GB at a byte a pixel, 128
// million tiles) to inflate and convert, whatever the file declares.
inline constexpr std::uint32_t kMaxPictureHeight = 1000000;

// A message for the user, filled where an operation fails.
struct PngError {
    char text[256] = {};
};

// What a picture holds, as far as import needs it.
enum class PngColors { Indexed, Grey, Other };

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PngColors colors = PngColors::Other;
    int bitDepth = 0;
    bool interlaced = false;
    bool hasTileCount = false;  // a tEXt chunk "Tiles" before the pixels
    std::uint64_t tileCount = 0;
};

class PngWriter {
public:
    PngWriter() = default;
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Starts an indexed picture of `bitDepth` (2, 4 or 8) bits a pixel on an open file, with
    // the first `entries` colours of the palette and the tEXt chunk "Tiles".
    bool begin(std::FILE* file, std::uint32_t width, std::uint32_t height, int bitDepth, const Palette& palette,
               std::size_t entries, std::uint64_t tileCount, PngError& error);
    // One row of `width` indices, one byte each.
    bool writeRow(const std::uint8_t* indices, PngError& error);
    bool finish(PngError& error);

private:
    // The PNG library's objects for this picture, and what the library needs kept.
    void* library_ = nullptr;
    void* picture_ = nullptr;
#if defined(_WIN32)
    // The imaging component encodes into a memory stream that is written to the file, with
    // the tEXt chunk put in, once the picture is committed.
    void* coder_ = nullptr;
    void* stream_ = nullptr;
    std::FILE* file_ = nullptr;
    std::uint32_t width_ = 0;
    int bitDepth_ = 0;
    std::uint32_t nextRow_ = 0;
    std::uint64_t tileCount_ = 0;
    bool started_ = false;
#endif
};

#if !defined(_WIN32)
// The file as libpng reads it: every byte through the gate of the limits, and the
// compressed pixel data after the last row counted.
struct PngInput {
    std::FILE* file = nullptr;
    ChunkGate gate;
    std::uint32_t height = 0;  // once the header is read
    std::uint64_t bytesAfterLastRow = 0;
};
#endif

class PngReader {
public:
    PngReader() = default;
    ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Reads the header of the picture on an open file; false, with the reason, when it is
    // not a PNG picture or is damaged.
    bool begin(std::FILE* file, PngHeader& header, PngError& error);
    // The next row, one byte a pixel: the palette index, or the grey sample at its depth.
    bool readRow(std::uint8_t* pixels, PngError& error);

private:
    void* library_ = nullptr;
    void* picture_ = nullptr;
#if defined(_WIN32)
    // The decoder reads the file from a memory stream; rows of pixels are copied out of it.
    void* coder_ = nullptr;
    void* stream_ = nullptr;
    std::uint32_t width_ = 0;
    int bitDepth_ = 0;
    std::uint32_t nextRow_ = 0;
    bool started_ = false;
#else
    PngInput input_;
#endif
};

}  // namespace tile_image
