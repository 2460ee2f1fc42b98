/*
 * Sends a single-tile decode or encode to the codec family of the format's layout: Linear goes to
 * the linear codec and any other value to the planar one, so the layout must be valid beforehand.
 */
#include "tile_codec.h"

#include "linear_codec.h"
#include "planar_codec.h"

namespace tilvex {

void decodeTile(TileFormat format, const TileBytes& bytes, Tile& tile) {
    if (format.layout == static_cast<std::uint32_t>(PixelLayout::Linear)) {
        decodeLinearTile(format.bitsPerPixel, bytes, tile);
    } else {
        decodePlanarTile(format.bitsPerPixel, bytes, tile);
    }
}

void encodeTile(const Tile& tile, TileFormat format, TileBytes& bytes) {
    if (format.layout == static_cast<std::uint32_t>(PixelLayout::Linear)) {
        encodeLinearTile(format.bitsPerPixel, tile, bytes);
    } else {
        encodePlanarTile(format.bitsPerPixel, tile, bytes);
    }
}

}  // namespace tilvex
