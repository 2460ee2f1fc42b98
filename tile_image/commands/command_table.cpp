#include "commands/command_table.h"

#include <array>
#include <cstddef>

namespace tile_image {
namespace {

// The letters of image_options.cpp's option table: b block, c columns, f first, n count,
// o offset, p palette, s skip, \x01 subpalette, i by-index.
constexpr CommandRow kCommands[] = {
    {"show", Command::Show, Arguments::ModeTiles, "bcfnops\x01", runShow},
    {"export", Command::Export, Arguments::ModeTilesPicture, "bcfnops\x01", runExport},
    {"import", Command::Import, Arguments::PictureModeTiles, "bfnop\x01i", runImport},
    {"patch", Command::Patch, Arguments::PictureModeTiles, "bfnops\x01i", runPatch},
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
