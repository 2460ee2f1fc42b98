// The tilemap entry formats of the consoles, a row each: how many bytes an entry takes,
// where its tile number, sub-palette, flips and priority stand, and what each can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tile_image {

// A bit field of an entry; bits 0 for a field the format does not have.
struct EntryField {
    int shift = 0;
    int bits = 0;
};

struct MapFormat {
    std::string_view name;
    std::string_view aliases;  // other names, separated by spaces
    int entryBytes;            // in MAP; 1 or 2
    bool bigEndian;
    EntryField tile;
    EntryField tileHigh;  // the tile number's bits above `tile` (gbc's bank bit), or none
    EntryField palette;
    EntryField hflip;
    EntryField vflip;
    EntryField priority;
    // The entry's high byte goes to the --attributes file, a byte a cell, not to MAP.
    bool attributes;
    // Value 0 shows its own sub-palette's entry 0, not one backdrop shared by every
    // sub-palette, so that a made sub-palette may use all of its entries.
    bool freeColourZero = false;

    std::uint32_t maxTile() const { return (1U << (tile.bits + tileHigh.bits)) - 1; }
    // How many sub-palettes an entry can address.
    std::uint32_t palettes() const { return 1U << palette.bits; }
    bool hasFlips() const { return hflip.bits != 0; }
    bool hasPriority() const { return priority.bits != 0; }
    // NES nametables: 32x30 entries each, followed by its attribute table.
    bool nametables() const { return name == "nes"; }
};

// One cell of a map, as numbers.
struct MapEntry {
    std::uint32_t tile = 0;
    std::uint32_t palette = 0;
    bool hflip = false;
    bool vflip = false;
    bool priority = false;
};

// The mirrors split matches a tile with (--flips): horizontal (x), vertical (y), or both.
inline constexpr std::uint8_t kFlipX = 1;
inline constexpr std::uint8_t kFlipY = 2;
inline constexpr std::uint8_t kFlipXY = kFlipX | kFlipY;

// The format of a name or alias (exact, lower case), or null.
const MapFormat* findMapFormat(std::string_view name);

// The names of every format, "byte (gb), word, ...", for messages.
const char* mapFormatNames();

// The entry as its 16 bits; each number must fit its field (checked by the caller).
std::uint16_t packEntry(const MapFormat& format, const MapEntry& entry);
MapEntry unpackEntry(const MapFormat& format, std::uint16_t bits);

// The bytes of one entry in MAP (entryBytes of them) from its bits, and back.
void storeEntry(const MapFormat& format, std::uint16_t bits, std::uint8_t* out);
std::uint16_t loadEntry(const MapFormat& format, const std::uint8_t* in);

}  // namespace tile_image
