// Each encoder's time a MiB and the size it writes, against a greedy parse (the longest copy
// at each position) for LZ and run-length, on 1 MiB of tile data: the sample font's 16 glyphs
// in a random order as lines of text are, 3 in 19 blank, every nibble set drawn in one of
// four inks that change every 16 KiB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "tilvex/compression.h"

namespace {

using tilvex::Compression;

constexpr std::size_t kTileBytes = 32;  // 4 bpp

std::vector<std::uint8_t> fontTiles() {
    std::ifstream file(TILVEX_SAMPLES "/font_4p.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> tileData() {
    const std::vector<std::uint8_t> font = fontTiles();
    const std::size_t glyphs = font.size() / kTileBytes;
    std::vector<std::uint8_t> data;
    std::uint32_t seed = 1;
    while (data.size() < (std::size_t{1} << 20) && glyphs > 0) {
        seed = seed * 1103515245U + 12345U;
        const std::size_t glyph = (seed >> 16) % (glyphs + 3);  // 3 in 19: a blank
        const auto ink = static_cast<std::uint8_t>(1 + (data.size() >> 14) % 4);
        for (std::size_t i = 0; i < kTileBytes; ++i) {
            const std::uint8_t byte = glyph < glyphs ? font[glyph * kTileBytes + i] : 0;
            data.push_back(
                static_cast<std::uint8_t>(((byte & 0x0F) != 0 ? ink : 0) | ((byte & 0xF0) != 0 ? ink << 4 : 0)));
        }
    }
    return data;
}

const std::vector<std::uint8_t>& data() {
    static const std::vector<std::uint8_t> bytes = tileData();
    return bytes;
}

// A greedy LZ parse's size: at each position the longest copy (within 4096 back, up to
// `longest`) of 3 bytes or more, else a literal; found by trying every distance.
std::size_t greedyLz(const std::vector<std::uint8_t>& in, std::size_t longest, bool extended) {
    std::size_t bytes = 0;
    std::size_t tokens = 0;
    for (std::size_t at = 0; at < in.size(); ++tokens) {
        std::size_t best = 0;
        const std::size_t limit = std::min(longest, in.size() - at);
        for (std::size_t d = 1; d <= std::min<std::size_t>(at, 4096) && best < limit; ++d) {
            std::size_t n = 0;
            while (n < limit && in[at + n] == in[at + n - d]) {
                ++n;
            }
            best = std::max(best, n);
        }
        if (best < 3) {
            bytes += 1;
            at += 1;
            continue;
        }
        bytes += !extended || best <= 16 ? 2 : best <= 272 ? 3 : 4;
        at += best;
    }
    return 4 + bytes + (tokens + 7) / 8;
}

// A greedy run-length parse: every run of 3 or more as a run, the bytes between verbatim.
std::size_t greedyRle(const std::vector<std::uint8_t>& in) {
    std::size_t bytes = 4;
    std::size_t verbatim = 0;
    for (std::size_t at = 0; at < in.size();) {
        std::size_t run = 1;
        while (at + run < in.size() && run < 130 && in[at + run] == in[at]) {
            ++run;
        }
        if (run >= 3) {
            bytes += (verbatim + 127) / 128 + verbatim + 2;
            verbatim = 0;
            at += run;
        } else {
            ++verbatim;
            ++at;
        }
    }
    return bytes + (verbatim + 127) / 128 + verbatim;
}

void compressWith(benchmark::State& state, Compression compression, bool vramSafe) {
    const std::vector<std::uint8_t>& in = data();
    std::vector<std::uint8_t> stream;
    for (auto _ : state) {
        tilvex::compress(compression, in, stream, vramSafe);
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
    state.counters["size"] = static_cast<double>(stream.size());
    std::size_t greedy = 0;
    if (compression == Compression::Lz77 || compression == Compression::Lz11) {
        greedy = greedyLz(in, compression == Compression::Lz77 ? 18 : 65808, compression == Compression::Lz11);
    } else if (compression == Compression::Rle) {
        greedy = greedyRle(in);
    }
    if (greedy != 0) {
        state.counters["greedy"] = static_cast<double>(greedy);
    }
}

BENCHMARK_CAPTURE(compressWith, lz77, Compression::Lz77, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressWith, lz77_vram_safe, Compression::Lz77, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressWith, lz11, Compression::Lz11, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressWith, lz11_vram_safe, Compression::Lz11, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressWith, rle, Compression::Rle, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressWith, huff4, Compression::Huff4, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressWith, huff8, Compression::Huff8, false)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
