/*
 * Describes each command as one constant row and answers lookups by name or by Command value with
 * a scan from the top. The argument count, the argument test and the joined list of names are all
 * derived from the same rows, so they follow when a row changes. Nothing here is modified at run
 * time, and the pointers and views handed out refer to static data.
 */
#include "commands/command_table.h"

#include <array>
#include <cstddef>

namespace tile_image {
namespace {

constexpr char kNeedsFiles[] = "the command needs its mode and files";

using enum Argument;

// Argument slots a row leaves out are zero-initialized to None, which must therefore stay the
// first enumerator.
constexpr CommandRow kCommands[] = {
    {"show", Command::Show, {Mode, Tiles}, kNeedsFiles, runShow},
    {"export", Command::Export, {Mode, Tiles, PictureOut}, kNeedsFiles, runExport},
    {"import", Command::Import, {Picture, Mode, TilesOut}, kNeedsFiles, runImport},
    {"patch", Command::Patch, {Picture, Mode, TilesOut}, kNeedsFiles, runPatch},
    {"split", Command::Split, {Picture, Mode, TilesOut, MapOut}, kNeedsFiles, runSplit},
    {"join", Command::Join, {Mode, Tiles, Map, PictureOut}, kNeedsFiles, runJoin},
    {"find", Command::Find, {OptionalMode, Rom}, "the command needs the ROM to search", runFind},
    {"formats", Command::Formats, {}, kNeedsFiles, runFormats},
};

// "show, export, import, patch": the names of the table, made when it is compiled.
constexpr auto kCommandNames = [] {
    // The eight names take 41 characters and their separators 14, so 55 of 64 are used; at least
    // one zero must remain to end the string.
    std::array<char, 64> names{};
    std::size_t length = 0;
    for (const CommandRow& row : kCommands) {
        if (length != 0) {
            names[length++] = ',';
            names[length++] = ' ';
        }
        for (const char c : row.name) {
            names[length++] = c;
        }
    }
    return names;
}();

}  // namespace

// Stops at the array's end as well, because split fills all four slots and has no None.
std::size_t CommandRow::argumentCount() const {
    std::size_t count = 0;
    while (count < arguments.size() && arguments[count] != Argument::None) {
        ++count;
    }
    return count;
}

// Matches exactly: find, which lists OptionalMode, does not take Mode.
bool CommandRow::takes(Argument argument) const {
    for (const Argument taken : arguments) {
        if (taken == argument) {
            return true;
        }
    }
    return false;
}

std::span<const CommandRow> commandTable() { return kCommands; }

const CommandRow* findCommand(std::string_view name) {
    for (const CommandRow& row : kCommands) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

const CommandRow& commandRow(Command command) {
    for (const CommandRow& row : kCommands) {
        if (row.command == command) {
            return row;
        }
    }
    // Reached only for a value without a row, which then gets the row of show.
    return kCommands[0];
}

const char* commandNames() { return kCommandNames.data(); }

std::string_view argumentName(Argument argument) {
    switch (argument) {
        case Argument::Mode: return "MODE";
        case Argument::OptionalMode: return "[MODE]";
        case Argument::Rom: return "ROM";
        case Argument::Tiles:
        case Argument::TilesOut: return "TILES";
        case Argument::Picture:
        case Argument::PictureOut: return "PICTURE.png";
        case Argument::Map:
        case Argument::MapOut: return "MAP";
        default: return "";
    }
}

}  // namespace tile_image
