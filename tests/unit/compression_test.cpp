// The decoders of compressed streams against streams written out by hand from the formats'
// description, and the faults each refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tilvex/compression.h"

namespace {

using tilvex::Compression;
using tilvex::StreamStatus;

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Decoded {
    tilvex::StreamResult walked;
    tilvex::StreamResult result;
    Bytes out;
};

// The stream walked, then decoded into exactly its stated size.
Decoded decode(Compression compression, const Bytes& stream) {
    Decoded decoded;
    decoded.walked = tilvex::decompress(compression, stream, {});
    decoded.out.assign(decoded.walked.statedSize, 0xEE);
    decoded.result = tilvex::decompress(compression, stream, decoded.out);
    return decoded;
}

struct Example {
    const char* what;
    Compression compression;
    Bytes stream;
    std::string made;
    std::size_t consumed;
};

TEST(Compression, HandWrittenStreamsOfEveryFormatDecode) {
    const Example examples[] = {
        // "abc", then 5 bytes from 3 back: flag bit 3 set, (5 - 3) << 4 | (3 - 1) >> 8, (3 - 1) & 0xff
        {"lz77", Compression::Lz77, {0x10, 8, 0, 0, 0x10, 'a', 'b', 'c', 0x20, 0x02}, "abcabcab", 10},
        // the same copy in lz11's 2-byte form: length - 1 in the top nibble
        {"lz11 short", Compression::Lz11, {0x11, 8, 0, 0, 0x10, 'a', 'b', 'c', 0x40, 0x02}, "abcabcab", 10},
        // "a", then 19 bytes from 1 back in the 3-byte form: 19 - 17 = 2 across the first two bytes
        {"lz11 3-byte", Compression::Lz11, {0x11, 20, 0, 0, 0x40, 'a', 0x00, 0x20, 0x00}, std::string(20, 'a'), 9},
        // 300 bytes from 1 back in the 4-byte form: 300 - 273 = 27 = 0x01b
        {"lz11 4-byte",
         Compression::Lz11,
         {0x11, 0x2d, 1, 0, 0x40, 'z', 0x10, 0x01, 0xb0, 0x00},
         std::string(301, 'z'),
         10},
        // a run of 5 'a' (0x80 | 5 - 3), then 1 byte as it is (1 - 1)
        {"rle", Compression::Rle, {0x30, 6, 0, 0, 0x82, 'a', 0x00, 'b'}, "aaaaab", 8},
        // tree: size byte 1 (4 bytes), root 0xc0 (both children symbols) at 6 and 7; bits 0110
        {"huff8", Compression::Huff8, {0x28, 4, 0, 0, 1, 0xc0, 'x', 'y', 0, 0, 0, 0x60}, "xyyx", 12},
        // symbols 1 then 2 (bits 01) make one byte, the first in the low nibble
        {"huff4", Compression::Huff4, {0x24, 1, 0, 0, 1, 0xc0, 1, 2, 0, 0, 0, 0x40}, "\x21", 12},
        // a last run past the stated size is cut at it
        {"rle cut", Compression::Rle, {0x30, 4, 0, 0, 0x87, 'q'}, "qqqq", 6},
    };
    for (const Example& example : examples) {
        SCOPED_TRACE(example.what);
        const Decoded decoded = decode(example.compression, example.stream);
        EXPECT_EQ(decoded.walked.status, StreamStatus::Ok);
        EXPECT_EQ(decoded.result.status, StreamStatus::Ok);
        EXPECT_EQ(decoded.out, bytesOf(example.made));
        EXPECT_EQ(decoded.result.consumed, example.consumed);
        EXPECT_EQ(decoded.walked.consumed, example.consumed);
        EXPECT_EQ(decoded.result.produced, example.made.size());
    }
}

struct Fault {
    const char* what;
    Compression compression;
    Bytes stream;
    StreamStatus status;
    std::size_t failedAt;
};

TEST(Compression, FaultsAreFoundWhereTheyAre) {
    const Fault faults[] = {
        {"short header", Compression::Lz77, {0x10, 8, 0}, StreamStatus::NoHeader, 0},
        {"another type", Compression::Lz77, {0x11, 8, 0, 0, 0}, StreamStatus::WrongType, 0},
        {"none is no stream", Compression::None, {0x00, 8, 0, 0, 0}, StreamStatus::WrongType, 0},
        {"size 0", Compression::Rle, {0x30, 0, 0, 0, 0x80, 1}, StreamStatus::ZeroSize, 0},
        // a stated size of 9 from 8 bytes' tokens: the next token is missing
        {"size that lies",
         Compression::Lz77,
         {0x10, 9, 0, 0, 0x10, 'a', 'b', 'c', 0x20, 0x02},
         StreamStatus::Truncated,
         10},
        {"copy cut short", Compression::Lz77, {0x10, 8, 0, 0, 0x10, 'a', 'b', 'c', 0x20}, StreamStatus::Truncated, 8},
        {"verbatim run cut short", Compression::Rle, {0x30, 6, 0, 0, 0x05, 'a', 'b'}, StreamStatus::Truncated, 7},
        {"copy before the start",
         Compression::Lz77,
         {0x10, 8, 0, 0, 0x10, 'a', 'b', 'c', 0x20, 0x03},
         StreamStatus::BadReference,
         8},
        {"lz11 copy at the start", Compression::Lz11, {0x11, 8, 0, 0, 0x80, 0x20, 0x00}, StreamStatus::BadReference, 5},
        // the root's children at 6 + 2 * 63, past a 4-byte table
        {"node outside the tree",
         Compression::Huff8,
         {0x28, 4, 0, 0, 1, 0xff, 'x', 'y', 0, 0, 0, 0},
         StreamStatus::BadTree,
         5},
        {"tree past the end", Compression::Huff8, {0x28, 4, 0, 0, 9, 0xc0}, StreamStatus::Truncated, 6},
        {"bits cut inside a word",
         Compression::Huff8,
         {0x28, 4, 0, 0, 1, 0xc0, 'x', 'y', 0, 0},
         StreamStatus::Truncated,
         8},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        const Decoded decoded = decode(fault.compression, fault.stream);
        EXPECT_EQ(decoded.walked.status, fault.status);
        EXPECT_EQ(decoded.result.status, fault.status);
        EXPECT_EQ(decoded.walked.failedAt, fault.failedAt);
    }
}

TEST(Compression, AnOutputTooSmallForTheStatedSizeIsNeverWritten) {
    const Bytes stream{0x30, 64, 0, 0, 0xbd, 'a'};
    Bytes out(16, 0xEE);
    const tilvex::StreamResult result = tilvex::decompress(Compression::Rle, stream, out);
    EXPECT_EQ(result.status, StreamStatus::Ok);
    EXPECT_EQ(result.produced, 64U);
    EXPECT_EQ(out, Bytes(16, 0xEE));
}

TEST(Compression, TheLayoutChecksTellAnEncodersStreamFromOthers) {
    struct Case {
        const char* what;
        Compression compression;
        Bytes stream;
        bool plausible;
    };
    const Case cases[] = {
        {"rle: verbatim after a full verbatim run", Compression::Rle,
         [] {
             Bytes s{0x30, 130, 0, 0, 0x7f};
             s.insert(s.end(), 128, 'v');
             s.insert(s.end(), {0x01, 'a', 'b'});
             return s;
         }(),
         true},
        {"rle: verbatim after a short verbatim run",
         Compression::Rle,
         {0x30, 3, 0, 0, 0x00, 'a', 0x01, 'b', 'c'},
         false},
        {"huff8: the table used whole", Compression::Huff8, {0x28, 4, 0, 0, 1, 0xc0, 'x', 'y', 0, 0, 0, 0x60}, true},
        {"huff8: a symbol twice", Compression::Huff8, {0x28, 4, 0, 0, 1, 0xc0, 'x', 'x', 0, 0, 0, 0x60}, false},
        {"huff4: a symbol of more than 4 bits",
         Compression::Huff4,
         {0x24, 1, 0, 0, 1, 0xc0, 1, 0x12, 0, 0, 0, 0x40},
         false},
        // a 12-byte table of which the tree uses 3 entries
        {"huff8: most of the table unused",
         Compression::Huff8,
         {0x28, 4, 0, 0, 5, 0xc0, 'x', 'y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tilvex::plausibleStream(c.compression, c.stream), c.plausible);
    }
}

TEST(Compression, NamesAndBounds) {
    for (const tilvex::CompressionInfo& info : tilvex::compressions()) {
        EXPECT_EQ(tilvex::findCompression(info.name), info.compression);
        EXPECT_EQ(tilvex::compressionName(info.compression), info.name);
    }
    EXPECT_FALSE(tilvex::findCompression("LZ77"));
    // every literal: a flag byte for each 8, and a last copy cut short
    EXPECT_EQ(tilvex::largestStream(Compression::Lz77, 16), 4U + 16 + 2 + 4);
    // every byte a verbatim run of 1, which decodes whole within the bound
    Bytes verbatim{0x30, 100, 0, 0};
    for (int i = 0; i < 100; ++i) {
        verbatim.insert(verbatim.end(), {0x00, static_cast<std::uint8_t>(i)});
    }
    EXPECT_EQ(tilvex::largestStream(Compression::Rle, 100), verbatim.size());
    EXPECT_EQ(decode(Compression::Rle, verbatim).result.status, StreamStatus::Ok);
    // a tree of codes of 1 bit: 4 symbols take one word after the 4-byte table
    const Bytes shallow{0x28, 4, 0, 0, 1, 0xc0, 'x', 'y'};
    EXPECT_EQ(tilvex::largestStream(Compression::Huff8, shallow), 12U);
    // a chain of 3 nodes, codes of up to 3 bits: 40 symbols take 120 bits, 4 words
    Bytes chain{0x28, 40, 0, 0, 3, 0x80, 'a', 0x80, 'b', 0xc0, 'c', 'd'};
    EXPECT_EQ(tilvex::largestStream(Compression::Huff8, chain), 12U + 16);
    chain.resize(chain.size() + 16, 0xff);  // every code 111, 'd': the bound met exactly
    const Decoded decoded = decode(Compression::Huff8, chain);
    EXPECT_EQ(decoded.result.consumed, 12U + 16);
    EXPECT_EQ(decoded.out, Bytes(40, 'd'));
}

// Inputs past what the suite's models can run through quickly: LZ11 copies far longer than
// the parse's window of costs, and a Huffman tree as deep as its counts can make it.
std::vector<Bytes> largeInputs() {
    std::vector<Bytes> inputs;
    inputs.emplace_back(std::size_t{3} << 20, 0);  // all zero: copies of 65808 bytes end to end
    Bytes tiles;
    std::uint32_t seed = 36;
    for (std::size_t n = 0; n < std::size_t{1} << 20; ++n) {
        seed = seed * 1103515245U + 12345U;
        const std::size_t tile = n / 32;
        tiles.push_back(tile % 5 == 0 ? static_cast<std::uint8_t>(seed >> 24)
                                      : static_cast<std::uint8_t>((tile * 7 + n % 32 / (1 + tile % 3)) & 0x3F));
    }
    inputs.push_back(tiles);
    // symbol k about 1.6^k times as often: a chain of a tree, codes of up to 24 bits
    Bytes skewed;
    double count = 1;
    for (std::uint8_t symbol = 0; symbol < 25; ++symbol, count *= 1.6) {
        skewed.insert(skewed.end(), static_cast<std::size_t>(count), symbol);
    }
    inputs.push_back(skewed);
    return inputs;
}

TEST(Compression, EveryEncoderRoundTripsLargeInputs) {
    const auto inputs = largeInputs();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (const tilvex::CompressionInfo& info : tilvex::compressions()) {
            for (const bool vramSafe : {false, true}) {
                if (info.compression == Compression::None ||
                    (vramSafe && info.compression != Compression::Lz77 && info.compression != Compression::Lz11)) {
                    continue;
                }
                SCOPED_TRACE(std::string(info.name) + " input " + std::to_string(i) + (vramSafe ? " vram-safe" : ""));
                Bytes stream;
                ASSERT_TRUE(tilvex::compress(info.compression, inputs[i], stream, vramSafe));
                const Decoded decoded = decode(info.compression, stream);
                EXPECT_EQ(decoded.result.status, StreamStatus::Ok);
                EXPECT_EQ(decoded.result.consumed, stream.size());
                EXPECT_TRUE(decoded.out == inputs[i]);
                EXPECT_LE(stream.size(), tilvex::largestStream(info.compression, stream));
                EXPECT_TRUE(tilvex::plausibleStream(info.compression, stream));
                if (vramSafe) {
                    EXPECT_TRUE(tilvex::vramSafeStream(info.compression, stream));
                }
            }
        }
    }
}

TEST(Compression, EncodersRefuseWhatNoStreamHolds) {
    Bytes stream{1, 2, 3};
    EXPECT_FALSE(tilvex::compress(Compression::Lz77, {}, stream));
    EXPECT_TRUE(stream.empty());
    EXPECT_FALSE(tilvex::compress(Compression::None, Bytes{1}, stream));
    EXPECT_FALSE(tilvex::compress(Compression::Rle, Bytes(std::size_t{tilvex::kMaxStatedSize} + 1), stream));
    // a stream that copies from 1 back is not safe; a literal-only one and a damaged one are
    // told apart
    const Bytes near{0x10, 8, 0, 0, 0x40, 'a', 0x40, 0x00};
    EXPECT_FALSE(tilvex::vramSafeStream(Compression::Lz77, near));
    EXPECT_TRUE(tilvex::vramSafeStream(Compression::Lz77, Bytes{0x10, 2, 0, 0, 0x00, 'a', 'b'}));
    EXPECT_FALSE(tilvex::vramSafeStream(Compression::Lz77, Bytes{0x10, 9, 0, 0, 0x00, 'a', 'b'}));
}

}  // namespace
