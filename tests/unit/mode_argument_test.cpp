#include <gtest/gtest.h>

#include "conversion_settings.h"
#include "mode_argument.h"

namespace tilvex {
namespace {

struct ModeCase {
    const char* text;
    bool validBpp;
    bool validLayout;
    FormatRequest format;  // when both are valid
};

class ModeText : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeText, FirstTwoCharactersGiveTheFormat) {
    const ModeCase& c = GetParam();
    const FormatRequest format = parseModeArgument(c.text);
    EXPECT_EQ(isValidBpp(format.bitsPerPixel), c.validBpp) << '"' << c.text << '"';
    EXPECT_EQ(isValidLayout(format.layout), c.validLayout) << '"' << c.text << '"';
    if (c.validBpp && c.validLayout) {
        EXPECT_EQ(format.bitsPerPixel, c.format.bitsPerPixel);
        EXPECT_EQ(format.layout, c.format.layout);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModeText,
                         ::testing::Values(ModeCase{"2p", true, true, {2, 0}}, ModeCase{"2P", true, true, {2, 0}},
                                           ModeCase{"3l", true, true, {3, 1}}, ModeCase{"4L", true, true, {4, 1}},
                                           ModeCase{"8p", true, true, {8, 0}}, ModeCase{"8L", true, true, {8, 1}},
                                           ModeCase{"2pxyz", true, true, {2, 0}}, ModeCase{"2", true, false, {}},
                                           ModeCase{"2x", true, false, {}}, ModeCase{"p2", false, false, {}},
                                           ModeCase{"6p", false, true, {}}, ModeCase{"", false, false, {}},
                                           ModeCase{"\xb2p", false, true, {}}));

TEST(FormatValidation, OnlyTheFourDepthsAndTwoLayoutsAreValid) {
    for (std::int32_t bpp = -1; bpp <= 9; ++bpp) {
        EXPECT_EQ(isValidBpp(bpp), bpp == 2 || bpp == 3 || bpp == 4 || bpp == 8) << bpp;
    }
    EXPECT_TRUE(isValidLayout(0));
    EXPECT_TRUE(isValidLayout(1));
    EXPECT_FALSE(isValidLayout(2));
    EXPECT_FALSE(isValidLayout(static_cast<std::uint32_t>(-1)));
}

}  // namespace
}  // namespace tilvex
