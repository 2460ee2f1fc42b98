#include "commands/output_guard.h"

#include <cstring>
#include <span>

#include "commands/command_table.h"
#include "files/platform_io.h"
#include "files/report.h"
#include "palette/palette_source.h"

namespace tile_image {
namespace {

// The output is neither the file the command reads nor its palette file, by identity: a
// link or another name of either is refused before anything is written.
bool outputIsApart(const ImageOptions& options, const char* input, const char* output, std::FILE* errors) {
    char reason[320];
    if (isSameFile(input, output)) {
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

// A screen command's outputs: each apart from every input and from the other outputs.
bool screenOutputsAreApart(const ImageOptions& options, std::FILE* errors) {
    const ScreenOptions& screen = options.screen;
    const bool split = options.command == Command::Split;
    const char* const palette = paletteFileName(options.palette);
    const char* const splitInputs[] = {options.picture, palette};
    const char* const splitOutputs[] = {options.tiles, screen.map, screen.attributes, screen.paletteOut};
    const char* const joinInputs[] = {options.tiles, screen.map, screen.attributes, palette};
    const char* const joinOutputs[] = {options.picture};
    const std::span<const char* const> inputs = split ? std::span<const char* const>(splitInputs) : joinInputs;
    const std::span<const char* const> outputs = split ? std::span<const char* const>(splitOutputs) : joinOutputs;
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
    switch (commandRow(options.command).arguments) {
        case Arguments::ModeTilesPicture: return outputIsApart(options, options.tiles, options.picture, errors);
        case Arguments::PictureModeTiles: return outputIsApart(options, options.picture, options.tiles, errors);
        case Arguments::PictureModeTilesMap:
        case Arguments::ModeTilesMapPicture: return screenOutputsAreApart(options, errors);
        default: return true;
    }
}

}  // namespace tile_image
