#include "commands/command_table.h"

#include <array>
#include <cstddef>

namespace tile_image {
namespace {

// The letters of image_options.cpp's option table: b block, c columns, f first, n count,
// o offset, p palette, s skip, \x01 subpalette, i by-index; the screen options' letters are
// in screen_options.h.
constexpr CommandRow kCommands[] = {
    {"show", Command::Show, Arguments::ModeTiles, "bcfnops\x01\x0e\x02\x0b\x05\x0c\x06", runShow},
    {"export", Command::Export, Arguments::ModeTilesPicture, "bcfnops\x01", runExport},
    {"import", Command::Import, Arguments::PictureModeTiles, "bfnop\x01i", runImport},
    {"patch", Command::Patch, Arguments::PictureModeTiles, "bfnops\x01i", runPatch},
    {"split", Command::Split, Arguments::PictureModeTilesMap, "p\x02\x03\x04\x05\x06\x07\x08uxyv", runSplit},
    {"join", Command::Join, Arguments::ModeTilesMapPicture, "p\x02\x0b\x05s\x0cn\x06", runJoin},
    {"formats", Command::Formats, Arguments::None, "", runFormats},
};

// "show, export, import, patch": the names of the table, made when it is compiled.
constexpr auto kCommandNames = [] {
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
    return kCommands[0];
}

const char* commandNames() { return kCommandNames.data(); }

}  // namespace tile_image
