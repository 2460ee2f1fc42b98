// patch: a picture's tiles written into an existing tile file (a ROM) at a byte offset,
// every other byte kept.
#include "commands/commands.h"
#include "commands/picture_import.h"
#include "commands/tile_source.h"
#include "files/platform_io.h"
#include "files/replacement_file.h"
#include "files/report.h"

namespace tile_image {
namespace {

// Copies `count` bytes, or everything up to the end when `count` is UINT64_MAX.
bool copyBytes(std::FILE* from, std::FILE* to, std::uint64_t count) {
    std::uint8_t block[64 * 1024];
    while (count > 0) {
        const std::size_t want = count < sizeof block ? static_cast<std::size_t>(count) : sizeof block;
        const std::size_t got = std::fread(block, 1, want, from);
        if (std::fwrite(block, 1, got, to) != got) {
            return false;
        }
        count = count == UINT64_MAX ? count : count - got;
        if (got < want) {
            return count == UINT64_MAX && std::ferror(from) == 0;
        }
    }
    return true;
}

// Whether the picture's tiles fit in the tile file at --skip; says why not.
bool fitsInTiles(const ImageOptions& options, std::uint64_t tiles, std::uint64_t fileSize, std::FILE* errors) {
    const std::uint64_t bytes = tiles * options.format->tileBytes();
    if (options.skip <= fileSize && bytes <= fileSize - options.skip) {
        return true;
    }
    char reason[400];
    if (options.skip >= fileSize) {
        std::snprintf(
            reason, sizeof reason,
            "--skip %llu (0x%llx) is at or past the end of the file, which is %llu bytes; nothing was changed",
            static_cast<unsigned long long>(options.skip), static_cast<unsigned long long>(options.skip),
            static_cast<unsigned long long>(fileSize));
        report(errors, options.tiles, reason);
        return false;
    }
    const std::uint64_t last = options.skip + bytes - 1;
    const std::uint64_t fit = (fileSize - options.skip) / options.format->tileBytes();
    char remedy[120];
    if (fit > 0) {
        std::snprintf(remedy, sizeof remedy, "--count %llu writes the tiles that fit, or check --skip and MODE",
                      static_cast<unsigned long long>(fit));
    } else {
        std::snprintf(remedy, sizeof remedy, "not one tile fits after --skip: check --skip and MODE");
    }
    std::snprintf(reason, sizeof reason,
                  "the picture's %llu tiles take bytes %llu to %llu (0x%llx to 0x%llx), past the end of the file, "
                  "which is %llu bytes: %s; nothing was changed",
                  static_cast<unsigned long long>(tiles), static_cast<unsigned long long>(options.skip),
                  static_cast<unsigned long long>(last), static_cast<unsigned long long>(options.skip),
                  static_cast<unsigned long long>(last), static_cast<unsigned long long>(fileSize), remedy);
    report(errors, options.tiles, reason);
    return false;
}

// The replacement's bytes: the tile file's own up to --skip, the picture's tiles, and the
// tile file's own after them.
bool copyPatched(const ImageOptions& options, PictureImport& picture, std::FILE* original, std::FILE* out,
                 std::FILE* errors) {
    if (!copyBytes(original, out, options.skip)) {
        reportErrno(errors, options.tiles, "cannot copy");
        return false;
    }
    if (!picture.writeTiles(out)) {
        return false;
    }
    if (!skipBytes(original, picture.tileCount() * options.format->tileBytes()) ||
        !copyBytes(original, out, UINT64_MAX)) {
        reportErrno(errors, options.tiles, "cannot copy");
        return false;
    }
    return true;
}

}  // namespace

// The picture's tiles written over the bytes of the existing tile file at --skip; every
// other byte copied as it was, into a replacement that takes the file's place once complete
// (and once the file is closed, which Windows needs to replace it).
int runPatch(const CommandRun& run) {
    const ImageOptions& options = run.options;
    std::FILE* const errors = run.errors;
    std::uint64_t size = 0;
    std::FILE* original = openTileFile(options.tiles, "is not a regular file; patch writes into an existing tile file",
                                       "cannot open the tile file to patch", size, errors);
    if (original == nullptr) {
        return 1;
    }
    PictureImport picture(options, run.given, errors);
    if (!picture.open() || !fitsInTiles(options, picture.tileCount(), size, errors)) {
        std::fclose(original);
        return 1;
    }
    ReplacementFile tiles(options.tiles, original);
    if (tiles.stream() == nullptr) {
        report(errors, options.tiles, tiles.failure());
        std::fclose(original);
        return 1;
    }
    const bool copied = copyPatched(options, picture, original, tiles.stream(), errors);
    std::fclose(original);
    if (!copied) {
        return 1;
    }
    if (!tiles.commit()) {
        report(errors, options.tiles, tiles.failure());
        return 1;
    }
    return 0;
}

}  // namespace tile_image
