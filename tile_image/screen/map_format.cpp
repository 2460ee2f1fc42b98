#include "screen/map_format.h"

#include <array>

namespace tile_image {
namespace {

// The last field is whether value 0 is free in each sub-palette (byte, sms, gbc) or one
// backdrop shared by all. The gbc entry is 16 bits: the low byte the tile number's bits 0-7 in MAP, the high byte
// the attribute byte (palette 0-2, bank 3, h-flip 5, v-flip 6, priority 7).
constexpr MapFormat kMapFormats[] = {
    {"byte", "gb", 1, false, {0, 8}, {}, {}, {}, {}, {}, false, true},
    {"word", "", 2, false, {0, 16}, {}, {}, {}, {}, {}, false},
    {"snes", "", 2, false, {0, 10}, {}, {10, 3}, {14, 1}, {15, 1}, {13, 1}, false},
    {"gba", "", 2, false, {0, 10}, {}, {12, 4}, {10, 1}, {11, 1}, {}, false},
    {"md", "", 2, true, {0, 11}, {}, {13, 2}, {11, 1}, {12, 1}, {15, 1}, false},
    {"sms", "", 2, false, {0, 9}, {}, {11, 1}, {9, 1}, {10, 1}, {12, 1}, false, true},
    {"pce", "", 2, false, {0, 12}, {}, {12, 4}, {}, {}, {}, false},
    {"gbc", "", 1, false, {0, 8}, {11, 1}, {8, 3}, {13, 1}, {14, 1}, {15, 1}, true, true},
    // The NES nametable byte is the tile number; the sub-palette (bits 8-9 here) goes to the
    // attribute table after each nametable, one for each 16x16-pixel area.
    {"nes", "", 1, false, {0, 8}, {}, {8, 2}, {}, {}, {}, false},
};

// Compares whole words: in "gb nes", "nes" matches as the second word but "n" does not. An empty
// list matches nothing.
bool isAlias(std::string_view aliases, std::string_view name) {
    while (!aliases.empty()) {
        const std::size_t space = aliases.find(' ');
        // For the last word space is npos, and substr then takes all that is left.
        if (aliases.substr(0, space) == name) {
            return true;
        }
        aliases = space == std::string_view::npos ? std::string_view() : aliases.substr(space + 1);
    }
    return false;
}

// "byte (gb, nes), word, ...": every name of the table, its aliases in brackets, made when
// the table is compiled.
constexpr auto kMapFormatNames = [] {
    std::array<char, 256> names{};
    std::size_t length = 0;
    const auto add = [&](std::string_view piece) {
        for (const char c : piece) {
            names[length++] = c;
        }
    };
    for (const MapFormat& format : kMapFormats) {
        add(length != 0 ? ", " : "");
        add(format.name);
        std::string_view aliases = format.aliases;
        for (std::string_view separator = " ("; !aliases.empty(); separator = ", ") {
            const std::size_t space = aliases.find(' ');
            add(separator);
            add(aliases.substr(0, space));
            aliases = space == std::string_view::npos ? std::string_view() : aliases.substr(space + 1);
        }
        add(format.aliases.empty() ? "" : ")");
    }
    return names;
}();

// The mask cuts a number that is too large instead of letting it spill into the next field.
// Sub-palette 5 in the snes field {10, 3} becomes 5 << 10 = 0x1400.
std::uint32_t put(EntryField field, std::uint32_t value) {
    return field.bits == 0 ? 0 : (value & ((1U << field.bits) - 1)) << field.shift;
}

std::uint32_t take(EntryField field, std::uint32_t bits) {
    return field.bits == 0 ? 0 : (bits >> field.shift) & ((1U << field.bits) - 1);
}

}  // namespace

// The pointer leads into the constant table, so it stays valid and must not be freed.
const MapFormat* findMapFormat(std::string_view name) {
    for (const MapFormat& format : kMapFormats) {
        if (format.name == name || isAlias(format.aliases, name)) {
            return &format;
        }
    }
    return nullptr;
}

const char* mapFormatNames() { return kMapFormatNames.data(); }

std::uint16_t packEntry(const MapFormat& format, const MapEntry& entry) {
    // The tile number is split over two fields: for gbc, tile 300 is 0x12C, its low byte 0x2C goes
    // to bits 0-7 and 300 >> 8 = 1 to bit 11, giving 0x082C. In formats without tileHigh the
    // second part is 0.
    const std::uint32_t bits = put(format.tile, entry.tile) | put(format.tileHigh, entry.tile >> format.tile.bits) |
                               put(format.palette, entry.palette) | put(format.hflip, entry.hflip ? 1 : 0) |
                               put(format.vflip, entry.vflip ? 1 : 0) | put(format.priority, entry.priority ? 1 : 0);
    return static_cast<std::uint16_t>(bits);
}

MapEntry unpackEntry(const MapFormat& format, std::uint16_t bits) {
    MapEntry entry;
    // The shift binds tighter than the OR: 0x082C in gbc gives 0x2C | 1 << 8 = 300.
    entry.tile = take(format.tile, bits) | take(format.tileHigh, bits) << format.tile.bits;
    entry.palette = take(format.palette, bits);
    entry.hflip = take(format.hflip, bits) != 0;
    entry.vflip = take(format.vflip, bits) != 0;
    entry.priority = take(format.priority, bits) != 0;
    return entry;
}

void storeEntry(const MapFormat& format, std::uint16_t bits, std::uint8_t* out) {
    // For gbc this drops the attributes, 0x08 of 0x082C, so the caller has to store them from the
    // same bits.
    if (format.entryBytes == 1) {
        out[0] = static_cast<std::uint8_t>(bits & 0xFF);
        return;
    }
    // 0x1234 is stored as 12 34 for md and as 34 12 for the other two-byte formats.
    out[format.bigEndian ? 0 : 1] = static_cast<std::uint8_t>(bits >> 8);
    out[format.bigEndian ? 1 : 0] = static_cast<std::uint8_t>(bits & 0xFF);
}

std::uint16_t loadEntry(const MapFormat& format, const std::uint8_t* in) {
    // The high byte comes back as 0. For gbc the attribute byte must be added above it before
    // unpackEntry, or the palette, bank, flips and priority all read as 0.
    if (format.entryBytes == 1) {
        return in[0];
    }
    return static_cast<std::uint16_t>(format.bigEndian ? (in[0] << 8) | in[1] : in[0] | (in[1] << 8));
}

}  // namespace tile_image
