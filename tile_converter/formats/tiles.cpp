// The format table, the choice of kernel set, and the batch codecs that use them.
#include <cstring>

#include "kernel_sets.h"

namespace tilvex {
namespace {

using detail::FormatKernels;
using detail::kFormatShapes;

constexpr char kFormatNames[kFormatShapes.size()][3] = {"2p", "2l", "3p", "3l", "4p", "4l", "8p", "8l"};

template <std::size_t... Row>
constexpr std::array<TileFormatInfo, kFormatShapes.size()> makeFormatTable(std::index_sequence<Row...>) {
    return {{{kFormatNames[Row], kFormatShapes[Row].bitsPerPixel, kFormatShapes[Row].layout,
              tileByteCount(kFormatShapes[Row].bitsPerPixel)}...}};
}

constexpr std::array<TileFormatInfo, kFormatShapes.size()> kFormatTable =
    makeFormatTable(std::make_index_sequence<kFormatShapes.size()>{});

static_assert([] {
    for (const TileFormatInfo& row : kFormatTable) {
        const char layout = row.layout == PixelLayout::Planar ? 'p' : 'l';
        if (row.name.size() != 2 || row.name[0] != '0' + row.bitsPerPixel || row.name[1] != layout) {
            return false;
        }
    }
    return true;
}());

#ifdef TILVEX_X86_KERNELS
// Also tells whether the operating system saves the wide registers.
bool processorHasAvx2() { return __builtin_cpu_supports("avx2") != 0; }
#endif

// The set whose table holds this kernel of the format's row.
template <typename Kernel>
KernelSet setHolding(Kernel kernel, Kernel FormatKernels::*field, std::size_t formatRow) {
#ifdef TILVEX_X86_KERNELS
    if (kernel == detail::kAvx2Kernels[formatRow].*field) {
        return KernelSet::Avx2;
    }
    if (kernel == detail::kSse2Kernels[formatRow].*field) {
        return KernelSet::Sse2;
    }
#else
    (void)kernel;
    (void)field;
    (void)formatRow;
#endif
    return KernelSet::Portable;
}

char lowerCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::span<const TileFormatInfo> tileFormats() { return kFormatTable; }

std::optional<TileFormat> findTileFormat(int bitsPerPixel, PixelLayout layout) {
    for (std::size_t row = 0; row < kFormatTable.size(); ++row) {
        if (kFormatTable[row].bitsPerPixel == bitsPerPixel && kFormatTable[row].layout == layout) {
            return TileFormat(static_cast<std::uint8_t>(row));
        }
    }
    return std::nullopt;
}

std::optional<TileFormat> findTileFormat(std::string_view name) {
    for (const TileFormatInfo& row : kFormatTable) {
        if (name.size() == 2 && name[0] == row.name[0] && lowerCase(name[1]) == row.name[1]) {
            return findTileFormat(row.bitsPerPixel, row.layout);
        }
    }
    return std::nullopt;
}

std::string_view kernelSetName(KernelSet set) {
    switch (set) {
        case KernelSet::Portable: return "portable";
        case KernelSet::Sse2: return "sse2";
        case KernelSet::Avx2: return "avx2";
    }
    return "unknown";
}

bool isKernelSetAvailable(KernelSet set) {
    switch (set) {
#ifdef TILVEX_X86_KERNELS
        case KernelSet::Portable:
        case KernelSet::Sse2: return true;
        case KernelSet::Avx2: return processorHasAvx2();
#else
        case KernelSet::Portable: return true;
        case KernelSet::Sse2:
        case KernelSet::Avx2: return false;
#endif
    }
    return false;
}

KernelSet bestKernelSet() {
    static const KernelSet best = isKernelSetAvailable(KernelSet::Avx2)   ? KernelSet::Avx2
                                  : isKernelSetAvailable(KernelSet::Sse2) ? KernelSet::Sse2
                                                                          : KernelSet::Portable;
    return best;
}

namespace detail {

FormatKernels resolveKernels(KernelSet set, std::size_t formatRow) {
    FormatKernels kernels{};
#ifdef TILVEX_X86_KERNELS
    const auto fillFrom = [&](const KernelTable& table) {
        kernels.decode = kernels.decode != nullptr ? kernels.decode : table[formatRow].decode;
        kernels.encode = kernels.encode != nullptr ? kernels.encode : table[formatRow].encode;
    };
    if (set == KernelSet::Avx2) {
        fillFrom(kAvx2Kernels);
    }
    if (set == KernelSet::Avx2 || set == KernelSet::Sse2) {
        fillFrom(kSse2Kernels);
    }
#else
    (void)set;
#endif
    kernels.decode = kernels.decode != nullptr ? kernels.decode : kPortableKernels[formatRow].decode;
    kernels.encode = kernels.encode != nullptr ? kernels.encode : kPortableKernels[formatRow].encode;
    return kernels;
}

PairKernel resolvePairKernel(KernelSet set, std::size_t inputRow, std::size_t outputRow) {
#ifdef TILVEX_X86_KERNELS
    if (set == KernelSet::Avx2 && kAvx2Pairs[inputRow][outputRow] != nullptr) {
        return kAvx2Pairs[inputRow][outputRow];
    }
    if (set == KernelSet::Avx2 || set == KernelSet::Sse2) {
        return kSse2Pairs[inputRow][outputRow];
    }
#else
    (void)set;
    (void)inputRow;
    (void)outputRow;
#endif
    return nullptr;
}

}  // namespace detail

CodecOrigin codecOrigin(TileFormat format, KernelSet kernels) {
    const FormatKernels resolved = detail::resolveKernels(kernels, format.index());
    return {setHolding(resolved.decode, &FormatKernels::decode, format.index()),
            setHolding(resolved.encode, &FormatKernels::encode, format.index())};
}

std::optional<KernelSet> pairShortcutOrigin(TileFormat input, TileFormat output, KernelSet kernels) {
    const detail::PairKernel shortcut = detail::resolvePairKernel(kernels, input.index(), output.index());
    if (shortcut == nullptr) {
        return std::nullopt;
    }
#ifdef TILVEX_X86_KERNELS
    if (shortcut == detail::kAvx2Pairs[input.index()][output.index()]) {
        return KernelSet::Avx2;
    }
    return KernelSet::Sse2;
#else
    return KernelSet::Portable;
#endif
}

void decodeTiles(TileFormat format, const std::uint8_t* bytes, std::size_t count, Tile* tiles, KernelSet kernels) {
    detail::resolveKernels(kernels, format.index()).decode(bytes, count, tiles, 0);
}

void encodeTiles(TileFormat format, const Tile* tiles, std::size_t count, std::uint8_t* bytes, KernelSet kernels) {
    detail::resolveKernels(kernels, format.index()).encode(tiles, count, bytes);
}

void decodeTile(TileFormat format, const TileBytes& bytes, Tile& tile) { decodeTiles(format, bytes.data(), 1, &tile); }

void encodeTile(const Tile& tile, TileFormat format, TileBytes& bytes) { encodeTiles(format, &tile, 1, bytes.data()); }

void addColorOffset(Tile* tiles, std::size_t count, std::uint8_t offset) {
    // A byte loop over the whole batch, which compilers vectorize.
    auto* pixels = reinterpret_cast<std::uint8_t*>(tiles);
    for (std::size_t i = 0; i < count * kTilePixels; ++i) {
        pixels[i] = static_cast<std::uint8_t>(pixels[i] + offset);
    }
}

}  // namespace tilvex
