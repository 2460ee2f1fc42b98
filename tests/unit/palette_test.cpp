/*
 * Checks how palettes are read from text and from 15-bit colour words, how one subpalette is cut
 * from a longer list, and how a few colours are laid over an existing palette. The two readers
 * fill a ColourList or give a problem, whose text is searched for an expected part. The other two
 * work on a Palette, where entries the list does not reach must match the grey ramp.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palette/palette.h"
#include "palette/palette_forms.h"

namespace tile_image {
namespace {

// Copies only the first `count` entries, so whatever is stored beyond them takes no part in a
// comparison.
std::vector<Rgb> colours(const ColourList& list) { return {list.colours.begin(), list.colours.begin() + list.count}; }

// A colour of its own for every index up to 1024.
Rgb numbered(std::size_t i) { return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 7}; }

std::string manyColourLines(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += "000000\n";
    }
    return text;
}

struct TextCase {
    const char* name;
    // A std::string because one case has a NUL byte inside; that case passes the length 7 to keep
    // it.
    std::string text;
    std::vector<Rgb> expected;  // when `problem` is empty
    const char* problem;        // a part of the problem's text, or "" when the text is a palette
};

const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};
const Rgb kBlue{0, 0, 255};

const TextCase kTextCases[] = {
    {"list: separators, #, either case", "ff0000, #00FF00\t0000Ff\r\n\n,", {kRed, kGreen, kBlue}, ""},
    {"list: comment lines and ; comments",
     "; a header\n# a comment\n#\n  #\t\n#ABCDEF ; the first\n; 123456\n",
     {{0xAB, 0xCD, 0xEF}},
     ""},
    {"list: an item that is no colour, with its line", "ff0000\n#abc\n", {}, "line 2: '#abc' is no colour"},
    {"list: a # after a colour starts no comment", "ff0000 # red\n", {}, "line 1: '#' is no colour"},
    {"list: #word is no comment", "#red\n", {}, "line 1: '#red' is no colour"},
    {"list: seven digits", "ff00000", {}, "'ff00000' is no colour"},
    {"list: a byte that does not print, shown escaped", "\x01zz", {}, "'\\x01zz' is no colour"},
    {"list: the most colours", manyColourLines(1024), std::vector<Rgb>(1024), ""},
    {"list: one colour too many", manyColourLines(1025), {}, "line 1025: '000000' is a colour beyond the 1024"},
    {"text: a NUL byte", std::string("ff0000\0", 7) + "00ff00", {}, "holds a NUL byte (at byte 6)"},
    {"GIMP: header, comments, names, CR LF",
     "GIMP Palette\r\nName: Three\r\nColumns: 3\r\n#\r\n# comment\r\n\r\n255   0   0\tRed\r\n  0 255   0 Dark "
     "green\r\n0 0 255\r\n",
     {kRed, kGreen, kBlue},
     ""},
    {"GIMP: after a byte order mark", "\xEF\xBB\xBFGIMP Palette\n1 2 3\n", {{1, 2, 3}}, ""},
    {"GIMP: a channel above 255",
     "GIMP Palette\nName: x\n256 0 0 Too red\n",
     {},
     "line 3: '256 0 0 Too red' is no colour line of a GIMP"},
    {"GIMP: two channels", "GIMP Palette\n1 2\n", {}, "line 2: '1 2' is no colour line"},
    {"GIMP: hexadecimal", "GIMP Palette\nff0000\n", {}, "line 2: 'ff0000' is no colour line"},
    {"JASC-PAL: CR LF, a blank line at the end",
     "JASC-PAL\r\n0100\r\n3\r\n255 0 0\r\n0 255 0\r\n0 0 255\r\n\r\n",
     {kRed, kGreen, kBlue},
     ""},
    {"JASC-PAL: fewer colours than counted",
     "JASC-PAL\n0100\n3\n1 1 1\n2 2 2\n",
     {},
     "holds 2 colour lines, where line 3 gives 3"},
    {"JASC-PAL: more colours than counted",
     "JASC-PAL\n0100\n2\n1 1 1\n2 2 2\n3 3 3\n",
     {},
     "line 6: '3 3 3' is a line beyond the 2 colours"},
    {"JASC-PAL: another version", "JASC-PAL\n0200\n1\n1 1 1\n", {}, "line 2: '0200' is not the version line 0100"},
    {"JASC-PAL: no count", "JASC-PAL\n0100\n", {}, "line 3: '' is no number of colours from 1 to 1024"},
    {"JASC-PAL: a count above the most", "JASC-PAL\n0100\n1025\n", {}, "line 3: '1025' is no number of colours"},
    {"JASC-PAL: four channels",
     "JASC-PAL\n0100\n1\n1 2 3 4\n",
     {},
     "line 4: '1 2 3 4' is no colour line of a JASC-PAL"},
};

class PaletteText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PaletteText, GivesTheColoursOrTheProblem) {
    const TextCase& c = GetParam();
    ColourList list;
    PaletteProblem problem;
    const bool parsed = parsePaletteText(c.text, list, problem);
    if (c.problem[0] == '\0') {
        ASSERT_TRUE(parsed) << c.name << ": " << problem.text;
        EXPECT_EQ(colours(list), c.expected) << c.name;
    } else {
        EXPECT_FALSE(parsed) << c.name;
        // Looks for a part only, so a case can leave out the rest of the message, such as the line
        // number.
        EXPECT_NE(std::string(problem.text).find(c.problem), std::string::npos) << c.name << ": " << problem.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PaletteText, ::testing::ValuesIn(kTextCases));

// Each colour is a little-endian 16-bit word with red in bits 0 to 4, green in 5 to 9 and blue in
// 10 to 14. A channel c widens to c << 3 | c >> 2, so 31 gives 248 | 7 = 255. The last word is
// 0x0801: red 1 gives 8, and blue 0x0801 >> 10 = 2 gives 16.
TEST(Bgr555Palette, WidensEachChannelAndIgnoresBit15) {
    const unsigned char bytes[] = {
        0x00, 0x00,  // black
        0xFF, 0x7F,  // white
        0xFF, 0xFF,  // white, bit 15 set
        0x1F, 0x00,  // red 31
        0xE0, 0x03,  // green 31
        0x00, 0x7C,  // blue 31
        0x10, 0x80,  // red 16, bit 15 set: 16 << 3 | 16 >> 2
        0x01, 0x08,  // red 1, blue 2
    };
    ColourList list;
    PaletteProblem problem;
    ASSERT_TRUE(parseBgr555Palette(bytes, list, problem)) << problem.text;
    const std::vector<Rgb> expected = {{0, 0, 0},   {255, 255, 255}, {255, 255, 255}, {255, 0, 0},
                                       {0, 255, 0}, {0, 0, 255},     {132, 0, 0},     {8, 0, 16}};
    EXPECT_EQ(colours(list), expected);
}

TEST(Bgr555Palette, RefusesAnOddSizeAndMoreColoursThanAPaletteHolds) {
    ColourList list;
    PaletteProblem problem;
    const std::vector<unsigned char> odd(3);
    EXPECT_FALSE(parseBgr555Palette(odd, list, problem));
    EXPECT_NE(std::string(problem.text).find("holds 3 bytes, an odd number"), std::string::npos) << problem.text;
    const std::vector<unsigned char> most(2 * kMaxPaletteColours);
    EXPECT_TRUE(parseBgr555Palette(most, list, problem));
    EXPECT_EQ(list.count, kMaxPaletteColours);
    // One colour too many but still an even size, so the count is what refuses it.
    const std::vector<unsigned char> tooMany(2 * kMaxPaletteColours + 2);
    EXPECT_FALSE(parseBgr555Palette(tooMany, list, problem));
    EXPECT_NE(std::string(problem.text).find("holds 1025 colours"), std::string::npos) << problem.text;
}

// Subpalette n starts at colour n << bitsPerPixel and is refused when the list has no colour
// there. At 4 bpp, subpalette 1 starts at 16: a list of 20 gives it 4 colours, a list of 16 none.
struct SubpaletteCase {
    std::size_t colours;
    int bitsPerPixel;
    // Wide enough for the last case: 2^62 times 16 wraps to 0 in 64 bits, and a start computed
    // that way would pass for subpalette 0.
    std::uint64_t subpalette;
    bool taken;
    std::size_t firstTaken;  // the colour that entry 0 gets
    std::size_t fromList;    // how many entries come from the list; the rest keep their grey
};

class Subpalette : public ::testing::TestWithParam<SubpaletteCase> {};

TEST_P(Subpalette, TakesItsColoursAndCompletesThemFromTheGreyRamp) {
    const SubpaletteCase& c = GetParam();
    // The colours all differ, so an entry taken from the wrong place is seen: colour 768 is {0, 3,
    // 7}, where the 3 tells it from colour 0.
    std::vector<Rgb> list(c.colours);
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i] = numbered(i);
    }
    Palette palette{};
    ASSERT_EQ(takeSubpalette(list, c.bitsPerPixel, c.subpalette, palette), c.taken);
    if (!c.taken) {
        return;
    }
    const Palette grey = greyRamp(c.bitsPerPixel);
    // Covers the whole palette, also past the 1 << bitsPerPixel entries of a subpalette, which
    // must equal the ramp's too.
    for (std::size_t v = 0; v < palette.size(); ++v) {
        EXPECT_EQ(palette[v], v < c.fromList ? numbered(c.firstTaken + v) : grey[v]) << "entry " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Subpalette,
                         ::testing::Values(SubpaletteCase{32, 4, 1, true, 16, 16},  // the second of two
                                           SubpaletteCase{20, 4, 1, true, 16, 4},   // ends beyond the list
                                           SubpaletteCase{3, 2, 0, true, 0, 3},     // a short list
                                           SubpaletteCase{1024, 8, 3, true, 768, 256},
                                           SubpaletteCase{16, 4, 1, false, 0, 0}, SubpaletteCase{17, 4, 2, false, 0, 0},
                                           SubpaletteCase{1024, 4, std::uint64_t{1} << 62, false, 0,
                                                          0}));  // no overflow

TEST(ColourList, AppliesAtMost256ColoursAndKeepsTheEntriesAfterThem) {
    Palette palette = greyRamp(8);
    std::string_view bad;
    ASSERT_TRUE(applyColourList("#ff0000 00ff00 ; the others keep their grey", palette, bad));
    EXPECT_EQ(palette[0], kRed);
    EXPECT_EQ(palette[1], kGreen);
    EXPECT_EQ(palette[2], greyRamp(8)[2]);

    std::string list;
    for (int i = 0; i < 256; ++i) {
        list += "000000,";
    }
    // The 257th colour has no entry to go to. The text is kept in a named string because `bad` is
    // only a view, and a view into a temporary would dangle by the time it is compared.
    const std::string text = list + "123456";
    EXPECT_FALSE(applyColourList(text, palette, bad));
    EXPECT_EQ(bad, "123456");
    EXPECT_FALSE(applyColourList("ff0000 red", palette, bad));
    EXPECT_EQ(bad, "red");
}

}  // namespace
}  // namespace tile_image
