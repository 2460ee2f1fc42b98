// The eight tile formats as data: bits per pixel and layout, in the order of the format
// table. The public table, every kernel set and the planar byte placement are made from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tilvex/tiles.h"

namespace tilvex::detail {

struct FormatShape {
    int bitsPerPixel;
    PixelLayout layout;
};

inline constexpr std::array<FormatShape, 8> kFormatShapes{{
    {2, PixelLayout::Planar},
    {2, PixelLayout::Linear},
    {3, PixelLayout::Planar},
    {3, PixelLayout::Linear},
    {4, PixelLayout::Planar},
    {4, PixelLayout::Linear},
    {8, PixelLayout::Planar},
    {8, PixelLayout::Linear},
}};

// The row of the format table with this shape.
constexpr std::size_t formatRow(int bitsPerPixel, PixelLayout layout) {
    std::size_t row = 0;
    while (row < kFormatShapes.size() &&
           !(kFormatShapes[row].bitsPerPixel == bitsPerPixel && kFormatShapes[row].layout == layout)) {
        ++row;
    }
    return row;
}

// Planar formats: row y of plane p is tile byte base + rowStride * y. Planes are stored in
// 16-byte blocks of two, row-interleaved, except plane 2 of the 3 bpp format, which takes
// one byte per row after the first block.
struct PlaneLocation {
    std::uint8_t base;
    std::uint8_t rowStride;
};

constexpr PlaneLocation planeLocation(int bitsPerPixel, int plane) {
    if (bitsPerPixel == 3 && plane == 2) {
        return {16, 1};
    }
    return {static_cast<std::uint8_t>(16 * (plane / 2) + plane % 2), 2};
}

// The kernels of one format in one kernel set, over arrays of tiles stored one after
// another. Decoding adds a colour offset to every pixel on the way (0 for none), so that
// the converter needs no pass of its own for it.
using DecodeKernel = void (*)(const std::uint8_t* bytes, std::size_t count, Tile* tiles, std::uint8_t offset);
using EncodeKernel = void (*)(const Tile* tiles, std::size_t count, std::uint8_t* bytes);

struct FormatKernels {
    DecodeKernel decode;
    EncodeKernel encode;
};

// A kernel set: the kernels of the eight formats, in the order of kFormatShapes.
using KernelTable = std::array<FormatKernels, kFormatShapes.size()>;

// A shortcut for one pair of formats: converts `count` tiles, offset included, straight from
// input bytes to output bytes, never through pixels.
using PairKernel = void (*)(const std::uint8_t* input, std::size_t count, std::uint8_t* output, std::uint8_t offset);

// Indexed by the input format's row, then the output format's; empty where a set has no
// shortcut for the pair.
using PairTable = std::array<std::array<PairKernel, kFormatShapes.size()>, kFormatShapes.size()>;

}  // namespace tilvex::detail
