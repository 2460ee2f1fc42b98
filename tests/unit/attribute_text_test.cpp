/*
 * Pins down how the text of a console attribute is checked and converted. The digit test is tried
 * on all 256 byte values. Each table row then goes through the check and, where it is accepted,
 * through the conversion too, since a refused text has no attribute to compare.
 */
#include <gtest/gtest.h>

#include <string>

#include "attribute_text.h"

namespace huesay {
namespace {

TEST(HexDigitTest, ExactlyTwentyTwoByteValuesAreDigits) {
    int digits = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        // The explicit ranges keep the expectation independent of the locale; where char is
        // signed, bytes from 128 up reach the function as negative values.
        const bool expected =
            (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') || (byte >= 'a' && byte <= 'f');
        EXPECT_EQ(!isNotHexDigit(c), expected) << "byte " << byte;
        digits += expected ? 1 : 0;
    }
    // 10 decimal digits plus 6 upper-case and 6 lower-case letters make 22.
    EXPECT_EQ(digits, 22);
}

struct AttributeCase {
    std::string text;
    bool accepted;
    std::uint16_t attribute;  // when accepted
};

class AttributeText : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeText, IsCheckedOnTwoCharactersAndConvertedOnAllDigits) {
    const AttributeCase& c = GetParam();
    EXPECT_EQ(!isBadAttributeText(c.text.c_str()), c.accepted) << '"' << c.text << '"';
    if (c.accepted) {
        EXPECT_EQ(convertAttributeText(c.text.c_str()), c.attribute) << '"' << c.text << '"';
    }
}

// The first two characters must be hex digits and differ as characters, so "aA" passes and "aa"
// does not. Conversion runs to the first non-digit, stops growing at 7FFFFFFF and keeps the low 16
// bits: "12345" gives 2345, "80000000" gives FFFF. B1 and C6 are '1' and 'F' with the top bit set,
// so a check that dropped that bit would accept them.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeText,
    ::testing::Values(AttributeCase{"1F", true, 0x1F}, AttributeCase{"1f", true, 0x1F}, AttributeCase{"aA", true, 0xAA},
                      AttributeCase{"Aa", true, 0xAA}, AttributeCase{"F0", true, 0xF0}, AttributeCase{"AA", false, 0},
                      AttributeCase{"aa", false, 0}, AttributeCase{"00", false, 0}, AttributeCase{"77", false, 0},
                      AttributeCase{"7", false, 0}, AttributeCase{"", false, 0}, AttributeCase{"1G", false, 0},
                      AttributeCase{"G1", false, 0}, AttributeCase{"-1", false, 0}, AttributeCase{" 1F", false, 0},
                      AttributeCase{"0x1F", false, 0}, AttributeCase{"/?", false, 0}, AttributeCase{"1F7", true, 0x1F7},
                      AttributeCase{"1Fxyz", true, 0x1F}, AttributeCase{"1Fz9", true, 0x1F},
                      AttributeCase{"10000", true, 0x0}, AttributeCase{"12345", true, 0x2345},
                      AttributeCase{"7FFFFFFF", true, 0xFFFF}, AttributeCase{"7FFFFFF0", true, 0xFFF0},
                      AttributeCase{"7FFF1234", true, 0x1234}, AttributeCase{"80000000", true, 0xFFFF},
                      AttributeCase{"FEDCBA98", true, 0xFFFF}, AttributeCase{"1234567890ABCDEF12", true, 0xFFFF},
                      AttributeCase{"00000000001F", false, 0}, AttributeCase{"01000000000001F", true, 0xFFFF},
                      AttributeCase{"\xb1\x46", false, 0}, AttributeCase{"1\xc6", false, 0}));

}  // namespace
}  // namespace huesay
