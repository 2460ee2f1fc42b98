/*
 * Supplies a 64-colour master palette, built in or read from a file, and translates between its
 * indices and colours. activeMasterPalette holds one changeable copy, while the loading, lookup
 * and parsing functions work on whichever palette they are passed. nearestMasterIndex finishes
 * through masterIndexOf, so both give the same index for a colour listed more than once.
 */
#include "palette/nes_palette.h"

#include <cerrno>

#include "files/platform_io.h"
#include "files/report.h"
#include "palette/palette_folder.h"

namespace tile_image {
namespace {

constexpr Rgb rgb(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

// A 64-colour master palette that console programming tutorials have long published and
// emulators commonly offer as their default; every channel a multiple of 4, and every one of
// $0D, $0E, $0F, $1D-$1F, $2E, $2F, $3E and $3F black.
constexpr MasterPalette kBuiltIn = {
    rgb(0x7C7C7C), rgb(0x0000FC), rgb(0x0000BC), rgb(0x4428BC), rgb(0x940084), rgb(0xA80020), rgb(0xA81000),
    rgb(0x881400), rgb(0x503000), rgb(0x007800), rgb(0x006800), rgb(0x005800), rgb(0x004058), rgb(0x000000),
    rgb(0x000000), rgb(0x000000), rgb(0xBCBCBC), rgb(0x0078F8), rgb(0x0058F8), rgb(0x6844FC), rgb(0xD800CC),
    rgb(0xE40058), rgb(0xF83800), rgb(0xE45C10), rgb(0xAC7C00), rgb(0x00B800), rgb(0x00A800), rgb(0x00A844),
    rgb(0x008888), rgb(0x000000), rgb(0x000000), rgb(0x000000), rgb(0xF8F8F8), rgb(0x3CBCFC), rgb(0x6888FC),
    rgb(0x9878F8), rgb(0xF878F8), rgb(0xF85898), rgb(0xF87858), rgb(0xFCA044), rgb(0xF8B800), rgb(0xB8F818),
    rgb(0x58D854), rgb(0x58F898), rgb(0x00E8D8), rgb(0x787878), rgb(0x000000), rgb(0x000000), rgb(0xFCFCFC),
    rgb(0xA4E4FC), rgb(0xB8B8F8), rgb(0xD8B8F8), rgb(0xF8B8F8), rgb(0xF8A4C0), rgb(0xF0D0B0), rgb(0xFCE0A8),
    rgb(0xF8D878), rgb(0xD8F878), rgb(0xB8F8B8), rgb(0xB8F8D8), rgb(0x00FCFC), rgb(0xF8D8F8), rgb(0x000000),
    rgb(0x000000),
};

// The squared distance is enough for ordering, so no root is taken; its largest value, 3 x 255 x
// 255 = 195075, fits an int.
int distance(Rgb a, Rgb b) {
    const int red = a.red - b.red;
    const int green = a.green - b.green;
    const int blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

}  // namespace

const MasterPalette& builtInMasterPalette() { return kBuiltIn; }

// The copy is made on the first call and lives until the program ends; a change through the
// reference is seen by later callers.
MasterPalette& activeMasterPalette() {
    static MasterPalette active = kBuiltIn;
    return active;
}

bool loadMasterPalette(const char* file, MasterPalette& palette, std::FILE* errors) {
    // Tested before opening, since some systems open a folder for reading and fail only at the
    // read.
    if (isFolder(file)) {
        report(errors, file, "is a folder, not a master palette file");
        return false;
    }
    std::FILE* stream = openFile(file, "rb");
    if (stream == nullptr) {
        reportErrno(errors, file, "cannot open the master palette", errno);
        return false;
    }
    // One byte beyond the largest accepted size, so that a longer file reads as 1537 bytes and is
    // refused instead of passing for 1536.
    unsigned char bytes[kMasterPaletteEmphasisBytes + 1];
    const std::size_t length = std::fread(bytes, 1, sizeof bytes, stream);
    // Kept before fclose, which may change errno.
    const int readError = std::ferror(stream) != 0 ? errno : 0;
    std::fclose(stream);
    if (readError != 0) {
        reportErrno(errors, file, "cannot read the master palette", readError);
        return false;
    }
    if (length != kMasterPaletteBytes && length != kMasterPaletteEmphasisBytes) {
        char reason[200];
        std::snprintf(reason, sizeof reason,
                      "holds %zu%s bytes; a master palette file holds 192 (64 colours of 3 bytes, RGB) or 1536 (8 "
                      "emphasis sets of 192, the first taken)",
                      length, length > kMasterPaletteEmphasisBytes ? " or more" : "");
        report(errors, file, reason);
        return false;
    }
    // The palette is written only after the checks have passed, so a failed load leaves it as it
    // was. The last colour takes bytes 189 to 191, whichever size the file has.
    for (std::size_t i = 0; i < kMasterColours; ++i) {
        palette[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    }
    return true;
}

int masterIndexOf(const MasterPalette& palette, Rgb colour) {
    // Black is settled before the ascending search, which in the built-in table would stop at $0D.
    // A palette whose $0F is not black goes through the search like any other colour.
    if (colour == Rgb{} && palette[kMasterBlack] == Rgb{}) {
        return kMasterBlack;
    }
    for (std::size_t i = 0; i < kMasterColours; ++i) {
        if (palette[i] == colour) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int nearestMasterIndex(const MasterPalette& palette, Rgb colour) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < kMasterColours; ++i) {
        // The strict comparison keeps the lowest index on a tie.
        if (distance(palette[i], colour) < distance(palette[best], colour)) {
            best = i;
        }
    }
    // Looking the winner up again settles shared colours: with the built-in table, 010101 is
    // nearest to the black at $0D and comes back as $0F. The colour is taken from the palette, so
    // the result is never -1.
    return masterIndexOf(palette, palette[best]);
}

bool parseNesPalette(const MasterPalette& master, std::span<const unsigned char> bytes, ColourList& list,
                     char (&reason)[160]) {
    if (bytes.size() != 16) {
        std::snprintf(reason, sizeof reason,
                      "holds %zu bytes; a nes palette is 16, the background's universal backdrop and 4 sub-palettes "
                      "of 3 master-palette indices",
                      bytes.size());
        return false;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes 4, 8 and 12 must be in range too, although their colours are not used. On a bad
        // byte, colours already stored stay in the list, but its count is left unchanged.
        if (bytes[i] >= kMasterColours) {
            std::snprintf(reason, sizeof reason, "byte %zu is $%02X; a master-palette index is $00 to $3F", i,
                          unsigned{bytes[i]});
            return false;
        }
        // Byte 0 passed the range check in the first round, so it is a valid index when entries 4,
        // 8 and 12 reuse it.
        list.colours[i] = master[i % 4 == 0 ? bytes[0] : bytes[i]];
    }
    list.count = bytes.size();
    return true;
}

}  // namespace tile_image
