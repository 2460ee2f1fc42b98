// The stream converter against the documented conversion of a whole file, for every pair of
// formats and every kernel set, on each of its paths: an input that fits in the first read
// block, converted on the calling thread, and a longer one, read and written on threads of
// their own and converted on the calling thread or on several converting threads (small
// block sizes make short inputs take those paths). Input arrives in
// pieces of any size (as from a pipe), with pauses that vary how the threads interleave;
// read and write errors, alone and together, come at every boundary of the stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../reference/reference_conversion.h"
#include "tile_test_support.h"

namespace tilvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives its bytes in pieces of random size, now and then after a pause; fails instead of
// giving byte `failAt`. Without bytes of its own it gives zeros, `length` of them.
class PieceSource final : public ByteSource {
public:
    PieceSource(const Bytes& bytes, unsigned seed, std::size_t failAt = SIZE_MAX)
        : bytes_(&bytes), length_(bytes.size()), random_(seed), failAt_(failAt) {}
    PieceSource(std::size_t zeros, unsigned seed) : length_(zeros), random_(seed), failAt_(SIZE_MAX) {}

    std::ptrdiff_t read(std::uint8_t* bytes, std::size_t capacity) override {
        if (random_() % 8 == 0) {
            std::this_thread::yield();
        }
        if (next_ >= failAt_) {
            return -1;
        }
        const std::size_t piece = 1 + random_() % 9000;
        const std::size_t count = std::min({capacity, piece, length_ - next_, failAt_ - next_});
        if (bytes_ != nullptr) {
            std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(next_), count, bytes);
        } else {
            std::fill_n(bytes, count, 0);
        }
        next_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }
    std::size_t given() const { return next_; }

private:
    const Bytes* bytes_ = nullptr;
    std::size_t length_;
    std::mt19937 random_;
    std::size_t failAt_;
    std::size_t next_ = 0;
};

// Keeps what it is given, now and then after a pause, and the size of the largest write;
// refuses the write that would take it past `capacity` bytes, and every write after that.
class CollectingSink final : public ByteSink {
public:
    explicit CollectingSink(std::size_t capacity = SIZE_MAX) : capacity_(capacity) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (++calls_ % 4 == 0) {
            std::this_thread::yield();
        }
        if (refused_ || written.size() + count > capacity_) {
            writesAfterRefusal += refused_ ? 1 : 0;
            refused_ = true;
            return false;
        }
        written.insert(written.end(), bytes, bytes + count);
        largestWrite = std::max(largestWrite, count);
        return true;
    }
    Bytes written;
    std::size_t largestWrite = 0;
    int writesAfterRefusal = 0;

private:
    std::size_t capacity_;
    std::size_t calls_ = 0;
    bool refused_ = false;
};

Bytes randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random() & 0xFFU);
    }
    return bytes;
}

Bytes expected(const Bytes& input, TileFormat in, TileFormat out, std::uint8_t offset) {
    return reference::convertFile(input, *reference::modelOf(in.name()), *reference::modelOf(out.name()), offset);
}

Bytes prefix(const Bytes& bytes, std::size_t count) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size()))};
}

TileFormat format(const char* pair, int which) { return *findTileFormat(std::string_view(pair + 2 * which, 2)); }

// The real block sizes, where the short inputs here fit in the first block, and small ones,
// where all but the shortest are read and written on threads of their own, converted by the
// calling thread or by several converting threads.
struct Path {
    const char* name;
    StreamBlockSizes sizes;
};
constexpr Path kRealSizes{"real sizes", {}};
constexpr Path kSmallSizes{"small blocks, one converting thread", {1000, 256, 1}};
constexpr Path kSeveralConverters{"small blocks, several converting threads", {1000, 256, kMaxConvertingWorkers}};
constexpr Path kPaths[] = {kRealSizes, kSmallSizes, kSeveralConverters};

bool takesThreads(const Path& path, std::size_t length) { return length > path.sizes.readBlockBytes; }

// The converting threads a conversion of `length` bytes starts: none unless it takes the
// threads and more than one converter was asked for.
std::size_t convertingThreads(const Path& path, std::size_t length) {
    return takesThreads(path, length) && path.sizes.convertingWorkers > 1 ? path.sizes.convertingWorkers : 0;
}

// The formats of the table, and two that only a description names (3 and 6 bpp, whose
// copies are of tile sizes no named format has).
std::vector<TileFormat> everyFormat() {
    std::vector<TileFormat> formats;
    for (const TileFormatInfo& row : tileFormats()) {
        formats.push_back(*findTileFormat(row.name));
    }
    formats.push_back(*findTileFormat("planes:2;0,1"));
    formats.push_back(*findTileFormat("planes:4,0;1,2;3,5"));
    return formats;
}

// One test for each input format, to every output format: each is a short test of its own,
// with a time limit of its own, and the inputs of one do not depend on those of another.
class StreamConverterFrom : public ::testing::TestWithParam<std::size_t> {};

TEST_P(StreamConverterFrom, EveryOutputSetAndOffsetOnBothPaths) {
    const TileFormat in = everyFormat()[GetParam()];
    auto seed = static_cast<unsigned>(1 + 10000 * GetParam());
    for (const TileFormat out : everyFormat()) {
        const std::size_t tile = in.tileBytes();
        for (std::size_t length : {std::size_t{0}, std::size_t{1}, tile - 1, tile, 7 * tile + tile / 2 + 1,
                                   std::size_t{1001}, 300 * tile + 5}) {
            for (int offset : {0, 1, 0x5A, 0xFF}) {
                const Bytes input = randomBytes(length, ++seed);
                const auto byteOffset = static_cast<std::uint8_t>(offset);
                const Bytes model = expected(input, in, out, byteOffset);
                for (KernelSet set : testing::availableKernelSets()) {
                    for (const Path& path : kPaths) {
                        PieceSource source(input, seed);
                        CollectingSink sink;
                        StreamConverter converter(in, out, byteOffset, set, path.sizes);
                        ASSERT_EQ(converter.convert(source, sink), ConversionOutcome::Converted);
                        ASSERT_EQ(sink.written, model)
                            << in.name() << " to " << out.name() << ", " << length << " bytes, offset " << offset
                            << ", " << kernelSetName(set) << ", " << path.name;
                        ASSERT_EQ(converter.startedThreads(), takesThreads(path, length)) << path.name;
                        ASSERT_EQ(converter.startedConvertingThreads(), convertingThreads(path, length)) << path.name;
                        ASSERT_LE(sink.largestWrite, path.sizes.writeChunkBytes) << path.name;
                    }
                }
            }
        }
    }
}

// "4p", or "planes_2_0_1" for a description: only letters, digits and '_'.
std::string formatCaseName(const ::testing::TestParamInfo<std::size_t>& param) {
    std::string name(everyFormat()[param.param].name());
    std::replace_if(
        name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, StreamConverterFrom, ::testing::Range<std::size_t>(0, everyFormat().size()),
                         formatCaseName);

// A short last tile that lands past the end of a full write chunk: (chunk / output tile)
// whole tiles fill the chunk exactly, and one byte more starts a tile that needs a new one.
// Every pair on small chunks; at the real sizes, whose inputs run to megabytes, the first
// pair of each two tile sizes, since where the chunk ends depends on the sizes alone.
constexpr Path kShortTilePaths[] = {{"one thread, small chunks", {kStreamReadBlockBytes, 1024}},
                                    {"threads, real sizes", {}},
                                    {"converting threads, small chunks", {999, 1024, 3}}};

// A test for each path of kShortTilePaths, by its place.
class ShortLastTile : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ShortLastTile, PastAFullWriteChunk) {
    auto seed = static_cast<unsigned>(500 + 1000 * GetParam());
    const Path& path = kShortTilePaths[GetParam()];
    const bool realSizes = path.sizes.writeChunkBytes == kStreamWriteChunkBytes;
    bool sizesSeen[tilvex::kMaxTileBytes + 1][tilvex::kMaxTileBytes + 1] = {};
    for (const TileFormatInfo& inRow : tileFormats()) {
        const TileFormat in = *findTileFormat(inRow.name);
        for (const TileFormatInfo& outRow : tileFormats()) {
            const TileFormat out = *findTileFormat(outRow.name);
            bool& seen = sizesSeen[in.tileBytes()][out.tileBytes()];
            if (realSizes && seen) {
                continue;
            }
            seen = true;
            const std::size_t length = path.sizes.writeChunkBytes / out.tileBytes() * in.tileBytes() + 1;
            const Bytes input = randomBytes(length, ++seed);
            const Bytes model = expected(input, in, out, 3);
            for (KernelSet set : testing::availableKernelSets()) {
                PieceSource source(input, seed);
                CollectingSink sink;
                StreamConverter converter(in, out, 3, set, path.sizes);
                ASSERT_EQ(converter.convert(source, sink), ConversionOutcome::Converted);
                ASSERT_EQ(sink.written, model)
                    << in.name() << " to " << out.name() << ", " << kernelSetName(set) << ", " << path.name;
                // The short tile goes in a chunk of its own, not past the end of the full one.
                ASSERT_LE(sink.largestWrite, path.sizes.writeChunkBytes) << in.name() << " to " << out.name();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, ShortLastTile, ::testing::Range<std::size_t>(0, std::size(kShortTilePaths)));

// Lengths across several real read blocks and write chunks, where a tile or a batch is split,
// with one converting thread and with several.
// The long conversions, a test for each pair of formats and each count of converting
// threads (or path), so that each stays short on a loaded machine and under the sanitizers.
using LongCase = std::tuple<const char*, std::size_t>;

// "3l2p" with 2 as "3l_to_2p_2".
std::string longCaseName(const ::testing::TestParamInfo<LongCase>& param) {
    const std::string pair = std::get<0>(param.param);
    return pair.substr(0, 2) + "_to_" + pair.substr(2) + "_" + std::to_string(std::get<1>(param.param));
}

class LongStreamConversion : public ::testing::TestWithParam<LongCase> {};

TEST_P(LongStreamConversion, InputsLongerThanOneBlockTakeThreads) {
    const Bytes input = randomBytes(StreamConverter::kReadBlockBytes * 6 + 24 * 1000 + 13, 99);
    const auto [pair, converters] = GetParam();
    for (int offset : {0, 3}) {
        PieceSource source(input, 5);
        CollectingSink sink;
        const auto byteOffset = static_cast<std::uint8_t>(offset);
        StreamConverter converter(format(pair, 0), format(pair, 1), byteOffset, bestKernelSet(),
                                  {kStreamReadBlockBytes, kStreamWriteChunkBytes, converters});
        ASSERT_EQ(converter.convert(source, sink), ConversionOutcome::Converted);
        ASSERT_EQ(sink.written, expected(input, format(pair, 0), format(pair, 1), byteOffset))
            << pair << ", offset " << offset << ", " << converters << " converting";
        EXPECT_TRUE(converter.startedThreads());
        EXPECT_EQ(converter.startedConvertingThreads(), converters > 1 ? converters : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(TakingThreads, LongStreamConversion,
                         ::testing::Combine(::testing::Values("3l2p", "2p8l", "8l8l", "4p4p", "8p3l"),
                                            ::testing::Values(std::size_t{1}, std::size_t{2}, kMaxConvertingWorkers)),
                         longCaseName);

// A read error: every whole tile before it is written, the bytes of a tile it cut are not,
// and the read error is what is reported.
class ReadErrorInLongConversion : public ::testing::TestWithParam<LongCase> {};

TEST_P(ReadErrorInLongConversion, KeepsEveryTileBeforeIt) {
    const Bytes input = randomBytes(32 * 80000, 7);
    const auto [pair, pathIndex] = GetParam();
    const TileFormat in = format(pair, 0);
    const TileFormat out = format(pair, 1);
    const Path& path = kPaths[pathIndex];
    const std::size_t block = path.sizes.readBlockBytes;
    for (std::size_t failAt : {std::size_t{0}, std::size_t{31}, std::size_t{32 * 25 + 5}, block,
                               StreamConverter::kRingBlocks * block + 5, input.size()}) {
        const std::uint8_t offset = pair[2] == '4' ? 0 : 1;
        PieceSource source(input, 3, failAt);
        CollectingSink sink;
        StreamConverter converter(in, out, offset, bestKernelSet(), path.sizes);
        EXPECT_EQ(converter.convert(source, sink), ConversionOutcome::ReadFailed);
        EXPECT_EQ(sink.written, expected(prefix(input, failAt / in.tileBytes() * in.tileBytes()), in, out, offset))
            << pair << ", read failing at byte " << failAt << ", " << path.name;
    }
}

// The path by its place in kPaths.
INSTANTIATE_TEST_SUITE_P(EveryPath, ReadErrorInLongConversion,
                         ::testing::Combine(::testing::Values("4p2l", "2l8p", "4p4p"),
                                            ::testing::Range<std::size_t>(0, std::size(kPaths))),
                         longCaseName);

// A write error: what went before it stays written, nothing is written after it, and it is
// what is reported, wherever it comes: on the first chunk, a later one, or the last.

TEST(StreamConverter, WriteErrorIsReportedWhereverItHappens) {
    const Bytes input = randomBytes(64 * 2000 + 9, 11);
    std::mt19937 random(4);
    for (const char* pair : {"8l8l", "8p2l", "2l8p"}) {
        const TileFormat in = format(pair, 0);
        const TileFormat out = format(pair, 1);
        const Bytes model = expected(input, in, out, 0);
        for (const Path& path : kPaths) {
            const std::size_t chunk = path.sizes.writeChunkBytes;
            for (std::size_t capacity :
                 {std::size_t{0}, std::size_t{100}, chunk + 1, model.size() / 2 + random() % 999, model.size() - 1}) {
                if (capacity >= model.size()) {
                    continue;
                }
                PieceSource source(input, 1);
                CollectingSink sink(capacity);
                StreamConverter converter(in, out, 0, bestKernelSet(), path.sizes);
                EXPECT_EQ(converter.convert(source, sink), ConversionOutcome::WriteFailed) << pair << ", " << capacity;
                EXPECT_EQ(sink.written, prefix(model, sink.written.size()));
                EXPECT_GT(sink.written.size() + chunk, capacity) << "a chunk before the error was not written";
                EXPECT_EQ(sink.writesAfterRefusal, 0);
            }
        }
    }
}

// Both at once. A write error before a read error is the one reported, even when the
// reader met its error long before the writer met its own. The chunk written after a read
// error cannot turn it into a write error.
// A test for each path of kPaths, by its place.
class WriteErrorBeforeReadError : public ::testing::TestWithParam<std::size_t> {};

TEST_P(WriteErrorBeforeReadError, IsTheOneReported) {
    const TileFormat in = *findTileFormat("2p");
    const TileFormat out = *findTileFormat("8l");
    const Bytes input = randomBytes(16 * 80000, 21);
    const Path& path = kPaths[GetParam()];
    const std::size_t block = path.sizes.readBlockBytes;
    for (std::size_t failAt : {block + 1, 3 * block, input.size()}) {
        const Bytes model = expected(prefix(input, failAt / 16 * 16), in, out, 2);
        for (std::size_t capacity : {std::size_t{0}, std::size_t{64}, model.size() / 2}) {
            PieceSource source(input, 8, failAt);
            CollectingSink sink(capacity);
            StreamConverter converter(in, out, 2, bestKernelSet(), path.sizes);
            // Where the failing write is the last one, after the read error, either is
            // right; every case here fails a write well before that.
            ASSERT_LT(capacity + path.sizes.writeChunkBytes, model.size());
            EXPECT_EQ(converter.convert(source, sink), ConversionOutcome::WriteFailed)
                << path.name << ", read failing at " << failAt << ", capacity " << capacity;
            EXPECT_EQ(sink.written, prefix(model, sink.written.size()));
            EXPECT_EQ(sink.writesAfterRefusal, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, WriteErrorBeforeReadError, ::testing::Range<std::size_t>(0, std::size(kPaths)));

TEST(StreamConverter, ReadErrorStaysTheOneReportedWhenTheChunkAfterItFails) {
    const TileFormat in = *findTileFormat("8l");
    const TileFormat out = *findTileFormat("2l");
    const Bytes input = randomBytes(64 * 10000, 22);
    // The tiles before the read error fill no more than one chunk, which is written only
    // after the error; on both paths the first block is full, so the second is read by the
    // reading thread.
    for (const Path& path : kPaths) {
        const std::size_t failAt = path.sizes.readBlockBytes + 40;
        const Bytes model = expected(prefix(input, failAt / 64 * 64), in, out, 0);
        ASSERT_LE(model.size(), path.sizes.writeChunkBytes);
        for (std::size_t capacity : {std::size_t{0}, model.size() - 1, model.size()}) {
            PieceSource source(input, 9, failAt);
            CollectingSink sink(capacity);
            StreamConverter converter(in, out, 0, bestKernelSet(), path.sizes);
            EXPECT_EQ(converter.convert(source, sink), ConversionOutcome::ReadFailed) << path.name << ", " << capacity;
            EXPECT_EQ(sink.written, capacity == model.size() ? model : Bytes{}) << path.name << ", " << capacity;
            EXPECT_TRUE(converter.startedThreads());
        }
    }
}

// After a write error the reading stops: the source is read no further than the ring of
// blocks ahead of the converter, however much input there is.
TEST(StreamConverter, WriteErrorStopsTheReading) {
    const std::size_t endless = std::size_t{1} << 30;
    for (const Path& path : kPaths) {
        for (std::size_t capacity : {std::size_t{0}, 3 * path.sizes.writeChunkBytes}) {
            PieceSource source(endless, 2);
            CollectingSink sink(capacity);
            StreamConverter converter(*findTileFormat("8p"), *findTileFormat("2p"), 1, bestKernelSet(), path.sizes);
            EXPECT_EQ(converter.convert(source, sink), ConversionOutcome::WriteFailed);
            const std::size_t converted = (capacity / path.sizes.writeChunkBytes + StreamConverter::kRingChunks + 1) *
                                          path.sizes.writeChunkBytes * 4;
            EXPECT_LE(source.given(), converted + (StreamConverter::kRingBlocks + 2) * path.sizes.readBlockBytes)
                << path.name << ", " << capacity;
        }
    }
}

}  // namespace
}  // namespace tilvex
