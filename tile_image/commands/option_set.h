// The options of tilvex-image by name, one value each in the order of the option table
// (image_options.cpp), and a set of them: those a command line gave.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

namespace tile_image {

enum class Option : std::uint8_t {
    Block,
    ColumnMajor,
    Columns,
    First,
    Count,
    Offset,
    Palette,
    Subpalette,
    PaletteCompression,
    Skip,
    Compression,
    VramSafe,
    NoVramSafe,
    MinSize,
    MaxSize,
    ByIndex,
    Map,
    MapFormat,
    Width,
    MapLayout,
    MapWidth,
    Base,
    MapSkip,
    MapCompression,
    Attributes,
    Unique,
    Flips,
    TilesIn,
    Palettes,
    Backdrop,
    PaletteOut,
    PaletteFormat,
    Priority,
    Verbose,
    NesPalette,
    PadTiles,
    Transparent,
    Help,
    Version,
    Last = Version,
};

inline constexpr std::size_t kOptionCount = static_cast<std::size_t>(Option::Last) + 1;

class OptionSet {
public:
    void add(Option option) { bits_.set(static_cast<std::size_t>(option)); }
    bool has(Option option) const { return bits_.test(static_cast<std::size_t>(option)); }

private:
    std::bitset<kOptionCount> bits_;
};

}  // namespace tile_image
