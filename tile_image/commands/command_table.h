// The commands of tilvex-image, a row each: its name, its positional arguments and what the
// command says when too few are given, and the function that runs it. The options that
// apply to a command are in the option table (image_options.cpp). A new command is a file
// of its own (its run function declared in commands.h), a value of Command and a row here.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "commands/commands.h"
#include "commands/image_options.h"

namespace tile_image {

// A positional argument: what it names and whether the command writes it.
enum class Argument {
    None,          // past the last argument
    Mode,          // MODE, the tile format
    Tiles,         // TILES, read
    TilesOut,      // TILES, written
    Picture,       // PICTURE.png, read
    PictureOut,    // PICTURE.png, written
    Map,           // MAP, read (with --attributes, read too)
    MapOut,        // MAP, written (with --attributes, written too)
    OptionalMode,  // [MODE]: a tile format, or left out
    Rom,           // ROM, read whole
};

inline constexpr std::size_t kMostArguments = 4;

struct CommandRow {
    std::string_view name;
    Command command;
    std::array<Argument, kMostArguments> arguments;  // in order; None after the last
    const char* tooFew;                              // the reason given when arguments are missing
    int (*run)(const CommandRun& run);

    std::size_t argumentCount() const;
    bool takes(Argument argument) const;
};

std::span<const CommandRow> commandTable();

// The row of a command's name, or null.
const CommandRow* findCommand(std::string_view name);

// The row of a command; `command` is one of the table's.
const CommandRow& commandRow(Command command);

// The names of every command, "show, export, ...", for messages.
const char* commandNames();

// What an argument is called in the usage text: "MODE", "TILES", "PICTURE.png", "MAP".
std::string_view argumentName(Argument argument);

}  // namespace tile_image
