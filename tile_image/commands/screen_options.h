// The options of the screen commands (split, join, show --map): their values, read and
// checked against each other and the map format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "palette/palette.h"
#include "screen/map_format.h"
#include "screen/palette_writer.h"

namespace tile_image {

// The letters of these options in image_options.cpp's table.
inline constexpr char kMapFormatOption = '\x02';
inline constexpr char kPalettesOption = '\x03';
inline constexpr char kBackdropOption = '\x04';
inline constexpr char kBaseOption = '\x05';
inline constexpr char kAttributesOption = '\x06';
inline constexpr char kPaletteOutOption = '\x07';
inline constexpr char kPaletteFormatOption = '\x08';
inline constexpr char kWidthOption = '\x0b';
inline constexpr char kMapSkipOption = '\x0c';
inline constexpr char kMapOption = '\x0e';
inline constexpr char kUniqueFlag = 'u';
inline constexpr char kFlipsFlag = 'x';
inline constexpr char kPriorityFlag = 'y';
inline constexpr char kVerboseFlag = 'v';

inline constexpr std::size_t kDefaultMapWidth = 32;

struct ScreenOptions {
    const MapFormat* mapFormat = findMapFormat("word");
    const char* map = nullptr;  // MAP of split and join; --map of show
    const char* attributes = nullptr;
    const char* paletteOut = nullptr;
    const PaletteWriter* paletteFormat = nullptr;
    std::optional<std::uint32_t> palettes;
    std::optional<Rgb> backdrop;
    std::uint64_t base = 0;
    std::size_t width = kDefaultMapWidth;
    std::uint64_t mapSkip = 0;
    bool unique = false;
    bool flips = false;
    bool priority = false;
    bool verbose = false;
};

struct UsageError;
struct ImageOptions;

// True when `letter` is one of these options; then false, with the error, for a bad value.
bool isScreenOption(char letter);
bool applyScreenOption(char letter, const char* name, const char* value, ScreenOptions& options, UsageError& error);
void applyScreenFlag(char letter, ScreenOptions& options);

// The options given (`seen`: their letters) checked against each other: false with the error.
bool checkScreenOptions(const ImageOptions& options, std::string_view seen, UsageError& error);

}  // namespace tile_image
