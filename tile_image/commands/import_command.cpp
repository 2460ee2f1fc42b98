// import: a picture read back into tiles by its colours, into a new or replaced tile file.
#include "commands/commands.h"
#include "commands/picture_import.h"
#include "files/replacement_file.h"
#include "files/report.h"

namespace tile_image {

int runImport(const CommandRun& run) {
    const ImageOptions& options = run.options;
    std::FILE* const errors = run.errors;
    PictureImport picture(options, run.given, errors);
    if (!picture.open()) {
        return 1;
    }
    ReplacementFile tiles(options.tiles);
    if (tiles.stream() == nullptr) {
        report(errors, options.tiles, tiles.failure());
        return 1;
    }
    if (!picture.writeTiles(tiles.stream())) {
        return 1;
    }
    if (!tiles.commit()) {
        reportErrno(errors, options.tiles, "cannot write");
        return 1;
    }
    return 0;
}

}  // namespace tile_image
