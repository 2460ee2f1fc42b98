/*
 * Reads the values of the screen options into ImageOptions and refuses combinations that cannot
 * work together. The apply functions share one signature and write into options.screen; those that
 * can refuse a value return false with the error text filled. File names are stored as pointers,
 * so the argument strings have to outlive the options. checkScreenOptions compares options with
 * each other and therefore has to run after the last of them is applied; it passes a split on to
 * checkSplit for the rules of its own. The first rule broken decides the message.
 */
#include "commands/screen_options.h"

#include <cstdio>
#include <cstring>

#include "commands/image_options.h"
#include "screen/screen_join.h"

namespace tile_image {
namespace {

void fail(UsageError& error, const char* item, const char* reason) {
    std::snprintf(error.text, sizeof error.text, "%s: %s", item, reason);
}

// Gives -1 for any other character, the terminating NUL included, which lets the callers stop at
// the end of a text without measuring it first.
int hexDigit(char c) {
    return (c >= '0' && c <= '9')   ? c - '0'
           : (c >= 'a' && c <= 'f') ? c - 'a' + 10
           : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                    : -1;
}

// A number from 0 to 2^64 - 1: decimal, or hexadecimal after 0x.
bool parseNumber(const char* text, std::uint64_t& value) {
    // The prefix is looked for before any digit is read, and 0x with nothing after it is refused
    // just as an empty text is. A leading 0 alone does not change the radix: 010 is ten.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    const unsigned radix = hex ? 16 : 10;
    if (*digits == '\0') {
        return false;
    }
    value = 0;
    for (const char* c = digits; *c != '\0'; ++c) {
        const int digit = hexDigit(*c);
        // The limit is tested before the multiplication, which would wrap unnoticed. After
        // 1844674407370955161 a decimal 5 still fits and gives 2^64 - 1, while a 6 lowers the
        // quotient to 1844674407370955160 and is refused. The radix test turns away a to f in a
        // decimal number. After a refusal, value holds the digits read so far.
        if (digit < 0 || static_cast<unsigned>(digit) >= radix ||
            value > (UINT64_MAX - static_cast<unsigned>(digit)) / radix) {
            return false;
        }
        value = value * radix + static_cast<unsigned>(digit);
    }
    return true;
}

bool parseColour(const char* text, Rgb& colour) {
    const char* digits = text[0] == '#' ? text + 1 : text;
    unsigned value = 0;
    // A text that is too short ends the loop at its NUL, so nothing past the end is read. Six
    // digits are gathered from the top down: ff8000 becomes red 255, green 128, blue 0. The colour
    // is written once the whole text has been accepted.
    for (int i = 0; i < 6; ++i) {
        const int digit = hexDigit(digits[i]);
        if (digit < 0) {
            return false;
        }
        value = value << 4 | static_cast<unsigned>(digit);
    }
    if (digits[6] != '\0') {
        return false;
    }
    colour = {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
              static_cast<std::uint8_t>(value)};
    return true;
}

// Holds the rules for split alone. It relies on checkScreenOptions having matched the attribute
// file, the priority flag and the tile depth to the map format already.
bool checkSplit(const ScreenOptions& screen, const OptionSet& /*seen*/, bool paletteGiven, UsageError& error) {
    const MapFormat& format = *screen.mapFormat;
    char reason[160];
    const int name = static_cast<int>(format.name.size());
    if (screen.flips && !screen.unique) {
        fail(error, "--flips", "matches mirrored tiles among the distinct ones: give --unique with it");
        return false;
    }
    if (screen.tilesIn != nullptr && !screen.unique) {
        fail(error, "--tiles-in", "reuses the tiles of FILE among the distinct ones: give --unique with it");
        return false;
    }
    if (screen.flips && !format.hasFlips()) {
        std::snprintf(reason, sizeof reason, "the map format %.*s has no flip bits", name, format.name.data());
        fail(error, "--flips", reason);
        return false;
    }
    // More sub-palettes than an entry's palette field can select would leave cells with no way to
    // name theirs. Without --palettes the limit is taken from the format later, in settingsOf.
    if (screen.palettes && *screen.palettes > format.palettes()) {
        std::snprintf(reason, sizeof reason, "a %.*s entry addresses %u sub-palettes", name, format.name.data(),
                      format.palettes());
        fail(error, "--palettes", reason);
        return false;
    }
    // A given palette already fixes the sub-palettes, so there is nothing left to pack. When both
    // options are present the message names --palettes.
    if (paletteGiven && (screen.palettes || screen.backdrop)) {
        fail(error, screen.palettes ? "--palettes" : "--backdrop",
             "makes sub-palettes from the picture; it does not apply with --palette");
        return false;
    }
    const bool nesPaletteOut = screen.paletteFormat != nullptr && screen.paletteFormat->name == "nes";
    // A console's colour form is recognised by its having a layout, not by its name. The opposite
    // mismatch, the NES form with another map format, is caught by the next rule.
    if (format.nametables() && screen.paletteFormat != nullptr && screen.paletteFormat->layout != nullptr) {
        std::snprintf(
            reason, sizeof reason,
            "%.*s is another console's form; the map format nes writes the NES palette (--palette-format nes)",
            static_cast<int>(screen.paletteFormat->name.size()), screen.paletteFormat->name.data());
        fail(error, "--palette-format", reason);
        return false;
    }
    if (nesPaletteOut && !format.nametables()) {
        fail(error, "--palette-format nes", "is the NES background's palette: give --map-format nes with it");
        return false;
    }
    return true;
}

// --base and --map-skip: any number, decimal or hexadecimal after 0x.
bool parseAnyNumber(const char* name, const char* value, std::uint64_t& number, UsageError& error) {
    if (!parseNumber(value, number)) {
        fail(error, name, "takes a number, decimal or hexadecimal after 0x");
        return false;
    }
    return true;
}

}  // namespace

// Keeps the pointer and leaves the file alone; whether the command can use it is found out when
// the command runs.
bool applyMap(const char*, const char* value, ImageOptions& options, UsageError&) {
    options.screen.map = value;
    return true;
}

// A name that is not found leaves mapFormat null. Reading of the options therefore has to end at
// this false, because checkScreenOptions dereferences the pointer without a test.
bool applyMapFormat(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    options.screen.mapFormat = findMapFormat(value);
    if (options.screen.mapFormat == nullptr) {
        char reason[160];
        std::snprintf(reason, sizeof reason, "'%s' is no map format (%s)", value, mapFormatNames());
        fail(error, name, reason);
        return false;
    }
    return true;
}

bool applyPaletteFormat(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    options.screen.paletteFormat = findPaletteWriter(value);
    if (options.screen.paletteFormat == nullptr) {
        char reason[160];
        std::snprintf(reason, sizeof reason, "'%s' is no palette format (%s)", value, paletteWriterNames());
        fail(error, name, reason);
        return false;
    }
    return true;
}

bool applyBackdrop(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    // The optional is given a value first because parseColour needs an Rgb to write into.
    options.screen.backdrop.emplace();
    if (!parseColour(value, *options.screen.backdrop)) {
        fail(error, name, "takes a colour, RRGGBB or #RRGGBB");
        return false;
    }
    return true;
}

bool applyPalettes(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    std::uint64_t number = 0;
    // The range is tested on the 64-bit number, before it is narrowed. Narrowed first, 4294967297
    // would turn into 1 and pass.
    if (!parseNumber(value, number) || number < 1 || number > 256) {
        fail(error, name, "takes a number of sub-palettes from 1 to 256");
        return false;
    }
    options.screen.palettes = static_cast<std::uint32_t>(number);
    return true;
}

bool applyWidth(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    std::uint64_t number = 0;
    if (!parseNumber(value, number) || number < 1 || number > kMaxMapWidth) {
        fail(error, name, "takes a number of cells from 1 to 8191");
        return false;
    }
    options.screen.width = static_cast<std::size_t>(number);
    return true;
}

bool applyBase(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    return parseAnyNumber(name, value, options.screen.base, error);
}

bool applyMapSkip(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    return parseAnyNumber(name, value, options.screen.mapSkip, error);
}

bool applyAttributes(const char*, const char* value, ImageOptions& options, UsageError&) {
    options.screen.attributes = value;
    return true;
}

bool applyPaletteOut(const char*, const char* value, ImageOptions& options, UsageError&) {
    options.screen.paletteOut = value;
    return true;
}

bool applyUnique(const char*, const char*, ImageOptions& options, UsageError&) {
    options.screen.unique = true;
    return true;
}

// Compares whole words, so a file name that merely starts with x is not mistaken for a value of
// --flips.
bool isFlipsValue(const char* word) {
    return std::strcmp(word, "x") == 0 || std::strcmp(word, "y") == 0 || std::strcmp(word, "xy") == 0;
}

bool applyFlips(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    if (value != nullptr && !isFlipsValue(value)) {
        fail(error, name, "takes x (horizontal mirrors), y (vertical mirrors) or xy (both, as without a value)");
        return false;
    }
    // A null value is a bare --flips and means both directions. The test for xy has to come before
    // the look at the first letter, since xy starts with x too; after it, an x can only be the
    // single-letter value.
    options.screen.flips = value == nullptr || std::strcmp(value, "xy") == 0 ? kFlipXY
                           : value[0] == 'x'                                 ? kFlipX
                                                                             : kFlipY;
    return true;
}

bool applyMapLayout(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    const bool rows = std::strcmp(value, "rows") == 0;
    if (!rows && std::strcmp(value, "blocks") != 0) {
        fail(error, name, "takes rows or blocks (of 32 x 32 entries)");
        return false;
    }
    options.screen.mapBlocks = !rows;
    return true;
}

bool applyMapWidth(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    std::uint64_t number = 0;
    if (!parseNumber(value, number) || number < 1 || number > kMaxMapRowEntries) {
        fail(error, name, "takes a number of entries a map row from 1 to 65535");
        return false;
    }
    // Storing a value here is what marks the width as given: mapLayoutOf falls back to the
    // caller's width while the optional is empty, and the width checks are skipped.
    options.screen.mapWidth = number;
    return true;
}

bool applyTilesIn(const char*, const char* value, ImageOptions& options, UsageError&) {
    options.screen.tilesIn = value;
    return true;
}

MapLayout mapLayoutOf(const ScreenOptions& screen, std::uint64_t width) {
    // For a picture of 40 cells a row, no --map-width gives rows of 40 entries, and --map-width 64
    // gives rows of 64 with 24 entries of padding between one row and the next.
    return {.blocks = screen.mapBlocks, .mapWidth = screen.mapWidth.value_or(width)};
}

bool applyPriority(const char*, const char*, ImageOptions& options, UsageError&) {
    options.screen.priority = true;
    return true;
}

bool applyVerbose(const char*, const char*, ImageOptions& options, UsageError&) {
    options.screen.verbose = true;
    return true;
}

bool applyNesPalette(const char*, const char* value, ImageOptions& options, UsageError&) {
    options.screen.nesPalette = value;
    return true;
}

bool applyPadTiles(const char*, const char*, ImageOptions& options, UsageError&) {
    options.screen.padTiles = true;
    return true;
}

bool applyTransparent(const char*, const char*, ImageOptions& options, UsageError&) {
    options.screen.transparent = true;
    return true;
}

bool checkScreenOptions(const ImageOptions& options, const OptionSet& seen, UsageError& error) {
    const ScreenOptions& screen = options.screen;
    // show takes part in these checks just when it draws a map; without --map it lists plain
    // tiles, and the map format, which has a default, does not matter. Commands other than show,
    // split and join pass unchecked.
    if (options.command == Command::Show) {
        if (screen.map == nullptr) {
            return true;
        }
    } else if (options.command != Command::Split && options.command != Command::Join) {
        return true;
    }
    const MapFormat& format = *screen.mapFormat;
    // The attribute file and the map format must agree in both directions. Split relies on this
    // when it decides from the format whether to fill the attribute bytes and from the option
    // whether to write them.
    if (format.attributes && screen.attributes == nullptr) {
        fail(error, "--map-format gbc", "needs --attributes FILE, the attribute byte of each cell");
        return false;
    }
    if (!format.attributes && screen.attributes != nullptr) {
        fail(error, "--attributes", "applies only to the map format gbc");
        return false;
    }
    if (screen.priority && !format.hasPriority()) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "the map format %.*s has no priority bit",
                      static_cast<int>(format.name.size()), format.name.data());
        fail(error, "--priority", reason);
        return false;
    }
    // A nametable is 32 cells wide, so widths of 32 and 64 pass and 48 is refused. Split is left
    // out because its width comes from the picture.
    if (format.nametables() && options.command != Command::Split && screen.width % 32 != 0) {
        fail(error, "--width",
             "with the map format nes counts the cells of whole nametables: 32, or 64 for two side by side, ...");
        return false;
    }
    if (format.nametables() && options.command != Command::Split && seen.has(Option::Count)) {
        fail(error, "--count", "does not apply to the map format nes, whose nametables are drawn whole");
        return false;
    }
    if (format.nametables() && options.format->bitsPerPixel() != 2) {
        fail(error, "--map-format nes", "takes a MODE of 2 bpp, the NES background's tiles");
        return false;
    }
    // The options seen are asked here instead of their values, because --map-layout rows leaves
    // mapBlocks at its default of false and could not be told from no option at all.
    if (format.nametables() &&
        (seen.has(Option::MapLayout) || seen.has(Option::MapWidth) || seen.has(Option::TilesIn))) {
        fail(error, "--map-format nes",
             "lays out its nametables itself: --map-layout, --map-width and --tiles-in do not apply to it");
        return false;
    }
    // Join and show know their width now. Split learns the picture's width when it reads it, so
    // checkMapWidth applies the same rule there.
    if (options.command != Command::Split && screen.mapWidth && *screen.mapWidth < screen.width) {
        char reason[160];
        std::snprintf(reason, sizeof reason, "%llu entries a map row are fewer than --width, %zu cells a row",
                      static_cast<unsigned long long>(*screen.mapWidth), screen.width);
        fail(error, "--map-width", reason);
        return false;
    }
    return options.command != Command::Split || checkSplit(screen, seen, options.palette != nullptr, error);
}

}  // namespace tile_image
