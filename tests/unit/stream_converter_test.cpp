// The stream converter against the documented conversion of a whole file, for every pair of
// formats and every kernel set: input arriving in pieces of any size (as from a pipe),
// lengths around a tile and across the read block, short last tiles, and read and write
// errors part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "../reference/reference_conversion.h"
#include "tile_test_support.h"

namespace tilvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives its bytes in pieces of random size; fails instead of giving byte `failAt`.
class PieceSource final : public ByteSource {
public:
    PieceSource(const Bytes& bytes, unsigned seed, std::size_t failAt = SIZE_MAX)
        : bytes_(bytes), random_(seed), failAt_(failAt) {}
    std::ptrdiff_t read(std::uint8_t* bytes, std::size_t capacity) override {
        if (next_ >= failAt_) {
            return -1;
        }
        const std::size_t piece = 1 + random_() % 9000;
        const std::size_t count = std::min({capacity, piece, bytes_.size() - next_, failAt_ - next_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(next_), count, bytes);
        next_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }

private:
    const Bytes& bytes_;
    std::mt19937 random_;
    std::size_t failAt_;
    std::size_t next_ = 0;
};

// Keeps what it is given; refuses every write once it holds `capacity` bytes.
class CollectingSink final : public ByteSink {
public:
    explicit CollectingSink(std::size_t capacity = SIZE_MAX) : capacity_(capacity) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (written.size() + count > capacity_) {
            return false;
        }
        written.insert(written.end(), bytes, bytes + count);
        return true;
    }
    Bytes written;

private:
    std::size_t capacity_;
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
    return reference::convertFile(input, in.bitsPerPixel(), in.layout() == PixelLayout::Linear, out.bitsPerPixel(),
                                  out.layout() == PixelLayout::Linear, offset);
}

TEST(StreamConverter, EveryPairMatchesTheDocumentedConversion) {
    unsigned seed = 1;
    for (KernelSet set : testing::availableKernelSets()) {
        for (const TileFormatInfo& inRow : tileFormats()) {
            const TileFormat in = *findTileFormat(inRow.name);
            for (const TileFormatInfo& outRow : tileFormats()) {
                const TileFormat out = *findTileFormat(outRow.name);
                const std::size_t tile = in.tileBytes();
                for (std::size_t length :
                     {std::size_t{0}, std::size_t{1}, tile - 1, tile, 7 * tile + tile / 2 + 1, 300 * tile + 5}) {
                    for (int offset : {0, 1, 0x5A, 0xFF}) {
                        const Bytes input = randomBytes(length, ++seed);
                        PieceSource source(input, seed);
                        CollectingSink sink;
                        const auto byteOffset = static_cast<std::uint8_t>(offset);
                        StreamConverter converter(in, out, byteOffset, set);
                        ASSERT_EQ(converter.convert(source, sink), ConversionOutcome::Converted);
                        ASSERT_EQ(sink.written, expected(input, in, out, byteOffset))
                            << in.name() << " to " << out.name() << ", " << length << " bytes, offset " << offset
                            << ", " << kernelSetName(set);
                    }
                }
            }
        }
    }
}

// Lengths across the read block and the write chunk, where a tile or a batch is split.
TEST(StreamConverter, InputsLongerThanOneBlock) {
    const Bytes input = randomBytes(StreamConverter::kReadBlockBytes * 2 + 24 * 1000 + 13, 99);
    for (const char* pair : {"3l2p", "2p8l", "8l8l", "4p4p", "8p3l"}) {
        const TileFormat in = *findTileFormat(std::string_view(pair, 2));
        const TileFormat out = *findTileFormat(std::string_view(pair + 2, 2));
        for (int offset : {0, 3}) {
            PieceSource source(input, 5);
            CollectingSink sink;
            const auto byteOffset = static_cast<std::uint8_t>(offset);
            StreamConverter converter(in, out, byteOffset);
            ASSERT_EQ(converter.convert(source, sink), ConversionOutcome::Converted);
            ASSERT_EQ(sink.written, expected(input, in, out, byteOffset)) << pair << ", offset " << offset;
        }
    }
}

TEST(StreamConverter, ReadErrorKeepsTheTilesConvertedBeforeIt) {
    const TileFormat in = *findTileFormat("4p");
    const TileFormat out = *findTileFormat("2l");
    const Bytes input = randomBytes(32 * 5000, 7);
    for (std::size_t failAt : {std::size_t{0}, std::size_t{31}, std::size_t{32 * 1234 + 5}}) {
        PieceSource source(input, 3, failAt);
        CollectingSink sink;
        StreamConverter converter(in, out, 1);
        EXPECT_EQ(converter.convert(source, sink), ConversionOutcome::ReadFailed);
        const Bytes before(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(failAt / 32 * 32));
        EXPECT_EQ(sink.written, expected(before, in, out, 1)) << "read failing at byte " << failAt;
    }
}

TEST(StreamConverter, WriteErrorIsReportedWhereverItHappens) {
    const Bytes input = randomBytes(64 * 20000, 11);
    for (const char* pair : {"8l8l", "8p2l", "2l8p"}) {
        const TileFormat in = *findTileFormat(std::string_view(pair, 2));
        const TileFormat out = *findTileFormat(std::string_view(pair + 2, 2));
        for (std::size_t capacity : {std::size_t{0}, std::size_t{100}, StreamConverter::kWriteChunkBytes + 1}) {
            PieceSource source(input, 1);
            CollectingSink sink(capacity);
            StreamConverter converter(in, out, 0);
            EXPECT_EQ(converter.convert(source, sink), ConversionOutcome::WriteFailed) << pair << ", " << capacity;
        }
    }
}

}  // namespace
}  // namespace tilvex
