// The kernel sets built into the library. The portable set is plain C++ and runs on every
// processor; the x86-64 sets use SSE2 (the baseline of every x86-64 processor) and AVX2
// (chosen at run time where the processor has it).
#pragma once

#include "format_shapes.h"

namespace tilvex::detail {

extern const KernelTable kPortableKernels;
#if defined(__x86_64__)
#define TILVEX_X86_KERNELS 1
extern const KernelTable kSse2Kernels;
extern const PairTable kSse2Pairs;
extern const KernelTable kAvx2Kernels;
extern const PairTable kAvx2Pairs;
#endif

// The kernels of a format in a set; a set without its own kernels for a format uses those of
// the next simpler set (AVX2, then SSE2, then portable).
FormatKernels resolveKernels(KernelSet set, std::size_t formatRow);

// The set's shortcut for a pair of formats, or of the next simpler set; none when no set has.
PairKernel resolvePairKernel(KernelSet set, std::size_t inputRow, std::size_t outputRow);

// Builds a kernel table from kernel templates Decode<Shape> and Encode<Shape>, one row for
// each shape of the format table, in its order.
template <template <int, PixelLayout> class Kernels, std::size_t... Row>
constexpr KernelTable makeKernelTable(std::index_sequence<Row...>) {
    return {{{&Kernels<kFormatShapes[Row].bitsPerPixel, kFormatShapes[Row].layout>::decode,
              &Kernels<kFormatShapes[Row].bitsPerPixel, kFormatShapes[Row].layout>::encode}...}};
}

template <template <int, PixelLayout> class Kernels>
constexpr KernelTable makeKernelTable() {
    return makeKernelTable<Kernels>(std::make_index_sequence<kFormatShapes.size()>{});
}

}  // namespace tilvex::detail
