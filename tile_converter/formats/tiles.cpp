// The format table, the choice of kernel set, and the batch codecs that use them.
#include <cstring>
#include <utility>

#include "kernel_sets.h"

namespace tilvex {
namespace {

using detail::FormatKernels;
using detail::kFormatShapes;
using detail::kNamedFormatCount;

// What the table says of each named format, beside its shape.
struct FormatText {
    // Must be in lower case, like the aliases: equalIgnoringCase folds only the caller's text, so
    // a capital letter here would never match.
    std::string_view name;
    std::span<const std::string_view> aliases;
    std::string_view consoles;
    std::string_view summary;
};

// The alias lists are constants of their own because FormatText keeps only a span, which needs an
// array that outlives it. An alias given to two rows would find the earlier one.
constexpr std::array<std::string_view, 3> k2pAliases{"gb", "ws", "snes2"};
constexpr std::array<std::string_view, 1> k3pAliases{"snes3"};
constexpr std::array<std::string_view, 2> k4pAliases{"snes4", "pce"};
constexpr std::array<std::string_view, 1> k4lAliases{"md"};
constexpr std::array<std::string_view, 1> k8pAliases{"snes8"};
constexpr std::array<std::string_view, 2> k8lAliases{"mode7", "gba8"};
constexpr std::array<std::string_view, 1> kNesAliases{"fc"};
constexpr std::array<std::string_view, 2> kSmsAliases{"gg", "wsc"};
constexpr std::array<std::string_view, 1> kGbaAliases{"nds"};

// Row i here describes shape i of kFormatShapes, so a row must be added or moved in both tables
// together. The assertion on names below checks this for the first eight rows only.
constexpr std::array<FormatText, kNamedFormatCount> kFormatTexts{{
    {"2p", k2pAliases, "Game Boy, Game Boy Color, SNES 2 bpp, WonderSwan",
     "2 planes interleaved by row: row y is bytes 2y, 2y+1 (planes 0, 1)"},
    {"2l", {}, "", "4 pixels a byte, the leftmost in bits 7-6"},
    {"3p", k3pAliases, "SNES 3 bpp", "planes 0, 1 as in 2p in bytes 0-15, then plane 2 a byte a row"},
    {"3l", {}, "", "8 pixels in 3 bytes a row, the leftmost in the top bits"},
    {"4p", k4pAliases, "SNES 4 bpp, PC Engine",
     "planes 0, 1 as in 2p in bytes 0-15, planes 2, 3 likewise in bytes 16-31"},
    {"4l", k4lAliases, "Mega Drive", "2 pixels a byte, the leftmost in the high nibble"},
    {"8p", k8pAliases, "SNES 8 bpp", "planes in pairs as in 2p: 0, 1 / 2, 3 / 4, 5 / 6, 7, 16 bytes each"},
    {"8l", k8lAliases, "SNES mode 7, Game Boy Advance 8 bpp", "a byte a pixel"},
    {"1bpp", {}, "fonts and masks of every system", "a byte a row, the leftmost pixel in bit 7"},
    {"nes", kNesAliases, "NES, Famicom", "bytes 0-7: plane 0 of rows 0-7; bytes 8-15: plane 1"},
    {"sms", kSmsAliases, "Master System, Game Gear, WonderSwan Color", "row y is bytes 4y to 4y+3: planes 0, 1, 2, 3"},
    {"gba", kGbaAliases, "Game Boy Advance 4 bpp, Nintendo DS", "2 pixels a byte, the leftmost in the low nibble"},
    {"vb", {}, "Virtual Boy", "4 pixels a byte, the leftmost in bits 1-0"},
    {"ngp",
     {},
     "Neo Geo Pocket",
     "row y is a little-endian word, pixel 0 in bits 15-14: byte 2y+1 holds pixels 0-3, byte 2y pixels 4-7"},
}};

// Expands to one initialiser per row, joining the text and the shape of the same index. The values
// are positional, so their order must follow the fields of TileFormatInfo. The byte count is
// derived from the depth: 4 bits per pixel give 8 * 4 = 32 bytes.
template <std::size_t... Row>
constexpr std::array<TileFormatInfo, kNamedFormatCount> makeFormatTable(std::index_sequence<Row...>) {
    return {{{kFormatTexts[Row].name, kFormatShapes[Row].bitsPerPixel, kFormatShapes[Row].layout,
              tileByteCount(kFormatShapes[Row].bitsPerPixel), kFormatTexts[Row].aliases, kFormatTexts[Row].consoles,
              kFormatTexts[Row].summary}...}};
}

constexpr std::array<TileFormatInfo, kNamedFormatCount> kFormatTable =
    makeFormatTable(std::make_index_sequence<kNamedFormatCount>{});

// The eight keep their two-character names: the bits per pixel and p or l.
static_assert([] {
    for (std::size_t row = 0; row < 8; ++row) {
        const TileFormatInfo& format = kFormatTable[row];
        const char layout = format.layout == PixelLayout::Planar ? 'p' : 'l';
        // The length is tested first, so that both characters exist when they are read. '0' + 4 is
        // '4', a comparison that works for depths of one digit.
        if (format.name.size() != 2 || format.name[0] != '0' + format.bitsPerPixel || format.name[1] != layout) {
            return false;
        }
    }
    return true;
}());

// No two rows share a shape, so that findTileFormat(bpp, layout) names one format.
static_assert([] {
    for (std::size_t row = 0; row < kNamedFormatCount; ++row) {
        // Looking up a row's shape must lead back to that row. Of two rows with equal shapes the
        // lookup could return only one, and the other would fail here.
        if (detail::formatRow(kFormatShapes[row].bitsPerPixel, kFormatShapes[row].layout) != row) {
            return false;
        }
    }
    return true;
}());

constexpr std::string_view kDescribedSummary = "planes in the groups of the description";

#ifdef TILVEX_X86_KERNELS
// Also tells whether the operating system saves the wide registers.
bool processorHasAvx2() { return __builtin_cpu_supports("avx2") != 0; }
#endif

// The set whose table holds this kernel of the format's row.
template <typename Kernel>
KernelSet setHolding(Kernel kernel, Kernel FormatKernels::*field, std::size_t formatRow) {
#ifdef TILVEX_X86_KERNELS
    // The pointer itself tells the origin: resolveKernels may have filled a gap from a lower set
    // than the one asked for. The member pointer selects decode or encode, so one template serves
    // both.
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
    // resolveKernels draws on no other table, so a kernel found in neither x86 table is a portable
    // one.
    return KernelSet::Portable;
}

// Folds ASCII letters only and ignores the locale; every other character is returned unchanged.
char lowerCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Expects `name` in lower case already: "SNES4" equals "snes4", but nothing equals a name that
// holds a capital.
bool equalIgnoringCase(std::string_view text, std::string_view name) {
    if (text.size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lowerCase(text[i]) != name[i]) {
            return false;
        }
    }
    return true;
}

// The row whose name or alias this is, in any case; kNamedFormatCount for none.
std::size_t rowNamed(std::string_view text) {
    for (std::size_t row = 0; row < kNamedFormatCount; ++row) {
        if (equalIgnoringCase(text, kFormatTable[row].name)) {
            return row;
        }
        for (std::string_view alias : kFormatTable[row].aliases) {
            if (equalIgnoringCase(text, alias)) {
                return row;
            }
        }
    }
    return kNamedFormatCount;
}

// In lower case because it is passed as the `name` of equalIgnoringCase and copied as it stands
// into the normalised description.
constexpr std::string_view kDescriptionPrefix = "planes:";

// A description read: the planes in the order it lists them, and where each group ends.
struct PlaneGroups {
    // For "planes:1,0;2" the order is 1, 0, 2, the group ends are false, true, true, and the count
    // is 3.
    std::array<std::uint8_t, kMaxPlanes> order{};
    std::array<bool, kMaxPlanes> endsGroup{};
    std::size_t count = 0;
};

// Reads the groups after the prefix; none when they are malformed: an empty group or
// number, a character other than digits, ',' and ';', a plane above 7, more than eight
// planes, a plane twice, or planes that are not 0 to count - 1.
std::optional<PlaneGroups> readPlaneGroups(std::string_view text) {
    PlaneGroups groups;
    std::array<bool, kMaxPlanes> seen{};
    std::size_t at = 0;
    // Each turn reads one number and then the separator or the end of the text.
    for (;;) {
        // Reaching the end here means that the text is empty or stops after a separator, as "0,1;"
        // does; both are malformed.
        if (at == text.size() || text[at] < '0' || text[at] > '9') {
            return std::nullopt;
        }
        unsigned plane = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            plane = 10 * plane + static_cast<unsigned>(text[at] - '0');
            // Tested after every digit, so the value never exceeds 79 and a long run of digits
            // cannot overflow. Leading zeros are accepted: "007" is plane 7.
            if (plane >= kMaxPlanes) {
                return std::nullopt;
            }
            ++at;
        }
        // Keeps the write to `order` below inside the array. The planes that get this far are 0 to
        // 7, so a ninth number would also be a repeat.
        if (groups.count == kMaxPlanes || seen[plane]) {
            return std::nullopt;
        }
        seen[plane] = true;
        groups.order[groups.count++] = static_cast<std::uint8_t>(plane);
        if (at == text.size()) {
            // The end of the text closes the last group as ';' would, so placementOf needs no
            // extra step after its loop.
            groups.endsGroup[groups.count - 1] = true;
            break;
        }
        if (text[at] == ';') {
            groups.endsGroup[groups.count - 1] = true;
        } else if (text[at] != ',') {
            return std::nullopt;
        }
        ++at;
    }
    // No plane occurs twice, so seeing each of 0 to count - 1 proves that there are no others.
    // "0,2" has a count of 2 and fails because plane 1 was not seen.
    for (std::size_t plane = 0; plane < groups.count; ++plane) {
        if (!seen[plane]) {
            return std::nullopt;
        }
    }
    return groups;
}

// Group g of n planes starts after the 8 bytes a plane of the groups before it; its i-th
// plane's row y is byte start + n * y + i.
PlanePlacement placementOf(const PlaneGroups& groups) {
    PlanePlacement planes{};
    planes.count = static_cast<std::uint8_t>(groups.count);
    std::size_t groupFirst = 0;
    for (std::size_t i = 0; i < groups.count; ++i) {
        // The row stride is the size of the group, which is known only at its last plane, so a
        // group is placed when its end is reached.
        if (!groups.endsGroup[i]) {
            continue;
        }
        const std::size_t size = i + 1 - groupFirst;
        for (std::size_t k = groupFirst; k <= i; ++k) {
            // In "0,1;2,3" the second group has groupFirst 2 and size 2, so plane 3 starts at 8 *
            // 2 + 1 = 17 and its row y is byte 17 + 2y. The largest start is 56, for the last of
            // eight single-plane groups, so the cast loses nothing.
            planes.start[groups.order[k]] = static_cast<std::uint8_t>(8 * groupFirst + (k - groupFirst));
            planes.rowStride[groups.order[k]] = static_cast<std::uint8_t>(size);
        }
        groupFirst = i + 1;
    }
    return planes;
}

// The description written back: the prefix in lower case, the planes without leading zeros.
std::array<char, kMaxDescriptionLength + 1> normalisedDescription(const PlaneGroups& groups) {
    // Zero-filled, because TileFormat::name finds the end of the text by its zero. Eight planes
    // need 7 characters of prefix, 8 digits and 7 separators, 22 in all, and the zero must still
    // fit after them.
    std::array<char, kMaxDescriptionLength + 1> text{};
    std::size_t at = 0;
    for (char c : kDescriptionPrefix) {
        text[at++] = c;
    }
    for (std::size_t i = 0; i < groups.count; ++i) {
        // One character is enough, since readPlaneGroups admits no plane above 7.
        text[at++] = static_cast<char>('0' + groups.order[i]);
        // The last plane also ends a group but gets no separator, which readPlaneGroups would
        // refuse at the end of the text.
        if (i + 1 < groups.count) {
            text[at++] = groups.endsGroup[i] ? ';' : ',';
        }
    }
    return text;
}

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const TileFormatInfo> tileFormats() { return kFormatTable; }

// Stores what it is given without checking that the values agree; the findTileFormat functions
// pass a matching row, depth, layout and placement.
TileFormat::TileFormat(std::uint8_t row, int bitsPerPixel, PixelLayout layout, const PlanePlacement& planes)
    : row_(row), bitsPerPixel_(static_cast<std::uint8_t>(bitsPerPixel)), layout_(layout), planes_(planes) {}

TileFormatInfo TileFormat::info() const {
    if (row_ < kNamedFormatCount) {
        return kFormatTable[row_];
    }
    // A described format has no table row, so its entry is put together here, without aliases or
    // consoles. Its name views this object's own text, with the lifetime limit that name() has.
    return {name(), bitsPerPixel(), layout(), tileBytes(), {}, {}, kDescribedSummary};
}

// For a named format the view is of static text. For a described one it points into description_,
// so it must not be used after this TileFormat is gone.
std::string_view TileFormat::name() const {
    return row_ < kNamedFormatCount ? kFormatTable[row_].name : std::string_view(description_.data());
}

std::optional<TileFormat> findTileFormat(int bitsPerPixel, PixelLayout layout) {
    const std::size_t row = detail::formatRow(bitsPerPixel, layout);
    // formatRow reports a shape that no row has by returning the row count, which must not be used
    // as an index.
    if (row == kNamedFormatCount) {
        return std::nullopt;
    }
    return TileFormat(static_cast<std::uint8_t>(row), bitsPerPixel, layout, detail::planePlacement(kFormatShapes[row]));
}

// Tries names and aliases first, then a "planes:" description. A description that places its
// planes as a named format does returns that named format, so "planes:0,1;2,3" gives 4p, and only
// a new arrangement becomes a described format.
std::optional<TileFormat> findTileFormat(std::string_view name) {
    if (const std::size_t row = rowNamed(name); row < kNamedFormatCount) {
        // Going back through the shape reaches the same row, because the assertion above rules out
        // two rows with one shape.
        return findTileFormat(kFormatShapes[row].bitsPerPixel, kFormatShapes[row].layout);
    }
    // Past this test the text is at least as long as the prefix, so the substr that removes the
    // prefix cannot throw.
    if (name.size() < kDescriptionPrefix.size() ||
        !equalIgnoringCase(name.substr(0, kDescriptionPrefix.size()), kDescriptionPrefix)) {
        return std::nullopt;
    }
    const std::optional<PlaneGroups> groups = readPlaneGroups(name.substr(kDescriptionPrefix.size()));
    if (!groups) {
        return std::nullopt;
    }
    const PlanePlacement planes = placementOf(*groups);
    for (std::size_t row = 0; row < kNamedFormatCount; ++row) {
        if (detail::planePlacement(kFormatShapes[row]) == planes) {
            return findTileFormat(kFormatShapes[row].bitsPerPixel, kFormatShapes[row].layout);
        }
    }
    // The depth is the number of planes, and kDescribedRow takes the place of a named row. That
    // row has no name in the table, so the text is stored in the object below.
    TileFormat described(static_cast<std::uint8_t>(detail::kDescribedRow), planes.count, PixelLayout::PlaneGroups,
                         planes);
    described.description_ = normalisedDescription(*groups);
    return described;
}

std::string_view kernelSetName(KernelSet set) {
    switch (set) {
        case KernelSet::Portable: return "portable";
        case KernelSet::Sse2: return "sse2";
        case KernelSet::Avx2: return "avx2";
    }
    // Reached by a value that none of the cases names.
    return "unknown";
}

// Where the x86 kernels are built, Sse2 is taken as given and only Avx2 is asked of the processor
// at run time. Elsewhere Portable is the only set available.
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
    // A local static is initialised once, even when several threads arrive together, so later
    // calls do not test the processor again.
    static const KernelSet best = isKernelSetAvailable(KernelSet::Avx2)   ? KernelSet::Avx2
                                  : isKernelSetAvailable(KernelSet::Sse2) ? KernelSet::Sse2
                                                                          : KernelSet::Portable;
    return best;
}

namespace detail {

// Chooses decode and encode separately: with Avx2, one may come from the AVX2 table and the other
// from the SSE2 or portable one. Availability is not checked here, so the caller must not pass a
// set that the processor cannot run.
FormatKernels resolveKernels(KernelSet set, std::size_t formatRow) {
    FormatKernels kernels{};
#ifdef TILVEX_X86_KERNELS
    // Fills only pointers that are still null, so the tables must be visited from the widest set
    // down; the other way round, the wider kernels would never be chosen.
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
    // The last resort: the portable table needs both kernels in every row, since nothing after it
    // could fill a gap.
    kernels.decode = kernels.decode != nullptr ? kernels.decode : kPortableKernels[formatRow].decode;
    kernels.encode = kernels.encode != nullptr ? kernels.encode : kPortableKernels[formatRow].encode;
    return kernels;
}

// Gives the kernel that converts directly between two formats, or null when the set has none for
// the pair. There is no portable table of pairs to fall back on.
PairKernel resolvePairKernel(KernelSet set, std::size_t inputRow, std::size_t outputRow) {
#ifdef TILVEX_X86_KERNELS
    if (set == KernelSet::Avx2 && kAvx2Pairs[inputRow][outputRow] != nullptr) {
        return kAvx2Pairs[inputRow][outputRow];
    }
    // Avx2 comes here too when its own entry is empty. The SSE2 entry may be null as well and is
    // returned as it is.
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

// Reports where each kernel really comes from, which can be a lower set than the one asked for and
// can differ between decoding and encoding.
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
    // The null case has been dealt with above, so an empty AVX2 entry cannot match by accident. A
    // shortcut that differs from the AVX2 entry can only have come from the SSE2 table.
    if (shortcut == detail::kAvx2Pairs[input.index()][output.index()]) {
        return KernelSet::Avx2;
    }
    return KernelSet::Sse2;
#else
    return KernelSet::Portable;
#endif
}

// The kernel is looked up on every call, so one call for a whole batch costs less than a call for
// each tile.
void decodeTiles(TileFormat format, const std::uint8_t* bytes, std::size_t count, Tile* tiles, KernelSet kernels) {
    detail::resolveKernels(kernels, format.index()).decode(format.planes(), bytes, count, tiles, 0);
}

void encodeTiles(TileFormat format, const Tile* tiles, std::size_t count, std::uint8_t* bytes, KernelSet kernels) {
    detail::resolveKernels(kernels, format.index()).encode(format.planes(), tiles, count, bytes);
}

// A batch of one, run with the kernel set that decodeTiles has as its default argument.
void decodeTile(TileFormat format, const TileBytes& bytes, Tile& tile) { decodeTiles(format, bytes.data(), 1, &tile); }

void encodeTile(const Tile& tile, TileFormat format, TileBytes& bytes) { encodeTiles(format, &tile, 1, bytes.data()); }

void addColorOffset(Tile* tiles, std::size_t count, std::uint8_t offset) {
    // A byte loop over the whole batch, which compilers vectorize.
    auto* pixels = reinterpret_cast<std::uint8_t*>(tiles);
    for (std::size_t i = 0; i < count * kTilePixels; ++i) {
        // The sum is computed as int and cut back to a byte, so it wraps modulo 256 without
        // touching the next pixel: 250 with an offset of 10 becomes 4.
        pixels[i] = static_cast<std::uint8_t>(pixels[i] + offset);
    }
}

}  // namespace tilvex
