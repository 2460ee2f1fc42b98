#include "commands/output_guard.h"

#include "commands/command_table.h"
#include "commands/image_report.h"
#include "files/platform_io.h"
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

}  // namespace

bool outputsAreApart(const ImageOptions& options, std::FILE* errors) {
    switch (commandRow(options.command).arguments) {
        case Arguments::ModeTilesPicture: return outputIsApart(options, options.tiles, options.picture, errors);
        case Arguments::PictureModeTiles: return outputIsApart(options, options.picture, options.tiles, errors);
        default: return true;
    }
}

}  // namespace tile_image
