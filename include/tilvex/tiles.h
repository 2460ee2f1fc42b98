// The tile library: the tile formats of many consoles, their batch codecs and a
// whole-stream converter. Every program of the project, and any other tool, reaches the
// formats through this header alone.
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
inline constexpr std::size_t kMaxPlanes = 8;

// The 64 pixel values of one tile: pixel (x, y) is element 8y + x.
using Tile = std::array<std::uint8_t, kTilePixels>;

// The bytes of one tile in any format fit in the 64 bytes of the deepest one.
using TileBytes = std::array<std::uint8_t, kMaxTileBytes>;

// The bytes of one tile of the given depth, in every layout: 8 rows of bpp bytes.
constexpr std::size_t tileByteCount(int bitsPerPixel) { return 8 * static_cast<std::size_t>(bitsPerPixel); }

// How a format keeps its pixels. In every layout the leftmost pixel of a byte is in its top
// bits unless said otherwise; plane p holds bit p of every pixel, a byte a row.
enum class PixelLayout : std::uint8_t {
    Planar = 0,             // planes in row-interleaved pairs (0 and 1, 2 and 3, ...), an odd last plane alone
    Linear = 1,             // the pixels packed one after another, the leftmost in the high bits
    PlaneRuns = 2,          // each plane's eight rows one after another, plane 0 first
    RowPlanes = 3,          // each row's plane bytes together, plane 0 first
    LinearLowFirst = 4,     // the pixels packed, the leftmost in the low bits of each byte
    LinearWordSwapped = 5,  // a row is little-endian 16-bit words, the leftmost pixel in the high bits
    PlaneGroups = 6,        // planes in the groups of a description (see findTileFormat)
};

// Where a planar format keeps its planes: row y of plane p is tile byte
// start[p] + rowStride[p] * y, for p from 0 to count - 1. All zero for a packed format.
struct PlanePlacement {
    std::uint8_t count = 0;
    std::array<std::uint8_t, kMaxPlanes> start{};
    std::array<std::uint8_t, kMaxPlanes> rowStride{};

    friend constexpr bool operator==(const PlanePlacement&, const PlanePlacement&) = default;
};

// One row of the format table.
struct TileFormatInfo {
    std::string_view name;  // the canonical name: 2p, 4l, nes, 1bpp, ...; or a description
    int bitsPerPixel;
    PixelLayout layout;
    std::size_t tileBytes;                      // 8 x bitsPerPixel
    std::span<const std::string_view> aliases;  // other names of the same format
    std::string_view consoles;                  // the systems whose tiles these are; empty for none in particular
    std::string_view summary;                   // what the layout is, in one line
};

// The formats of the table: the eight 2p 2l 3p 3l 4p 4l 8p 8l first, in that order, then
// 1bpp nes sms gba vb ngp.
std::span<const TileFormatInfo> tileFormats();

class TileFormat;

// The format of the table with these bits per pixel and this layout; none when the table
// has no such format.
std::optional<TileFormat> findTileFormat(int bitsPerPixel, PixelLayout layout);

// The longest normalised description: "planes:" and eight planes with seven separators.
inline constexpr std::size_t kMaxDescriptionLength = 22;

// The format that this text names, in any case: a name or an alias of the table (2p, 2P,
// nes, FC, snes4), matched whole; or a description of a planar layout, planes:GROUPS. The
// groups are separated by ';', each a comma list of plane numbers: group g holds its n
// planes for all 8 rows in 8n bytes after the groups before it, row y of its i-th plane
// being byte (start of the group) + n * y + i; the planes 0 to bpp - 1 appear once each,
// bpp being their number (1 to 8). A description of a format of the table gives that row
// (planes:0,1;2 is 3p, planes:0;1 is nes); any other gives a format named by the
// description normalised (lower case, no leading zeros). None for any other text.
std::optional<TileFormat> findTileFormat(std::string_view name);

// A format of the table, or one given by a description: findTileFormat makes it.
class TileFormat {
public:
    // The row of the table; for a format that only a description names, a row of its own
    // whose name is the description and which has no aliases or consoles.
    TileFormatInfo info() const;
    // The canonical name, or the normalised description; followed by a NUL in memory.
    std::string_view name() const;
    int bitsPerPixel() const { return bitsPerPixel_; }
    PixelLayout layout() const { return layout_; }
    std::size_t tileBytes() const { return tileByteCount(bitsPerPixel_); }
    // The row of the table, from 0 to tileFormats().size() - 1; tileFormats().size() for a
    // format that only a description names.
    std::size_t index() const { return row_; }
    // Where the planes are, for a planar format (every layout but the packed ones).
    const PlanePlacement& planes() const { return planes_; }

    friend bool operator==(const TileFormat&, const TileFormat&) = default;

private:
    friend std::optional<TileFormat> findTileFormat(int, PixelLayout);
    friend std::optional<TileFormat> findTileFormat(std::string_view);
    TileFormat(std::uint8_t row, int bitsPerPixel, PixelLayout layout, const PlanePlacement& planes);

    std::uint8_t row_;
    std::uint8_t bitsPerPixel_;
    PixelLayout layout_;
    PlanePlacement planes_;
    std::array<char, kMaxDescriptionLength + 1> description_{};  // only for a described format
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

// Whose code a kernel set runs for one format: a set without a decoder or an encoder of its
// own for it runs that of the next simpler set (AVX2, then SSE2, then portable). Found from
// the kernels themselves, so that tests and benchmarks see what actually runs.
struct CodecOrigin {
    KernelSet decode;
    KernelSet encode;
};
CodecOrigin codecOrigin(TileFormat format, KernelSet kernels);

// The set whose shortcut a kernel set converts a pair with, straight from bytes to bytes;
// none when the pair goes through pixels.
std::optional<KernelSet> pairShortcutOrigin(TileFormat input, TileFormat output, KernelSet kernels);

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

inline constexpr std::size_t kStreamReadBlockBytes = std::size_t{1} << 18;
inline constexpr std::size_t kStreamWriteChunkBytes = std::size_t{1} << 18;
inline constexpr std::size_t kMaxConvertingWorkers = 4;

// How a stream conversion cuts the stream: the most it asks a source for at once, and the
// size of the chunks it writes. The defaults are the largest sizes and the fastest; smaller
// ones (a read block of at least 1 byte, a chunk of at least kMaxTileBytes) serve tests.
// `convertingWorkers` is how many threads convert a long input. 0 chooses: the calling
// thread converts, and where it proves to be the slowest stage (over some blocks it never
// waits for the reading or the writing), as many threads as the processors the process may
// use less the three that the reading, the writing and the calling thread keep busy, at most
// kMaxConvertingWorkers, take the conversion over (none with fewer than five processors,
// where the calling thread goes on converting). 1 has the calling thread
// convert; 2 to kMaxConvertingWorkers start that many converting threads at once.
struct StreamBlockSizes {
    std::size_t readBlockBytes = kStreamReadBlockBytes;
    std::size_t writeChunkBytes = kStreamWriteChunkBytes;
    std::size_t convertingWorkers = 0;
};

// Converts a whole tile stream from one format to another, adding a colour offset to every
// pixel, in constant memory: the input is read in blocks and the output written in chunks
// that stay in cache. Each input tile gives one output tile. When the input ends inside a
// tile, that tile is completed by the bytes that the previous whole tile left at the same
// places (zeros before the first); for 8 bpp linear input those are the previous tile's
// pixels with the offset already added, so they receive it twice.
//
// An input that fits in the first read block is converted on the calling thread. A longer
// one is read on a thread of its own and written on another, through a ring of kRingBlocks
// read blocks and kRingChunks write chunks, while the calling thread converts, or hands the
// conversion to converting threads (see StreamBlockSizes): the tiles of each chunk in pieces, a piece to whichever
// thread is free, each chunk written once all its pieces are converted, in order. The bytes
// written, their order and the outcome are those of reading, converting and writing one
// block after another. Every thread has ended when convert returns. Where the system gives
// no thread, the whole conversion runs on the calling thread.
//
// The object holds its buffers (about 2 MiB), so that a conversion allocates nothing: give
// it static or heap storage, or a thread stack large enough.
class StreamConverter {
public:
    static constexpr std::size_t kReadBlockBytes = kStreamReadBlockBytes;
    static constexpr std::size_t kWriteChunkBytes = kStreamWriteChunkBytes;
    static constexpr std::size_t kBatchTiles = 128;
    static constexpr std::size_t kRingBlocks = 4;
    static constexpr std::size_t kRingChunks = 4;

    StreamConverter(TileFormat input, TileFormat output, std::uint8_t colorOffset, KernelSet kernels = bestKernelSet(),
                    StreamBlockSizes sizes = {});

    // Converts everything `source` gives until its end, writing to `sink`. On a read error
    // the tiles converted before it have been written. A write error ends the conversion:
    // nothing more is written and reading stops (a read already asked for is waited for),
    // and the write error is the outcome even where a read further on failed too.
    ConversionOutcome convert(ByteSource& source, ByteSink& sink);

    // Whether the last conversion ran on reading and writing threads.
    bool startedThreads() const { return startedThreads_; }

    // The converting threads the last conversion started: 0 when the calling thread converted.
    std::size_t startedConvertingThreads() const { return startedConvertingThreads_; }

private:
    // Where the converting stage hands its chunks: written at once, or passed to a writer.
    class ChunkOutlet {
    public:
        // The chunk to fill next.
        virtual std::uint8_t* chunk() = 0;
        // Converts `count` whole tiles of `bytes` into `out`, a place in the chunk, now or on
        // another thread before the chunk is written.
        virtual void convert(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) = 0;
        // Hands over the first `count` bytes of the chunk; false once writing has failed.
        virtual bool submit(std::size_t count) = 0;

    protected:
        ~ChunkOutlet() = default;
    };

    // What follows the bytes of a read block: more blocks, the end, or a read error.
    enum class AfterBlock : std::uint8_t { More, End, ReadFailed };

    // The bytes a read block received, and what came after them.
    struct BlockFill {
        std::size_t count;
        AfterBlock next;
    };

    // A read block: room for the bytes of an unfinished tile, then the bytes read.
    struct ReadBlock {
        alignas(64) std::array<std::uint8_t, kMaxTileBytes + kReadBlockBytes> bytes;
        std::uint8_t* received() { return bytes.data() + kMaxTileBytes; }
    };
    struct WriteChunk {
        alignas(64) std::array<std::uint8_t, kWriteChunkBytes> bytes;
    };
    using BatchPixels = std::array<Tile, kBatchTiles>;
    class DirectOutlet;
    friend class StreamPipeline;

    static BlockFill readOnce(ByteSource& source, std::uint8_t* bytes, std::size_t capacity);
    void startStream();
    BlockFill fillFirstBlock(ByteSource& source);
    ConversionOutcome convertOnThisThread(BlockFill first, ByteSource& source, ByteSink& sink);
    bool convertBlock(ReadBlock& block, std::size_t count, ChunkOutlet& outlet);
    bool convertWholeTiles(const std::uint8_t* bytes, std::size_t count, ChunkOutlet& outlet);
    void convertTiles(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out, BatchPixels& pixels) const;
    void convertBatch(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out, BatchPixels& pixels) const;
    bool finishStream(ChunkOutlet& outlet);
    bool submitPending(ChunkOutlet& outlet);

    using DecodeKernel = void (*)(const PlanePlacement&, const std::uint8_t*, std::size_t, Tile*, std::uint8_t);
    using EncodeKernel = void (*)(const PlanePlacement&, const Tile*, std::size_t, std::uint8_t*);
    using PairKernel = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint8_t);

    TileFormat input_;
    TileFormat output_;
    std::uint8_t colorOffset_;
    DecodeKernel decode_;  // adds the offset
    EncodeKernel encode_;
    PairKernel convertPair_;  // a shortcut for the pair, or none
    std::size_t readBlockBytes_;
    std::size_t writeChunkBytes_;
    std::size_t batchTiles_;         // as many as the write chunk holds, at most kBatchTiles
    std::size_t convertingWorkers_;  // 1: the calling thread converts
    bool probeConverting_;           // the converting threads start where converting is slowest
    bool startedThreads_ = false;
    std::size_t startedConvertingThreads_ = 0;
    std::size_t pending_ = 0;  // bytes of the chunk being filled
    std::size_t carried_ = 0;  // bytes of an unfinished tile, waiting for the next block
    TileBytes carry_{};        // those bytes
    TileBytes lastTile_{};     // what the previous whole input tile left for a short last one
    TileBytes shortTile_{};    // the short last tile, completed
    // Left uninitialised: only bytes that were read or converted are ever used, and pages
    // that a small input never reaches are never touched.
    std::array<ReadBlock, kRingBlocks> blocks_;
    std::array<WriteChunk, kRingChunks> chunks_;
    // A batch's pixels, one set for each converting thread (the first for the calling one).
    alignas(64) std::array<BatchPixels, kMaxConvertingWorkers> pixels_;
};

}  // namespace tilvex
