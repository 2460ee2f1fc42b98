// Every pair of formats, any tile bytes, any offset and every kernel set this processor
// runs: the batch codecs and the stream converter give what the bit-by-bit model gives, and
// decoding then encoding in one format gives back the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "../tests/reference/reference_conversion.h"
#include "fuzz_support.h"
#include "tilvex/tiles.h"

namespace {

using fuzz::require;
using tilvex::Tile;
using tilvex::TileFormat;

// Planar layouts that only a description names: shallow, deep, and planes out of order.
constexpr const char* kDescriptions[] = {"planes:1,0", "planes:0;1;2;3", "planes:2;0,1", "planes:4,0;1,2,3",
                                         "planes:0,1,2;3,4;5,6,7"};

// The selector wraps over the table rows followed by the five descriptions. With the 14 rows the
// header lists there are 19 choices: 13 is the last row, 14 is planes:1,0, and 19 starts again at
// 2p.
TileFormat formatFrom(unsigned selector) {
    const std::size_t choices = tilvex::tileFormats().size() + std::size(kDescriptions);
    const std::size_t choice = selector % choices;
    if (choice < tilvex::tileFormats().size()) {
        // Found by name rather than by row, so the name lookup is exercised too. The result is
        // dereferenced unchecked, which needs every listed name to be found.
        return *tilvex::findTileFormat(tilvex::tileFormats()[choice].name);
    }
    return *tilvex::findTileFormat(kDescriptions[choice - tilvex::tileFormats().size()]);
}

// The name is the only link between the two implementations, so the reference must know every
// table name and normalised description.
reference::Model modelOf(TileFormat format) { return *reference::modelOf(format.name()); }

// Gives the input in pieces whose sizes come from the input itself.
class PieceSource final : public tilvex::ByteSource {
public:
    PieceSource(const std::vector<std::uint8_t>& bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
    std::ptrdiff_t read(std::uint8_t* bytes, std::size_t capacity) override {
        // Since a piece is at least 1 byte, the count reaches 0 only once the bytes run out, which
        // the converter reads as the end of the input.
        const std::size_t count = std::min({capacity, piece_, bytes_.size() - next_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(next_), count, bytes);
        next_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }

private:
    // A reference, so the vector must outlive the source and keep its contents while a conversion
    // reads it.
    const std::vector<std::uint8_t>& bytes_;
    std::size_t piece_;
    std::size_t next_ = 0;
};

class CollectingSink final : public tilvex::ByteSink {
public:
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        written.insert(written.end(), bytes, bytes + count);
        return true;
    }
    std::vector<std::uint8_t> written;
};

void checkBatch(TileFormat in, TileFormat out, std::uint8_t offset, const std::vector<std::uint8_t>& bytes,
                tilvex::KernelSet set) {
    const std::size_t inSize = in.tileBytes();
    const std::size_t outSize = out.tileBytes();
    // Only whole tiles take part here: 50 bytes of a 16-byte format give 3 tiles, and the last 2
    // bytes are left to the stream check.
    const std::size_t count = bytes.size() / inSize;
    // One tile more than needed, filled with a marker that shows a decoder writing past the end.
    std::vector<Tile> tiles(count + 1);
    tiles[count].fill(0xA5);
    tilvex::decodeTiles(in, bytes.data(), count, tiles.data(), set);
    // The 64 marker bytes after the tiles catch an encoder that stores more than it should, such
    // as a whole vector at the end.
    std::vector<std::uint8_t> again(count * inSize + 64, 0xA5);
    tilvex::encodeTiles(in, tiles.data(), count, again.data(), set);
    // This must come before the offset is added, because the changed pixels would no longer encode
    // to the input bytes.
    require(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count * inSize), again.begin()));
    require(std::all_of(again.begin() + static_cast<std::ptrdiff_t>(count * inSize), again.end(),
                        [](std::uint8_t b) { return b == 0xA5; }));

    // Changes the tiles in place, modulo 256: pixel 15 with offset 250 becomes 9. The model below
    // wraps the same way through its cast.
    tilvex::addColorOffset(tiles.data(), count, offset);
    std::vector<std::uint8_t> encoded(count * outSize + 64, 0xA5);
    tilvex::encodeTiles(out, tiles.data(), count, encoded.data(), set);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t pixels[64];
        reference::decode(modelOf(in), bytes.data() + i * inSize, pixels);
        for (std::uint8_t& pixel : pixels) {
            pixel = static_cast<std::uint8_t>(pixel + offset);
        }
        // Pixels are compared as full bytes, before encoding drops the high bits that the output
        // format cannot hold.
        require(std::memcmp(tiles[i].data(), pixels, 64) == 0);
        std::uint8_t model[64];
        reference::encode(modelOf(out), pixels, model);
        require(std::memcmp(encoded.data() + i * outSize, model, outSize) == 0);
    }
    require(tiles[count][0] == 0xA5 && encoded[count * outSize] == 0xA5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Four bytes choose the formats, the offset and the piece size. An input of exactly four still
    // runs, with an empty stream.
    if (size < 4) {
        return 0;
    }
    const TileFormat in = formatFrom(data[0]);
    const TileFormat out = formatFrom(data[1]);
    const std::uint8_t offset = data[2];
    // From 1 to 256, never 0, which would end the stream at its first read.
    const std::size_t piece = 1 + data[3];
    const std::vector<std::uint8_t> bytes(data + 4, data + size);
    // Computed once, since the expected output depends on neither the kernel set nor the block
    // sizes.
    const std::vector<std::uint8_t> model = reference::convertFile(bytes, modelOf(in), modelOf(out), offset);
    for (tilvex::KernelSet set : tilvex::kAllKernelSets) {
        if (!tilvex::isKernelSetAvailable(set)) {
            continue;
        }
        checkBatch(in, out, offset, bytes, set);
        // The real block sizes, and small ones that put all but the shortest inputs on the
        // reading and writing threads.
        for (const tilvex::StreamBlockSizes sizes :
             {tilvex::StreamBlockSizes{}, tilvex::StreamBlockSizes{piece * 3, tilvex::kMaxTileBytes}}) {
            // A fresh converter for each run, so no carried bytes pass from one to the next. It
            // takes about 2 MiB of stack.
            tilvex::StreamConverter converter(in, out, offset, set, sizes);
            PieceSource source(bytes, piece);
            CollectingSink sink;
            require(converter.convert(source, sink) == tilvex::ConversionOutcome::Converted);
            // Covers what the batch check leaves out: an unfinished last tile and tiles split
            // between reads.
            require(sink.written == model);
        }
    }
    return 0;
}
