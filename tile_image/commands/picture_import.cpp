/*
 * Turns a picture, a PNG of 8 x 8 cells, back into the bytes of tiles in the chosen format, for
 * import and for patch. PictureImport::open() settles beforehand how the picture is read: block,
 * cells taken, offset, palette, and whether a pixel's index or its colour gives the value,
 * weighing the picture's own texts against the options. writeTiles() then goes through the rows
 * once, one row of blocks at a time: readLine fills values_ from decoded_, and writeBlocks encodes
 * tiles from it. open() must have returned true before writeTiles() or streamRecord() is called,
 * as they rest on what it leaves in the members. A refusal is written to the error stream where it
 * is found and passed up as false.
 */
#include "commands/picture_import.h"

#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "commands/hex_offset.h"
#include "commands/tile_source.h"
#include "files/platform_io.h"
#include "files/report.h"
#include "files/standard_streams.h"

namespace tile_image {
namespace {

using tilvex::TileFormat;

// The highest value the format holds: 4 bits give (1 << 4) - 1 = 15. writeBlocks holds it against
// a pixel's value before the offset is taken off.
unsigned valueMask(TileFormat format) { return (1U << format.bitsPerPixel()) - 1; }

// The number of values of a format, so the palette entries that can be meant: 16 for 4 bits.
std::size_t paletteSize(TileFormat format) { return std::size_t{1} << format.bitsPerPixel(); }

// Why a picture's size or layout rules it out, or null.
const char* layoutRefusal(const PngHeader& header, char (&reason)[160]) {
    // Both sides must divide by 8, so that the divisions by 8 further on lose no pixels: 20 x 16
    // is refused, as 20 leaves 4 over.
    if (header.width % 8 != 0 || header.height % 8 != 0) {
        std::snprintf(reason, sizeof reason, "is %u x %u pixels, which is not a whole number of 8 x 8 tiles",
                      static_cast<unsigned>(header.width), static_cast<unsigned>(header.height));
        // This points into the caller's buffer, which must live as long as the answer is used; the
        // other refusal is a literal.
        return reason;
    }
    // values_ has rows of kMaxPictureWidth bytes, so a wider picture would run from one row into
    // the next.
    if (header.width > kMaxPictureWidth) {
        return "is wider than 8192 pixels";
    }
    return nullptr;
}

// A text that is nothing but a decimal number of at most 2^64 - 1.
bool parseDecimal(const PictureText& text, std::uint64_t& value) {
    // An empty text is no number, rather than 0.
    if (!text.readable || text.length == 0) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < text.length; ++i) {
        const char c = text.text[i];
        // For a character below '0' this wraps to a huge number, which does no harm: the test
        // below turns such a character down before the digit is used.
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The limit is tested before multiplying, as the product could wrap. With value
        // 1844674407370955161 the digit 5 still passes and gives 2^64 - 1, while 6 lowers the
        // quotient to ...160 and is refused.
        if (c < '0' || c > '9' || value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = 10 * value + digit;
    }
    return true;
}

// A text that is a hexadecimal offset as --offset takes it: 0 to ff, with or without 0x.
bool parseOffsetText(const PictureText& text, std::uint8_t& offset) {
    // The length goes along, so the whole text must parse and not just a part up to some
    // terminator.
    return text.readable && parseHexOffset(std::string_view(text.text, text.length), offset);
}

// Alpha is left out: it is kept apart from the entries, in header_.alpha, and judged in valueOf or
// by the lookup.
bool sameColour(Rgb one, Rgb other) {
    return one.red == other.red && one.green == other.green && one.blue == other.blue;
}

}  // namespace

// Nothing is opened here. `given` is null when no palette was given; otherwise it must stay alive
// until open() has run, where choosePalette copies it into known_.
PictureImport::PictureImport(const ImageOptions& options, const Palette* given, std::FILE* errors)
    : options_(options), given_(given), errors_(errors) {}

// The reader goes first, as it was begun on file_. A failed open() leaves its file to this
// destructor too, which is why its early returns close nothing.
PictureImport::~PictureImport() {
    reader_.close();
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

// Writes the message and no more: the caller has to return false itself. reportPast sends its
// import warning through here as well.
void PictureImport::refuse(const char* reason) { report(errors_, options_.picture, reason); }

// The verb for messages that tell the user to run the same command again with another MODE.
const char* PictureImport::doing() const { return options_.command == Command::Patch ? "patch" : "import"; }

// recordedBits_ of 0 means that no Mode text gave a depth. Two different formats with the same
// number of bits do not count as differing here.
bool PictureImport::recordIsOtherDepth() const {
    return recordedBits_ != 0 && recordedBits_ != options_.format->bitsPerPixel();
}

// Opens the picture, reads its texts and header, and makes the choices that writeTiles works by.
// On success reader_ stands before the first row of pixels; on failure the reason has been
// written.
bool PictureImport::open() {
    constexpr char kNotRegular[] =
        "is not a regular file: a picture's text is read before its pixels, which needs a file read twice";
    // Standard input cannot be read twice, so it is first copied into a temporary file, which then
    // serves as file_ like an opened picture.
    if (isStandardInput(options_.picture)) {
        // Tells the two ways of failing apart for the message: input that could not be read, or a
        // copy that could not be made.
        bool readFailed = false;
        file_ = spoolStandardInput(readFailed);
        if (file_ == nullptr) {
            reportErrno(errors_, options_.picture, readFailed ? "cannot read" : "cannot copy it into a temporary file");
            return false;
        }
    } else {
        // Asked by name before opening, since opening a named pipe can wait for a writer.
        if (isOtherThanRegularFile(options_.picture)) {
            refuse(kNotRegular);
            return false;
        }
        file_ = openFile(options_.picture, "rb");
        if (file_ == nullptr) {
            reportErrno(errors_, options_.picture, "cannot open");
            return false;
        }
        std::uint64_t size = 0;
        // Asked again of the opened file, as the name may have come to mean something else since
        // the first test. The size is not used.
        if (!isRegularFile(file_, size)) {
            refuse(kNotRegular);
            return false;
        }
    }
    PictureTexts texts;
    PngError error;
    // The texts need a pass of their own: a PNG may carry them after the pixels, and the choices
    // below must be made before a pixel is turned into a value.
    if (!readPictureTexts(file_, texts, error)) {
        refuse(error.text);
        return false;
    }
    if (!reader_.begin(file_, header_, error)) {
        // The error can come back without a text, and an empty message would tell the user
        // nothing.
        refuse(error.text[0] != '\0' ? error.text : "the picture is damaged");
        return false;
    }
    // Holds layoutRefusal's formatted answer until it has been put into the sentence below.
    char reason[160];
    if (const char* why = layoutRefusal(header_, reason)) {
        char text[256];
        std::snprintf(text, sizeof text, "the picture %s", why);
        refuse(text);
        return false;
    }
    // Without a palette in the picture there are no indices to take. With this settled,
    // chooseReading need not think of --by-index for other colour types.
    if (options_.byIndex && header_.colors != PngColors::Indexed) {
        refuse("--by-index takes the palette indices of an indexed picture, and this picture is not indexed");
        return false;
    }
    // Room for one row of blocks of the greatest height, one byte a pixel. Lines lie
    // kMaxPictureWidth apart whatever the picture's width, and readLine and writeBlocks must both
    // use that distance. A block 2 tiles high fills the first 16 lines.
    values_.reset(new (std::nothrow) std::uint8_t[8 * kMaxBlockSide * kMaxPictureWidth]);
    if (values_ == nullptr) {
        refuse("out of memory");
        return false;
    }
    // Kept in a member because `texts` ends with this call, while patch asks streamRecord()
    // afterwards.
    compressionText_ = texts.compression;
    // The order matters and the first failure ends the chain. chooseMode comes before
    // choosePalette and chooseReading, as the latter needs recordedBits_; chooseReading needs
    // known_ from choosePalette; and the warning comes last, since it looks at noTiles_, hasKnown_
    // and reordered_.
    return chooseBlock(texts) && refuseWithoutPalette(texts) && chooseCells(texts) && chooseMode(texts) &&
           chooseOffset(texts) && choosePalette(texts) && chooseReading() && warnOfDroppedTexts();
}

// The block the cells are read in: the one the Block text records; none where the picture
// has a Tiles text and no Block text (it was exported without one); --block where it has
// neither (an editor dropped the texts). --block that differs from the record is refused.
bool PictureImport::chooseBlock(const PictureTexts& texts) {
    // Stays empty when the picture says nothing about blocks, which is different from saying that
    // it has none.
    std::optional<TileBlock> recorded;
    if (texts.block.present) {
        const PictureText& text = texts.block;
        // One digit from 1 to kMaxBlockSide, so neither 0 nor a side of two digits gets through.
        const auto side = [](char c) { return c >= '1' && c <= '0' + static_cast<int>(kMaxBlockSide); };
        if (!text.readable) {
            refuse("its Block text cannot be read (compressed where this build reads no compressed text, or too long)");
            return false;
        }
        // The length is tested first, so the three characters looked at are there. '2x4' passes;
        // '2x', '2x10' and '0x2' do not.
        if (text.length != 3 || !side(text.text[0]) || text.text[1] != 'x' || !side(text.text[2])) {
            char reason[160];
            std::snprintf(reason, sizeof reason, "its Block text '%.40s' is no block of tiles: the picture is damaged",
                          text.text);
            refuse(reason);
            return false;
        }
        // The digits become numbers: '2x4' is a block 2 tiles wide and 4 high.
        recorded =
            TileBlock{static_cast<std::size_t>(text.text[0] - '0'), static_cast<std::size_t>(text.text[2] - '0')};
    } else if (texts.tileCount.present) {
        // Recording the plain block, instead of leaving this empty, lets the test below catch a
        // --block that contradicts it.
        recorded = TileBlock{};
    }
    // Compared only where both exist, so a --block that repeats the record is accepted.
    if (options_.block && recorded && *options_.block != *recorded) {
        char reason[240];
        if (texts.block.present) {
            std::snprintf(reason, sizeof reason,
                          "its Block text says it was exported with --block %zux%zu, and --block %zux%zu was given: "
                          "leave --block out, the picture says how its tiles lie",
                          recorded->width, recorded->height, options_.block->width, options_.block->height);
        } else {
            std::snprintf(reason, sizeof reason,
                          "it has a Tiles text and no Block text, so it was exported without --block, and --block "
                          "%zux%zu was given: leave --block out",
                          options_.block->width, options_.block->height);
        }
        refuse(reason);
        return false;
    }
    // Where both are there they are equal by now, so which one is taken first makes no difference.
    block_ = options_.block ? *options_.block : recorded.value_or(TileBlock{});
    // Has to follow the line above: chooseOrder looks at block_ to see whether there is an order
    // to speak of.
    if (!chooseOrder(texts)) {
        return false;
    }
    // Whole tiles are not enough, the blocks must come out whole too. With 2x2 blocks of 16 x 16
    // pixels, a picture 24 pixels wide is refused. writeTiles counts on this when it divides the
    // height into rows of blocks.
    if (header_.width % (8 * block_.width) != 0 || header_.height % (8 * block_.height) != 0) {
        char reason[200];
        std::snprintf(
            reason, sizeof reason,
            "the picture is %u x %u pixels, which is not a whole number of %zux%zu blocks of %zu x %zu pixels",
            static_cast<unsigned>(header_.width), static_cast<unsigned>(header_.height), block_.width, block_.height,
            8 * block_.width, 8 * block_.height);
        refuse(reason);
        return false;
    }
    return true;
}

// The order of a block's tiles: down its columns where the Order text says "columns" or
// --column-major is given, else row by row. A picture whose Block text stands without an
// Order text was exported row by row, which --column-major would read wrongly.
bool PictureImport::chooseOrder(const PictureTexts& texts) {
    const PictureText& text = texts.order;
    const bool recorded = text.present;
    // One wording is known, and row by row is told by the text's absence; so an Order text that
    // says something else is damage.
    if (recorded && (!text.readable || std::string_view(text.text, text.length) != kColumnOrder)) {
        char reason[160];
        // A text that cannot be read is shown as empty quotes.
        std::snprintf(reason, sizeof reason,
                      "its Order text '%.40s' is no order of a block's tiles: the picture is damaged",
                      text.readable ? text.text : "");
        refuse(reason);
        return false;
    }
    // Giving --column-major next to an Order text just repeats it and is let through.
    if (options_.columnMajor && !recorded && texts.block.present) {
        refuse(
            "its Block text stands without an Order text, so it was exported with its blocks' tiles row by row, "
            "and --column-major was given: leave --column-major out");
        return false;
    }
    // Any Order text that got this far says columns, so its presence is enough.
    columnMajor_ = recorded || options_.columnMajor;
    // A block of one tile has no order, so the request or the record contradicts itself. The
    // message depends on which of the two asked for columns.
    if (columnMajor_ && block_.tiles() == 1) {
        refuse(recorded ? "its Order text says its blocks' tiles run down their columns, and it records no block: "
                          "the picture is damaged"
                        : "--column-major orders the tiles of each block, and the picture records no block and no "
                          "--block was given");
        return false;
    }
    return true;
}

// The cells taken: from --first, --count of them or those the Tiles text names.
bool PictureImport::chooseCells(const PictureTexts& texts) {
    // Widened before multiplying, so the product is made in 64 bits. A picture of 128 x 64 pixels
    // has 16 * 8 = 128 cells.
    const std::uint64_t cells = std::uint64_t{header_.width / 8} * (header_.height / 8);
    std::uint64_t named = cells;
    if (texts.tileCount.present) {
        if (!texts.tileCount.readable) {
            refuse("its Tiles text cannot be read (compressed where this build reads no compressed text, or too long)");
            return false;
        }
        // On success `named` becomes the text's number; without a Tiles text it stays at the
        // number of cells.
        if (!parseDecimal(texts.tileCount, named)) {
            char reason[160];
            std::snprintf(reason, sizeof reason,
                          "its Tiles text '%.40s' is not a number of tiles: the picture is damaged",
                          texts.tileCount.text);
            refuse(reason);
            return false;
        }
        // With --count the user has said how many to take, so a Tiles text larger than the picture
        // no longer stands in the way.
        if (named > cells && !options_.count) {
            char reason[240];
            // The suggested count leaves out the cells before --first, unless --first is itself
            // past the end; then it is the number of cells.
            std::snprintf(reason, sizeof reason,
                          "its Tiles text names %llu tiles, more than the %llu cell%s the picture holds (it was cut "
                          "down, or is damaged): --count %llu takes the cells it holds",
                          static_cast<unsigned long long>(named), static_cast<unsigned long long>(cells),
                          cells == 1 ? "" : "s",
                          static_cast<unsigned long long>(cells > options_.first ? cells - options_.first : cells));
            refuse(reason);
            return false;
        }
        // Import may take cells past the record when --count asks for them; patch may not, as it
        // would overwrite bytes of the tile file with them.
        if (options_.count && options_.command == Command::Patch && !countWithinRecord(named)) {
            return false;
        }
    } else if (!options_.count && options_.command == Command::Patch) {
        // Taking every cell, as import does, could write the empty cells at the picture's end over
        // data that follows the tiles.
        refuse(
            "the picture has no Tiles text (an editor dropped it), so how many tiles to write is not known: give "
            "their number with --count, and --block again if it was exported with one; nothing was changed");
        return false;
    } else if (!options_.count) {
        noTiles_ = true;  // warned of with the other texts an editor dropped
    }
    // readLine and reportPast measure from this number which cells lie past the record.
    named_ = named;
    // The cells past the record are looked at just where the record alone set the count and the
    // picture has cells beyond it.
    checkPast_ = texts.tileCount.present && !options_.count && named < cells;
    // For 128 cells of which 100 are named, with --first 10 and no --count: the limit is 100, and
    // 90 are available, wanted and taken. With --count 200 the limit is 128, so 118 are available
    // and taken, and the warning below is written.
    const std::uint64_t limit = options_.count ? cells : named;
    // A --first at or past the limit gives 0 here, where a plain subtraction would wrap.
    const std::uint64_t available = limit > options_.first ? limit - options_.first : 0;
    const std::uint64_t wanted = options_.count ? *options_.count : available;
    taken_ = wanted < available ? wanted : available;
    // Reached by --count 0 as well as by a --first past the end. From here on taken_ is at least
    // 1.
    if (taken_ == 0) {
        refuse(options_.command == Command::Patch ? "no tiles to patch" : "no tiles to import");
        return false;
    }
    // Can be true only with --count, since otherwise `wanted` is `available` itself.
    if (taken_ < wanted) {
        char reason[160];
        std::snprintf(reason, sizeof reason,
                      "warning: %llu tiles asked for, %llu there from --first on; those are taken",
                      static_cast<unsigned long long>(wanted), static_cast<unsigned long long>(taken_));
        report(errors_, options_.picture, reason);
    }
    return true;
}

// patch --count that runs past the tiles the Tiles text names, which would write the cells
// after them, no tiles of the export, over the file: refused, naming both counts.
bool PictureImport::countWithinRecord(std::uint64_t named) {
    // The caller has checked that --count was given.
    const std::uint64_t count = *options_.count;
    const std::uint64_t first = options_.first;
    // Put as a subtraction because first + count could wrap, and guarded so that named - first
    // cannot. With 100 tiles named and --first 90, a count of 10 passes and 11 is refused.
    if (first < named && count <= named - first) {
        return true;
    }
    char reason[320];
    if (first >= named) {
        std::snprintf(reason, sizeof reason,
                      "--first %llu starts at or past the %llu tiles of its Tiles text, so --count %llu would write "
                      "cells that hold no tile; nothing was changed",
                      static_cast<unsigned long long>(first), static_cast<unsigned long long>(named),
                      static_cast<unsigned long long>(count));
    } else {
        // Here first < named, so the count suggested, named - first, is at least 1.
        std::snprintf(reason, sizeof reason,
                      "--count %llu%s runs past the %llu tiles of its Tiles text, and the cells after them are no "
                      "tiles of the export: --count %llu takes %s; nothing was changed",
                      static_cast<unsigned long long>(count), first > 0 ? " from --first on" : "",
                      static_cast<unsigned long long>(named), static_cast<unsigned long long>(named - first),
                      first > 0 ? "the rest" : "them all");
    }
    refuse(reason);
    return false;
}

// The tile format the picture was exported as, from its Mode text: one of another depth is
// taken by import as long as its values fit, and one shallower than MODE is warned of;
// patch refuses one of another depth either way, as its tiles would take another number of
// bytes in the file.
bool PictureImport::chooseMode(const PictureTexts& texts) {
    // recordedBits_ is left as it is, which the tests of depth take as no record.
    if (!texts.mode.present) {
        return true;
    }
    if (!texts.mode.readable) {
        refuse("its Mode text cannot be read (compressed where this build reads no compressed text, or too long)");
        return false;
    }
    const std::optional<TileFormat> recorded = tilvex::findTileFormat({texts.mode.text, texts.mode.length});
    if (!recorded) {
        char reason[160];
        std::snprintf(reason, sizeof reason, "its Mode text '%.40s' is no tile format: the picture is damaged",
                      texts.mode.text);
        refuse(reason);
        return false;
    }
    // Kept as a terminated string for messages written much later, by refusePixel and writeBlocks.
    // The precision is passed because name() comes with a length.
    std::snprintf(recordedMode_, sizeof recordedMode_, "%.*s", static_cast<int>(recorded->name().size()),
                  recorded->name().data());
    recordedBits_ = recorded->bitsPerPixel();
    // Stopped before anything is written: at 8 x 8 pixels a tile takes 16 bytes at 2 bits and 32
    // at 4, so a patch would cover another stretch of the file.
    if (options_.command == Command::Patch && recordIsOtherDepth()) {
        char reason[320];
        std::snprintf(reason, sizeof reason,
                      "the picture was exported as %s, %d bits a pixel, and is patched as %s, %d bits, whose tiles "
                      "take %s bytes: give MODE %s, as it was exported; nothing was changed",
                      recordedMode_, recordedBits_, options_.format->name().data(), options_.format->bitsPerPixel(),
                      recordedBits_ < options_.format->bitsPerPixel() ? "more" : "fewer", recordedMode_);
        refuse(reason);
        return false;
    }
    // Just the shallower export is warned of, as its values fit in the deeper format. A deeper one
    // passes in silence here, and a value or colour that does not fit is refused when its pixel is
    // reached.
    if (recordedBits_ < options_.format->bitsPerPixel()) {
        char reason[200];
        std::snprintf(reason, sizeof reason,
                      "warning: the picture was exported as %s, %d bits a pixel, and is taken as %s, %d bits",
                      recordedMode_, recordedBits_, options_.format->name().data(), options_.format->bitsPerPixel());
        report(errors_, options_.picture, reason);
    }
    return true;
}

// The offset the values were exported with: the Offset text's where the picture has one
// (--offset may only repeat it), else --offset.
bool PictureImport::chooseOffset(const PictureTexts& texts) {
    // Stands when the picture has no Offset text.
    offset_ = options_.offset;
    if (!texts.offset.present) {
        return true;
    }
    if (!texts.offset.readable) {
        refuse("its Offset text cannot be read (compressed where this build reads no compressed text, or too long)");
        return false;
    }
    std::uint8_t recorded = 0;
    if (!parseOffsetText(texts.offset, recorded)) {
        char reason[160];
        std::snprintf(reason, sizeof reason, "its Offset text '%.40s' is no offset: the picture is damaged",
                      texts.offset.text);
        refuse(reason);
        return false;
    }
    // offsetGiven tells an --offset 0 that was typed from the default, so that the typed one can
    // be refused against a record that differs.
    if (options_.offsetGiven && options_.offset != recorded) {
        char reason[240];
        std::snprintf(reason, sizeof reason,
                      "its Offset text says it was exported with --offset %x, and --offset %x was given: leave "
                      "--offset out, the picture says its offset",
                      unsigned{recorded}, unsigned{options_.offset});
        refuse(reason);
        return false;
    }
    offset_ = recorded;
    return true;
}

// patch of a picture with no palette record and neither --palette nor --by-index: which
// value a colour stands for is not known, and a guess would write wrong bytes into the file.
bool PictureImport::refuseWithoutPalette(const PictureTexts& texts) {
    // One of these is enough to know what a pixel stands for. Import goes on without them, in the
    // grey ramp and with a warning.
    if (options_.command != Command::Patch || given_ != nullptr || options_.byIndex || texts.palette.present) {
        return true;
    }
    const bool indexed = header_.colors == PngColors::Indexed;
    char reason[640];
    // A missing count is mentioned in the same message, because this runs before chooseCells; the
    // user then learns of both options at once.
    std::snprintf(reason, sizeof reason,
                  "the picture carries no palette record (an editor dropped its texts), so which value each colour "
                  "stands for is not known: give the palette it was exported with (--palette)%s --palette grey for "
                  "the grey ramp of %s%s%s; nothing was changed",
                  indexed ? "," : ", or", options_.format->name().data(),
                  indexed ? ", or --by-index if it was drawn with its own palette" : "",
                  texts.tileCount.present || options_.count
                      ? ""
                      : "; it has no Tiles text either: give --count too, and --block again if "
                        "it was exported with one");
    refuse(reason);
    return false;
}

// --palette, else the palette the picture was exported with, else none.
bool PictureImport::choosePalette(const PictureTexts& texts) {
    // The given palette wins over the recorded one, whose text is then not even parsed, so a
    // damaged Palette text does no harm beside --palette.
    if (given_ != nullptr) {
        known_ = *given_;
        hasKnown_ = true;
    }
    // Noted even when a given palette is used: refusePixel does not suggest --by-index for a
    // picture that has a record.
    hasRecord_ = texts.palette.present;
    if (given_ != nullptr || !texts.palette.present) {
        return true;
    }
    if (!texts.palette.readable) {
        refuse("its Palette text cannot be read (compressed where this build reads no compressed text, or too long)");
        return false;
    }
    // The recorded colours are laid over the grey ramp, so entries that the text does not set
    // remain greys.
    known_ = greyRamp(options_.format->bitsPerPixel());
    std::string_view bad;
    if (!applyColourList({texts.palette.text, texts.palette.length}, known_, bad)) {
        char reason[160];
        // `bad` is a part of the text with no end of its own, so its length is passed, cut to 40
        // characters to fit the buffer.
        std::snprintf(reason, sizeof reason,
                      "its Palette text holds '%.*s', which is no colour: the picture is damaged",
                      static_cast<int>(bad.size() > 40 ? 40 : bad.size()), bad.data());
        refuse(reason);
        return false;
    }
    hasKnown_ = true;
    return true;
}

// Indices where they are the values, colours otherwise.
bool PictureImport::chooseReading() {
    // The entries of a palette record of a shallower export: those past them were never
    // written, and ramp greys there could only make its colours look listed twice.
    const bool shallowRecord =
        hasRecord_ && given_ == nullptr && recordedBits_ != 0 && recordedBits_ < options_.format->bitsPerPixel();
    // A 2-bit export taken as a 4-bit format is looked up among 1 << 2 = 4 entries instead of 16.
    const std::size_t entries = shallowRecord ? std::size_t{1} << recordedBits_ : paletteSize(*options_.format);
    // The ramp fills in, but hasKnown_ stays false, so the later steps still know that nobody
    // named this palette.
    if (!hasKnown_) {
        known_ = greyRamp(options_.format->bitsPerPixel());
    }
    lookup_ = ColourLookup(known_, entries);
    // Pixels that carry their own colour can be read by colour alone; they are looked up one at a
    // time in matchOf and valueOf.
    if (header_.colors != PngColors::Indexed) {
        reading_ = Reading::Colours;
        return true;
    }
    reading_ = Reading::Indices;
    // Taken on the user's word, without comparing palettes. An index too large for the format is
    // still refused in writeBlocks.
    if (options_.byIndex) {
        return true;
    }
    bool sameAsKnown[256] = {};
    bool allSame = true;
    for (std::size_t i = 0; i < 256; ++i) {
        // Entry i counts as the same only inside both palettes. An entry past the format's values
        // does not count, even if its colour happens to be listed.
        sameAsKnown[i] = i < entries && i < header_.entryCount && sameColour(header_.entries[i], known_[i]);
        // Entries the picture does not have cannot spoil the match: a palette cut to its first 4
        // colours still passes if those 4 are in place.
        allSame = allSame && (sameAsKnown[i] || i >= header_.entryCount);
    }
    // The usual export ends here and is spared the extra pass over its pixels.
    if (allSame) {
        return true;
    }
    bool used[256] = {};
    // An entry that differs matters only if a pixel uses it. A palette padded to 256 entries by an
    // editor is still read by index when the pixels keep to entries that are in place.
    if (!findUsedEntries(used)) {
        return false;
    }
    for (std::size_t i = 0; i < 256; ++i) {
        // One used entry out of place turns the whole picture to reading by colour, since its
        // indices can then no longer be relied on.
        if (used[i] && !sameAsKnown[i]) {
            reading_ = Reading::Colours;
        }
        // Past the picture's palette there is nothing to look up, and readPixels refuses a pixel
        // with such an index, so these places are mere filler.
        const std::uint8_t alpha = i < header_.entryCount ? header_.alpha[i] : 0xFF;
        // Looked up once for each entry, so that reading a pixel is a single step into this table.
        entryMatches_[i] = i < header_.entryCount ? lookup_.find(header_.entries[i], alpha) : ColourMatch{};
    }
    // With a known palette, a colour that is not in it is refused later, at the pixel that uses
    // it; without one, the used entries are judged now.
    return hasKnown_ || chooseReadingWithoutPalette(used);
}

// An indexed picture with neither a palette record nor --palette whose indices are not the
// grey ramp in order: read by colour when every colour it uses is a grey of the ramp (a
// tool may have reordered the ramp), else refused, as its indices may stand for anything.
bool PictureImport::chooseReadingWithoutPalette(const bool (&used)[256]) {
    bool reordered = false;
    for (std::size_t i = 0; i < 256; ++i) {
        if (!used[i]) {
            continue;
        }
        // Other failed matches, a partly transparent entry or one listed twice, are left to
        // valueOf, which can name the pixel.
        if (entryMatches_[i].kind == ColourMatch::Kind::NotInPalette) {
            refuse(
                "the picture carries no palette record, which an editor dropped: give the palette it was exported "
                "with (--palette), or --by-index if it was drawn with its own palette");
            return false;
        }
        // True for a grey found at another place of the ramp, say entry 0 holding the grey of
        // value 3.
        reordered = reordered || (entryMatches_[i].kind == ColourMatch::Kind::Value && entryMatches_[i].value != i);
    }
    // Matters for the wording of the warning alone. Where indices are read the matches are not
    // used, so there is no reordering to report.
    reordered_ = reading_ == Reading::Colours && reordered;
    return true;
}

// import of a picture whose Tiles text or palette record is gone, with no option in its
// place: one warning line that says what is taken instead (every cell, the grey ramp) and
// how to say otherwise.
bool PictureImport::warnOfDroppedTexts() {
    // --by-index needs no palette, so its lack is then no news.
    const bool noPalette = !hasKnown_ && !options_.byIndex;
    if (!noTiles_ && !noPalette) {
        return true;
    }
    // Both parts start out empty, so the one that does not apply prints as nothing in the joined
    // line.
    char tiles[120] = {};
    if (noTiles_) {
        std::snprintf(tiles, sizeof tiles,
                      "every cell is imported (--count takes fewer; give --block again if it "
                      "was exported with one)");
    }
    char ramp[320] = {};
    if (noPalette) {
        std::snprintf(ramp, sizeof ramp,
                      "%sit is read in the grey ramp of %s (--palette gives the palette it was exported "
                      "with, --palette grey says the ramp%s)",
                      reordered_ ? "its palette is the grey ramp out of order, and " : "",
                      options_.format->name().data(),
                      reordered_ ? "; --by-index takes the indices, if it was drawn with its own palette" : "");
    }
    char reason[600];
    std::snprintf(reason, sizeof reason, "warning: the picture has %s%s%s (an editor dropped its texts): %s%s%s",
                  noTiles_ ? "no Tiles text" : "", noTiles_ && noPalette ? " and " : "",
                  noPalette ? "no palette record" : "", tiles, noTiles_ && noPalette ? "; " : "", ramp);
    report(errors_, options_.picture, reason);
    // A warning does not stop the import, so this last link of open()'s chain cannot fail.
    return true;
}

// The next row of pixels, row `y`, into decoded_: an index past the picture's palette is
// damage.
bool PictureImport::readPixels(std::uint64_t y) {
    PngError error;
    // The reader hands out rows in order, so `y` does not choose the row; the caller must count
    // along with it. The indices are checked only once the row has been read.
    if (!reader_.readRow(decoded_, sizeof decoded_, error) || !indicesInPalette(header_, decoded_, y, error)) {
        refuse(error.text[0] != '\0' ? error.text : "the picture is damaged");
        return false;
    }
    return true;
}

// Which palette entries the pixels use: a first pass over the picture, which is then read
// again from its start.
bool PictureImport::findUsedEntries(bool (&used)[256]) {
    // One byte a pixel is assumed below, which holds because chooseReading calls this for indexed
    // pictures only.
    for (std::uint32_t y = 0; y < header_.height; ++y) {
        if (!readPixels(y)) {
            return false;
        }
        for (std::uint32_t x = 0; x < header_.width; ++x) {
            used[decoded_[x]] = true;
        }
    }
    // The rows are used up, so the reader is closed and begun again; without that writeTiles would
    // find no rows left.
    reader_.close();
    PngError error;
    if (!reader_.begin(file_, header_, error)) {
        refuse(error.text[0] != '\0' ? error.text : "the picture is damaged");
        return false;
    }
    return true;
}

// Chooses the wording from the kind of match and from what the picture still records. It only
// writes the message; valueOf returns the failure.
void PictureImport::refusePixel(const ColourMatch& match, Rgb colour, std::uint8_t alpha, std::uint64_t x,
                                std::uint64_t y) {
    // --by-index is right only for a picture with no palette record of export's: one whose
    // recorded palette an editor reordered would come back wrong by its indices.
    const bool indexed = header_.colors == PngColors::Indexed;
    // The advice follows from hasRecord_, which is set even if --palette took the record's place.
    const char* remedy = indexed && !hasRecord_ ? "give the palette it was exported with (--palette), or --by-index if "
                                                  "it was drawn with its own palette"
                                                : "give the palette it was exported with (--palette)";
    const auto column = static_cast<unsigned long long>(x);
    const auto line = static_cast<unsigned long long>(y);
    char reason[400];
    if (match.kind == ColourMatch::Kind::PartlyTransparent) {
        std::snprintf(reason, sizeof reason,
                      "the pixel at (%llu, %llu) is partly transparent (alpha %u of 255); a pixel is opaque, or fully "
                      "transparent for value 0",
                      column, line, unsigned{alpha});
    } else if (match.kind == ColourMatch::Kind::TwoEntries) {
        // No palette helps here: the picture's pixels of those entries have one colour; the
        // indices help only where no record of export's says what they were.
        std::snprintf(reason, sizeof reason,
                      "the colour #%02x%02x%02x at (%llu, %llu) is entries %u and %u of the palette, which cannot be "
                      "told apart by colour: export the tiles again with a palette that lists each colour once%s",
                      unsigned{colour.red}, unsigned{colour.green}, unsigned{colour.blue}, column, line,
                      unsigned{match.value}, unsigned{match.other},
                      indexed && !hasRecord_ ? ", or give --by-index if it was drawn with its own palette" : "");
    } else if (recordIsOtherDepth()) {
        // Import alone gets here, since chooseMode has already refused to patch a picture of
        // another depth. The likely cure is the MODE it was exported with, so no palette is asked
        // for.
        std::snprintf(reason, sizeof reason,
                      "the colour #%02x%02x%02x at (%llu, %llu) is not in the palette of %s, and the picture was "
                      "exported as %s: %s it as %s",
                      unsigned{colour.red}, unsigned{colour.green}, unsigned{colour.blue}, column, line,
                      options_.format->name().data(), recordedMode_, doing(), recordedMode_);
    } else {
        // Without a known palette the lookup was made in the grey ramp, and the message says so
        // instead of speaking of a palette the user never gave.
        std::snprintf(reason, sizeof reason, "the colour #%02x%02x%02x at (%llu, %llu) is not in the %s; %s",
                      unsigned{colour.red}, unsigned{colour.green}, unsigned{colour.blue}, column, line,
                      hasKnown_ ? "palette" : "grey ramp of the format", remedy);
    }
    refuse(reason);
}

// What a pixel stands for: its index where indices are the values, else its colour's match.
ColourMatch PictureImport::matchOf(const std::uint8_t* pixel) {
    // Unlike valueOf, this does not look at alpha and refuses nothing: it serves notePast, which
    // only asks whether a cell is empty.
    if (reading_ == Reading::Indices) {
        return {ColourMatch::Kind::Value, pixel[0], 0};
    }
    if (header_.colors == PngColors::Indexed) {
        return entryMatches_[pixel[0]];
    }
    // A pixel that is not indexed has four bytes here: red, green, blue and alpha.
    return lookup_.find(Rgb{pixel[0], pixel[1], pixel[2]}, pixel[3]);
}

// The value of one pixel of a taken cell, or a refusal that names its place in the picture. The
// offset is still in the value; writeBlocks takes it off.
bool PictureImport::valueOf(const std::uint8_t* pixel, std::uint64_t x, std::uint64_t y, std::uint8_t& value) {
    if (reading_ == Reading::Indices) {
        // The index is inside the palette, as readPixels has checked the row.
        const std::uint8_t alpha = header_.alpha[pixel[0]];
        // A fully transparent pixel keeps its index here, while a half transparent one has no
        // clear meaning and is refused.
        if (alpha != 0 && alpha != 0xFF) {
            refusePixel({ColourMatch::Kind::PartlyTransparent, 0, 0}, header_.entries[pixel[0]], alpha, x, y);
            return false;
        }
        value = pixel[0];
        return true;
    }
    const bool indexed = header_.colors == PngColors::Indexed;
    const Rgb colour = indexed ? (pixel[0] < header_.entryCount ? header_.entries[pixel[0]] : Rgb{})
                               : Rgb{pixel[0], pixel[1], pixel[2]};
    const std::uint8_t alpha = indexed ? (pixel[0] < header_.entryCount ? header_.alpha[pixel[0]] : 0xFF) : pixel[3];
    // The colour and alpha taken above are needed for the message; an indexed pixel gets its
    // answer from the table made in chooseReading.
    const ColourMatch match = indexed ? entryMatches_[pixel[0]] : lookup_.find(colour, alpha);
    // A colour that is listed twice ends here too: either value could be wrong, so none is picked.
    if (match.kind != ColourMatch::Kind::Value) {
        refusePixel(match, colour, alpha, x, y);
        return false;
    }
    value = match.value;
    return true;
}

// Encodes the first `tiles` of tiles_ and writes them.
bool PictureImport::writeBatch(std::size_t tiles, std::FILE* out) {
    const TileFormat format = *options_.format;
    tilvex::encodeTiles(format, tiles_, tiles, bytes_);
    // Counted in tiles, not bytes, so a tile written in part makes the count fall short and is
    // reported.
    if (std::fwrite(bytes_, format.tileBytes(), tiles, out) != tiles) {
        reportErrno(errors_, options_.tiles, "cannot write");
        return false;
    }
    return true;
}

// Turns the cells taken of one row of blocks, whose values are read, into tiles of the
// format in reading order and writes them.
bool PictureImport::writeBlocks(std::uint64_t blockRow, std::FILE* out) {
    const TileFormat format = *options_.format;
    // The cells in one row of blocks: a picture 128 pixels wide with blocks 2 tiles high has 16 *
    // 2 = 32.
    const std::uint64_t rowOfBlocks = header_.width / 8 * block_.height;
    const std::uint64_t start = blockRow * rowOfBlocks;
    const std::uint64_t end = options_.first + taken_;
    // The taken cells are cut to this row of blocks. With --first 10, 90 taken and 32 to a row,
    // row 3 starts at 96 and runs from 96 up to 100. For a row wholly before --first, `from` is
    // not below `to` and the loop does nothing.
    const std::uint64_t from = options_.first > start ? options_.first : start;
    const std::uint64_t to = end < start + rowOfBlocks ? end : start + rowOfBlocks;
    constexpr std::size_t kBatch = sizeof tiles_ / sizeof tiles_[0];
    std::size_t batch = 0;
    for (std::uint64_t cell = from; cell < to; ++cell) {
        // Cells are numbered block by block, so the remainder is the tile's number inside its
        // block and columnMajor_ decides where that lies.
        const CellInBlock inBlock =
            cellInBlock(block_, static_cast<std::size_t>((cell - start) % block_.tiles()), columnMajor_);
        // The quotient is the block. With 2x2 blocks read row by row, the seventh cell (number 6)
        // is in block 6 / 4 = 1 as its tile 2, so cellX is 1 * 2 + 0 = 2 and cellY is 1.
        const std::uint64_t cellX = (cell - start) / block_.tiles() * block_.width + inBlock.x;
        const std::uint64_t cellY = inBlock.y;  // within the row of blocks
        tilvex::Tile& tile = tiles_[batch];
        for (std::size_t y = 0; y < 8; ++y) {
            // The same layout readLine fills: lines counted from the top of this row of blocks,
            // kMaxPictureWidth bytes apart.
            const std::uint8_t* values = values_.get() + (8 * cellY + y) * kMaxPictureWidth + 8 * cellX;
            for (std::size_t x = 0; x < 8; ++x) {
                // Tested with the offset still in, as that is the value drawn in the picture. At 4
                // bits 15 passes and 16 is refused.
                if (values[x] > valueMask(format)) {
                    const std::uint64_t column = 8 * cellX + x;
                    const std::uint64_t line = 8 * (blockRow * block_.height + cellY) + y;
                    char reason[240];
                    const int length = std::snprintf(
                        reason, sizeof reason, "pixel value %u at (%llu, %llu) does not fit in the %d bits of %s",
                        static_cast<unsigned>(values[x]), static_cast<unsigned long long>(column),
                        static_cast<unsigned long long>(line), format.bitsPerPixel(), format.name().data());
                    if (recordIsOtherDepth()) {
                        // Goes on where the first part ended, using the length that snprintf
                        // returned.
                        std::snprintf(reason + length, sizeof reason - static_cast<std::size_t>(length),
                                      ", and the picture was exported as %s: %s it as %s", recordedMode_, doing(),
                                      recordedMode_);
                    }
                    refuse(reason);
                    return false;
                }
                // Export's offset is undone modulo 256 by the cast: 5 with offset 3 gives 2, and 2
                // with offset 3 gives 0xFF.
                tile[8 * y + x] = static_cast<std::uint8_t>(values[x] - offset_);
            }
        }
        // tiles_ is full, so it is written out before the next cell would go past its end.
        if (++batch == kBatch) {
            if (!writeBatch(batch, out)) {
                return false;
            }
            batch = 0;
        }
    }
    // Writes what is left over; a count that fills the last batch exactly, or a row with no taken
    // cells, leaves nothing.
    return batch == 0 || writeBatch(batch, out);
}

// Notes the pixels of one line of a cell past those taken that hold something.
void PictureImport::notePast(std::uint64_t cell, std::uint64_t cellX, std::uint64_t line, CellsPast& past) {
    const std::size_t pixelBytes = bytesPerReadPixel(header_.colors);
    for (std::uint64_t x = 8 * cellX; x < 8 * cellX + 8; ++x) {
        const ColourMatch match = matchOf(decoded_ + pixelBytes * x);
        // Value 0 is what an empty cell holds. A pixel that has no value, such as a colour outside
        // the palette, counts as holding something.
        if (match.kind == ColourMatch::Kind::Value && match.value == 0) {
            continue;
        }
        if (past.count++ == 0 || cell < past.firstCell) {
            past.firstCell = cell;
            past.x = x;
            past.y = line;
        }
        past.lastCell = cell > past.lastCell ? cell : past.lastCell;
    }
}

// Reads line `y` of a row of blocks: the values of the cells taken, and what the cells past
// the Tiles text's count hold where they are looked at.
bool PictureImport::readLine(std::uint64_t blockRow, std::size_t y, bool looking, CellsPast& past) {
    const std::uint64_t line = 8 * blockRow * block_.height + y;
    if (!readPixels(line)) {
        return false;
    }
    const std::uint64_t columns = header_.width / 8;
    // The way back from writeBlocks' reckoning: from a place in the picture to the cell's number.
    // Both must use the same block and order.
    const BlockOrder order{block_, static_cast<std::size_t>(columns), columnMajor_};
    const std::uint64_t end = options_.first + taken_;
    const std::uint64_t cellY = line / 8;
    const std::size_t pixelBytes = bytesPerReadPixel(header_.colors);
    std::uint8_t* values = values_.get() + y * kMaxPictureWidth;
    for (std::uint64_t cellX = 0; cellX < columns; ++cellX) {
        const std::uint64_t cell = order.tileAt(cellX, cellY);
        // Other cells are not turned into values, so a stray colour outside the taken cells stops
        // nothing. Their places in values_ hold old bytes, which writeBlocks does not read.
        if (cell >= options_.first && cell < end) {
            for (std::uint64_t x = 8 * cellX; x < 8 * cellX + 8; ++x) {
                if (!valueOf(decoded_ + pixelBytes * x, x, line, values[x])) {
                    return false;
                }
            }
        } else if (looking && cell >= named_) {
            // Measured from the record's count, so cells skipped by --first are not reported.
            notePast(cell, cellX, line, past);
        }
    }
    return true;
}

// Cells after the Tiles text's count that hold something: a warning on import, a refusal
// on patch, with the --count that takes them.
bool PictureImport::reportPast(const CellsPast& past) {
    if (past.count == 0) {
        return true;
    }
    const bool patch = options_.command == Command::Patch;
    const std::uint64_t firstCell = past.firstCell;
    char reason[320];
    // The count suggested reaches the last cell that holds something: with --first 10 and cell 103
    // the last, 103 + 1 - 10 = 94. It cannot wrap, as these cells lie past named_ and --first lies
    // before it.
    std::snprintf(reason, sizeof reason,
                  "%scells after the %llu tiles of its Tiles text hold pixels other than value 0 (the first at (%llu, "
                  "%llu), in tile %llu); %s: --count %llu takes them",
                  patch ? "" : "warning: ", static_cast<unsigned long long>(named_),
                  static_cast<unsigned long long>(past.x), static_cast<unsigned long long>(past.y),
                  static_cast<unsigned long long>(firstCell), patch ? "nothing was changed" : "they are not imported",
                  static_cast<unsigned long long>(past.lastCell + 1 - options_.first));
    refuse(reason);
    // On patch the tiles are already in `out` by now. The refusal works because runPatch does not
    // commit its replacement after a false, and makeNewStream gives up its temporary file.
    return !patch;
}

// Writes the taken tiles to `out` in reading order. It uses up the reader's rows, so it works once
// for each open(). After a false, `out` may hold part of the tiles and must not be used.
bool PictureImport::writeTiles(std::FILE* out) {
    const std::uint64_t rowOfBlocks = header_.width / 8 * block_.height;
    // Divides without a remainder, as chooseBlock has refused heights that do not.
    const std::uint64_t blockRows = header_.height / 8 / block_.height;
    const std::uint64_t end = options_.first + taken_;
    CellsPast past;
    for (std::uint64_t blockRow = 0; blockRow < blockRows; ++blockRow) {
        const std::uint64_t start = blockRow * rowOfBlocks;
        // Looking starts with the row of blocks that holds the first cell past the record, which
        // may also hold taken cells.
        const bool looking = checkPast_ && start + rowOfBlocks > named_;
        // Rows after the last taken cell are left unread unless they are to be looked at. Rows
        // before --first are read all the same, since the reader cannot skip ahead.
        if (start >= end && !looking) {
            break;
        }
        // A tile spans 8 lines and a block several tiles, so the whole row of blocks must be in
        // values_ before a tile can be encoded.
        for (std::size_t y = 0; y < 8 * block_.height; ++y) {
            if (!readLine(blockRow, y, looking, past)) {
                return false;
            }
        }
        if (!writeBlocks(blockRow, out)) {
            return false;
        }
    }
    // Left to the end, when the first and last cells that hold something are known.
    return reportPast(past);
}

// The compressed stream the picture says it came from, for patch to aim at. Unlike the other
// texts, one that does not parse is taken as no record instead of being refused, and `record` is
// then left alone.
bool PictureImport::streamRecord(StreamRecord& record) const {
    if (!compressionText_.present || !compressionText_.readable) {
        return false;
    }
    // 15 characters and the terminator, the width that the scan below allows.
    char name[16] = {};
    unsigned long long offset = 0;
    unsigned long long bytes = 0;
    char end = 0;
    // Exactly three fields may be found. A name followed by '0x1200 300' gives offset 4608 and 300
    // bytes; '300z' would fill `end` as a fourth field and is turned down.
    if (std::sscanf(compressionText_.text, "%15s 0x%llx %llu%c", name, &offset, &bytes, &end) != 3) {
        return false;
    }
    const auto compression = tilvex::findCompression(name);
    // A name that is unknown, or that stands for no compression, describes no stream to patch.
    if (!compression || *compression == tilvex::Compression::None) {
        return false;
    }
    record = StreamRecord{*compression, offset, bytes};
    return true;
}

}  // namespace tile_image
