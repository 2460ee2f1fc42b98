// Reading items the way formatted input does, with overflow made visible.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "item_scanning.h"

namespace tilvex {
namespace {

// The value is compared even when nothing is found, so a failed scan must report 0.
struct HexCase {
    const char* text;
    bool found;
    std::uint32_t value;
};

class HexNumberText : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexNumberText, ReadsLikeFormattedHexInput) {
    const HexCase& c = GetParam();
    TextSource source(c.text);
    const ScannedHexNumber number = scanHexNumber(source);
    EXPECT_EQ(number.found, c.found) << '"' << c.text << '"';
    EXPECT_EQ(number.value, c.value) << '"' << c.text << '"';
}

// A minus sign negates modulo 2^32, so "-10" gives 100000000 - 10 = FFFFFFF0 in hex. In "0x" and
// "0xg" the zero already counts as a number. Overflow depends on the value, not the length:
// sixteen digits with leading zeros still give FF, while "100000010" gives FFFFFFFF and not the 10
// that wrapping would leave.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexNumberText,
    ::testing::Values(HexCase{"ff", true, 0xFF}, HexCase{"FF", true, 0xFF}, HexCase{"10", true, 0x10},
                      HexCase{"0x10", true, 0x10}, HexCase{"0X1f", true, 0x1F}, HexCase{"  \t\n7", true, 7},
                      HexCase{"+a", true, 0xA}, HexCase{"-1", true, 0xFFFFFFFF}, HexCase{"-0", true, 0},
                      HexCase{"-10", true, 0xFFFFFFF0}, HexCase{"1fz9", true, 0x1F}, HexCase{"zz", false, 0},
                      HexCase{"", false, 0}, HexCase{"-", false, 0}, HexCase{"0x", true, 0}, HexCase{"0xg", true, 0},
                      HexCase{"ffffffff", true, 0xFFFFFFFF}, HexCase{"00000000000000ff", true, 0xFF},
                      // Too large for 32 bits: never wraps into range.
                      HexCase{"100000010", true, 0xFFFFFFFF}, HexCase{"-100000001", true, 0xFFFFFFFF},
                      HexCase{"ffffffffffffffffffffff01", true, 0xFFFFFFFF}));

// found and fits are separate answers: a text without a number has found false but fits true, so
// callers need to test both before using value.
struct DecimalCase {
    const char* text;
    bool found;
    bool fits;
    std::int32_t value;
};

class DecimalNumberText : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalNumberText, ReadsLikeFormattedDecimalInput) {
    const DecimalCase& c = GetParam();
    TextSource source(c.text);
    const ScannedDecimalNumber number = scanDecimalNumber(source);
    EXPECT_EQ(number.found, c.found) << '"' << c.text << '"';
    EXPECT_EQ(number.fits, c.fits) << '"' << c.text << '"';
    // For a number that is missing or does not fit, value is left unspecified by these tests.
    if (c.found && c.fits) {
        EXPECT_EQ(number.value, c.value) << '"' << c.text << '"';
    }
}

// The limits are those of a signed 32-bit number, so 2147483648 is refused while -2147483648 still
// fits. 4294967298 is 2^32 + 2, which would pass for a plain 2 if it wrapped.
INSTANTIATE_TEST_SUITE_P(Cases, DecimalNumberText,
                         ::testing::Values(DecimalCase{"2", true, true, 2}, DecimalCase{"\n\n 8", true, true, 8},
                                           DecimalCase{"-1", true, true, -1}, DecimalCase{"+4", true, true, 4},
                                           DecimalCase{"2abc", true, true, 2}, DecimalCase{"abc", false, true, 0},
                                           DecimalCase{"", false, true, 0},
                                           DecimalCase{"2147483647", true, true, 2147483647},
                                           DecimalCase{"-2147483648", true, true, INT32_MIN},
                                           DecimalCase{"2147483648", true, false, 0},
                                           DecimalCase{"4294967298", true, false, 0},
                                           DecimalCase{"99999999999999999999999", true, false, 0}));

// What stops an item stays for the next one, as in a stream of answers.
TEST(ItemScanning, ItemsFollowEachOtherInOneText) {
    // Mixes numbers, words, blanks and line breaks, so each call depends on where the one before
    // it stopped.
    TextSource source("2abc 4\n\n  tiles.bin  next 1F");
    EXPECT_EQ(scanDecimalNumber(source).value, 2);
    // The failed scan must not consume the 'a', or the next word would read as "bc".
    EXPECT_FALSE(scanDecimalNumber(source).found);  // "abc" is no number
    char word[16];
    EXPECT_EQ(scanWord(source, word, sizeof word), ScannedWord::Read);
    EXPECT_STREQ(word, "abc");
    EXPECT_EQ(scanDecimalNumber(source).value, 4);
    EXPECT_EQ(scanWord(source, word, sizeof word), ScannedWord::Read);
    EXPECT_STREQ(word, "tiles.bin");
    EXPECT_EQ(scanWord(source, word, sizeof word), ScannedWord::Read);
    EXPECT_STREQ(word, "next");
    EXPECT_EQ(scanHexNumber(source).value, 0x1FU);
    EXPECT_EQ(scanWord(source, word, sizeof word), ScannedWord::EndOfInput);
}

// The buffer of 8 holds seven characters and the terminator, so "1234567" just fits and "12345678"
// does not.
TEST(ItemScanning, WordsLongerThanTheBufferAreRefusedWhole) {
    char word[8];
    TextSource fits("1234567 after");
    EXPECT_EQ(scanWord(fits, word, sizeof word), ScannedWord::Read);
    EXPECT_STREQ(word, "1234567");

    TextSource tooLong("12345678 after");
    EXPECT_EQ(scanWord(tooLong, word, sizeof word), ScannedWord::TooLong);
    // The refused word has been consumed to its end, so the next scan returns "after" and not the
    // tail "8"; a caller can go on reading after TooLong.
    EXPECT_EQ(scanWord(tooLong, word, sizeof word), ScannedWord::Read);
    EXPECT_STREQ(word, "after");
}

// The end of a number shows only once the character after it has been read, so the source has to
// give that character back to the stream for the next reader.
TEST(ItemScanning, StreamSourceLeavesTheStoppingCharacterInTheStream) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fputs("42x", stream);
    // C requires a repositioning call or a flush between writing to a stream and reading from it;
    // rewind also returns to the start of the text.
    std::rewind(stream);
    StreamSource source(stream);
    EXPECT_EQ(scanDecimalNumber(source).value, 42);
    EXPECT_EQ(std::getc(stream), 'x');
    std::fclose(stream);
}

}  // namespace
}  // namespace tilvex
