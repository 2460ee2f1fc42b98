// The consoles' binary colour formats: each colour one or two bytes, a channel in a field of
// a few bits. A channel is reduced by keeping its high bits, and widened back by repeating
// its bits (a 3-bit 101 becomes 10110110), so that the darkest and brightest values stay
// black and white.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "palette/palette.h"
#include "palette/palette_forms.h"

namespace tile_image {

struct ChannelField {
    int shift;
    int bits;
};

struct PackedColourLayout {
    int bytes;  // 1 or 2 a colour
    bool bigEndian;
    ChannelField red;
    ChannelField green;
    ChannelField blue;
};

// A console's colour form, which --palette reads (after the prefix NAME:) and --palette-out
// writes (--palette-format NAME): its name, the article its messages put before the name,
// and its layout, from which both directions come: packColour and storeColour encode a
// colour, unpackColour and parsePackedPalette decode one. A new form is a row here.
struct ConsoleColourForm {
    std::string_view name;
    const char* article;  // "a" or "an", as the name is spoken
    PackedColourLayout layout;
};

inline constexpr ConsoleColourForm kConsoleColourForms[] = {
    {"bgr555", "a", {2, false, {0, 5}, {5, 5}, {10, 5}}},  // bits 0-4 red, 5-9 green, 10-14 blue, little-endian
    {"md", "an", {2, true, {1, 3}, {5, 3}, {9, 3}}},       // 0000 BBB0 GGG0 RRR0, big-endian
    {"sms", "an", {1, false, {0, 2}, {2, 2}, {4, 2}}},     // 00BBGGRR, one byte
    {"gg", "a", {2, false, {0, 4}, {4, 4}, {8, 4}}},       // 0000 BBBB GGGG RRRR, little-endian
    {"pce", "a", {2, false, {3, 3}, {6, 3}, {0, 3}}},      // 0000 000G GGRR RBBB, little-endian
};

// The form of this name, or null.
const ConsoleColourForm* findConsoleColourForm(std::string_view name);

std::uint16_t packColour(const PackedColourLayout& layout, Rgb colour);
Rgb unpackColour(const PackedColourLayout& layout, std::uint16_t value);

// The colour as the console shows it: reduced, then widened back.
inline Rgb reducedColour(const PackedColourLayout& layout, Rgb colour) {
    return unpackColour(layout, packColour(layout, colour));
}

// Writes one colour's bytes (layout.bytes of them) into `out`.
void storeColour(const PackedColourLayout& layout, Rgb colour, std::uint8_t* out);

// A binary palette of the form.
bool parsePackedPalette(const ConsoleColourForm& form, std::span<const unsigned char> bytes, ColourList& list,
                        PaletteProblem& problem);

}  // namespace tile_image
