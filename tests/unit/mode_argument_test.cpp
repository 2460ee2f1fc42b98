/*
 * Checks how the text of a mode argument becomes a tile format. Each row's text is parsed into a
 * request, which then gives a format or is refused; for a refusal the test also looks at depth and
 * layout separately, so a row records which of the two failed. A second test tries the two
 * validity checks alone, at and around their limits.
 */
#include <gtest/gtest.h>

#include "conversion_settings.h"
#include "mode_argument.h"

namespace tilvex {
namespace {

struct ModeCase {
    const char* text;
    const char* format;  // the name of the format it gives; null when it is refused
    // Read only for a refused text: the test returns before these checks when a format is
    // expected.
    bool validBpp;       // when refused: which checks pass
    bool validLayout;
};

class ModeText : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeText, AWholeNameOrElseTheFirstTwoCharactersGiveTheFormat) {
    const ModeCase& c = GetParam();
    const FormatRequest request = parseModeArgument(c.text);
    const std::optional<TileFormat> format = requestedFormat(request);
    if (c.format != nullptr) {
        ASSERT_TRUE(format.has_value()) << '"' << c.text << '"';
        EXPECT_EQ(format->name(), c.format) << '"' << c.text << '"';
        return;
    }
    EXPECT_FALSE(format.has_value()) << '"' << c.text << '"';
    EXPECT_FALSE(isNamedWhole(request)) << '"' << c.text << '"';
    EXPECT_EQ(isValidBpp(request.bitsPerPixel), c.validBpp) << '"' << c.text << '"';
    EXPECT_EQ(isValidLayout(request.layout), c.validLayout) << '"' << c.text << '"';
}

// A text that is no whole name, alias or description is judged by its first two characters, a
// depth and a layout. So "planes:0;2" counts as "pl": p is no depth but l is a layout, hence
// false, true. "nesx" is not shortened to nes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeText,
    ::testing::Values(
        // The eight by their two characters, the rest ignored.
        ModeCase{"2p", "2p", true, true}, ModeCase{"2P", "2p", true, true}, ModeCase{"3l", "3l", true, true},
        ModeCase{"4L", "4l", true, true}, ModeCase{"8p", "8p", true, true}, ModeCase{"8L", "8l", true, true},
        ModeCase{"2pxyz", "2p", true, true}, ModeCase{"4pnes", "4p", true, true}, ModeCase{"2", nullptr, true, false},
        ModeCase{"2x", nullptr, true, false}, ModeCase{"p2", nullptr, false, false},
        ModeCase{"6p", nullptr, false, true}, ModeCase{"", nullptr, false, false},
        ModeCase{"\xb2p", nullptr, false, true},
        // Whole names and aliases in any case, exactly.
        ModeCase{"nes", "nes", true, true}, ModeCase{"NES", "nes", true, true}, ModeCase{"Fc", "nes", true, true},
        ModeCase{"gg", "sms", true, true}, ModeCase{"WSC", "sms", true, true}, ModeCase{"1BPP", "1bpp", true, true},
        ModeCase{"md", "4l", true, true}, ModeCase{"mode7", "8l", true, true}, ModeCase{"Snes4", "4p", true, true},
        ModeCase{"1p", nullptr, false, true}, ModeCase{"nexyz", nullptr, false, false},
        ModeCase{"nesx", nullptr, false, false}, ModeCase{"1bp", nullptr, false, false},
        ModeCase{"2b", nullptr, true, false}, ModeCase{"vbx", nullptr, false, false},
        // Descriptions, normalised; one of a named format gives that format.
        ModeCase{"planes:0;1", "nes", true, true}, ModeCase{"PLANES:0,1;2", "3p", true, true},
        ModeCase{"planes:00;1;02;3", "planes:0;1;2;3", true, true}, ModeCase{"planes:0;2", nullptr, false, true}));

TEST(FormatValidation, OnlyTheFourDepthsAndTwoLayoutsAreValid) {
    for (std::int32_t bpp = -1; bpp <= 9; ++bpp) {
        EXPECT_EQ(isValidBpp(bpp), bpp == 2 || bpp == 3 || bpp == 4 || bpp == 8) << bpp;
    }
    EXPECT_TRUE(isValidLayout(0));
    EXPECT_TRUE(isValidLayout(1));
    EXPECT_FALSE(isValidLayout(2));
    // The largest unsigned value, which a signed comparison would take for -1 and so for less than
    // 2.
    EXPECT_FALSE(isValidLayout(static_cast<std::uint32_t>(-1)));
}

}  // namespace
}  // namespace tilvex
