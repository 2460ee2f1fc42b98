// Megabytes a second that each decoder of compressed streams makes, and that the walk which
// writes nothing (find's) goes through, over streams of 256 KiB made here: LZ with a mix of
// literals and copies of every length and distance, run-length with a mix of both kinds of
// run, Huffman over a balanced tree of 16 symbols (huff4) and 32 (huff8).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tilvex/compression.h"

namespace {

using tilvex::Compression;

constexpr std::size_t kMade = 256 * 1024;

void putHeader(std::vector<std::uint8_t>& stream, std::uint8_t type, std::size_t size) {
    stream = {type, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
              static_cast<std::uint8_t>(size >> 16)};
}

// Tokens of one LZ flag byte after another, each copy no farther back than what is made.
std::vector<std::uint8_t> lzStream(bool extended, std::mt19937& random) {
    std::vector<std::uint8_t> stream;
    putHeader(stream, extended ? 0x11 : 0x10, kMade);
    std::size_t made = 0;
    while (made < kMade) {
        const std::size_t flagAt = stream.size();
        stream.push_back(0);
        for (int bit = 0; bit < 8; ++bit) {
            if (made < 16 || random() % 3 == 0) {
                stream.push_back(static_cast<std::uint8_t>(random()));
                ++made;
                continue;
            }
            stream[flagAt] = static_cast<std::uint8_t>(stream[flagAt] | 0x80 >> bit);
            const std::size_t distance = 1 + random() % (made < 4096 ? made : 4096);
            const std::size_t d = distance - 1;
            const std::size_t length = 3 + random() % (extended ? 30 : 16);
            if (!extended || length <= 16) {
                const std::size_t nibble = extended ? length - 1 : length - 3;
                stream.push_back(static_cast<std::uint8_t>(nibble << 4 | d >> 8));
            } else {
                const std::size_t n = length - 0x11;
                stream.push_back(static_cast<std::uint8_t>(n >> 4));
                stream.push_back(static_cast<std::uint8_t>((n & 0xF) << 4 | d >> 8));
            }
            stream.push_back(static_cast<std::uint8_t>(d));
            made += length;
        }
    }
    return stream;
}

std::vector<std::uint8_t> rleStream(std::mt19937& random) {
    std::vector<std::uint8_t> stream;
    putHeader(stream, 0x30, kMade);
    for (std::size_t made = 0; made < kMade;) {
        const std::size_t length = random() % 32;
        if (random() % 2 == 0) {
            stream.push_back(static_cast<std::uint8_t>(0x80 | length));
            stream.push_back(static_cast<std::uint8_t>(random()));
            made += length + 3;
        } else {
            stream.push_back(static_cast<std::uint8_t>(length));
            for (std::size_t i = 0; i <= length; ++i) {
                stream.push_back(static_cast<std::uint8_t>(random()));
            }
            made += length + 1;
        }
    }
    return stream;
}

// A balanced tree of 2^depth symbols laid out breadth first, then random bits: every code
// is `depth` bits.
std::vector<std::uint8_t> huffmanStream(unsigned bits, unsigned depth, std::mt19937& random) {
    std::vector<std::uint8_t> stream;
    putHeader(stream, static_cast<std::uint8_t>(0x20 | bits), kMade);
    const std::size_t nodes = (std::size_t{2} << depth) - 1;  // internal and leaves, root first
    std::vector<std::uint8_t> table(1 + nodes + 3, 0);        // size byte, nodes, padding to a word
    table.resize((table.size() + 3) / 4 * 4);
    table[0] = static_cast<std::uint8_t>(table.size() / 2 - 1);
    const std::size_t internal = (std::size_t{1} << depth) - 1;
    for (std::size_t node = 0; node < nodes; ++node) {
        const std::size_t entry = 1 + node;
        if (node >= internal) {
            table[entry] = static_cast<std::uint8_t>(node - internal);  // the symbol
            continue;
        }
        const std::size_t pair = 1 + 2 * node + 1;  // children 2n+1 and 2n+2, at entries 2n+2 and 2n+3
        const std::size_t offset = (pair - (entry & ~std::size_t{1}) - 2) / 2;
        const bool leaves = 2 * node + 1 >= internal;
        table[entry] = static_cast<std::uint8_t>(offset | (leaves ? 0xC0 : 0));
    }
    stream.insert(stream.end(), table.begin(), table.end());
    const std::size_t symbols = bits == 4 ? 2 * kMade : kMade;
    for (std::size_t word = 0; word < (symbols * depth + 31) / 32; ++word) {
        const auto value = static_cast<std::uint32_t>(random());
        for (int i = 0; i < 4; ++i) {
            stream.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    return stream;
}

std::vector<std::uint8_t> streamOf(Compression compression) {
    std::mt19937 random(35);
    switch (compression) {
        case Compression::Lz77: return lzStream(false, random);
        case Compression::Lz11: return lzStream(true, random);
        case Compression::Rle: return rleStream(random);
        case Compression::Huff4: return huffmanStream(4, 4, random);
        default: return huffmanStream(8, 5, random);
    }
}

void decode(benchmark::State& state, Compression compression, bool write) {
    const std::vector<std::uint8_t> stream = streamOf(compression);
    std::vector<std::uint8_t> out(kMade);
    for (auto _ : state) {
        const tilvex::StreamResult result =
            tilvex::decompress(compression, stream, write ? std::span<std::uint8_t>(out) : std::span<std::uint8_t>());
        if (result.status != tilvex::StreamStatus::Ok) {
            state.SkipWithError("the benchmark's stream does not decode");
            return;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kMade));
}

void registerAll() {
    for (const tilvex::CompressionInfo& info : tilvex::compressions()) {
        if (info.compression == Compression::None) {
            continue;
        }
        const std::string name(info.name);
        benchmark::RegisterBenchmark(("decompress/" + name).c_str(), decode, info.compression, true);
        benchmark::RegisterBenchmark(("walk/" + name).c_str(), decode, info.compression, false);
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
