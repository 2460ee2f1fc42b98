// The tile formats as data: bits per pixel and layout, in the order of the format table,
// and what a layout means: where a planar one keeps its planes, how a packed one orders
// its pixels. The public table, every kernel set and the codecs are made from it.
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

// The named formats, then one row for every format that only a description names: its
// kernels work from the planes the format carries.
inline constexpr std::size_t kNamedFormatCount = 14;
inline constexpr std::size_t kDescribedRow = kNamedFormatCount;

inline constexpr std::array<FormatShape, kNamedFormatCount + 1> kFormatShapes{{
    {2, PixelLayout::Planar},
    {2, PixelLayout::Linear},
    {3, PixelLayout::Planar},
    {3, PixelLayout::Linear},
    {4, PixelLayout::Planar},
    {4, PixelLayout::Linear},
    {8, PixelLayout::Planar},
    {8, PixelLayout::Linear},
    {1, PixelLayout::Planar},             // 1bpp
    {2, PixelLayout::PlaneRuns},          // nes
    {4, PixelLayout::RowPlanes},          // sms
    {4, PixelLayout::LinearLowFirst},     // gba
    {2, PixelLayout::LinearLowFirst},     // vb
    {2, PixelLayout::LinearWordSwapped},  // ngp
    {0, PixelLayout::PlaneGroups},        // any description
}};

// The row of the format table with this shape.
constexpr std::size_t formatRow(int bitsPerPixel, PixelLayout layout) {
    std::size_t row = 0;
    while (row < kNamedFormatCount &&
           !(kFormatShapes[row].bitsPerPixel == bitsPerPixel && kFormatShapes[row].layout == layout)) {
        ++row;
    }
    return row;
}

constexpr bool isPlanarLayout(PixelLayout layout) {
    return layout == PixelLayout::Planar || layout == PixelLayout::PlaneRuns || layout == PixelLayout::RowPlanes ||
           layout == PixelLayout::PlaneGroups;
}

// Planar formats: row y of plane p is tile byte base + rowStride * y.
struct PlaneLocation {
    std::uint8_t base;
    std::uint8_t rowStride;
};

// For the named planar layouts. Planar: planes in 16-byte blocks of two, row-interleaved,
// except an odd last plane (plane 2 of 3 bpp, the one plane of 1 bpp), which takes one byte
// per row after the blocks.
constexpr PlaneLocation planeLocation(int bitsPerPixel, PixelLayout layout, int plane) {
    switch (layout) {
        case PixelLayout::PlaneRuns: return {static_cast<std::uint8_t>(8 * plane), 1};
        case PixelLayout::RowPlanes: return {static_cast<std::uint8_t>(plane), static_cast<std::uint8_t>(bitsPerPixel)};
        default:
            if (bitsPerPixel % 2 == 1 && plane == bitsPerPixel - 1) {
                return {static_cast<std::uint8_t>(16 * (plane / 2)), 1};
            }
            return {static_cast<std::uint8_t>(16 * (plane / 2) + plane % 2), 2};
    }
}

constexpr PlanePlacement planePlacement(FormatShape shape) {
    PlanePlacement planes{};
    if (!isPlanarLayout(shape.layout) || shape.layout == PixelLayout::PlaneGroups) {
        return planes;
    }
    planes.count = static_cast<std::uint8_t>(shape.bitsPerPixel);
    for (int plane = 0; plane < shape.bitsPerPixel; ++plane) {
        const PlaneLocation location = planeLocation(shape.bitsPerPixel, shape.layout, plane);
        planes.start[static_cast<std::size_t>(plane)] = location.base;
        planes.rowStride[static_cast<std::size_t>(plane)] = location.rowStride;
    }
    return planes;
}

// Packed formats: each row is bpp bytes, read as one number whose bytes are taken most
// significant first (Linear, LinearLowFirst) or in little-endian pairs (LinearWordSwapped);
// pixel x is its field of bpp bits counted from the top (Linear, LinearWordSwapped) or from
// the bottom of each byte (LinearLowFirst).
constexpr bool leftmostPixelLow(PixelLayout layout) { return layout == PixelLayout::LinearLowFirst; }
constexpr bool bytesSwappedInPairs(PixelLayout layout) { return layout == PixelLayout::LinearWordSwapped; }

// The kernels of one format in one kernel set, over arrays of tiles stored one after
// another. Decoding adds a colour offset to every pixel on the way (0 for none), so that
// the converter needs no pass of its own for it. The planes are those of the format; only
// the kernels of a described format need them, the others know their own.
using DecodeKernel = void (*)(const PlanePlacement& planes, const std::uint8_t* bytes, std::size_t count, Tile* tiles,
                              std::uint8_t offset);
using EncodeKernel = void (*)(const PlanePlacement& planes, const Tile* tiles, std::size_t count, std::uint8_t* bytes);

struct FormatKernels {
    DecodeKernel decode;
    EncodeKernel encode;
};

// A kernel set: the kernels of every row, in the order of kFormatShapes.
using KernelTable = std::array<FormatKernels, kFormatShapes.size()>;

// A shortcut for one pair of formats: converts `count` tiles, offset included, straight from
// input bytes to output bytes, never through pixels.
using PairKernel = void (*)(const std::uint8_t* input, std::size_t count, std::uint8_t* output, std::uint8_t offset);

// Indexed by the input format's row, then the output format's; empty where a set has no
// shortcut for the pair.
using PairTable = std::array<std::array<PairKernel, kFormatShapes.size()>, kFormatShapes.size()>;

}  // namespace tilvex::detail
