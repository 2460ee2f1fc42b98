// import: a picture read back into tiles by its colours, into a new or replaced tile file;
// with --compression, the tiles made first in a temporary file and written as one stream.
#include "commands/commands.h"
#include "commands/picture_import.h"
#include "files/compressed_stream.h"
#include "files/replacement_file.h"
#include "files/report.h"

namespace tile_image {
namespace {

bool writeCompressed(const ImageOptions& options, PictureImport& picture, std::FILE* out, std::FILE* errors) {
    std::FILE* unpacked = std::tmpfile();
    if (unpacked == nullptr) {
        reportErrno(errors, options.tiles, "cannot make a temporary file for the tiles to compress");
        return false;
    }
    bool written = picture.writeTiles(unpacked);
    StreamFault fault;
    if (written && !writeCompressedCopy(unpacked, options.compression, options.vramSafe, out, fault)) {
        report(errors, options.tiles, fault.text);
        written = false;
    }
    std::fclose(unpacked);
    return written;
}

}  // namespace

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
    const bool written = options.compression == tilvex::Compression::None
                             ? picture.writeTiles(tiles.stream())
                             : writeCompressed(options, picture, tiles.stream(), errors);
    if (!written) {
        return 1;
    }
    if (!tiles.commit()) {
        reportErrno(errors, options.tiles, "cannot write");
        return 1;
    }
    return 0;
}

}  // namespace tile_image
