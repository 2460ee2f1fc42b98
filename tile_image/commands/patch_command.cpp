// patch: a picture's tiles written into an existing tile file (a ROM) at a byte offset,
// every other byte kept.
#include "commands/commands.h"
#include "commands/picture_import.h"
#include "commands/tile_source.h"
#include "files/compressed_stream.h"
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

// The old stream at --skip: its decompressed bytes (the tiles a patch must match, and any
// bytes after the last whole tile, kept), the bytes it takes, and whether it is VRAM-safe.
struct OldStream {
    DecodedStream decoded;
    std::size_t space = 0;  // the bytes the new stream may take
    bool vramSafe = false;
};

bool readOldStream(const ImageOptions& options, std::FILE* original, OldStream& old, std::FILE* errors) {
    StreamFault fault;
    if (!decodeStreamAt(original, options.skip, options.compression, old.decoded, fault)) {
        report(errors, options.tiles, fault.text);
        return false;
    }
    std::vector<std::uint8_t> stream(old.decoded.streamBytes);
    std::rewind(original);
    if (!skipBytes(original, options.skip) || std::fread(stream.data(), 1, stream.size(), original) != stream.size()) {
        reportErrno(errors, options.tiles, "cannot read");
        return false;
    }
    std::rewind(original);
    old.vramSafe = tilvex::vramSafeStream(options.compression, stream);
    old.space = old.decoded.streamBytes;
    return true;
}

// The new stream: the picture's tiles, then what the old stream made after its last whole
// tile; refused when the tile counts differ.
bool makeNewStream(const ImageOptions& options, PictureImport& picture, const OldStream& old, bool vramSafe,
                   std::vector<std::uint8_t>& stream, std::FILE* errors) {
    const std::size_t tileBytes = options.format->tileBytes();
    const std::size_t holds = old.decoded.size / tileBytes;
    const std::string_view format = tilvex::compressionName(options.compression);
    char reason[400];
    if (picture.tileCount() != holds) {
        std::snprintf(reason, sizeof reason,
                      "the picture has %llu tiles and the %.*s stream at 0x%llx holds %zu: a patch keeps the "
                      "block's size; nothing was changed",
                      static_cast<unsigned long long>(picture.tileCount()), static_cast<int>(format.size()),
                      format.data(), static_cast<unsigned long long>(options.skip), holds);
        report(errors, options.tiles, reason);
        return false;
    }
    std::FILE* unpacked = std::tmpfile();
    if (unpacked == nullptr) {
        reportErrno(errors, options.tiles, "cannot make a temporary file for the tiles to compress");
        return false;
    }
    std::vector<std::uint8_t> data;
    StreamFault fault;
    bool made = picture.writeTiles(unpacked);
    if (made && !readBack(unpacked, data, fault)) {
        report(errors, options.tiles, fault.text);
        made = false;
    }
    std::fclose(unpacked);
    if (!made) {
        return false;
    }
    const std::span<const std::uint8_t> rest = old.decoded.view().subspan(holds * tileBytes);
    data.insert(data.end(), rest.begin(), rest.end());
    if (!compressBytes(data, options.compression, vramSafe, stream, fault)) {
        report(errors, options.tiles, fault.text);
        return false;
    }
    if (stream.size() > old.space) {
        std::snprintf(reason, sizeof reason,
                      "the new %.*s stream takes %zu bytes, more than the %zu the old one at 0x%llx takes; nothing "
                      "was changed",
                      static_cast<int>(format.size()), format.data(), stream.size(), old.space,
                      static_cast<unsigned long long>(options.skip));
        report(errors, options.tiles, reason);
        return false;
    }
    return true;
}

// The replacement's bytes: the tile file's own up to --skip, the new stream, zero bytes for
// what it leaves of the old one's space, and the tile file's own after that.
bool copyWithStream(const ImageOptions& options, const OldStream& old, const std::vector<std::uint8_t>& stream,
                    std::FILE* original, std::FILE* out, std::FILE* errors) {
    static constexpr std::uint8_t kZeros[256] = {};
    if (!copyBytes(original, out, options.skip) || std::fwrite(stream.data(), 1, stream.size(), out) != stream.size()) {
        reportErrno(errors, options.tiles, "cannot copy");
        return false;
    }
    for (std::size_t left = old.space - stream.size(); left > 0;) {
        const std::size_t part = left < sizeof kZeros ? left : sizeof kZeros;
        if (std::fwrite(kZeros, 1, part, out) != part) {
            reportErrno(errors, options.tiles, "cannot copy");
            return false;
        }
        left -= part;
    }
    if (!skipBytes(original, old.space) || !copyBytes(original, out, UINT64_MAX)) {
        reportErrno(errors, options.tiles, "cannot copy");
        return false;
    }
    return true;
}

bool isLz(tilvex::Compression compression) {
    return compression == tilvex::Compression::Lz77 || compression == tilvex::Compression::Lz11;
}

// The stream patch writes: --compression and --skip, or what the picture's Compression text
// records for those not given. Where the record names this stream, its bytes are the space:
// a stream patched before takes less than the one exported, the rest of its space zero.
bool streamToPatch(const ImageOptions& options, const PictureImport& picture, ImageOptions& chosen,
                   std::uint64_t& recordedSpace) {
    chosen = options;
    recordedSpace = 0;
    PictureImport::StreamRecord record;
    if (!picture.streamRecord(record)) {
        return options.compression != tilvex::Compression::None;
    }
    if (options.compressionCount == 0) {
        chosen.compression = record.compression;
    }
    if (!options.skipGiven) {
        chosen.skip = record.offset;
    }
    if (chosen.compression == record.compression && chosen.skip == record.offset) {
        recordedSpace = record.bytes;
    }
    return chosen.compression != tilvex::Compression::None;
}

// patch --compression: the picture's tiles compressed into the old stream's space. Closes
// `original` before the replacement takes its place.
int patchStream(const CommandRun& run, PictureImport& picture, std::FILE* original, std::uint64_t fileSize,
                std::uint64_t recordedSpace) {
    const ImageOptions& options = run.options;
    OldStream old;
    std::vector<std::uint8_t> stream;
    if (!readOldStream(options, original, old, run.errors)) {
        std::fclose(original);
        return 1;
    }
    const std::uint64_t room = fileSize - options.skip;  // the stream was read inside the file
    if (recordedSpace > old.space) {
        old.space = static_cast<std::size_t>(recordedSpace < room ? recordedSpace : room);
    }
    const bool keptSafe = !options.vramSafe && !options.noVramSafe && old.vramSafe;
    const bool vramSafe = options.vramSafe || keptSafe;
    if (!makeNewStream(options, picture, old, vramSafe, stream, run.errors)) {
        std::fclose(original);
        return 1;
    }
    ReplacementFile tiles(options.tiles, original);
    if (tiles.stream() == nullptr) {
        report(run.errors, options.tiles, tiles.failure());
        std::fclose(original);
        return 1;
    }
    const bool copied = copyWithStream(options, old, stream, original, tiles.stream(), run.errors);
    std::fclose(original);
    if (!copied) {
        return 1;
    }
    if (!tiles.commit()) {
        report(run.errors, options.tiles, tiles.failure());
        return 1;
    }
    const std::string_view format = tilvex::compressionName(options.compression);
    const char* safety = !isLz(options.compression) || !vramSafe ? ""
                         : keptSafe ? ", VRAM-safe as the old one was (--no-vram-safe allows copies from 1 byte back)"
                                    : ", VRAM-safe";
    std::fprintf(run.out, "%s: the %.*s stream at 0x%llx takes %zu of its %zu bytes%s\n", options.tiles,
                 static_cast<int>(format.size()), format.data(), static_cast<unsigned long long>(options.skip),
                 stream.size(), old.space, safety);
    return 0;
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
    if (!picture.open()) {
        std::fclose(original);
        return 1;
    }
    ImageOptions chosen;
    std::uint64_t recordedSpace = 0;
    if (streamToPatch(options, picture, chosen, recordedSpace)) {
        return patchStream({chosen, run.palette, run.given, run.out, run.errors}, picture, original, size,
                           recordedSpace);
    }
    if (!fitsInTiles(options, picture.tileCount(), size, errors)) {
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
