// Nanoseconds per tile of every codec in every kernel set this processor runs, on batches
// of the size the stream converter uses; and of whole conversions through the stream
// converter, from memory to memory, for some pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "memory_source.h"
#include "tilvex/tiles.h"

namespace {

using tilvex::KernelSet;
using tilvex::Tile;
using tilvex::TileFormat;

// Tiles handled per iteration by the codec benchmarks, taken from the stream converter so that a
// timing here applies to the batches it hands to the codecs.
constexpr std::size_t kBatch = tilvex::StreamConverter::kBatchTiles;
// Batches of different tiles, so that no result can be computed once and reused; small
// enough to stay in cache, as the converter's batches do.
constexpr std::size_t kRingBatches = 8;

// The fixed seed makes the sequence the same in every call, so each kernel set is timed on
// identical data for a given format and runs can be compared.
std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::mt19937 random(1234);
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Call after the timing loop, when the iteration count is final. The rate flag divides the tile
// total by the elapsed seconds and the invert flag takes the reciprocal, giving seconds per tile,
// which the console shows with an SI suffix. 1,000 iterations of 65,536 tiles in 0.65536 s are
// 100,000,000 tiles per second, inverted 1e-8 s, shown as 10n.
void reportNanosecondsPerTile(benchmark::State& state, std::size_t tilesPerIteration) {
    state.counters["ns/tile"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(tilesPerIteration),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Only the encoded input has a ring of batches; the decoded tiles overwrite one batch each time.
// Both buffers are set up before the loop, so allocation and random numbers stay out of the
// measurement.
void decode(benchmark::State& state, TileFormat format, KernelSet set) {
    const std::vector<std::uint8_t> bytes = randomBytes(kRingBatches * kBatch * format.tileBytes());
    std::vector<Tile> tiles(kBatch);
    std::size_t ring = 0;
    for (auto _ : state) {
        tilvex::decodeTiles(format, bytes.data() + ring * kBatch * format.tileBytes(), kBatch, tiles.data(), set);
        // Letting the pointer escape and then clobbering memory forces the compiler to treat the
        // decoded tiles as read. Without the pair it could drop stores whose results nothing uses.
        benchmark::DoNotOptimize(tiles.data());
        benchmark::ClobberMemory();
        // Wraps from 7 back to 0, so the offset never passes the last whole batch.
        ring = (ring + 1) % kRingBatches;
    }
    reportNanosecondsPerTile(state, kBatch);
}

// The mirror of decode: here the tiles form the ring and the encoded bytes are the single batch
// overwritten each time.
void encode(benchmark::State& state, TileFormat format, KernelSet set) {
    const std::vector<std::uint8_t> pixels = randomBytes(kRingBatches * kBatch * tilvex::kTilePixels);
    std::vector<Tile> tiles(kRingBatches * kBatch);
    // Fills the tiles as raw memory, which relies on a Tile taking up at least kTilePixels bytes;
    // a change to its layout must be matched here.
    std::memcpy(tiles.data(), pixels.data(), pixels.size());
    std::vector<std::uint8_t> bytes(kBatch * format.tileBytes());
    std::size_t ring = 0;
    for (auto _ : state) {
        tilvex::encodeTiles(format, tiles.data() + ring * kBatch, kBatch, bytes.data(), set);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
        ring = (ring + 1) % kRingBatches;
    }
    reportNanosecondsPerTile(state, kBatch);
}

// Memory to memory, through the stream converter: everything but the system calls.
class DiscardingSink final : public tilvex::ByteSink {
public:
    // Reports success every time, so a conversion is never cut short by its output, and counts the
    // bytes to give the benchmark a result to keep alive.
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        benchmark::DoNotOptimize(bytes);
        written += count;
        return true;
    }
    std::size_t written = 0;
};

void convertStream(benchmark::State& state, TileFormat in, TileFormat out, KernelSet set) {
    constexpr std::size_t kTiles = 1 << 16;
    const std::vector<std::uint8_t> input = randomBytes(kTiles * in.tileBytes());
    // Built once, outside the loop, so that its construction is not timed and all iterations share
    // its buffers.
    tilvex::StreamConverter converter(in, out, 1, set);
    for (auto _ : state) {
        // A source is used up by one conversion, since its read position only moves forward.
        // Reusing it would make every later iteration convert an empty stream.
        MemorySource source(input);
        DiscardingSink sink;
        converter.convert(source, sink);
        benchmark::DoNotOptimize(sink.written);
    }
    reportNanosecondsPerTile(state, kTiles);
}

// Has to run before the benchmarks are started. Names have the form operation/set/format, so a
// filter can pick out one operation, one kernel set or one format.
void registerAll() {
    for (KernelSet set : tilvex::kAllKernelSets) {
        if (!tilvex::isKernelSetAvailable(set)) {
            continue;
        }
        const std::string setName(tilvex::kernelSetName(set));
        // Every named format, and one that only a description names (4 bpp, planes in runs).
        std::vector<TileFormat> formats;
        for (const tilvex::TileFormatInfo& row : tilvex::tileFormats()) {
            // Dereferenced unchecked: every name in the table, and every name written out below,
            // has to be one that findTileFormat knows.
            formats.push_back(*tilvex::findTileFormat(row.name));
        }
        formats.push_back(*tilvex::findTileFormat("planes:0;1;2;3"));
        for (const TileFormat format : formats) {
            const std::string name(format.name());
            // Format and set are stored with the registered benchmark and passed to decode after
            // the state, so they outlive this loop.
            benchmark::RegisterBenchmark(("decode/" + setName + "/" + name).c_str(), decode, format, set);
            benchmark::RegisterBenchmark(("encode/" + setName + "/" + name).c_str(), encode, format, set);
        }
        // The console formats' pairs with the eight beside the eight's pairs of the same sizes.
        const std::pair<const char*, const char*> pairs[] = {{"4p", "2l"},
                                                             {"2p", "4p"},
                                                             {"8p", "8l"},
                                                             {"8l", "8p"},
                                                             {"3p", "4l"},
                                                             {"3l", "3p"},
                                                             {"2l", "2p"},
                                                             {"4p", "4p"},
                                                             {"2p", "2l"},
                                                             {"4l", "4p"},
                                                             {"4p", "4l"},
                                                             {"nes", "2p"},
                                                             {"gba", "4l"},
                                                             {"sms", "4p"},
                                                             {"1bpp", "2p"},
                                                             {"nes", "4l"},
                                                             {"planes:0;1;2;3", "4l"}};
        for (const auto& [inName, outName] : pairs) {
            // The pair nes and 2p, for example, is listed as convert/SET/nes-2p, input format
            // first.
            benchmark::RegisterBenchmark(("convert/" + setName + "/" + inName + "-" + outName).c_str(), convertStream,
                                         *tilvex::findTileFormat(inName), *tilvex::findTileFormat(outName), set);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Registration comes first because the run covers only what is registered by then; Initialize
    // takes the library's own flags, such as the name filter, out of argv.
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
