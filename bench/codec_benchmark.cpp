// Time per tile of each codec, and of a whole decode-offset-encode pass for some pairs.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "tile_codec.h"

namespace {

using tilvex::Tile;
using tilvex::TileBytes;
using tilvex::TileFormat;

// A ring of different tiles, so that no result can be computed once and reused.
constexpr std::size_t kRing = 256;

struct Inputs {
    std::array<TileBytes, kRing> bytes{};
    std::array<Tile, kRing> tiles{};
    Inputs() {
        std::mt19937 random(1234);
        for (std::size_t i = 0; i < kRing; ++i) {
            for (auto& b : bytes[i]) {
                b = static_cast<std::uint8_t>(random());
            }
            for (auto& p : tiles[i]) {
                p = static_cast<std::uint8_t>(random());
            }
        }
    }
};

const Inputs& inputs() {
    static const Inputs instance;
    return instance;
}

TileFormat formatOf(std::int64_t code) {
    return {static_cast<std::int32_t>(code / 2), static_cast<std::uint32_t>(code % 2)};
}

std::string nameOf(TileFormat format) { return std::to_string(format.bitsPerPixel) + (format.layout == 0 ? "p" : "l"); }

void decode(benchmark::State& state) {
    const TileFormat format = formatOf(state.range(0));
    state.SetLabel(nameOf(format));
    Tile tile{};
    std::size_t i = 0;
    for (auto _ : state) {
        tilvex::decodeTile(format, inputs().bytes[i++ % kRing], tile);
        benchmark::DoNotOptimize(tile);
    }
    state.SetItemsProcessed(state.iterations());
}

void encode(benchmark::State& state) {
    const TileFormat format = formatOf(state.range(0));
    state.SetLabel(nameOf(format));
    TileBytes bytes{};
    std::size_t i = 0;
    for (auto _ : state) {
        tilvex::encodeTile(inputs().tiles[i++ % kRing], format, bytes);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations());
}

// As the conversion loop does it: decode, add the offset to every pixel, encode.
void convert(benchmark::State& state) {
    const TileFormat in = formatOf(state.range(0));
    const TileFormat out = formatOf(state.range(1));
    state.SetLabel(nameOf(in) + " to " + nameOf(out));
    Tile tile{};
    TileBytes bytes{};
    std::size_t i = 0;
    for (auto _ : state) {
        tilvex::decodeTile(in, inputs().bytes[i++ % kRing], tile);
        for (auto& pixel : tile) {
            pixel = static_cast<std::uint8_t>(pixel + 0x10);
        }
        tilvex::encodeTile(tile, out, bytes);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations());
}

// Formats as 2 * bpp + layout: 4 = 2p, 5 = 2l, 6 = 3p, 7 = 3l, 8 = 4p, 9 = 4l, 16 = 8p, 17 = 8l.
const std::vector<std::int64_t> kFormats = {4, 5, 6, 7, 8, 9, 16, 17};

BENCHMARK(decode)->ArgsProduct({kFormats});
BENCHMARK(encode)->ArgsProduct({kFormats});
BENCHMARK(convert)->Args({8, 5})->Args({4, 8})->Args({16, 17})->Args({17, 16})->Args({6, 9})->Args({7, 6});

}  // namespace

BENCHMARK_MAIN();
