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

// The kernels of one format in one kernel set: arrays of tiles, stored one after another.
using DecodeKernel = void (*)(const std::uint8_t* bytes, std::size_t count, Tile* tiles);
using EncodeKernel = void (*)(const Tile* tiles, std::size_t count, std::uint8_t* bytes);

struct FormatKernels {
    DecodeKernel decode;
    EncodeKernel encode;
};

// A kernel set: the kernels of the eight formats, in the order of kFormatShapes.
using KernelTable = std::array<FormatKernels, kFormatShapes.size()>;

}  // namespace tilvex::detail
