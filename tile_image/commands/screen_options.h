// The options of the screen commands (split, join, show --map): their values, read and
// checked against each other and the map format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "commands/option_set.h"
#include "palette/palette.h"
#include "screen/map_format.h"
#include "screen/map_layout.h"
#include "screen/palette_writer.h"
#include "tilvex/compression.h"

namespace tile_image {

inline constexpr std::size_t kDefaultMapWidth = 32;

struct ScreenOptions {
    const MapFormat* mapFormat = findMapFormat("word");
    const char* map = nullptr;  // MAP of split and join; --map of show
    const char* attributes = nullptr;
    const char* paletteOut = nullptr;
    const PaletteWriter* paletteFormat = nullptr;
    const char* nesPalette = nullptr;  // the master palette's file, or null for the built-in one
    std::optional<std::uint32_t> palettes;
    std::optional<Rgb> backdrop;
    std::uint64_t base = 0;
    std::size_t width = kDefaultMapWidth;
    std::uint64_t mapSkip = 0;
    tilvex::Compression mapCompression = tilvex::Compression::None;      // MAP at --map-skip
    tilvex::Compression paletteCompression = tilvex::Compression::None;  // the file --palette names
    bool unique = false;
    std::uint8_t flips = 0;  // kFlipX, kFlipY or both; 0 without --flips
    bool mapBlocks = false;  // --map-layout blocks
    std::optional<std::uint64_t> mapWidth;
    const char* tilesIn = nullptr;
    bool priority = false;
    bool verbose = false;
    bool padTiles = false;
    bool transparent = false;  // join: value 0 of every sub-palette transparent
};

struct UsageError;
struct ImageOptions;

// The screen options' rows of the option table: each takes its value (null for a flag) into
// `options`; false, with the error naming the option as written (`name`), for a bad value.
bool applyMap(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyMapFormat(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyPaletteFormat(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyBackdrop(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyPalettes(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyWidth(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyBase(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyMapSkip(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyAttributes(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyPaletteOut(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyUnique(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyFlips(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyMapLayout(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyMapWidth(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyTilesIn(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyPriority(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyVerbose(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyNesPalette(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyPadTiles(const char* name, const char* value, ImageOptions& options, UsageError& error);
bool applyTransparent(const char* name, const char* value, ImageOptions& options, UsageError& error);

// Whether `word` is a value of --flips (x, y or xy), which a bare --flips takes from the next
// argument only when it is one.
bool isFlipsValue(const char* word);

// The layout of the map: --map-layout, and --map-width or else `width` entries a row.
MapLayout mapLayoutOf(const ScreenOptions& screen, std::uint64_t width);

// The options given (`seen`) checked against each other: false with the error.
bool checkScreenOptions(const ImageOptions& options, const OptionSet& seen, UsageError& error);

}  // namespace tile_image
