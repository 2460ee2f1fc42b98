// The codec pair of every tile format: chooses the planar or linear family by layout.
#pragma once

#include "tile.h"

namespace tilvex {

// Sets all 64 pixels from the first tileByteCount bytes of the format. The format is valid.
void decodeTile(TileFormat format, const TileBytes& bytes, Tile& tile);

// Sets the first tileByteCount bytes of the format from the tile; every pixel value is
// accepted and only its low bits are kept. The format is valid.
void encodeTile(const Tile& tile, TileFormat format, TileBytes& bytes);

}  // namespace tilvex
