// Every pair of formats, any tile bytes and any offset: decode, offset and encode through
// the codecs equals the same through the bit-by-bit model; and decoding then encoding in
// one format gives back the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../tests/reference/reference_codec.h"
#include "fuzz_support.h"
#include "planar_codec.h"
#include "tile_codec.h"

namespace {

using fuzz::require;

constexpr std::int32_t kDepths[4] = {2, 3, 4, 8};

tilvex::TileFormat formatFrom(unsigned selector) { return {kDepths[selector & 3U], (selector >> 2) & 1U}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const tilvex::TileFormat in = formatFrom(data[0]);
    const tilvex::TileFormat out = formatFrom(data[0] >> 3);
    const std::uint8_t offset = data[1];
    tilvex::TileBytes bytes{};
    std::memcpy(bytes.data(), data + 2, size - 2 < bytes.size() ? size - 2 : bytes.size());

    tilvex::Tile tile{};
    tilvex::decodeTile(in, bytes, tile);
    std::uint8_t modelPixels[64];
    reference::decode(in.bitsPerPixel, in.layout == 1, bytes.data(), modelPixels);
    require(std::memcmp(tile.data(), modelPixels, 64) == 0);

    tilvex::TileBytes again{};
    tilvex::encodeTile(tile, in, again);
    require(std::memcmp(again.data(), bytes.data(), tilvex::tileByteCount(in.bitsPerPixel)) == 0);

    for (std::size_t i = 0; i < 64; ++i) {
        tile[i] = static_cast<std::uint8_t>(tile[i] + offset);
        modelPixels[i] = static_cast<std::uint8_t>(modelPixels[i] + offset);
    }
    tilvex::TileBytes encoded{};
    encoded.fill(0xA5);
    tilvex::encodeTile(tile, out, encoded);
    std::uint8_t modelBytes[64];
    reference::encode(out.bitsPerPixel, out.layout == 1, modelPixels, modelBytes);
    const std::size_t outSize = tilvex::tileByteCount(out.bitsPerPixel);
    require(std::memcmp(encoded.data(), modelBytes, outSize) == 0);
    for (std::size_t i = outSize; i < encoded.size(); ++i) {
        require(encoded[i] == 0xA5);
    }
    if (out.layout == 0) {  // the portable planar encoder, where a vector one is in use
        tilvex::TileBytes portable{};
        portable.fill(0xA5);
        tilvex::encodePlanarTilePortable(out.bitsPerPixel, tile, portable);
        require(portable == encoded);
    }
    return 0;
}
