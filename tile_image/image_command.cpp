/*
 * Runs one tile command from its arguments to an exit status: 0 for success, 1 for a failure, 2
 * for wrong usage. The output is checked against the input files and the palette is loaded before
 * the command itself starts. Show and export share one path, in which tiles are read a row at a
 * time, decoded and laid out as pixel rows for the terminal or the PNG writer. Import and patch go
 * the other way and write a picture's tiles into a tile file. File results go through a
 * ReplacementFile, and a return before its commit gives the result up.
 */
#include "image_command.h"

#include <cerrno>
#include <cstring>

#include "image_options.h"
#include "image_report.h"
#include "palette.h"
#include "palette_source.h"
#include "picture_import.h"
#include "platform_io.h"
#include "png_file.h"
#include "replacement_file.h"
#include "terminal_picture.h"

namespace tile_image {
namespace {

using tilvex::Tile;
using tilvex::TileFormat;

constexpr char kVersionText[] = "tilvex-image 1.0.0\n";

// The format's highest pixel value, which is also a mask of all its bits: 4 bits per pixel give 16
// - 1 = 15.
unsigned valueMask(TileFormat format) { return (1U << format.bitsPerPixel()) - 1; }

// One row of tiles at most: kMaxColumns tiles, their bytes and their pixels.
struct TileRow {
    std::uint8_t bytes[kMaxColumns * tilvex::kMaxTileBytes];
    Tile tiles[kMaxColumns];
};

// The tile file, read from byte --skip and tile --first on: whole tiles, a short last one
// completed with zero bytes (and noted, for a warning), never more than `limit`.
class TileSource {
public:
    // The stream is borrowed: whoever opened it closes it, after the last read() and the last
    // failed().
    TileSource(std::FILE* file, TileFormat format, std::uint64_t limit) : file_(file), format_(format), left_(limit) {}

    // Moves past `bytes`, then past `tiles` whole tiles; false when that fails or ends the file.
    bool skip(std::uint64_t bytes, std::uint64_t tiles) {
        const std::uint64_t size = format_.tileBytes();
        // The comparison keeps tiles * size from wrapping round to a short distance. Where the
        // file merely ends early skipBytes still gives true, and the caller learns of it when
        // read() gives 0 tiles.
        return skipBytes(file_, bytes) && tiles <= UINT64_MAX / size && skipBytes(file_, tiles * size);
    }

    // Decodes up to `count` tiles into `row`, the offset added within the format's values.
    std::size_t read(TileRow& row, std::size_t count, std::uint8_t offset) {
        // `count` must not exceed kMaxColumns, the room in `row`. Once the limit is used up it
        // becomes 0 here, so nothing is read and 0 is returned.
        if (static_cast<std::uint64_t>(count) > left_) {
            count = static_cast<std::size_t>(left_);
        }
        const std::size_t size = format_.tileBytes();
        const std::size_t got = std::fread(row.bytes, 1, count * size, file_);
        // Rounded up, so that part of a tile counts as one: 70 bytes of 32-byte tiles give (70 +
        // 31) / 32 = 3 tiles. The 26 bytes from 70 to 96 are then cleared, as they may still hold
        // data of the row before.
        const std::size_t tiles = (got + size - 1) / size;
        if (got % size != 0) {
            std::memset(row.bytes + got, 0, tiles * size - got);
            shortTile_ = true;
        }
        tilvex::decodeTiles(format_, row.bytes, tiles, row.tiles);
        for (std::size_t t = 0; t < tiles; ++t) {
            for (std::uint8_t& pixel : row.tiles[t]) {
                // The sum wraps within the format: at 4 bits per pixel, value 14 with offset 3 is
                // 17, and 17 & 15 leaves 1.
                pixel = static_cast<std::uint8_t>((pixel + offset) & valueMask(format_));
            }
        }
        left_ -= tiles;
        return tiles;
    }

    bool failed() const { return std::ferror(file_) != 0; }
    bool endedInsideATile() const { return shortTile_; }

private:
    std::FILE* file_;
    TileFormat format_;
    std::uint64_t left_;
    bool shortTile_ = false;
};

void warnShortTile(std::FILE* errors, const char* file) {
    report(errors, file, "warning: the file ends inside a tile; that tile is completed with zero bytes");
}

// Indexed PNG pictures have depths of 1, 2, 4 and 8 bits only, so tiles of 3 bits per pixel are
// stored at 4.
int pictureDepth(TileFormat format) { return format.bitsPerPixel() == 2 ? 2 : format.bitsPerPixel() == 8 ? 8 : 4; }

// The text export records the palette in: the RRGGBB list that --palette takes.
void writePaletteText(const Palette& palette, std::size_t entries, char* text) {
    // Each entry takes 7 characters, six digits and a comma, and the next entry overwrites its
    // terminating zero. The last has no comma, so its zero takes that place and the whole text
    // needs exactly 7 * entries bytes.
    for (std::size_t i = 0; i < entries; ++i) {
        std::snprintf(text + 7 * i, 8, "%02x%02x%02x%s", unsigned{palette[i].red}, unsigned{palette[i].green},
                      unsigned{palette[i].blue}, i + 1 < entries ? "," : "");
    }
}

constexpr char kTilesNotPlain[] = "is not a plain file (its length fixes the picture's height)";

// Show and export: tiles laid out in rows of cells, in buffers of their own.
class TileLayout {
public:
    // The options and the palette are kept by reference, so both must outlive the layout.
    TileLayout(const ImageOptions& options, const Palette& palette, std::FILE* errors)
        : options_(options), palette_(palette), errors_(errors) {}

    int show(std::FILE* out);
    int exportPicture();

private:
    void layOutRow(std::size_t tiles, std::size_t columns);
    bool countTiles(std::FILE* file, std::uint64_t& tiles);
    int writePicture(std::FILE* file, std::uint64_t tiles);

    const ImageOptions& options_;
    const Palette& palette_;
    std::FILE* errors_;
    // Filled by TileSource::read and then copied into pictureRows_ by layOutRow, so a row of tiles
    // must be written out before the next is read.
    TileRow row_{};
    std::uint8_t pictureRows_[8][kMaxPictureWidth] = {};
    // Room for 256 entries, the palette of 8 bits per pixel, as writePaletteText lays them out.
    char paletteText_[256 * 7] = {};
};

// Pixel rows 0-7 of one row of tiles, cells after the last tile holding 0.
void TileLayout::layOutRow(std::size_t tiles, std::size_t columns) {
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t cell = 0; cell < columns; ++cell) {
            for (std::size_t x = 0; x < 8; ++x) {
                // A tile holds its 64 pixels row by row: x = 3 in row y = 2 is pixel 19, and in
                // cell 5 it lands in column 43. The 0 has to be written, since the buffer still
                // holds the previous row's pixels.
                pictureRows_[y][8 * cell + x] = cell < tiles ? row_.tiles[cell][8 * y + x] : 0;
            }
        }
    }
}

int TileLayout::show(std::FILE* out) {
    std::FILE* file = openFile(options_.tiles, "rb");
    if (file == nullptr) {
        reportErrno(errors_, options_.tiles, "cannot open");
        return 1;
    }
    TileSource source(file, *options_.format, options_.count.value_or(UINT64_MAX));
    std::uint64_t shown = 0;
    if (source.skip(options_.skip, options_.first)) {
        for (;;) {
            const std::size_t tiles = source.read(row_, options_.columns, options_.offset);
            if (tiles == 0) {
                break;
            }
            // Only a short first row narrows the picture: 5 tiles at 16 columns are shown 40
            // pixels wide. A later short row keeps the full width and is filled up with 0, so that
            // all rows line up.
            const std::size_t columns = shown == 0 && tiles < options_.columns ? tiles : options_.columns;
            layOutRow(tiles, columns);
            writeTerminalRows(out, pictureRows_, 8 * columns, palette_, options_.first + shown);
            shown += tiles;
            // A short row means that the file, the limit or a read error ended the tiles. When the
            // last row was exactly full, the next read gives 0 and the test above ends the loop.
            if (tiles < options_.columns) {
                break;
            }
        }
    }
    // Asked before fclose, because the error flag goes with the stream. It also covers a read
    // error during skip, which otherwise would look like a file without tiles.
    const bool failed = source.failed();
    std::fclose(file);
    if (failed) {
        report(errors_, options_.tiles, "read error");
        return 1;
    }
    if (shown == 0) {
        report(errors_, options_.tiles, "no tiles to show");
        return 1;
    }
    if (source.endedInsideATile()) {
        warnShortTile(errors_, options_.tiles);
    }
    // Rows may still wait in the stream's buffer, so a failed write may only come to light at this
    // flush.
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        reportErrno(errors_, "standard output", "cannot write");
        return 1;
    }
    return 0;
}

// The tiles export takes: those from --skip and --first to the end of the file, or --count
// of them.
bool TileLayout::countTiles(std::FILE* file, std::uint64_t& tiles) {
    std::uint64_t length = 0;
    if (!isRegularFile(file, length)) {
        report(errors_, options_.tiles, kTilesNotPlain);
        return false;
    }
    const std::uint64_t size = options_.format->tileBytes();
    const std::uint64_t after = length > options_.skip ? length - options_.skip : 0;
    // A part of a tile at the end counts as a tile, as in TileSource::read: a length of 110 with
    // --skip 4 leaves 106 bytes, which is 3 tiles of 32 bytes and 10 bytes more, so 4. With
    // --first 1, 3 of them remain.
    const std::uint64_t inFile = after / size + (after % size != 0 ? 1 : 0);
    tiles = inFile > options_.first ? inFile - options_.first : 0;
    if (tiles == 0) {
        report(errors_, options_.tiles, "no tiles to export");
        return false;
    }
    if (options_.count && *options_.count < tiles) {
        tiles = *options_.count;
    } else if (options_.count && *options_.count > tiles) {
        char reason[160];
        std::snprintf(reason, sizeof reason,
                      "warning: %llu tiles asked for, %llu there from --first on; those are taken",
                      static_cast<unsigned long long>(*options_.count), static_cast<unsigned long long>(tiles));
        report(errors_, options_.tiles, reason);
    }
    return true;
}

int TileLayout::writePicture(std::FILE* file, std::uint64_t tiles) {
    // `tiles` must be above 0, or `columns` would be 0 and the division below would fail. With 20
    // tiles at 16 columns there are (20 + 15) / 16 = 2 rows, a picture 16 pixels high; 5 tiles
    // make it 5 columns wide.
    const std::size_t columns = tiles < options_.columns ? static_cast<std::size_t>(tiles) : options_.columns;
    const std::uint64_t rows = (tiles + columns - 1) / columns;
    // PNG limits a picture's height to 2^31 - 1 pixels. The test also has to come before the cast
    // to 32 bits below, which would cut off a larger height.
    if (8 * rows > 0x7FFFFFFFULL) {
        report(errors_, options_.tiles, "too many tiles for one picture; take fewer with --count");
        return 1;
    }
    // Declared before the writer, so that it is destroyed after it: the writer works on this
    // stream.
    ReplacementFile picture(options_.picture);
    if (picture.stream() == nullptr) {
        report(errors_, options_.picture, picture.failure());
        return 1;
    }
    PngWriter writer;
    PngError error;
    const auto width = static_cast<std::uint32_t>(8 * columns);
    const std::size_t entries = std::size_t{1} << options_.format->bitsPerPixel();
    writePaletteText(palette_, entries, paletteText_);
    if (!writer.begin(picture.stream(), width, static_cast<std::uint32_t>(8 * rows), pictureDepth(*options_.format),
                      palette_, entries, tiles, paletteText_, error)) {
        report(errors_, options_.picture, error.text);
        return 1;
    }
    TileSource source(file, *options_.format, tiles);
    // countTiles has already found tiles beyond --first, and a read error on the way stays in the
    // stream's flag for failed() below, so the result is not used here.
    source.skip(options_.skip, options_.first);
    for (std::uint64_t row = 0; row < rows; ++row) {
        // The height was fixed by begin(), so every row is written even if the file has become
        // shorter since it was counted; cells without a tile are then 0.
        layOutRow(source.read(row_, columns, options_.offset), columns);
        for (const std::uint8_t* pixels : pictureRows_) {
            if (!writer.writeRow(pixels, error)) {
                report(errors_, options_.picture, error.text);
                return 1;
            }
        }
    }
    if (source.failed()) {
        report(errors_, options_.tiles, "read error");
        return 1;
    }
    // finish() must succeed before commit(), so that an incomplete picture never takes the
    // output's place.
    if (!writer.finish(error)) {
        report(errors_, options_.picture, error.text[0] != '\0' ? error.text : "cannot write");
        return 1;
    }
    if (!picture.commit()) {
        reportErrno(errors_, options_.picture, "cannot write");
        return 1;
    }
    if (source.endedInsideATile()) {
        warnShortTile(errors_, options_.tiles);
    }
    return 0;
}

int TileLayout::exportPicture() {
    // Tested by name before opening, because opening a named pipe for reading can wait for a
    // writer. countTiles tests again on the open stream, since the name may have come to mean
    // another file.
    if (isOtherThanRegularFile(options_.tiles)) {
        report(errors_, options_.tiles, kTilesNotPlain);
        return 1;
    }
    std::FILE* file = openFile(options_.tiles, "rb");
    if (file == nullptr) {
        reportErrno(errors_, options_.tiles, "cannot open");
        return 1;
    }
    std::uint64_t tiles = 0;
    const int status = countTiles(file, tiles) ? writePicture(file, tiles) : 1;
    std::fclose(file);
    return status;
}

// The file a palette option reads, or null for a list given on the command line.
const char* paletteFile(const char* palette) {
    // The result points into the argument itself: "@a.pal" gives "a.pal", and so does
    // "bgr555:a.pal". The - 1 below leaves the terminating zero out of the prefix's length, so 7
    // characters are compared and passed over.
    constexpr char kBinaryPrefix[] = "bgr555:";
    if (palette == nullptr) {
        return nullptr;
    }
    if (palette[0] == '@') {
        return palette + 1;
    }
    return std::strncmp(palette, kBinaryPrefix, sizeof kBinaryPrefix - 1) == 0 ? palette + sizeof kBinaryPrefix - 1
                                                                               : nullptr;
}

// The output is neither the file the command reads nor its palette file, by identity: a
// link or another name of either is refused before anything is written.
bool outputIsApart(const ImageOptions& options, const char* input, const char* output, std::FILE* errors) {
    // A fixed buffer is enough, as snprintf cuts a long name short and still ends the text.
    char reason[320];
    if (isSameFile(input, output)) {
        std::snprintf(reason, sizeof reason, "is the same file as %s; give the output another name", input);
        report(errors, output, reason);
        return false;
    }
    const char* palette = paletteFile(options.palette);
    if (palette != nullptr && isSameFile(palette, output)) {
        std::snprintf(reason, sizeof reason, "is the same file as the palette %s; give the output another name",
                      palette);
        report(errors, output, reason);
        return false;
    }
    return true;
}

int runImport(const ImageOptions& options, const Palette* given, std::FILE* errors) {
    PictureImport picture(options, given, errors);
    // The picture is opened first, so that one that is refused leaves no replacement file begun.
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

// Copies `count` bytes, or everything up to the end when `count` is UINT64_MAX.
bool copyBytes(std::FILE* from, std::FILE* to, std::uint64_t count) {
    std::uint8_t block[64 * 1024];
    while (count > 0) {
        const std::size_t want = count < sizeof block ? static_cast<std::size_t>(count) : sizeof block;
        const std::size_t got = std::fread(block, 1, want, from);
        if (std::fwrite(block, 1, got, to) != got) {
            return false;
        }
        // UINT64_MAX stands for "to the end" and is never counted down, so only a short read ends
        // that copy. A count of 100000 goes down by 65536 and then by 34464 to reach 0.
        count = count == UINT64_MAX ? count : count - got;
        if (got < want) {
            // A short read is the expected end when copying everything, unless the stream reports
            // an error. With a definite count it means that bytes are missing, and the copy fails.
            return count == UINT64_MAX && std::ferror(from) == 0;
        }
    }
    return true;
}

// Whether the picture's tiles fit in the tile file at --skip; says why not.
bool fitsInTiles(const ImageOptions& options, std::uint64_t tiles, std::uint64_t fileSize, std::FILE* errors) {
    const std::uint64_t bytes = tiles * options.format->tileBytes();
    // The first test must come first: it keeps fileSize - skip from wrapping. In a file of 1000
    // bytes, --skip 960 leaves 40, too few for two tiles of 32 bytes, and the message names bytes
    // 960 to 1023.
    if (options.skip <= fileSize && bytes <= fileSize - options.skip) {
        return true;
    }
    const std::uint64_t last = options.skip + bytes - 1;
    char reason[320];
    std::snprintf(reason, sizeof reason,
                  "the picture's %llu tiles take bytes %llu to %llu (0x%llx to 0x%llx), past the end of the file, "
                  "which is %llu bytes; nothing was changed",
                  static_cast<unsigned long long>(tiles), static_cast<unsigned long long>(options.skip),
                  static_cast<unsigned long long>(last), static_cast<unsigned long long>(options.skip),
                  static_cast<unsigned long long>(last), static_cast<unsigned long long>(fileSize));
    report(errors, options.tiles, reason);
    return false;
}

// The replacement's bytes: the tile file's own up to --skip, the picture's tiles, and the
// tile file's own after them.
bool copyPatched(const ImageOptions& options, PictureImport& picture, std::FILE* original, std::FILE* out,
                 std::FILE* errors) {
    // The three steps rely on the position of `original`: this copy leaves it at --skip, skipBytes
    // passes the bytes that the new tiles replace, and the last copy goes on from there.
    if (!copyBytes(original, out, options.skip)) {
        reportErrno(errors, options.tiles, "cannot copy");
        return false;
    }
    if (!picture.writeTiles(out)) {
        return false;
    }
    // When the tiles reach exactly to the end of the file, nothing is left to copy, and that
    // counts as success.
    if (!skipBytes(original, picture.tileCount() * options.format->tileBytes()) ||
        !copyBytes(original, out, UINT64_MAX)) {
        reportErrno(errors, options.tiles, "cannot copy");
        return false;
    }
    return true;
}

// The picture's tiles written over the bytes of the existing tile file at --skip; every
// other byte copied as it was, into a replacement that takes the file's place once complete
// (and once the file is closed, which Windows needs to replace it).
int runPatch(const ImageOptions& options, const Palette* given, std::FILE* errors) {
    constexpr char kNotRegular[] = "is not a regular file; patch writes into an existing tile file";
    if (isOtherThanRegularFile(options.tiles)) {
        report(errors, options.tiles, kNotRegular);
        return 1;
    }
    std::FILE* original = openFile(options.tiles, "rb");
    if (original == nullptr) {
        reportErrno(errors, options.tiles, "cannot open the tile file to patch");
        return 1;
    }
    std::uint64_t size = 0;
    PictureImport picture(options, given, errors);
    if (!isRegularFile(original, size)) {
        report(errors, options.tiles, kNotRegular);
        std::fclose(original);
        return 1;
    }
    // tileCount() is asked only after open() has succeeded. Both tests come before the replacement
    // is created, so a picture that does not fit costs no copying.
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

// The output apart from the command's input and palette file: for export, import and patch,
// before anything is read or written.
bool outputsAreApart(const ImageOptions& options, std::FILE* errors) {
    switch (options.command) {
        case Command::Export: return outputIsApart(options, options.tiles, options.picture, errors);
        case Command::Import:
        // The roles are reversed here: the picture is read and the tile file is written. A new
        // command that writes a file needs a case of its own, since the default lets it through
        // unchecked.
        case Command::Patch: return outputIsApart(options, options.picture, options.tiles, errors);
        default: return true;
    }
}

int runCommand(const ImageOptions& options, const Palette& palette, std::FILE* out, std::FILE* errors) {
    // Null tells import and patch that no palette was asked for, which the loaded `palette` alone
    // would not show.
    const Palette* given = options.palette != nullptr ? &palette : nullptr;
    switch (options.command) {
        case Command::Show: {
            prepareTerminalOutput(out);
            TileLayout layout(options, palette, errors);
            return layout.show(out);
        }
        case Command::Export: {
            TileLayout layout(options, palette, errors);
            return layout.exportPicture();
        }
        case Command::Import: return runImport(options, given, errors);
        // Patch is what remains, because runTileImage has already answered Help and Version. A new
        // command without its own case would run as a patch.
        default: return runPatch(options, given, errors);
    }
}

}  // namespace

int runTileImage(int argumentCount, const char* const* arguments, std::FILE* out, std::FILE* errors) {
    ImageOptions options;
    UsageError usage;
    if (!parseImageOptions(argumentCount, arguments, options, usage)) {
        std::fprintf(errors, "tilvex-image: %s\n%s", usage.text, kUsageText);
        return 2;
    }
    // Answered before anything uses options.format, which is dereferenced below and so must be set
    // for all other commands.
    if (options.command == Command::Help || options.command == Command::Version) {
        std::fputs(options.command == Command::Help ? kUsageText : kVersionText, out);
        return std::fflush(out) == 0 ? 0 : 1;
    }
    if (!outputsAreApart(options, errors)) {
        return 1;
    }
    Palette palette;
    bool paletteUsageError = false;
    // Called even when no palette was given. A failure is either a wrongly written option, which
    // prints the usage and gives 2, or another failure, which gives 1.
    if (!loadPalette(options.palette, options.format->bitsPerPixel(), options.subpalette, palette, errors,
                     paletteUsageError)) {
        if (paletteUsageError) {
            std::fputs(kUsageText, errors);
        }
        return paletteUsageError ? 2 : 1;
    }
    return runCommand(options, palette, out, errors);
}

}  // namespace tile_image
