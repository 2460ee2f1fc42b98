// Properties over every format and every kernel set this processor runs, on seeded
// random batches of tiles of every length up to past the kernels' widest step: the batch
// codecs agree with the bit-by-bit model, write nothing beyond the batch, decoding then
// encoding returns the bytes, and encoding then decoding returns each pixel modulo 2^bpp.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../reference/reference_codec.h"
#include "tile_test_support.h"

namespace tilvex {
namespace {

using Case = std::tuple<std::size_t, KernelSet>;  // row of the format table or a description, kernel set

// Planar layouts that only a description names, after the rows of the table: planes out of
// order, in runs, in groups of unequal size, at the depths no named format has.
constexpr const char* kDescriptions[] = {"planes:1,0",       "planes:0;1;2;3",         "planes:2;0,1",
                                         "planes:0,1;2,3;4", "planes:0,1,2;3,4;5,6,7", "planes:5,4,3,2,1,0"};

// Rows past the end of the table index kDescriptions: with 14 named formats, row 14 is
// "planes:1,0" and row 19 is "planes:5,4,3,2,1,0". There is no check of the upper end, so a row
// must come from the range everyCase() builds.
std::string caseFormatName(std::size_t row) {
    if (row < tileFormats().size()) {
        return std::string(tileFormats()[row].name);
    }
    return kDescriptions[row - tileFormats().size()];
}

// As a pixel the value is 167, more than a format of 7 bpp or less can decode to, so there a guard
// tile cannot be mistaken for a decoded one.
constexpr std::uint8_t kGuard = 0xA7;  // fills what lies beyond a batch
constexpr std::size_t kLongestBatch = 19;

class EveryFormatAndKernelSet : public ::testing::TestWithParam<Case> {
protected:
    // A skip in SetUp also keeps the test body from running, so kernels with instructions this
    // processor lacks are never called. The case is reported as skipped, not as passed.
    void SetUp() override {
        if (!isKernelSetAvailable(kernels())) {
            GTEST_SKIP() << "this processor does not run the " << kernelSetName(kernels()) << " kernels";
        }
    }
    // The optional is dereferenced unchecked, so a name added to kDescriptions must be one that
    // findTileFormat accepts.
    TileFormat format() const { return *findTileFormat(caseFormatName(std::get<0>(GetParam()))); }
    KernelSet kernels() const { return std::get<1>(GetParam()); }
    std::uint8_t randomByte() { return static_cast<std::uint8_t>(random() & 0xFFU); }

    // The seed is fixed and googletest builds a new fixture for each case, so a failing case sees
    // the same data when it is run alone.
    std::mt19937 random{20261222};
};

// Starting from bytes works as a full round trip because a tile of 8 * bpp bytes holds exactly 64
// * bpp pixel bits: no bit is spare, so encoding has to restore every one.
TEST_P(EveryFormatAndKernelSet, DecodeMatchesTheBitModelAndEncodeReturnsTheBytes) {
    const TileFormat format = this->format();
    // The model is looked up by the canonical name, so a description reaches it in the normalised
    // form that the product code reports.
    const reference::Model model = *reference::modelOf(format.name());
    const std::size_t size = format.tileBytes();
    for (std::size_t count = 1; count <= kLongestBatch; ++count) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::uint8_t> bytes(count * size);
            for (std::uint8_t& byte : bytes) {
                byte = randomByte();
            }
            // One tile more than the batch, filled with the guard: the decoder must leave
            // tiles[count] as it is.
            std::vector<Tile> tiles(count + 1, testing::tileFilledWith(kGuard));
            decodeTiles(format, bytes.data(), count, tiles.data(), kernels());
            for (std::size_t i = 0; i < count; ++i) {
                Tile expected{};
                reference::decode(model, bytes.data() + i * size, expected.data());
                ASSERT_EQ(tiles[i], expected) << "tile " << i << " of " << count << ", round " << round;
            }
            ASSERT_EQ(tiles[count], testing::tileFilledWith(kGuard)) << "written beyond " << count << " tiles";

            // The 64 spare bytes are one whole tile at 8 bpp, the deepest format, so even a full
            // extra tile written after the batch lands in the guard and not past the vector.
            std::vector<std::uint8_t> again(count * size + 64, kGuard);
            encodeTiles(format, tiles.data(), count, again.data(), kernels());
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), again.begin())) << count << " tiles, round " << round;
            ASSERT_EQ(std::vector<std::uint8_t>(again.begin() + static_cast<std::ptrdiff_t>(bytes.size()), again.end()),
                      std::vector<std::uint8_t>(64, kGuard))
                << "written beyond " << count << " tiles";
        }
    }
}

// Pixels here are random over all 8 bits, so most formats get values too large for them. The
// encoder must drop the high bits without letting them spill into neighbouring pixels.
TEST_P(EveryFormatAndKernelSet, EncodeMatchesTheBitModelAndDecodeKeepsTheLowBits) {
    const TileFormat format = this->format();
    const reference::Model model = *reference::modelOf(format.name());
    const std::size_t size = format.tileBytes();
    // At 2 bpp the mask is 3, so a pixel of 0xA7 has to come back as 3; at 8 bpp it is 255 and
    // pixels come back unchanged.
    const unsigned mask = (1U << format.bitsPerPixel()) - 1;
    for (std::size_t count = 1; count <= kLongestBatch; ++count) {
        for (int round = 0; round < 20; ++round) {
            std::vector<Tile> tiles(count);
            for (Tile& tile : tiles) {
                for (std::uint8_t& pixel : tile) {
                    pixel = randomByte();
                }
            }
            std::vector<std::uint8_t> bytes(count * size);
            encodeTiles(format, tiles.data(), count, bytes.data(), kernels());
            for (std::size_t i = 0; i < count; ++i) {
                // Sized for the deepest format; only the first `size` bytes are filled by the
                // model and compared.
                std::uint8_t expected[kMaxTileBytes] = {};
                reference::encode(model, tiles[i].data(), expected);
                ASSERT_TRUE(
                    std::equal(expected, expected + size, bytes.begin() + static_cast<std::ptrdiff_t>(i * size)))
                    << "tile " << i << " of " << count << ", round " << round;
            }
            std::vector<Tile> decoded(count);
            decodeTiles(format, bytes.data(), count, decoded.data(), kernels());
            for (std::size_t i = 0; i < count; ++i) {
                for (std::size_t p = 0; p < kTilePixels; ++p) {
                    ASSERT_EQ(decoded[i][p], tiles[i][p] & mask) << "tile " << i << ", pixel " << p;
                }
            }
        }
    }
}

// The full product of rows and kernel sets, including sets this processor cannot run: those are
// left for SetUp to skip, so the list of test names is the same on every machine with the same
// kernel sets built in.
std::vector<Case> everyCase() {
    std::vector<Case> cases;
    for (std::size_t row = 0; row < tileFormats().size() + std::size(kDescriptions); ++row) {
        for (KernelSet set : kAllKernelSets) {
            cases.emplace_back(row, set);
        }
    }
    return cases;
}

// Googletest allows only letters, digits and underscores in these names, and they must be unique.
// A description has colons and commas, so row 14 becomes "described0" instead of "planes:1,0".
std::string caseName(const ::testing::TestParamInfo<Case>& param) {
    const std::size_t row = std::get<0>(param.param);
    const std::string format =
        row < tileFormats().size() ? caseFormatName(row) : "described" + std::to_string(row - tileFormats().size());
    return format + "_" + std::string(kernelSetName(std::get<1>(param.param)));
}

INSTANTIATE_TEST_SUITE_P(All, EveryFormatAndKernelSet, ::testing::ValuesIn(everyCase()), caseName);

TEST(FormatTable, ListsTheFourteenNamedFormatsByEveryNameInAnyCase) {
    // The order matters as well as the content: index() is checked below against the position in
    // this list.
    const char* const order[] = {"2p", "2l",   "3p",  "3l",  "4p",  "4l", "8p",
                                 "8l", "1bpp", "nes", "sms", "gba", "vb", "ngp"};
    ASSERT_EQ(tileFormats().size(), std::size(order));
    for (std::size_t row = 0; row < tileFormats().size(); ++row) {
        const TileFormatInfo& info = tileFormats()[row];
        EXPECT_EQ(info.name, order[row]);
        // Finding the row again from its depth and layout also shows that no two rows share that
        // pair, since the lookup could return only one of them.
        const std::optional<TileFormat> format = findTileFormat(info.bitsPerPixel, info.layout);
        ASSERT_TRUE(format.has_value()) << info.name;
        EXPECT_EQ(format->index(), row);
        EXPECT_EQ(format->name(), info.name);
        EXPECT_EQ(format->tileBytes(), tileByteCount(info.bitsPerPixel));
        EXPECT_EQ(format->bitsPerPixel(), reference::modelOf(info.name)->bpp) << info.name;
        EXPECT_FALSE(info.summary.empty()) << info.name;
        std::string upper(info.name);
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values, which a plain char can hold.
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(findTileFormat(info.name), format);
        EXPECT_EQ(findTileFormat(upper), format) << upper;
        for (std::string_view alias : info.aliases) {
            EXPECT_EQ(findTileFormat(alias), format) << alias;
            EXPECT_EQ(reference::modelOf(alias)->name, info.name) << alias;
        }
    }
    // Depth 1 is left out because a format of that depth does exist, "1bpp". Depths 5, 6 and 7 can
    // be reached only through a description.
    for (int bpp : {-1, 0, 5, 6, 7, 9, 16}) {
        EXPECT_FALSE(findTileFormat(bpp, PixelLayout::Planar).has_value()) << bpp;
        EXPECT_FALSE(findTileFormat(bpp, PixelLayout::Linear).has_value()) << bpp;
    }
    EXPECT_FALSE(findTileFormat(2, PixelLayout::RowPlanes).has_value());
    // PlaneGroups is the layout of described formats; a depth alone does not say how their planes
    // are ordered, so this lookup has nothing to return.
    EXPECT_FALSE(findTileFormat(2, PixelLayout::PlaneGroups).has_value());
    EXPECT_FALSE(findTileFormat(2, static_cast<PixelLayout>(7)).has_value());
    EXPECT_EQ(findTileFormat("Gba8")->name(), "8l");
    EXPECT_EQ(findTileFormat("WSC")->name(), "sms");
}

// The whole text has to match, so a stray space or a trailing separator is enough to refuse it.
// Descriptions must also use each plane from 0 to bpp - 1 exactly once: "planes:1" lacks plane 0,
// "planes:0;2" lacks plane 1 and "planes:0,0" repeats one.
TEST(FormatTable, RefusesEveryOtherTextAndEveryMalformedDescription) {
    for (const char* text : {"",
                             "4",
                             "4x",
                             "p4",
                             "4pp",
                             "4 p",
                             "5p",
                             "1p",
                             "nesx",
                             "nes ",
                             " nes",
                             "ne",
                             "1bp",
                             "planes",
                             "planes:",
                             "planes0",
                             "planes:0,",
                             "planes:,0",
                             "planes:;0",
                             "planes:0;",
                             "planes:0;;1",
                             "planes:1",
                             "planes:0,0",
                             "planes:0;2",
                             "planes:8",
                             "planes:0,9",
                             "planes: 0",
                             "planes:0 ",
                             "planes:0.1",
                             "planes:+0",
                             "planes:-0",
                             "planes:0,1,2,3,4,5,6,7,0",
                             "plane:0",
                             "planes:0:1"}) {
        EXPECT_FALSE(findTileFormat(text).has_value()) << '"' << text << '"';
    }
}

// Planes run 0 to 7: a plane number past 7 is refused wherever it stands, before anything is
// recorded of it (the parser's record of the planes seen has eight places; the sanitizer
// build shows a write past them even where the description is refused later anyway).
TEST(FormatTable, PlaneNumbersPastSevenAreRefusedWhereverTheyStand) {
    // Leading zeros are legal, so it is the value that counts and not the number of digits: "08"
    // is refused while "01" is accepted elsewhere. 256 is here because it would pass for plane 0
    // if the number were kept in 8 bits.
    for (const char* text : {"planes:8", "planes:08", "planes:0008", "planes:8,0", "planes:0,8", "planes:8;0",
                             "planes:0;8", "planes:0,1,2,3,4,5,6,8", "planes:8,1,2,3,4,5,6,7", "planes:7,6,5,4,3,2,1,8",
                             "planes:10", "planes:0,1,2,3,4,5,6,7,8", "planes:255", "planes:256"}) {
        EXPECT_FALSE(findTileFormat(text).has_value()) << text;
    }
    // The other side of the limit: plane 7 is accepted, even in first place, and all eight planes
    // fit.
    const std::optional<TileFormat> highest = findTileFormat("planes:7,6,5,4,3,2,1,0");
    ASSERT_TRUE(highest.has_value());
    EXPECT_EQ(highest->bitsPerPixel(), 8);
    EXPECT_EQ(highest->name(), "planes:7,6,5,4,3,2,1,0");
}

// Grouping decides the match. In "planes:0;1" the second group starts after 8 bytes, so row y of
// plane 1 is byte 8 + y, as in "nes"; in "planes:0,1" the planes alternate, which puts it at byte
// 2y + 1, as in "2p".
TEST(FormatTable, ADescriptionOfANamedFormatGivesThatRow) {
    const std::pair<const char*, const char*> named[] = {
        {"planes:0,1", "2p"},  {"planes:0,1;2", "3p"},    {"planes:0,1;2,3", "4p"}, {"planes:0,1;2,3;4,5;6,7", "8p"},
        {"planes:0;1", "nes"}, {"planes:0,1,2,3", "sms"}, {"planes:0", "1bpp"},     {"PLANES:00,01", "2p"},
    };
    for (const auto& [description, name] : named) {
        // Equality covers the row found, so the description must resolve to the named format
        // itself and not to a separate one with the same bytes.
        EXPECT_EQ(findTileFormat(description), findTileFormat(name)) << description;
        // The model, reading the description by its groups alone, puts every bit where the
        // named format does.
        EXPECT_TRUE(reference::samePlaces(*reference::describedModel(description), *reference::modelOf(name)))
            << description;
    }
}

TEST(FormatTable, AnyOtherDescriptionIsAFormatNamedByItsNormalisedText) {
    // The prefix in capitals and the leading zeros both disappear in the normalised name, while
    // the order of the planes, which changes the bytes, is kept.
    const std::optional<TileFormat> swapped = findTileFormat("PLANES:01,00");
    ASSERT_TRUE(swapped.has_value());
    EXPECT_EQ(swapped->name(), "planes:1,0");
    EXPECT_EQ(swapped->bitsPerPixel(), 2);
    EXPECT_EQ(swapped->tileBytes(), 16U);
    EXPECT_EQ(swapped->layout(), PixelLayout::PlaneGroups);
    // Described formats have no row, so their index is one past the last: it must not be used on
    // tileFormats(). info() still works for them.
    EXPECT_EQ(swapped->index(), tileFormats().size());
    EXPECT_EQ(swapped->info().name, "planes:1,0");
    EXPECT_TRUE(swapped->info().aliases.empty());
    EXPECT_EQ(swapped, findTileFormat("planes:1,0"));
    EXPECT_NE(swapped, findTileFormat("2p"));
    // Two descriptions must also differ from each other, so comparing the index alone would not be
    // enough if both report the one past the table.
    EXPECT_NE(swapped, findTileFormat("planes:0;1;2;3"));

    // The longest normalised text: 7 characters of prefix, 8 digits and 7 separators make 22.
    // Separators are one character either way, so grouping does not change the length.
    const std::optional<TileFormat> longest = findTileFormat("planes:0,1,2,3,4,5,6,7");
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(longest->name().size(), kMaxDescriptionLength);
    // Reads one past the view on purpose: the name's storage must keep room for a terminator even
    // at the full length.
    EXPECT_EQ(longest->name().data()[kMaxDescriptionLength], '\0');
    EXPECT_EQ(longest->tileBytes(), 64U);
}

TEST(KernelSets, TheBestIsAvailableAndThePortableOneAlwaysIs) {
    EXPECT_TRUE(isKernelSetAvailable(KernelSet::Portable));
    EXPECT_TRUE(isKernelSetAvailable(bestKernelSet()));
#if defined(__x86_64__) || defined(_M_X64)
    // SSE2 is part of the x86-64 baseline, so this needs no processor check, and the best set
    // there can never be the portable one.
    EXPECT_TRUE(isKernelSetAvailable(KernelSet::Sse2));
    EXPECT_NE(bestKernelSet(), KernelSet::Portable);
#endif
}

}  // namespace
}  // namespace tilvex
