#include "commands/output_guard.h"

#include <cstring>
#include <span>

#include "commands/command_table.h"
#include "files/platform_io.h"
#include "files/report.h"
#include "files/standard_streams.h"
#include "palette/palette_source.h"

namespace tile_image {
namespace {

// The output is neither the file the command reads nor its palette file, by identity: a
// link or another name of either is refused before anything is written.
bool outputIsApart(const ImageOptions& options, const char* input, const char* output, std::FILE* errors) {
    char reason[320];
    if (output == nullptr) {
        return true;
    }
    if (input != nullptr && isSameFile(input, output)) {
        std::snprintf(reason, sizeof reason, "is the same file as %s; give the output another name", input);
        report(errors, output, reason);
        return false;
    }
    const char* palette = paletteFileName(options.palette);
    if (palette != nullptr && isSameFile(palette, output)) {
        std::snprintf(reason, sizeof reason, "is the same file as the palette %s; give the output another name",
                      palette);
        report(errors, output, reason);
        return false;
    }
    return true;
}

// The files a command reads and writes, from its row's arguments: --attributes goes with
// MAP (read by join, written by split), --palette-out is written, --palette and --tiles-in
// are read.
struct CommandFiles {
    const char* inputs[kMostArguments + 3] = {};
    const char* outputs[kMostArguments + 3] = {};
    std::size_t inputCount = 0;
    std::size_t outputCount = 0;

    // A standard stream is no file to compare: it holds a place as null.
    void add(const char* file, bool output) {
        file = isStandardStream(file) ? nullptr : file;
        if (output) {
            outputs[outputCount++] = file;
        } else {
            inputs[inputCount++] = file;
        }
    }
};

const char* fileOf(Argument argument, const ImageOptions& options) {
    switch (argument) {
        case Argument::Tiles:
        case Argument::Rom:
        case Argument::TilesOut: return options.tiles;
        case Argument::Picture:
        case Argument::PictureOut: return options.picture;
        case Argument::Map:
        case Argument::MapOut: return options.screen.map;
        default: return nullptr;
    }
}

bool isOutput(Argument argument) {
    return argument == Argument::TilesOut || argument == Argument::PictureOut || argument == Argument::MapOut;
}

CommandFiles filesOf(const CommandRow& row, const ImageOptions& options) {
    CommandFiles files;
    for (const Argument argument : row.arguments) {
        if (argument != Argument::None && argument != Argument::Mode && argument != Argument::OptionalMode) {
            files.add(fileOf(argument, options), isOutput(argument));
        }
    }
    if (row.takes(Argument::Map) || row.takes(Argument::MapOut)) {
        files.add(options.screen.attributes, row.takes(Argument::MapOut));
        files.add(options.screen.paletteOut, true);
        files.add(options.screen.tilesIn, false);
    }
    files.add(paletteFileName(options.palette), false);
    return files;
}

// A screen command's outputs: each apart from every input and from the other outputs.
bool screenOutputsAreApart(const CommandFiles& files, std::FILE* errors) {
    const std::span<const char* const> inputs(files.inputs, files.inputCount);
    const std::span<const char* const> outputs(files.outputs, files.outputCount);
    char reason[320];
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i] == nullptr) {
            continue;
        }
        for (const char* input : inputs) {
            if (input != nullptr && isSameFile(input, outputs[i])) {
                std::snprintf(reason, sizeof reason, "is the same file as the input %s; give the output another name",
                              input);
                report(errors, outputs[i], reason);
                return false;
            }
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (outputs[j] != nullptr &&
                (std::strcmp(outputs[j], outputs[i]) == 0 || isSameFile(outputs[j], outputs[i]))) {
                std::snprintf(reason, sizeof reason, "is the same file as the output %s; give each output its own name",
                              outputs[j]);
                report(errors, outputs[i], reason);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool outputsAreApart(const ImageOptions& options, std::FILE* errors) {
    const CommandRow& row = commandRow(options.command);
    const CommandFiles files = filesOf(row, options);
    if (row.takes(Argument::Map) || row.takes(Argument::MapOut)) {
        return screenOutputsAreApart(files, errors);
    }
    // One file read and one written: the output is named apart from the input and the palette.
    return files.outputCount == 0 || outputIsApart(options, files.inputs[0], files.outputs[0], errors);
}

}  // namespace tile_image
