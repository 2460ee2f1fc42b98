// The commands of tilvex-image, a row each: its name, the arguments it takes, the options
// that apply to it and the function that runs it. A new command is a file of its own (its
// run function declared in commands.h), a value of Command and a row here.
#pragma once

#include <span>
#include <string_view>

#include "commands/commands.h"
#include "commands/image_options.h"

namespace tile_image {

// The positional arguments after the command, in order.
enum class Arguments {
    None,                 // nothing after the command
    ModeTiles,            // MODE TILES
    ModeTilesPicture,     // MODE TILES PICTURE: the picture is the output
    PictureModeTiles,     // PICTURE MODE TILES: the tile file is the output
    PictureModeTilesMap,  // PICTURE MODE TILES MAP: tiles and map are outputs
    ModeTilesMapPicture,  // MODE TILES MAP PICTURE: the picture is the output
};

struct CommandRow {
    std::string_view name;
    Command command;
    Arguments arguments;
    std::string_view options;  // the short letters of the options it takes (image_options.cpp)
    int (*run)(const CommandRun& run);
};

std::span<const CommandRow> commandTable();

// The row of a command's name, or null.
const CommandRow* findCommand(std::string_view name);

// The row of a command; `command` is one of the table's.
const CommandRow& commandRow(Command command);

// The names of every command, "show, export, ...", for messages.
const char* commandNames();

}  // namespace tile_image
