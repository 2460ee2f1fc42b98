/*
 * Converts between 8-bit channels and packed console colours, guided by a PackedColourLayout
 * instead of separate code for each format. Encoding goes from storeColour through packColour,
 * which reduces each channel; decoding goes from parsePackedPalette, which joins the bytes in the
 * layout's order, through unpackColour, which widens each field. Both directions use the same
 * shifts and widths, so a colour already reduced survives a round trip unchanged.
 */
#include "palette/palette_packed.h"

#include <cstdio>

namespace tile_image {
namespace {

// With 3 bits, 182 (10110110) becomes 5 (101). The width must be from 1 to 8 for the shift to keep
// any bits and stay valid.
unsigned reduce(std::uint8_t channel, ChannelField field) { return static_cast<unsigned>(channel) >> (8 - field.bits); }

// Repeats the field's bits from the top down until 8 bits are filled.
std::uint8_t widen(unsigned value, int bits) {
    // For a 3-bit 101, three rounds give 101101101, 9 bits; the final shift by 1 drops the surplus
    // and leaves 10110110, 182. A width of 0 would never end the loop.
    unsigned wide = 0;
    int filled = 0;
    while (filled < 8) {
        wide = (wide << bits) | value;
        filled += bits;
    }
    return static_cast<std::uint8_t>(wide >> (filled - 8));
}

unsigned fieldOf(std::uint16_t value, ChannelField field) {
    // For md's blue, shift 9 and 3 bits, the value 0x0E00 gives 7, the brightest.
    return (static_cast<unsigned>(value) >> field.shift) & ((1U << field.bits) - 1);
}

}  // namespace

std::uint16_t packColour(const PackedColourLayout& layout, Rgb colour) {
    return static_cast<std::uint16_t>(reduce(colour.red, layout.red) << layout.red.shift |
                                      reduce(colour.green, layout.green) << layout.green.shift |
                                      reduce(colour.blue, layout.blue) << layout.blue.shift);
}

Rgb unpackColour(const PackedColourLayout& layout, std::uint16_t value) {
    return {widen(fieldOf(value, layout.red), layout.red.bits), widen(fieldOf(value, layout.green), layout.green.bits),
            widen(fieldOf(value, layout.blue), layout.blue.bits)};
}

void storeColour(const PackedColourLayout& layout, Rgb colour, std::uint8_t* out) {
    const std::uint16_t value = packColour(layout, colour);
    if (layout.bytes == 1) {
        out[0] = static_cast<std::uint8_t>(value);
        return;
    }
    // The high byte comes first only in a big-endian layout: 0x0E00 is stored as 0E 00 for md.
    out[layout.bigEndian ? 0 : 1] = static_cast<std::uint8_t>(value >> 8);
    out[layout.bigEndian ? 1 : 0] = static_cast<std::uint8_t>(value & 0xFF);
}

const ConsoleColourForm* findConsoleColourForm(std::string_view name) {
    for (const ConsoleColourForm& form : kConsoleColourForms) {
        if (form.name == name) {
            // Points into the constant table, so the result stays valid for the whole run and is
            // not the caller's to free.
            return &form;
        }
    }
    return nullptr;
}

bool parsePackedPalette(const ConsoleColourForm& form, std::span<const unsigned char> bytes, ColourList& list,
                        PaletteProblem& problem) {
    const PackedColourLayout& layout = form.layout;
    list.count = 0;
    const auto size = static_cast<std::size_t>(layout.bytes);
    // A remainder is possible only where size is 2, so the message can speak of an odd number and
    // 2 bytes.
    if (bytes.size() % size != 0) {
        std::snprintf(problem.text, sizeof problem.text,
                      "holds %zu bytes, an odd number; a %.*s palette holds 2 bytes a colour", bytes.size(),
                      static_cast<int>(form.name.size()), form.name.data());
        return false;
    }
    // Refusing a long input here lets the loop below append without testing the limit for each
    // colour.
    if (bytes.size() / size > list.colours.size()) {
        std::snprintf(problem.text, sizeof problem.text, "holds %zu colours; a palette may hold %zu",
                      bytes.size() / size, list.colours.size());
        return false;
    }
    for (std::size_t i = 0; i < bytes.size(); i += size) {
        // The size check guarantees that bytes[i + 1] exists where a colour takes 2 bytes. In
        // bgr555, the bytes 1F 00 give 0x001F, full red.
        const unsigned value = size == 1          ? bytes[i]
                               : layout.bigEndian ? (unsigned{bytes[i]} << 8) | bytes[i + 1]
                                                  : bytes[i] | (unsigned{bytes[i + 1]} << 8);
        list.colours[list.count++] = unpackColour(layout, static_cast<std::uint16_t>(value));
    }
    return true;
}

bool parseBgr555Palette(std::span<const unsigned char> bytes, ColourList& list, PaletteProblem& problem) {
    // Relies on the bgr555 row of kConsoleColourForms: the lookup gives null without it, and the
    // result is dereferenced at once.
    return parsePackedPalette(*findConsoleColourForm("bgr555"), bytes, list, problem);
}

}  // namespace tile_image
