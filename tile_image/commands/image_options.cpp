/*
 * Reads a command line into ImageOptions and writes the usage text, both from one table of option
 * rows. The arguments are taken in order: a word is the command or a positional argument, and an
 * option's row function stores its value at once. Checks that depend on the command or on several
 * options wait until the last argument, because options may stand before the command. They stop at
 * the first failure, which fills the UsageError. The positional arguments are placed before the
 * checks on standard streams and maps, which read the file names stored there.
 */
#include "commands/image_options.h"

#include "commands/command_table.h"
#include "commands/hex_offset.h"
#include "files/standard_streams.h"
#include "palette/palette_source.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace tile_image {

const char kHelpHint[] = "Try 'tilvex-image --help' for more information.\n";

namespace {

// Both strings are copied into the error's own array and cut at its size, so a caller may pass a
// reason that lies in a local buffer.
void fail(UsageError& error, const char* item, const char* reason) {
    std::snprintf(error.text, sizeof error.text, "%s: %s", item, reason);
}

// A decimal number from 0 to 2^64 - 1.
bool parseCount(const char* text, std::uint64_t& value) {
    // Without this test an empty text would skip the loop and pass as 0.
    if (*text == '\0') {
        return false;
    }
    value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto digit = static_cast<std::uint64_t>(*c - '0');
        // The digit is worked out before it is known to be one, but the first two tests reject
        // other characters before it is used. The last refuses a step that would overflow: with
        // value 1844674407370955161 a digit 5 still fits, giving 2^64 - 1, and for a digit 6 the
        // limit drops to 1844674407370955160.
        if (*c < '0' || *c > '9' || value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = 10 * value + digit;
    }
    return true;
}

// A number of bytes from 0 to 2^64 - 1: decimal, or hexadecimal after 0x.
bool parseByteCount(const char* text, std::uint64_t& value) {
    // The second character is read only after a leading 0, so an empty text is not read past its
    // end. A leading 0 without x stays decimal: 010 is ten, not eight.
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return parseCount(text, value);
    }
    const char* digits = text + 2;
    // A bare 0x has no digits and is refused rather than read as 0.
    if (*digits == '\0') {
        return false;
    }
    value = 0;
    for (const char* c = digits; *c != '\0'; ++c) {
        const int digit = (*c >= '0' && *c <= '9')   ? *c - '0'
                          : (*c >= 'a' && *c <= 'f') ? *c - 'a' + 10
                          : (*c >= 'A' && *c <= 'F') ? *c - 'A' + 10
                                                     : -1;
        // A value above UINT64_MAX >> 4 already uses its top four bits, which the shift below
        // would lose. The test is on the value and not on the number of digits, so leading zeros
        // do no harm.
        if (digit < 0 || value > UINT64_MAX >> 4) {
            return false;
        }
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return true;
}

// A block WxH, each side from 1 to 8 tiles.
bool parseBlock(const char* text, TileBlock& block) {
    // A side is one character, which is enough only while the largest side is a single digit.
    const auto side = [](char c) { return c >= '1' && c <= '0' + static_cast<int>(kMaxBlockSide); };
    // The order keeps the reads inside the text: each test fails on the closing zero, so the next
    // character is looked at only when this one was there. For 2x the third test fails and text[3]
    // is not read.
    if (!side(text[0]) || (text[1] != 'x' && text[1] != 'X') || !side(text[2]) || text[3] != '\0') {
        return false;
    }
    block = {static_cast<std::size_t>(text[0] - '0'), static_cast<std::size_t>(text[2] - '0')};
    return true;
}

bool applyBlock(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    // The block has to exist before it can be passed by reference. If the text is then refused,
    // the parse ends in an error and the command does not run.
    options.block.emplace();
    if (!parseBlock(value, *options.block)) {
        fail(error, name, "takes a block of tiles WxH, W and H from 1 to 8 (such as 1x2 or 2x2)");
        return false;
    }
    return true;
}

bool applyColumnMajor(const char*, const char*, ImageOptions& options, UsageError&) {
    options.columnMajor = true;
    return true;
}

bool applyColumns(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    std::uint64_t number = 0;
    // The range is checked on the 64-bit number before it is narrowed to size_t, so a huge count
    // cannot wrap into the range.
    if (!parseCount(value, number) || number < 1 || number > kMaxColumns) {
        fail(error, name, "takes a number of columns from 1 to 1024");
        return false;
    }
    options.columns = static_cast<std::size_t>(number);
    // Tells a given number from the default: fitColumnsToBlock checks the one and rounds the
    // other, and show fits its columns to the terminal only when this is false.
    options.columnsGiven = true;
    return true;
}

// Shared by the options that take a plain number. It sets no upper limit besides 64 bits, so
// whether the number fits the file or the palette is not decided here.
bool applyDecimal(const char* name, const char* value, std::uint64_t& number, UsageError& error) {
    if (!parseCount(value, number)) {
        fail(error, name, "takes a decimal number");
        return false;
    }
    return true;
}

bool applyFirst(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    return applyDecimal(name, value, options.first, error);
}

bool applyCount(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    std::uint64_t number = 0;
    if (!applyDecimal(name, value, number, error)) {
        return false;
    }
    options.count = number;
    return true;
}

bool applySubpalette(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    return applyDecimal(name, value, options.subpalette, error);
}

bool applyOffset(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    if (!parseHexOffset(value, options.offset)) {
        fail(error, name, "takes a hexadecimal number from 0 to ff");
        return false;
    }
    options.offsetGiven = true;
    return true;
}

bool applySkip(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    if (!parseByteCount(value, options.skip)) {
        fail(error, name, "takes a number of bytes, decimal or hexadecimal after 0x");
        return false;
    }
    // The help gives 0 as the default, so the value alone could not tell --skip 0 from no --skip.
    options.skipGiven = true;
    return true;
}

// "lz77, lz11, rle, huff4, huff8, none": the names of the library's table.
const char* compressionNames() {
    // Built on the first call and kept in static storage, so the pointer returned stays valid and
    // later calls cost nothing.
    static const auto names = [] {
        std::array<char, 96> text{};
        std::size_t length = 0;
        for (const tilvex::CompressionInfo& info : tilvex::compressions()) {
            // The room leaves out the closing zero, so length stays at 95 or less and the
            // subtraction cannot go below zero.
            const std::size_t room = text.size() - 1 - length;
            const int added = std::snprintf(text.data() + length, room + 1, "%s%.*s", length == 0 ? "" : ", ",
                                            static_cast<int>(info.name.size()), info.name.data());
            // snprintf returns the length it wanted, not what it wrote, so the sum is held to the
            // room. With length 90 the room is 5; adding ", huff8" wants 7, writes 5 and ends at
            // 95. A negative result, an error, adds nothing.
            length += added > 0 ? std::min(room, static_cast<std::size_t>(added)) : 0;
        }
        return text;
    }();
    return names.data();
}

// One compression, or for find a comma list of them.
bool applyCompression(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    // Starting afresh makes a repeated --compression replace the earlier one instead of adding to
    // its list.
    options.compressionList = 0;
    options.compressionCount = 0;
    std::string_view rest(value);
    for (;;) {
        const std::size_t comma = rest.find(',');
        // Without a comma, substr takes all that is left. For lz77,rle the first round looks up
        // lz77 and the second rle. An empty piece, as after a trailing comma, is looked up like
        // any other name.
        const auto found = tilvex::findCompression(rest.substr(0, comma));
        if (!found) {
            char reason[160];
            std::snprintf(reason, sizeof reason, "takes a compression: %s (find: a comma list of them)",
                          compressionNames());
            fail(error, name, reason);
            return false;
        }
        // The first name is the compression of the commands that take just one; find goes by the
        // list.
        if (options.compressionCount == 0) {
            options.compression = *found;
        }
        options.compressionList |= 1U << static_cast<unsigned>(*found);
        // Counts the names, not the bits set: lz77,lz77 leaves one bit but a count of 2, so
        // outside find checkCompressionList refuses it as a list.
        ++options.compressionCount;
        if (comma == std::string_view::npos) {
            return true;
        }
        rest.remove_prefix(comma + 1);
    }
}

bool applyMapCompression(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    // The value is looked up whole, so a comma list is not split here as it is for --compression.
    const auto found = tilvex::findCompression(value);
    if (!found) {
        char reason[160];
        std::snprintf(reason, sizeof reason, "takes a compression: %s", compressionNames());
        fail(error, name, reason);
        return false;
    }
    options.screen.mapCompression = *found;
    return true;
}

bool applyPaletteCompression(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    const auto found = tilvex::findCompression(value);
    if (!found) {
        char reason[160];
        std::snprintf(reason, sizeof reason, "takes a compression: %s", compressionNames());
        fail(error, name, reason);
        return false;
    }
    options.screen.paletteCompression = *found;
    return true;
}

bool applySize(const char* name, const char* value, std::uint64_t& size, UsageError& error) {
    // The message spells out the limit as a number, so it has to change together with
    // kMaxStatedSize. Whether the smallest size is above the largest is left to
    // checkCompressionList, since the two options may come in either order.
    if (!parseByteCount(value, size) || size > tilvex::kMaxStatedSize) {
        fail(error, name, "takes a number of bytes up to 16777215, decimal or hexadecimal after 0x");
        return false;
    }
    return true;
}

bool applyMinSize(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    return applySize(name, value, options.minSize, error);
}

bool applyMaxSize(const char* name, const char* value, ImageOptions& options, UsageError& error) {
    return applySize(name, value, options.maxSize, error);
}

bool applyPalette(const char*, const char* value, ImageOptions& options, UsageError&) {
    // Kept as text and not read yet: the palette is loaded for the bits per pixel of MODE, which
    // is placed only after the last argument.
    options.palette = value;
    return true;
}

// This and --no-vram-safe clear each other's flag, so the later of the two on the command line
// wins and both are not set at once.
bool applyVramSafe(const char*, const char*, ImageOptions& options, UsageError&) {
    options.vramSafe = true;
    options.noVramSafe = false;
    return true;
}

bool applyNoVramSafe(const char*, const char*, ImageOptions& options, UsageError&) {
    options.noVramSafe = true;
    options.vramSafe = false;
    return true;
}

bool applyByIndex(const char*, const char*, ImageOptions& options, UsageError&) {
    options.byIndex = true;
    return true;
}

// --help after a command asks for that command's usage; before one, for all of it.
bool applyHelp(const char*, const char*, ImageOptions& options, UsageError&) {
    if (options.command != Command::Help) {
        options.helpOf = options.command;
    }
    options.command = Command::Help;
    return true;
}

// Replaces a command already read, so show --version prints the version and draws nothing.
bool applyVersion(const char*, const char*, ImageOptions& options, UsageError&) {
    options.command = Command::Version;
    return true;
}

// The commands an option applies to, a bit each.
using CommandSet = std::uint16_t;

// A command's value must be below 16, or the cast to 16 bits would drop its bit and the options
// would seem not to apply to it.
constexpr CommandSet bitOf(Command command) { return static_cast<CommandSet>(1U << static_cast<unsigned>(command)); }

constexpr CommandSet kShow = bitOf(Command::Show);
constexpr CommandSet kExport = bitOf(Command::Export);
constexpr CommandSet kImport = bitOf(Command::Import);
constexpr CommandSet kPatch = bitOf(Command::Patch);
constexpr CommandSet kSplit = bitOf(Command::Split);
constexpr CommandSet kJoin = bitOf(Command::Join);
constexpr CommandSet kFind = bitOf(Command::Find);
// Also serves as a mark: rows with exactly this set are --help and --version, which takesOptions
// passes over and whose help lists no commands.
constexpr CommandSet kEveryCommand = UINT16_MAX;

// How an option of show stands to --map: show draws the tiles without it, a screen with it.
enum class WithMap : std::uint8_t {
    // The parser weighs these values for show alone; split and join take their Only options, such
    // as --map-format, with no --map on the line.
    Either,
    Never,  // refused with --map
    Only,   // refused without --map
};

using ApplyOption = bool (*)(const char* name, const char* value, ImageOptions& options, UsageError& error);

// An option: its long name, the form of its value (empty for an option that takes none), its
// help line (and the names, from their own table, it ends with), the function that takes it
// into ImageOptions, its value of Option, the commands it applies to, how it stands to show's
// --map, and its short name. Options that end the command line (--help, --version) are taken
// at once, whatever follows.
struct OptionRow {
    std::string_view longName;
    // An empty form also steers the parser: takeOption then takes no further argument, and
    // findOption does not accept a value after an equals sign.
    std::string_view value;
    std::string_view help;
    // A function rather than a text, because the names are gathered from another table at run
    // time. It is called when the help is written, and null where the help stands alone.
    const char* (*names)();
    ApplyOption apply;
    Option option;
    CommandSet commands;
    WithMap withMap;
    char shortName;  // 0 for none
    bool ends;
};

// The position of a row is its Option's value, so a new option needs an enum value and a row in
// the same place. The order is also that of the usage text, and it decides which option
// checkShowMap names when several are refused.
constexpr OptionRow kOptions[] = {
    {"block", "WxH",
     "sprites of W x H tiles (1 to 8 each) that follow each other in TILES, laid out whole, --columns a multiple of W; "
     "export records the block, import and patch read it",
     nullptr, applyBlock, Option::Block, kShow | kExport | kImport | kPatch, WithMap::Either, 'b', false},
    {"column-major", "",
     "the tiles of each block run down its columns, one column after another; split without --block takes the "
     "picture's cells column by column (tiles numbered so, the map still row by row)",
     nullptr, applyColumnMajor, Option::ColumnMajor, kShow | kExport | kImport | kPatch | kSplit, WithMap::Never, 0,
     false},
    {"columns", "N", "tiles per row, 1 to 1024 (default: export 16, show as many as fit the terminal or COLUMNS)",
     nullptr, applyColumns, Option::Columns, kShow | kExport, WithMap::Never, 'c', false},
    {"first", "N", "the first tile (show, export) or cell (import, patch) to take (default 0)", nullptr, applyFirst,
     Option::First, kShow | kExport | kImport | kPatch, WithMap::Never, 'f', false},
    {"count", "N", "how many tiles to take (default: all)", nullptr, applyCount, Option::Count,
     kShow | kExport | kImport | kPatch | kJoin, WithMap::Either, 'n', false},
    {"offset", "HEX", "added to every pixel, modulo 2^bpp; export records it, import and patch take it off", nullptr,
     applyOffset, Option::Offset, kShow | kExport | kImport | kPatch, WithMap::Never, 'o', false},
    {"palette", "LIST",
     "colours of pixel values 0, 1, ...: RRGGBB or #RRGGBB, separated by commas or blanks; @FILE reads such a list, "
     "a GIMP or a JASC-PAL palette from a file; grey (or gray) the grey ramp of MODE; a binary palette file in a "
     "console's colour format is named by it:",
     binaryPaletteForms, applyPalette, Option::Palette, kShow | kExport | kImport | kPatch | kSplit | kJoin,
     WithMap::Either, 'p', false},
    {"subpalette", "N", "use colours N x 2^bpp to N x 2^bpp + 2^bpp - 1 of the palette (default 0)", nullptr,
     applySubpalette, Option::Subpalette, kShow | kExport | kImport | kPatch, WithMap::Either, 0, false},
    {"palette-compression", "F",
     "the file --palette names is a compressed stream, decoded first (default none); split writes --palette-out "
     "as one:",
     compressionNames, applyPaletteCompression, Option::PaletteCompression, kShow | kSplit | kJoin, WithMap::Only, 0,
     false},
    {"skip", "BYTES", "bytes of TILES before the first tile, decimal or 0x hexadecimal (default 0)", nullptr, applySkip,
     Option::Skip, kShow | kExport | kPatch | kJoin, WithMap::Either, 's', false},
    {"compression", "F",
     "TILES at --skip is a compressed stream, decoded first (default none); import writes its tile file as one "
     "stream, patch one in the old one's space, split its tile file; find searches for the comma list given (default "
     "all):",
     compressionNames, applyCompression, Option::Compression,
     kShow | kExport | kImport | kPatch | kSplit | kJoin | kFind, WithMap::Either, 0, false},
    {"vram-safe", "", "LZ streams written with no copy at distance 1, as a game that decodes into video memory needs",
     nullptr, applyVramSafe, Option::VramSafe, kImport | kPatch | kSplit, WithMap::Either, 0, false},
    {"no-vram-safe", "", "patch: copies at distance 1 allowed even where the old stream had none", nullptr,
     applyNoVramSafe, Option::NoVramSafe, kPatch, WithMap::Either, 0, false},
    {"min-size", "BYTES", "the smallest decompressed size find lists (default 64)", nullptr, applyMinSize,
     Option::MinSize, kFind, WithMap::Either, 0, false},
    {"max-size", "BYTES", "the largest decompressed size find lists (default 1048576)", nullptr, applyMaxSize,
     Option::MaxSize, kFind, WithMap::Either, 0, false},
    {"by-index", "", "take an indexed picture's palette indices as the values, whatever its colours", nullptr,
     applyByIndex, Option::ByIndex, kImport | kPatch, WithMap::Either, 0, false},
    {"map", "MAP", "draw the screen that MAP lays out with TILES", nullptr, applyMap, Option::Map, kShow,
     WithMap::Either, 0, false},
    {"map-format", "F", "the map's entries (default word):", mapFormatNames, applyMapFormat, Option::MapFormat,
     kShow | kSplit | kJoin, WithMap::Only, 0, false},
    {"width", "N", "cells a row (default 32)", nullptr, applyWidth, Option::Width, kShow | kJoin, WithMap::Only, 0,
     false},
    {"map-layout", "LAYOUT",
     "how MAP lays out its entries: rows (default), or blocks of 32 x 32 entries, the blocks row "
     "by row and the entries row by row inside each (a map padded to whole blocks)",
     nullptr, applyMapLayout, Option::MapLayout, kShow | kSplit | kJoin, WithMap::Only, 0, false},
    {"map-width", "N",
     "entries a map row, the picture's cells first and tile 0 of sub-palette 0 after them "
     "(default: the picture's cells a row, --width for show and join)",
     nullptr, applyMapWidth, Option::MapWidth, kShow | kSplit | kJoin, WithMap::Only, 0, false},
    {"base", "N", "added to every tile number of the map", nullptr, applyBase, Option::Base, kShow | kSplit | kJoin,
     WithMap::Only, 0, false},
    {"map-skip", "BYTES", "bytes of MAP before the first entry", nullptr, applyMapSkip, Option::MapSkip, kShow | kJoin,
     WithMap::Only, 0, false},
    {"map-compression", "F",
     "MAP at --map-skip is a compressed stream, decoded first (default none); split writes MAP as one:",
     compressionNames, applyMapCompression, Option::MapCompression, kShow | kSplit | kJoin, WithMap::Only, 0, false},
    {"attributes", "FILE", "gbc's attribute bytes, one a cell", nullptr, applyAttributes, Option::Attributes,
     kShow | kSplit | kJoin, WithMap::Only, 0, false},
    {"unique", "", "each distinct tile once", nullptr, applyUnique, Option::Unique, kSplit, WithMap::Either, 0, false},
    {"flips", "[AXES]",
     "mirrored tiles matched too (with --unique): x horizontal mirrors, y vertical ones, xy "
     "(the default) both",
     nullptr, applyFlips, Option::Flips, kSplit, WithMap::Either, 0, false},
    {"tiles-in", "FILE",
     "start from the tiles of FILE in MODE, kept at their numbers, new distinct ones after them "
     "(with --unique)",
     nullptr, applyTilesIn, Option::TilesIn, kSplit, WithMap::Either, 0, false},
    {"palettes", "N", "the most sub-palettes split makes", nullptr, applyPalettes, Option::Palettes, kSplit,
     WithMap::Either, 0, false},
    {"backdrop", "RRGGBB", "entry 0 of every sub-palette split makes", nullptr, applyBackdrop, Option::Backdrop, kSplit,
     WithMap::Either, 0, false},
    {"palette-out", "FILE", "the sub-palettes, written in --palette-format", nullptr, applyPaletteOut,
     Option::PaletteOut, kSplit, WithMap::Either, 0, false},
    {"palette-format", "F", "the form of --palette-out and the depth colours are matched at (default bgr555):",
     paletteWriterNames, applyPaletteFormat, Option::PaletteFormat, kSplit, WithMap::Either, 0, false},
    {"priority", "", "the priority bit in every entry", nullptr, applyPriority, Option::Priority, kSplit,
     WithMap::Either, 0, false},
    {"verbose", "", "how the sub-palettes were packed", nullptr, applyVerbose, Option::Verbose, kSplit, WithMap::Either,
     0, false},
    {"nes-palette", "FILE",
     "the NES master palette: 64 RGB colours, 192 bytes (of a 1536-byte file, the first 192); default built in",
     nullptr, applyNesPalette, Option::NesPalette, kShow | kSplit | kJoin, WithMap::Only, 0, false},
    {"pad-tiles", "", "TILES padded with zero tiles to a multiple of 4096 bytes (whole NES pattern tables)", nullptr,
     applyPadTiles, Option::PadTiles, kSplit, WithMap::Either, 0, false},
    {"transparent", "", "value 0 of every sub-palette transparent in the picture", nullptr, applyTransparent,
     Option::Transparent, kJoin, WithMap::Either, 0, false},
    {"help", "", "this text; after a command, that command's usage and options", nullptr, applyHelp, Option::Help,
     kEveryCommand, WithMap::Either, 'h', true},
    {"version", "", "the version", nullptr, applyVersion, Option::Version, kEveryCommand, WithMap::Either, 0, true},
};

// Each option is the row of its own value, so that an Option finds its row.
constexpr bool rowsInOrder() {
    // Checks each row against its position and then the length against kOptionCount, since a
    // missing last row would leave the rows before it in order.
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        if (static_cast<std::size_t>(kOptions[i].option) != i) {
            return false;
        }
    }
    return std::size(kOptions) == kOptionCount;
}
static_assert(rowsInOrder(), "kOptions has a row for each Option, in the order of the enum");

// The index needs no check at run time because rowsInOrder is asserted at compile time.
const OptionRow& rowOf(Option option) { return kOptions[static_cast<std::size_t>(option)]; }

bool appliesTo(const OptionRow& row, Command command) { return (row.commands & bitOf(command)) != 0; }

// The option an argument names ("-c", "--columns", "--columns=8"), or null, and the value
// attached to it with "=", if any. An option without a value takes no "=".
const OptionRow* findOption(const char* argument, const char** attached) {
    *attached = nullptr;
    // A short option is exactly two characters, so -c8 is not read as -c with a value. A lone -
    // must not get in: its second character is the closing zero, which would match the first row
    // whose short name is 0.
    if (argument[0] == '-' && argument[1] != '-' && argument[1] != '\0' && argument[2] == '\0') {
        for (const OptionRow& row : kOptions) {
            if (row.shortName == argument[1]) {
                return &row;
            }
        }
        return nullptr;
    }
    // A plain word, a lone - and an unknown form such as -c8 end here with null; readArgument
    // tells them apart.
    if (argument[0] != '-' || argument[1] != '-') {
        return nullptr;
    }
    const std::string_view text(argument + 2);
    // The first equals sign ends the name, so a value may contain more of them.
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    for (const OptionRow& row : kOptions) {
        // The name must match in full, with no shortened forms. For --unique=1 the row is passed
        // over because it takes no value, and the argument is then reported as no option.
        if (name == row.longName && (equals == std::string_view::npos || !row.value.empty())) {
            // In --columns=8 the sign is at 7 in the text after the dashes, so the value starts at
            // 2 + 7 + 1 = 10. An empty value, as in --columns=, is attached as an empty text, not
            // as null.
            if (equals != std::string_view::npos) {
                *attached = argument + 2 + equals + 1;
            }
            return &row;
        }
    }
    return nullptr;
}

// The options given, each with the argument that first gave it, as written and where, so
// that the first one the command does not take is named as the user wrote it.
struct OptionsSeen {
    // Null marks an option that was not given. The pointers lead into the argument list and are
    // not copies.
    const char* spelled[kOptionCount] = {};
    int position[kOptionCount] = {};
    OptionSet given;

    void note(Option option, const char* argument, int at) {
        const auto index = static_cast<std::size_t>(option);
        // Only the first use is recorded, while the row function runs for each use, so a repeated
        // option usually keeps its last value but is named by its first spelling.
        if (spelled[index] == nullptr) {
            spelled[index] = argument;
            position[index] = at;
        }
        given.add(option);
    }
};

// What reading the command line has gathered: the positional arguments after the command.
struct CommandLine {
    // Filled in order of appearance and given a meaning only by placeArguments; takeWord keeps
    // wordCount within the array.
    const char* words[kMostArguments] = {};
    int wordCount = 0;
    bool commandSeen = false;
    bool optionsEnded = false;  // after "--", every argument is a word
    bool ended = false;         // --help or --version: nothing after it is read
    OptionsSeen seen;
};

// An option and its value: the next argument, or the text after "=".
bool takeOption(const OptionRow& row, const char* attached, int count, const char* const* arguments, int& i,
                ImageOptions& options, CommandLine& line, UsageError& error) {
    // Taken before i moves on to the value, so that errors name the option and not its value.
    const char* const argument = arguments[i];
    const char* value = nullptr;
    // With --flips x the x is taken as the value; with --flips picture.png the value stays null
    // and picture.png is read next as a word.
    if (row.option == Option::Flips) {
        // The one option whose value may be left out: the next argument is its value only
        // when it is one of the values.
        value = attached != nullptr                               ? attached
                : i + 1 < count && isFlipsValue(arguments[i + 1]) ? arguments[++i]
                                                                  : nullptr;
    } else if (!row.value.empty()) {
        // The next argument is taken whatever it looks like. That lets a value be a lone -, and it
        // also makes --first the value in --columns --first, which applyColumns then refuses.
        value = attached != nullptr ? attached : (i + 1 < count ? arguments[++i] : nullptr);
        if (value == nullptr) {
            fail(error, argument, "needs a value");
            return false;
        }
    }
    if (!row.apply(argument, value, options, error)) {
        return false;
    }
    // The index may have moved on to the value by now. Positions still grow along the command
    // line, and checkApplies compares nothing more than their order.
    line.seen.note(row.option, argument, i);
    line.ended = row.ends;
    return true;
}

// A word that is no option: the command, then its positional arguments.
bool takeWord(const char* word, ImageOptions& options, CommandLine& line, UsageError& error) {
    // The first word is the command even when options stand before it, which is why no option can
    // be checked against the command while it is read.
    if (!line.commandSeen) {
        const CommandRow* row = findCommand(word);
        if (row == nullptr) {
            char reason[128];
            std::snprintf(reason, sizeof reason, "is no command (%s)", commandNames());
            fail(error, word, reason);
            return false;
        }
        options.command = row->command;
        line.commandSeen = true;
        return true;
    }
    // This guards the array for the longest row. Whether the number of words suits the command is
    // settled in placeArguments.
    if (line.wordCount == static_cast<int>(kMostArguments)) {
        fail(error, word, "one argument too many");
        return false;
    }
    line.words[line.wordCount++] = word;
    return true;
}

// Argument `i` (and the value after it, which moves `i` past it).
bool readArgument(int count, const char* const* arguments, int& i, ImageOptions& options, CommandLine& line,
                  UsageError& error) {
    const char* const argument = arguments[i];
    // This comes before the option tests so that a file whose name starts with a dash can be given
    // after --. A second -- is then a word too.
    if (line.optionsEnded) {
        return takeWord(argument, options, line, error);
    }
    if (std::strcmp(argument, "--") == 0) {
        line.optionsEnded = true;
        return true;
    }
    const char* attached = nullptr;
    const OptionRow* row = findOption(argument, &attached);
    if (row != nullptr) {
        return takeOption(*row, attached, count, arguments, i, options, line, error);
    }
    // A lone - passes as a word and becomes a standard stream later; other arguments with a
    // leading dash that matched no row are refused, so a mistyped option is not taken for a file
    // name.
    if (argument[0] == '-' && argument[1] != '\0') {
        fail(error, argument, "is no option of tilvex-image");
        return false;
    }
    return takeWord(argument, options, line, error);
}

// The first option given, by its place on the command line, that the command does not take.
bool checkApplies(const OptionsSeen& seen, Command command, UsageError& error) {
    // The table is walked in its own order, so the smallest position has to be kept. In export
    // --width 8 --map m the row of --map is met first, at position 4, and then gives way to
    // --width at position 2.
    const char* first = nullptr;
    int firstAt = 0;
    for (const OptionRow& row : kOptions) {
        const auto index = static_cast<std::size_t>(row.option);
        const bool refused = seen.spelled[index] != nullptr && !appliesTo(row, command);
        if (refused && (first == nullptr || seen.position[index] < firstAt)) {
            first = seen.spelled[index];
            firstAt = seen.position[index];
        }
    }
    if (first == nullptr) {
        return true;
    }
    char reason[64];
    const std::string_view name = commandRow(command).name;
    std::snprintf(reason, sizeof reason, "does not apply to %.*s", static_cast<int>(name.size()), name.data());
    fail(error, first, reason);
    return false;
}

// The positional arguments placed by the command's row: MODE read as a tile format, each file
// where the command takes it.
bool placeArguments(const char* const* words, int count, ImageOptions& options, UsageError& error) {
    const CommandRow& row = commandRow(options.command);
    auto wanted = static_cast<int>(row.argumentCount());
    std::size_t first = 0;  // the row's argument the first word takes
    // The mode counts as left out only when exactly one word is missing. For a row of [MODE] and
    // two files, two words give first = 1 and wanted = 2, so words[0] goes to the row's second
    // argument. No format is stored in that case.
    if (row.takes(Argument::OptionalMode) && count == wanted - 1) {
        first = 1;  // [MODE] left out: it leads the row
        --wanted;
    }
    if (count != wanted) {
        // With too many words, words[wanted] is the first one beyond the row, so the error names
        // it.
        fail(error, count < wanted ? "too few arguments" : words[wanted],
             count < wanted ? row.tooFew : "one argument too many");
        return false;
    }
    for (int at = 0; at < wanted; ++at) {
        switch (row.arguments[first + static_cast<std::size_t>(at)]) {
            case Argument::Mode:
            case Argument::OptionalMode:
                options.format = tilvex::findTileFormat(words[at]);
                if (!options.format) {
                    fail(error, words[at], "is no tile format ('tilvex-image formats' lists them)");
                    return false;
                }
                break;
            case Argument::Tiles:
            case Argument::Rom:
            case Argument::TilesOut: options.tiles = words[at]; break;
            case Argument::Picture:
            case Argument::PictureOut: options.picture = words[at]; break;
            // Whatever kind is not listed above is stored as the map, so a new kind of argument
            // needs a case of its own.
            default: options.screen.map = words[at]; break;
        }
    }
    return true;
}

// Only find takes a list of compressions; find's sizes in order.
bool checkCompressionList(const ImageOptions& options, UsageError& error) {
    if (options.command != Command::Find && options.compressionCount > 1) {
        fail(error, "--compression", "takes one compression outside find");
        return false;
    }
    // Naming none outright counts as no compression, so it needs no palette file.
    const bool paletteCompressed = options.screen.paletteCompression != tilvex::Compression::None;
    // The option means another file for each side: split compresses the palette it writes, the
    // other commands decode the one they read. Each test therefore asks for a different option to
    // be there.
    if (options.command == Command::Split && paletteCompressed && options.screen.paletteOut == nullptr) {
        fail(error, "--palette-compression", "compresses split's --palette-out, and none is given");
        return false;
    }
    if (options.command != Command::Split && paletteCompressed && paletteFileName(options.palette) == nullptr) {
        fail(error, "--palette-compression", "needs --palette to name a palette file");
        return false;
    }
    // Done after the last argument, since either size may be given first or not at all. Equal
    // sizes pass. A --min-size of 2000000 alone is refused, being above the default of 1048576
    // that the help states.
    if (options.minSize > options.maxSize) {
        fail(error, "--min-size", "is larger than --max-size");
        return false;
    }
    return true;
}

// A file named `-`, `isOutput` where the command writes it: the picture read is standard input,
// one output may be standard output; any other is refused, as is a second.
bool takeStandardStream(const char*& file, bool isOutput, int& outputs, const ImageOptions& options,
                        UsageError& error) {
    // Only the exact text - is a stream; a file of that name can still be reached as ./-.
    if (file == nullptr || std::strcmp(file, "-") != 0) {
        return true;
    }
    // The picture is known by the address of its field, so the caller must pass the field of
    // options itself and not a copy of the pointer.
    const bool picture = &file == &options.picture;
    if (isOutput && options.command == Command::Patch) {
        fail(error, "-", "patch changes TILES in place, and standard output cannot be changed so");
        return false;
    }
    // The count rises only for an output that is a lone -, so outputs with ordinary names do not
    // use up the one place.
    if (isOutput && ++outputs > 1) {
        fail(error, "-", "standard output takes one output only");
        return false;
    }
    if (!isOutput && !picture) {
        fail(error, "-", "standard input is read as the picture (PICTURE.png) only");
        return false;
    }
    // The field itself is changed, so code that runs later meets the constant and no longer the
    // dash.
    file = isOutput ? kStandardOutput : kStandardInput;
    return true;
}

bool takeStandardStreams(ImageOptions& options, UsageError& error) {
    const CommandRow& row = commandRow(options.command);
    const bool split = options.command == Command::Split;
    // One count runs through the whole chain, so two outputs on standard output are caught
    // whichever fields they are in.
    int outputs = 0;
    // The row says whether the picture, the tiles and the map are written or read. Attributes and
    // the palette file are outputs for split alone, so a dash for the attributes that show or join
    // reads is refused.
    return takeStandardStream(options.picture, row.takes(Argument::PictureOut), outputs, options, error) &&
           takeStandardStream(options.tiles, row.takes(Argument::TilesOut), outputs, options, error) &&
           takeStandardStream(options.screen.map, row.takes(Argument::MapOut), outputs, options, error) &&
           takeStandardStream(options.screen.attributes, split, outputs, options, error) &&
           takeStandardStream(options.screen.paletteOut, split, outputs, options, error);
}

// show draws tiles, or with --map a screen: the options of the one are refused with the other.
bool checkShowMap(const ImageOptions& options, const OptionSet& given, UsageError& error) {
    if (options.command != Command::Show) {
        return true;
    }
    // For show the map comes from --map and not from a positional argument, so this tells which of
    // the two drawings was asked for.
    const bool map = options.screen.map != nullptr;
    // optionSpelling writes up to 32 characters, so the array must not be smaller.
    char name[32];
    for (const OptionRow& row : kOptions) {
        // Goes by the table and names the long form, so -c given with --map is reported as
        // --columns.
        if (given.has(row.option) && row.withMap == (map ? WithMap::Never : WithMap::Only)) {
            fail(error, optionSpelling(row.option, name),
                 map ? "does not apply to show --map (it draws --width cells a row)"
                     : "applies to show only with --map");
            return false;
        }
    }
    return true;
}

// --column-major orders the cells of a block, or of split's picture: show and export take it
// only with --block (import and patch may find the block in the picture).
bool checkColumnMajor(const ImageOptions& options, UsageError& error) {
    const bool blockNeeded = options.command == Command::Show || options.command == Command::Export;
    if (options.columnMajor && blockNeeded && !options.block) {
        fail(error, "--column-major", "orders the tiles of each block, and no --block was given");
        return false;
    }
    return true;
}

// Rows of whole blocks: --columns a multiple of the block's width, and export's default
// rounded down to one.
bool fitColumnsToBlock(ImageOptions& options, UsageError& error) {
    const std::size_t width = options.block ? options.block->width : 1;
    if (!options.columnsGiven) {
        // Whole-number division drops the remainder: the help's default of 16 becomes 15 for
        // blocks 3 wide and stays 16 for 8 wide. A block is at most 8 wide, so the result is not
        // 0. For show this is replaced later by what fits the terminal.
        options.columns = kDefaultColumns / width * width;
        return true;
    }
    // A number the user gave is refused rather than rounded, so the picture is not narrower than
    // asked without a word.
    if (options.columns % width == 0) {
        return true;
    }
    char reason[96];
    std::snprintf(reason, sizeof reason, "%zu is not a multiple of the block's width, %zu", options.columns, width);
    fail(error, "--columns", reason);
    return false;
}

// The usage text's width: every line fits 78 columns.
constexpr std::size_t kUsageWidth = 78;
// Where help lines start. An option with a longer left part begins its help further right, and
// just its continuation lines return to this column.
constexpr std::size_t kHelpColumn = 22;

// `text` written from column `at`, its words wrapped at the usage width onto lines indented
// to `indent`; the line is ended.
void writeWrapped(std::FILE* out, std::string_view text, std::size_t at, std::size_t indent) {
    // The caller has already written up to this column; the function only keeps count and cannot
    // see the stream's place.
    std::size_t column = at;
    bool lineBegun = false;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // The 1 is the space before the word: at column 70 a word of 7 ends at 78 and stays, one
        // of 8 moves down. The first word of a line is written whatever its length, so a word too
        // long for the width overruns instead of leaving an empty line.
        if (lineBegun && column + 1 + word.size() > kUsageWidth) {
            std::fprintf(out, "\n%*s", static_cast<int>(indent), "");
            column = indent;
            lineBegun = false;
        }
        if (lineBegun) {
            std::fputc(' ', out);
            ++column;
        }
        std::fprintf(out, "%.*s", static_cast<int>(word.size()), word.data());
        column += word.size();
        lineBegun = true;
    }
    std::fputc('\n', out);
}

// A paragraph of the usage text put together from its pieces, cut at its size.
struct Paragraph {
    // The array starts as zeros and its last byte is not written, so the text is closed at every
    // moment and can be printed as a C string.
    char text[1536] = {};
    std::size_t length = 0;

    void add(std::string_view piece) {
        // length stays at 1535 or less, so the room cannot go below zero. What does not fit is cut
        // without a sign, which a longer help text or format table has to allow for.
        const std::size_t taken = std::min(piece.size(), sizeof text - 1 - length);
        std::memcpy(text + length, piece.data(), taken);
        length += taken;
    }
    // Looks into this object, so it must not outlive the paragraph.
    std::string_view view() const { return {text, length}; }
};

// " [show, export]" or, for an option of show with --map only, " [show --map, join]": the
// commands an option applies to.
void addCommands(const OptionRow& row, Paragraph& help) {
    // Opens the bracket at the first match and turns into a comma after it. The closing bracket is
    // added regardless, so a row must apply to at least one command.
    std::string_view separator = " [";
    for (const CommandRow& command : commandTable()) {
        if (appliesTo(row, command.command)) {
            help.add(separator);
            help.add(command.name);
            help.add(command.command == Command::Show && row.withMap == WithMap::Only ? " --map" : "");
            separator = ", ";
        }
    }
    help.add("]");
}

// One option's lines: its names and value's form, then its help wrapped beside them; in the
// whole text the commands it applies to, in show's own how it stands to --map.
void writeOption(std::FILE* out, const OptionRow& row, std::optional<Command> command) {
    Paragraph left;
    // Both forms take 8 columns up to the end of the two dashes, so the long names line up with or
    // without a short one.
    left.add(row.shortName != 0 ? "  -" : "      ");
    left.add(row.shortName != 0 ? std::string_view(&row.shortName, 1) : "");
    left.add(row.shortName != 0 ? ", --" : "--");
    left.add(row.longName);
    left.add(row.value.empty() ? "" : " ");
    left.add(row.value);
    Paragraph help;
    help.add(row.help);
    if (row.names != nullptr) {
        help.add(" ");
        help.add(row.names());
    }
    // A command's own usage leaves out the list of commands, as the reader has already chosen one.
    // An empty command does not compare equal to show, so the branch below runs only for show's
    // own usage.
    if (!command && row.commands != kEveryCommand) {
        addCommands(row, help);
    } else if (command == Command::Show && row.withMap != WithMap::Either) {
        help.add(row.withMap == WithMap::Only ? " [with --map]" : " [without --map]");
    }
    // At least two spaces part the names from the help. "  -c, --columns N" is 17 long and is
    // padded to 22; the left part of --palette-compression is 29 long, so its help starts at 31.
    const std::size_t at = std::max(left.length + 2, kHelpColumn);
    std::fprintf(out, "%s%*s", left.text, static_cast<int>(at - left.length), "");
    writeWrapped(out, help.view(), at, kHelpColumn);
}

// Whether a command takes any option but --help and --version.
bool takesOptions(Command command) {
    for (const OptionRow& row : kOptions) {
        // --help and --version apply everywhere and would make this true for each command, so they
        // do not count. No row names formats, so its usage line shows no [options].
        if (row.commands != kEveryCommand && appliesTo(row, command)) {
            return true;
        }
    }
    return false;
}

// "tilvex-image show   [options] MODE TILES", its name padded to `nameWidth`.
void writeCommandLine(std::FILE* out, const char* lead, const CommandRow& row, std::size_t nameWidth) {
    const bool options = takesOptions(row.command);
    // The name is padded only where [options] follows, to line those up; otherwise the width is 0
    // and the arguments come right after the name.
    std::fprintf(out, "%stilvex-image %-*.*s", lead, static_cast<int>(options ? nameWidth : 0),
                 static_cast<int>(row.name.size()), row.name.data());
    if (options) {
        std::fputs(" [options]", out);
    }
    for (std::size_t i = 0; i < row.argumentCount(); ++i) {
        const std::string_view name = argumentName(row.arguments[i]);
        std::fprintf(out, " %.*s", static_cast<int>(name.size()), name.data());
    }
    std::fputc('\n', out);
}

// What MODE may be: every name of the library's format table, each with its other names.
void writeModes(std::FILE* out) {
    Paragraph text;
    text.add("MODE is a tile format by its name or another (in brackets), in any case:");
    std::string_view separator = " ";
    for (const tilvex::TileFormatInfo& format : tilvex::tileFormats()) {
        text.add(separator);
        text.add(format.name);
        // The first other name opens the bracket and later ones follow a comma, so a format
        // without other names gets no empty brackets.
        for (std::size_t i = 0; i < format.aliases.size(); ++i) {
            text.add(i == 0 ? " (" : ", ");
            text.add(format.aliases[i]);
        }
        text.add(format.aliases.empty() ? "" : ")");
        separator = ", ";
    }
    text.add(
        "; 'tilvex-image formats' lists them with their layouts. Any other planar layout is given by a description, "
        "'planes:GROUPS' (quoted: ';' ends a shell command), such as 'planes:0;1;2;3': groups separated by ';', each "
        "a comma list of planes.");
    writeWrapped(out, text.view(), 0, 0);
}

std::size_t longestCommandName() {
    std::size_t longest = 0;
    for (const CommandRow& row : commandTable()) {
        longest = std::max(longest, row.name.size());
    }
    return longest;
}

void writeOptions(std::FILE* out, std::optional<Command> command) {
    std::fputs("\noptions:\n", out);
    for (const OptionRow& row : kOptions) {
        // The rows of --help and --version carry every command's bit, so they close the list of
        // each command as well as the whole one.
        if (!command || appliesTo(row, *command)) {
            writeOption(out, row, command);
        }
    }
}

}  // namespace

void writeUsage(std::FILE* out, std::optional<Command> command) {
    if (command) {
        const CommandRow& row = commandRow(*command);
        // A single line has nothing to line up with, so its name is not padded.
        writeCommandLine(out, "usage: ", row, 0);
        // The formats are explained only to a command that takes a MODE.
        if (row.takes(Argument::Mode) || row.takes(Argument::OptionalMode)) {
            std::fputc('\n', out);
            writeModes(out);
        }
        writeOptions(out, command);
        return;
    }
    // Stands before the first line only; the 7 spaces that replace it are as wide, so the later
    // lines start in the same column.
    const char* lead = "usage: ";
    for (const CommandRow& row : commandTable()) {
        writeCommandLine(out, lead, row, longestCommandName());
        lead = "       ";
    }
    std::fputs("       tilvex-image COMMAND --help\n       tilvex-image --help | --version\n\n", out);
    writeModes(out);
    writeOptions(out, std::nullopt);
}

const char* optionSpelling(Option option, char* spelling) {
    const std::string_view name = rowOf(option).longName;
    // The caller's buffer must hold 32 characters. The result is that same buffer, so it lasts
    // only as long as the caller keeps it.
    std::snprintf(spelling, 32, "--%.*s", static_cast<int>(name.size()), name.data());
    return spelling;
}

bool parseImageOptions(int argumentCount, const char* const* arguments, ImageOptions& options, UsageError& error) {
    CommandLine line;
    // readArgument moves i past a value it takes, so the loop's own step goes on to the next
    // unread argument. After --help or --version the rest is not looked at, mistakes included.
    for (int i = 0; i < argumentCount && !line.ended; ++i) {
        if (!readArgument(argumentCount, arguments, i, options, line, error)) {
            return false;
        }
    }
    // Help and version skip the checks below, so show --help works without the arguments show
    // needs. The format and the files are then not set.
    if (line.ended) {
        return true;
    }
    if (!line.commandSeen) {
        std::snprintf(error.text, sizeof error.text, "needs a command (%s)", commandNames());
        return false;
    }
    const OptionSet& given = line.seen.given;
    // The order matters. An option the command does not take is named before its value is weighed
    // against others, and placeArguments must run before takeStandardStreams can find a dash among
    // the files. Fitting the columns comes last; it is the step that fills in a default, for a
    // command line that has passed the rest.
    return checkApplies(line.seen, options.command, error) && checkCompressionList(options, error) &&
           placeArguments(line.words, line.wordCount, options, error) && takeStandardStreams(options, error) &&
           checkShowMap(options, given, error) && checkScreenOptions(options, given, error) &&
           checkColumnMajor(options, error) && fitColumnsToBlock(options, error);
}

}  // namespace tile_image
