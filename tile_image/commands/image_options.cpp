#include "commands/image_options.h"

#include "commands/command_table.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace tile_image {

const char kUsageText[] =
    "usage: tilvex-image show   [options] MODE TILES\n"
    "       tilvex-image export [options] MODE TILES PICTURE.png\n"
    "       tilvex-image import [options] PICTURE.png MODE TILES\n"
    "       tilvex-image patch  [options] PICTURE.png MODE TILES\n"
    "       tilvex-image split  [options] PICTURE.png MODE TILES MAP\n"
    "       tilvex-image join   [options] MODE TILES MAP PICTURE.png\n"
    "       tilvex-image formats\n"
    "       tilvex-image --help | --version\n"
    "\n"
    "MODE is a tile format by its name, in any case: 2p 3p 4p 8p 2l 3l 4l 8l,\n"
    "1bpp nes sms gba vb ngp, or a console's name for one (gb, md, snes4, ...);\n"
    "'tilvex-image formats' lists them all. Any other planar layout is given by\n"
    "a description, 'planes:GROUPS' (quoted: ';' ends a shell command), such as\n"
    "'planes:0;1;2;3': groups separated by ';', each a comma list of planes.\n"
    "\n"
    "options:\n"
    "  -b, --block WxH     sprites of W x H tiles (1 to 8 each) that follow each\n"
    "                      other in TILES, laid out whole, --columns a multiple of\n"
    "                      W; export records the block, import and patch read it\n"
    "  -c, --columns N     tiles per row, 1 to 1024; show and export (default:\n"
    "                      export 16, show as many as fit the terminal or COLUMNS)\n"
    "  -f, --first N       the first tile (show, export) or cell (import, patch)\n"
    "                      to take (default 0)\n"
    "  -n, --count N       how many tiles to take (default: all)\n"
    "  -o, --offset HEX    added to every pixel, modulo 2^bpp; export records it,\n"
    "                      import and patch take it off\n"
    "  -p, --palette LIST  colours of pixel values 0, 1, ...: RRGGBB or #RRGGBB,\n"
    "                      separated by commas or blanks; @FILE reads such a list,\n"
    "                      a GIMP or a JASC-PAL palette from a file, bgr555:FILE a\n"
    "                      binary palette of 2 bytes a colour; grey (or gray) the\n"
    "                      grey ramp of MODE\n"
    "      --subpalette N  use colours N x 2^bpp to N x 2^bpp + 2^bpp - 1 of the\n"
    "                      palette (default 0)\n"
    "  -s, --skip BYTES    bytes of TILES before the first tile, decimal or 0x\n"
    "                      hexadecimal (show, export, patch; default 0)\n"
    "      --by-index      take an indexed picture's palette indices as the values,\n"
    "                      whatever its colours (import, patch)\n"
    "\n"
    "screens (split, join, show --map MAP):\n"
    "      --map-format F  the map's entries: byte (gb, nes), word, snes, gba, md,\n"
    "                      sms, pce, gbc (default word)\n"
    "      --unique        each distinct tile once (split)\n"
    "      --flips         mirrored tiles matched too (split, with --unique)\n"
    "      --base N        added to every tile number of the map\n"
    "      --palettes N    the most sub-palettes split makes\n"
    "      --backdrop RRGGBB  entry 0 of every sub-palette split makes\n"
    "      --palette-out FILE  the sub-palettes, in --palette-format F: bgr555\n"
    "                      (default), md, sms, gg, pce, gpl, jasc or hex (split)\n"
    "      --priority      the priority bit in every entry (split)\n"
    "      --verbose       how the sub-palettes were packed (split)\n"
    "      --attributes FILE  gbc's attribute bytes\n"
    "      --width N       cells a row (join, show --map; default 32)\n"
    "      --map-skip BYTES  bytes of MAP before the first entry (join, show --map)\n"
    "  -h, --help          this text\n"
    "      --version       the version\n";

const char kHelpHint[] = "Try 'tilvex-image --help' for more information.\n";

namespace {

void fail(UsageError& error, const char* item, const char* reason) {
    std::snprintf(error.text, sizeof error.text, "%s: %s", item, reason);
}

// A decimal number from 0 to 2^64 - 1.
bool parseCount(const char* text, std::uint64_t& value) {
    if (*text == '\0') {
        return false;
    }
    value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto digit = static_cast<std::uint64_t>(*c - '0');
        if (*c < '0' || *c > '9' || value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = 10 * value + digit;
    }
    return true;
}

// A number of bytes from 0 to 2^64 - 1: decimal, or hexadecimal after 0x.
bool parseByteCount(const char* text, std::uint64_t& value) {
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return parseCount(text, value);
    }
    const char* digits = text + 2;
    if (*digits == '\0') {
        return false;
    }
    value = 0;
    for (const char* c = digits; *c != '\0'; ++c) {
        const int digit = (*c >= '0' && *c <= '9')   ? *c - '0'
                          : (*c >= 'a' && *c <= 'f') ? *c - 'a' + 10
                          : (*c >= 'A' && *c <= 'F') ? *c - 'A' + 10
                                                     : -1;
        if (digit < 0 || value > UINT64_MAX >> 4) {
            return false;
        }
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return true;
}

// Hexadecimal from 0 to ff, with or without 0x.
bool parseOffset(const char* text, std::uint8_t& offset) {
    std::string_view digits(text);
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
    }
    if (digits.empty()) {
        return false;
    }
    unsigned value = 0;
    for (const char c : digits) {
        const int digit = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
        if (digit < 0 || value > 0xFF) {
            return false;
        }
        value = 16 * value + static_cast<unsigned>(digit);
    }
    if (value > 0xFF) {
        return false;
    }
    offset = static_cast<std::uint8_t>(value);
    return true;
}

// A block WxH, each side from 1 to 8 tiles.
bool parseBlock(const char* text, TileBlock& block) {
    const auto side = [](char c) { return c >= '1' && c <= '0' + static_cast<int>(kMaxBlockSide); };
    if (!side(text[0]) || (text[1] != 'x' && text[1] != 'X') || !side(text[2]) || text[3] != '\0') {
        return false;
    }
    block = {static_cast<std::size_t>(text[0] - '0'), static_cast<std::size_t>(text[2] - '0')};
    return true;
}

struct OptionName {
    char shortName;
    const char* longName;
};

// An option without a short form is known by a character that nobody types.
constexpr char kSubpaletteOption = '\x01';

constexpr OptionName kOptions[] = {{'b', "block"},
                                   {'c', "columns"},
                                   {'f', "first"},
                                   {'n', "count"},
                                   {'o', "offset"},
                                   {'p', "palette"},
                                   {'s', "skip"},
                                   {kSubpaletteOption, "subpalette"},
                                   {kMapFormatOption, "map-format"},
                                   {kPalettesOption, "palettes"},
                                   {kBackdropOption, "backdrop"},
                                   {kBaseOption, "base"},
                                   {kAttributesOption, "attributes"},
                                   {kPaletteOutOption, "palette-out"},
                                   {kPaletteFormatOption, "palette-format"},
                                   {kWidthOption, "width"},
                                   {kMapSkipOption, "map-skip"},
                                   {kMapOption, "map"}};

// Options that take no value: only a long name.
constexpr OptionName kFlags[] = {{'i', "by-index"},
                                 {kUniqueFlag, "unique"},
                                 {kFlipsFlag, "flips"},
                                 {kPriorityFlag, "priority"},
                                 {kVerboseFlag, "verbose"}};

char flagOf(const char* argument) {
    for (const OptionName& flag : kFlags) {
        if (argument[0] == '-' && argument[1] == '-' && std::strcmp(argument + 2, flag.longName) == 0) {
            return flag.shortName;
        }
    }
    return 0;
}

// Whether an option means something to a command: its letter is in the command's row.
bool appliesTo(char option, Command command) {
    return commandRow(command).options.find(option) != std::string_view::npos;
}

// The option an argument names ("-c", "--columns", "--columns=8"): its short letter, and
// the value attached to it with "=", if any; 0 when it names none.
char optionOf(const char* argument, const char** attached) {
    *attached = nullptr;
    if (argument[0] == '-' && argument[1] != '-' && argument[1] != '\0' && argument[2] == '\0') {
        for (const OptionName& option : kOptions) {
            if (option.shortName == argument[1]) {
                return option.shortName;
            }
        }
        return 0;
    }
    if (argument[0] != '-' || argument[1] != '-') {
        return 0;
    }
    const std::string_view text(argument + 2);
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    for (const OptionName& option : kOptions) {
        if (name == option.longName) {
            if (equals != std::string_view::npos) {
                *attached = argument + 2 + equals + 1;
            }
            return option.shortName;
        }
    }
    return 0;
}

bool applyOption(char option, const char* name, const char* value, ImageOptions& options, UsageError& error) {
    std::uint64_t number = 0;
    if (isScreenOption(option)) {
        return applyScreenOption(option, name, value, options.screen, error);
    }
    switch (option) {
        case 'c':
            if (!parseCount(value, number) || number < 1 || number > kMaxColumns) {
                fail(error, name, "takes a number of columns from 1 to 1024");
                return false;
            }
            options.columns = static_cast<std::size_t>(number);
            options.columnsGiven = true;
            return true;
        case 'f':
        case 'n':
            if (!parseCount(value, number)) {
                fail(error, name, "takes a decimal number");
                return false;
            }
            if (option == 'f') {
                options.first = number;
            } else {
                options.count = number;
            }
            return true;
        case 'o':
            if (!parseOffset(value, options.offset)) {
                fail(error, name, "takes a hexadecimal number from 0 to ff");
                return false;
            }
            options.offsetGiven = true;
            return true;
        case kSubpaletteOption:
            if (!parseCount(value, options.subpalette)) {
                fail(error, name, "takes a decimal number");
                return false;
            }
            return true;
        case 's':
            if (!parseByteCount(value, options.skip)) {
                fail(error, name, "takes a number of bytes, decimal or hexadecimal after 0x");
                return false;
            }
            return true;
        case 'b':
            options.block.emplace();
            if (!parseBlock(value, *options.block)) {
                fail(error, name, "takes a block of tiles WxH, W and H from 1 to 8 (such as 1x2 or 2x2)");
                return false;
            }
            return true;
        default: options.palette = value; return true;
    }
}

bool setCommand(const char* word, ImageOptions& options) {
    const CommandRow* row = findCommand(word);
    if (row == nullptr) {
        return false;
    }
    options.command = row->command;
    return true;
}

// split's PICTURE MODE TILES MAP, or join's MODE TILES MAP PICTURE.
bool placeScreenFiles(const char* const* words, int count, ImageOptions& options, UsageError& error) {
    constexpr int kWanted = 4;
    if (count < kWanted) {  // the fifth is refused as it is read
        fail(error, "too few arguments", "the command needs its mode and files");
        return false;
    }
    const bool pictureFirst = commandRow(options.command).arguments == Arguments::PictureModeTilesMap;
    const int modeAt = pictureFirst ? 1 : 0;
    options.format = tilvex::findTileFormat(words[modeAt]);
    if (!options.format) {
        fail(error, words[modeAt], "is no tile format (2p 3p 4p 8p 2l 3l 4l 8l)");
        return false;
    }
    options.tiles = words[modeAt + 1];
    options.screen.map = words[modeAt + 2];
    options.picture = words[pictureFirst ? 0 : 3];
    return true;
}

// Places the positional arguments: MODE TILES, MODE TILES PICTURE, or PICTURE MODE TILES
// (import, patch).
bool placeFiles(const char* const* words, int count, ImageOptions& options, UsageError& error) {
    const Arguments arguments = commandRow(options.command).arguments;
    if (arguments == Arguments::PictureModeTilesMap || arguments == Arguments::ModeTilesMapPicture) {
        return placeScreenFiles(words, count, options, error);
    }
    const int wanted = arguments == Arguments::None ? 0 : arguments == Arguments::ModeTiles ? 2 : 3;
    if (count != wanted) {
        fail(error, count < wanted ? "too few arguments" : words[wanted],
             count < wanted ? "the command needs its mode and files" : "one argument too many");
        return false;
    }
    if (arguments == Arguments::None) {
        return true;
    }
    const bool pictureFirst = arguments == Arguments::PictureModeTiles;
    const int modeAt = pictureFirst ? 1 : 0;
    options.format = tilvex::findTileFormat(words[modeAt]);
    if (!options.format) {
        fail(error, words[modeAt], "is no tile format ('tilvex-image formats' lists them)");
        return false;
    }
    options.tiles = words[modeAt + 1];
    if (arguments == Arguments::ModeTilesPicture) {
        options.picture = words[2];
    } else if (pictureFirst) {
        options.picture = words[0];
    }
    return true;
}

// The options given, each by its letter with the argument that first gave it, as written
// and where, so that the first one the command does not take is named as the user wrote it.
struct OptionsSeen {
    const char* spelled[128] = {};
    int position[128] = {};

    void note(char letter, const char* argument, int at) {
        const auto index = static_cast<unsigned char>(letter) & 0x7F;
        if (spelled[index] == nullptr) {
            spelled[index] = argument;
            position[index] = at;
        }
    }
};

bool checkApplies(const OptionsSeen& seen, Command command, UsageError& error) {
    const char* first = nullptr;
    int firstAt = 0;
    for (int letter = 0; letter < 128; ++letter) {
        const bool refused = seen.spelled[letter] != nullptr && !appliesTo(static_cast<char>(letter), command);
        if (refused && (first == nullptr || seen.position[letter] < firstAt)) {
            first = seen.spelled[letter];
            firstAt = seen.position[letter];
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

// Rows of whole blocks: --columns a multiple of the block's width, and export's default
// rounded down to one.
bool fitColumnsToBlock(ImageOptions& options, UsageError& error) {
    const std::size_t width = options.block ? options.block->width : 1;
    if (!options.columnsGiven) {
        options.columns = kDefaultColumns / width * width;
        return true;
    }
    if (options.columns % width == 0) {
        return true;
    }
    char reason[96];
    std::snprintf(reason, sizeof reason, "%zu is not a multiple of the block's width, %zu", options.columns, width);
    fail(error, "--columns", reason);
    return false;
}

}  // namespace

bool parseImageOptions(int argumentCount, const char* const* arguments, ImageOptions& options, UsageError& error) {
    constexpr int kMostWords = 4;
    const char* words[kMostWords] = {};
    int wordCount = 0;
    bool commandSeen = false;
    bool optionsEnded = false;
    OptionsSeen seen;
    for (int i = 0; i < argumentCount; ++i) {
        const char* argument = arguments[i];
        if (!optionsEnded && (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)) {
            options.command = Command::Help;
            return true;
        }
        if (!optionsEnded && std::strcmp(argument, "--version") == 0) {
            options.command = Command::Version;
            return true;
        }
        if (!optionsEnded && std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        const char flag = optionsEnded ? 0 : flagOf(argument);
        if (flag == 'i') {
            options.byIndex = true;
        } else if (flag != 0) {
            applyScreenFlag(flag, options.screen);
        }
        if (flag != 0) {
            seen.note(flag, argument, i);
            continue;
        }
        const char* attached = nullptr;
        const char option = optionsEnded ? 0 : optionOf(argument, &attached);
        if (option != 0) {
            const char* value = attached != nullptr ? attached : (i + 1 < argumentCount ? arguments[++i] : nullptr);
            if (value == nullptr) {
                fail(error, argument, "needs a value");
                return false;
            }
            if (!applyOption(option, argument, value, options, error)) {
                return false;
            }
            seen.note(option, argument, i);
            continue;
        }
        if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
            fail(error, argument, "is no option of tilvex-image");
            return false;
        }
        if (!commandSeen) {
            if (!setCommand(argument, options)) {
                char reason[128];
                std::snprintf(reason, sizeof reason, "is no command (%s)", commandNames());
                fail(error, argument, reason);
                return false;
            }
            commandSeen = true;
            continue;
        }
        if (wordCount == kMostWords) {
            fail(error, argument, "one argument too many");
            return false;
        }
        words[wordCount++] = argument;
    }
    if (!commandSeen) {
        std::snprintf(error.text, sizeof error.text, "needs a command (%s)", commandNames());
        return false;
    }
    char letters[128] = {};
    std::size_t lettersSeen = 0;
    for (int letter = 1; letter < 128; ++letter) {
        if (seen.spelled[letter] != nullptr) {
            letters[lettersSeen++] = static_cast<char>(letter);
        }
    }
    return checkApplies(seen, options.command, error) && placeFiles(words, wordCount, options, error) &&
           checkScreenOptions(options, std::string_view(letters, lettersSeen), error) &&
           fitColumnsToBlock(options, error);
}

}  // namespace tile_image
