// The tile library: the eight tile formats, their batch codecs and a whole-stream
// converter. Every program of the project, and any other tool, reaches the formats
// through this header alone.
//
// A tile is 8 x 8 pixels. Decoding gives one byte per pixel, row by row from the top, each
// row from the left; encoding keeps the low bits of each pixel that the format holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tilvex {

inline constexpr std::size_t kTilePixels = 64;
inline constexpr std::size_t kMaxTileBytes = 64;

// The 64 pixel values of one tile: pixel (x, y) is element 8y + x.
using Tile = std::array<std::uint8_t, kTilePixels>;

// The bytes of one tile in any format fit in the 64 bytes of the deepest one.
using TileBytes = std::array<std::uint8_t, kMaxTileBytes>;

// The bytes of one tile of the given depth, in both layouts: 8 rows of bpp bytes.
constexpr std::size_t tileByteCount(int bitsPerPixel) { return 8 * static_cast<std::size_t>(bitsPerPixel); }

// Planar: bit p of every pixel in plane p, planes stored in row-interleaved pairs.
// Linear: the pixels packed one after another, bits per pixel bits each.
enum class PixelLayout : std::uint8_t { Planar = 0, Linear = 1 };

// One row of the format table.
struct TileFormatInfo {
    std::string_view name;  // two characters: the bits per pixel and p or l
    int bitsPerPixel;
    PixelLayout layout;
    std::size_t tileBytes;  // 8 x bitsPerPixel
};

// The eight formats: 2p 2l 3p 3l 4p 4l 8p 8l.
std::span<const TileFormatInfo> tileFormats();

class TileFormat;

// The format of the table with these bits per pixel and this layout; none when the table
// has no such format.
std::optional<TileFormat> findTileFormat(int bitsPerPixel, PixelLayout layout);

// The format whose name this is, in either case (2p, 2P, 8L); none for any other text.
std::optional<TileFormat> findTileFormat(std::string_view name);

// One of the eight formats of the table, and nothing else: findTileFormat makes it.
class TileFormat {
public:
    const TileFormatInfo& info() const { return tileFormats()[index_]; }
    std::string_view name() const { return info().name; }
    int bitsPerPixel() const { return info().bitsPerPixel; }
    PixelLayout layout() const { return info().layout; }
    std::size_t tileBytes() const { return info().tileBytes; }
    // The row of the table, from 0 to 7.
    std::size_t index() const { return index_; }

    friend bool operator==(TileFormat, TileFormat) = default;

private:
    friend std::optional<TileFormat> findTileFormat(int, PixelLayout);
    explicit TileFormat(std::uint8_t index) : index_(index) {}
    std::uint8_t index_;
};

// The kernels that do the codec work. Every set gives the same bytes; the best one this
// processor runs is used unless a caller (a test, a benchmark) asks for another.
enum class KernelSet : std::uint8_t { Portable, Sse2, Avx2 };

inline constexpr std::array<KernelSet, 3> kAllKernelSets{KernelSet::Portable, KernelSet::Sse2, KernelSet::Avx2};

std::string_view kernelSetName(KernelSet set);

// True when the set is built into the library and this processor runs it.
bool isKernelSetAvailable(KernelSet set);

// The fastest available set, chosen once by asking the processor.
KernelSet bestKernelSet();

// Decodes `count` tiles of `format` stored one after another in `bytes`. Every pixel is
// written and lies in 0 to 2^bpp - 1. The set must be available.
void decodeTiles(TileFormat format, const std::uint8_t* bytes, std::size_t count, Tile* tiles,
                 KernelSet kernels = bestKernelSet());

// Encodes `count` tiles into `count` x tileBytes bytes. Every pixel value is accepted; only
// its low bits are kept, without clamping. The set must be available.
void encodeTiles(TileFormat format, const Tile* tiles, std::size_t count, std::uint8_t* bytes,
                 KernelSet kernels = bestKernelSet());

// One tile: reads, or sets, exactly the first tileBytes bytes.
void decodeTile(TileFormat format, const TileBytes& bytes, Tile& tile);
void encodeTile(const Tile& tile, TileFormat format, TileBytes& bytes);

// Adds `offset` to every pixel of `count` tiles, modulo 256.
void addColorOffset(Tile* tiles, std::size_t count, std::uint8_t offset);

// Where a stream conversion reads its input.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `capacity` bytes; gives how many arrived (fewer than asked for is fine),
    // 0 at the end of the input, or -1 when reading failed.
    virtual std::ptrdiff_t read(std::uint8_t* bytes, std::size_t capacity) = 0;
};

// Where a stream conversion writes its output.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all `count` bytes; false when writing failed.
    virtual bool write(const std::uint8_t* bytes, std::size_t count) = 0;
};

enum class ConversionOutcome { Converted, ReadFailed, WriteFailed };

// Converts a whole tile stream from one format to another, adding a colour offset to every
// pixel, in constant memory: the input is read in blocks of whole tiles and the output
// written in chunks that stay in cache. Each input tile gives one output tile. When the
// input ends inside a tile, that tile is completed by the bytes that the previous whole
// tile left at the same places (zeros before the first); for 8 bpp linear input those are
// the previous tile's pixels with the offset already added, so they receive it twice.
//
// The object holds its buffers (about 520 KiB), so that a conversion allocates nothing: give
// it static or heap storage, or a thread stack large enough.
class StreamConverter {
public:
    static constexpr std::size_t kReadBlockBytes = std::size_t{1} << 18;
    static constexpr std::size_t kWriteChunkBytes = std::size_t{1} << 18;
    static constexpr std::size_t kBatchTiles = 128;

    StreamConverter(TileFormat input, TileFormat output, std::uint8_t colorOffset, KernelSet kernels = bestKernelSet());

    // Converts everything `source` gives until its end, writing to `sink`. On a read error
    // the tiles converted before it have been written.
    ConversionOutcome convert(ByteSource& source, ByteSink& sink);

private:
    bool convertWholeTiles(const std::uint8_t* bytes, std::size_t count, ByteSink& sink);
    void convertBatch(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out);
    bool flush(ByteSink& sink);

    using DecodeKernel = void (*)(const std::uint8_t*, std::size_t, Tile*, std::uint8_t);
    using EncodeKernel = void (*)(const Tile*, std::size_t, std::uint8_t*);
    using PairKernel = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint8_t);

    TileFormat input_;
    TileFormat output_;
    std::uint8_t colorOffset_;
    DecodeKernel decode_;  // adds the offset
    EncodeKernel encode_;
    PairKernel convertPair_;   // a shortcut for the pair, or none
    std::size_t pending_ = 0;  // bytes of the write chunk not yet written
    TileBytes lastTile_{};     // what the previous whole input tile left for a short last one
    alignas(64) std::array<std::uint8_t, kReadBlockBytes + kMaxTileBytes> readBlock_{};
    alignas(64) std::array<std::uint8_t, kWriteChunkBytes> writeChunk_{};
    alignas(64) std::array<Tile, kBatchTiles> pixels_{};
};

}  // namespace tilvex
