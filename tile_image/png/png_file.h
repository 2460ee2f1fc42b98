// Reading and writing the pictures of tilvex-image: PNG files one row of pixels at a time,
// through the platform's well-kept PNG library. Export writes palette indices; import reads
// every colour type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "palette/palette.h"
#include "png/png_limits.h"

namespace tile_image {

// The widest picture the tool reads or writes, unless a command allows wider ones.
inline constexpr std::size_t kMaxPictureWidth = 8192;
// The widest picture of a screen that split reads and join writes (and show --map draws):
// pictures are read and drawn a row of cells at a time, so a band of 8 rows this wide (2 MiB
// at 4 bytes a pixel) is what their width costs.
inline constexpr std::size_t kMaxScreenPictureWidth = 65535;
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

// The keys of the text chunks that export writes: the number of tiles, the palette the
// picture was drawn with, as the RRGGBB list that --palette takes, and the tile format of
// the export by its name (4p).
inline constexpr char kTileCountKey[] = "Tiles";
inline constexpr char kPaletteKey[] = "Palette";
inline constexpr char kModeKey[] = "Mode";
// With --block, the text of the block's size in tiles (2x2), which import and patch read.
inline constexpr char kBlockKey[] = "Block";
// With an offset other than 0, the text of --offset in hexadecimal (1f), which import and
// patch take off again.
inline constexpr char kOffsetKey[] = "Offset";
// With --column-major and a block, "columns": the tiles of each block run down its columns,
// which import and patch take again.
inline constexpr char kOrderKey[] = "Order";
inline constexpr char kColumnOrder[] = "columns";

// Tiles exported from a compressed stream: "lz77 0x1000 2345", the compression, the stream's
// offset in the tile file (hexadecimal) and the bytes it takes (decimal).
inline constexpr char kCompressionKey[] = "Compression";

// What a picture holds, as far as import needs it.
enum class PngColors { Indexed, Grey, GreyAlpha, Rgb, Rgba };

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PngColors colors = PngColors::Grey;
    int bitDepth = 0;
    bool interlaced = false;
    // An indexed picture's palette, each entry with its alpha (255 where tRNS gives none).
    Palette entries{};
    std::uint8_t alpha[256] = {};
    std::size_t entryCount = 0;
};

// Bytes a pixel takes in a row that PngReader::readRow gives.
inline std::size_t bytesPerReadPixel(PngColors colors) { return colors == PngColors::Indexed ? 1 : 4; }

// Why PngReader::begin refuses an interlaced picture, for every command that reads one: its
// rows arrive in seven passes, not one after another, and the tool reads a picture a row at
// a time.
inline constexpr char kInterlacedRefusal[] = "the picture is interlaced: save it without interlacing";

// False, with the reason, when row `y` of an indexed picture, as PngReader::readRow gives
// it, holds an index at or past the end of the picture's palette (PLTE), which stands for
// no colour; true for any other picture.
bool indicesInPalette(const PngHeader& header, const std::uint8_t* row, std::uint64_t y, PngError& error);

// The text of one chunk that export writes, as found in a picture.
struct PictureText {
    static constexpr std::size_t kCapacity = 2048;  // a palette of 256 colours is 1791 characters
    bool present = false;
    bool readable = false;  // false: compressed in a way that cannot be read, or too long
    std::size_t length = 0;
    char text[kCapacity + 1] = {};
};

struct PictureTexts {
    PictureText tileCount;
    PictureText palette;
    PictureText mode;
    PictureText block;
    PictureText offset;
    PictureText order;
    PictureText compression;
};

// Walks the chunks of the picture on an open, seekable file from its start to its end chunk
// (IEND), every one held against its check sum and the limits of ChunkGate, and reads the
// text chunks (tEXt, zTXt, iTXt) wherever they stand, before or after the pixels; then goes
// back to the file's start. What follows the end chunk is not read. False, with the reason,
// when the file is no PNG picture, cannot be read, ends before its end chunk, breaks a limit
// or is damaged: a chunk that fails its check sum, a text chunk that does not follow its
// layout, is compressed by an unknown method or does not inflate, or two texts of one key
// that differ. Two texts of one key that agree are one.
bool readPictureTexts(std::FILE* file, PictureTexts& texts, PngError& error);

// What became of a compressed text.
enum class Inflated {
    Whole,        // inflated to its end
    Damaged,      // no valid zlib stream, or one cut short
    TooLong,      // its text goes on past the limit
    Unsupported,  // this build reads no compressed text
};

// Inflates the zlib stream of a compressed text chunk, keeping its first `capacity` bytes in
// `kept` and counting all of them in `length`, up to `limit`: a text longer than that is
// inflated no further.
Inflated inflateText(const std::uint8_t* packed, std::size_t size, char* kept, std::size_t capacity, std::size_t limit,
                     std::size_t& length);

class PngWriter {
public:
    PngWriter() = default;
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Starts an indexed picture of `bitDepth` (1, 2, 4 or 8) bits a pixel on an open file, with
    // the first `entries` colours of the palette, and the tEXt chunks "Tiles" (the count),
    // "Palette" (`paletteText`) and "Mode" (`modeText`).
    bool begin(std::FILE* file, std::uint32_t width, std::uint32_t height, int bitDepth, const Palette& palette,
               std::size_t entries, std::uint64_t tileCount, const char* paletteText, const char* modeText,
               PngError& error);
    // The widest picture begin starts from now on, up to kMaxScreenPictureWidth (by default
    // kMaxPictureWidth).
    void allowWidth(std::size_t widest) { widest_ = widest < kMaxScreenPictureWidth ? widest : kMaxScreenPictureWidth; }
    // Adds the tEXt chunk "Block" (`blockText`, kept until begin) after those; called before begin.
    void recordBlock(const char* blockText) { blockText_ = blockText; }
    // Adds the tEXt chunk "Offset" (`offsetText`, kept until begin) after those; called before begin.
    void recordOffset(const char* offsetText) { offsetText_ = offsetText; }
    // Adds the tEXt chunk "Order" (`orderText`, kept until begin) after those; called before begin.
    void recordOrder(const char* orderText) { orderText_ = orderText; }
    // Adds the tEXt chunk "Compression" after those (kept until begin); called before begin.
    void recordCompression(const char* compressionText) { compressionText_ = compressionText; }
    // Makes every entry whose index is a multiple of `every` transparent (tRNS); called before begin.
    void recordTransparent(std::size_t every) { transparentEvery_ = every; }
    // One row of `width` indices, one byte each.
    bool writeRow(const std::uint8_t* indices, PngError& error);
    bool finish(PngError& error);

private:
    // The PNG library's objects for this picture, and what the library needs kept.
    void* library_ = nullptr;
    void* picture_ = nullptr;
    const char* blockText_ = nullptr;
    const char* offsetText_ = nullptr;
    const char* orderText_ = nullptr;
    const char* compressionText_ = nullptr;
    std::size_t transparentEvery_ = 0;
    std::size_t widest_ = kMaxPictureWidth;
#if defined(_WIN32)
    // The imaging component encodes straight into the file, through a stream (FileStream)
    // that puts the tEXt chunks in after IHDR.
    void* coder_ = nullptr;
    void* stream_ = nullptr;
    std::uint32_t width_ = 0;
    int bitDepth_ = 0;
    std::uint32_t nextRow_ = 0;
    std::uint64_t tileCount_ = 0;
    const char* paletteText_ = nullptr;
    const char* modeText_ = nullptr;
    bool started_ = false;
#endif
};

#if !defined(_WIN32)
// The file as libpng reads it: every byte through the gate of the limits (the check sums
// are libpng's own), and the compressed pixel data after the last row counted.
struct PngInput {
    std::FILE* file = nullptr;
    ChunkGate gate = ChunkGate::withoutCheckSums();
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

    // Reads the header of the picture on an open file from its start; false, with the
    // reason, when it is not a PNG picture, is damaged or is interlaced (kInterlacedRefusal).
    // Once it succeeds, a row is bytesPerReadPixel(header.colors) * header.width bytes, and
    // the width at most kMaxPictureWidth, or what allowWidth says.
    bool begin(std::FILE* file, PngHeader& header, PngError& error);
    // The widest picture begin takes from now on, up to kMaxScreenPictureWidth: a wider one
    // is refused by its header, before any pixel is read.
    void allowWidth(std::size_t widest);
    // The next row into `pixels`, which holds `capacity` bytes: an indexed picture's palette
    // indices, one byte a pixel; any other picture's colours as red, green, blue and alpha,
    // one byte each (16-bit samples by their high byte, grey samples widened to 8 bits).
    // False, with nothing written, where a row is longer than `capacity`.
    bool readRow(std::uint8_t* pixels, std::size_t capacity, PngError& error);
    // Lets go of the picture, so that begin can read it again from the start.
    void close();

private:
    void* library_ = nullptr;
    void* picture_ = nullptr;
    std::size_t rowBytes_ = 0;  // what readRow writes of each row, once begin succeeded
    std::size_t widest_ = kMaxPictureWidth;
#if defined(_WIN32)
    // The decoder reads the file through a stream of its own (FileStream); rows of pixels
    // are copied out of it, through a format converter for a picture that is not indexed.
    void* coder_ = nullptr;
    void* stream_ = nullptr;
    void* converter_ = nullptr;
    PngColors colors_ = PngColors::Indexed;
    std::uint32_t width_ = 0;
    int bitDepth_ = 0;
    std::uint32_t nextRow_ = 0;
    bool started_ = false;
#else
    PngInput input_;
#endif
};

}  // namespace tile_image
