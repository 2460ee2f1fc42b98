// Converts a few tiles in memory and decodes a compressed stream with the installed library,
// and prints what came out, so that the package test sees the library work from outside the
// project.
#include <cstdio>

#include "tilvex/compression.h"
#include "tilvex/tiles.h"

int main() {
    const auto planar = tilvex::findTileFormat("2p");
    const auto linear = tilvex::findTileFormat("8l");
    if (!planar || !linear) {
        return 1;
    }
    // Row 0 of a 2 bpp planar tile: plane 0 = 0x55, plane 1 = 0x33 gives pixels 0 1 2 3 0 1 2 3.
    tilvex::TileBytes bytes{};
    bytes[0] = 0x55;
    bytes[1] = 0x33;
    tilvex::Tile tile{};
    tilvex::decodeTile(*planar, bytes, tile);
    for (int x = 0; x < 8; ++x) {
        std::printf("%d", tile[static_cast<std::size_t>(x)]);
    }
    std::printf(" %zu formats", tilvex::tileFormats().size());
    // A run of 5 'a' and 1 byte as it is, through the installed decoders.
    const std::uint8_t stream[] = {0x30, 6, 0, 0, 0x82, 'a', 0x00, 'b'};
    std::uint8_t made[6] = {};
    const tilvex::StreamResult result = tilvex::decompress(tilvex::Compression::Rle, stream, made);
    if (result.status != tilvex::StreamStatus::Ok) {
        return 1;
    }
    std::printf(", rle %.6s\n", reinterpret_cast<const char*>(made));
    return 0;
}
