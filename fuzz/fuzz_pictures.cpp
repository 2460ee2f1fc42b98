// Any picture file, read every way tilvex-image reads one: the PNG reader's rows into a
// buffer of exactly the row's size, and the import and split commands in-process (split by
// colour, or by index against the picture's own palette). What split writes is joined back
// and must draw the picture's every opaque pixel in its colour.
//
// The first byte chooses the tile format and the options; the rest is the file, whose chunk
// check sums are made right unless the choice says to keep them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "image_support.h"
#include "png/png_file.h"
#include "tilvex/tiles.h"

namespace {

using fuzz::Bytes;
using fuzz::require;
using tile_image::PngColors;
using tile_image::PngHeader;

constexpr const char* kModes[] = {"1bpp", "2p", "4p", "8p", "4l", "8l", "planes:0;1;2", "planes:0,1;2,3;4"};

// Only small pictures are kept to compare with what split and join make of them.
constexpr std::size_t kKeptRows = 256;

struct Choice {
    const char* mode;
    bool unique;
    bool byIndex;
    bool givenPalette;
    bool keepSums;
    bool paletteOut;
};

Choice choiceOf(std::uint8_t byte) {
    return {kModes[byte % std::size(kModes)],
            (byte & 0x08) != 0,
            (byte & 0x10) != 0,
            (byte & 0x20) != 0,
            (byte & 0x40) != 0,
            (byte & 0x80) != 0};
}

// The picture's own palette as a --palette list, or empty for one that has none.
std::string paletteList(const PngHeader& header) {
    std::string list;
    for (std::size_t i = 0; i < header.entryCount; ++i) {
        char item[8];
        std::snprintf(item, sizeof item, "%02x%02x%02x", header.entries[i].red, header.entries[i].green,
                      header.entries[i].blue);
        list += (i == 0 ? "" : ",") + std::string(item);
    }
    return list;
}

std::size_t tileBytesOf(const char* mode) { return tilvex::findTileFormat(mode)->tileBytes(); }

void importPicture(const Choice& choice) {
    fuzz::removeFiles({"out.bin"});
    std::vector<std::string> arguments = {"import", "picture.png", choice.mode, "out.bin"};
    if (choice.byIndex) {
        arguments.emplace_back("--by-index");
    }
    const fuzz::Run run = fuzz::runImage(arguments);
    fuzz::requireDocumentedOutcome(run);
    Bytes tiles;
    require(fuzz::readFile("out.bin", tiles) == (run.status == 0));
    require(tiles.size() % tileBytesOf(choice.mode) == 0);
}

// The picture drawn back from split's outputs: every opaque pixel in its own colour.
void joinBack(const Choice& choice, const PngHeader& header, const std::vector<Bytes>& rows) {
    const fuzz::Run run =
        fuzz::runImage({"join", "--palette", "@palette.hex", "--width", std::to_string(header.width / 8), choice.mode,
                        "tiles.bin", "map.bin", "joined.png"});
    fuzz::requireStatus(run, run.status == 0);
    PngHeader joined;
    std::vector<Bytes> joinedRows;
    require(fuzz::readPicture("joined.png", joined, joinedRows, SIZE_MAX));
    require(joined.width == header.width && joined.height == header.height && joined.colors == PngColors::Indexed);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < header.width; ++x) {
            const std::uint8_t* pixel = rows[y].data() + x * tile_image::bytesPerReadPixel(header.colors);
            const bool indexed = header.colors == PngColors::Indexed;
            if ((indexed ? header.alpha[pixel[0]] : pixel[3]) != 255) {
                continue;
            }
            const tile_image::Rgb colour =
                indexed ? header.entries[pixel[0]] : tile_image::Rgb{pixel[0], pixel[1], pixel[2]};
            require(joined.entries[joinedRows[y][x]] == colour);
        }
    }
}

void splitPicture(const Choice& choice, const PngHeader& header, const std::vector<Bytes>& rows, bool readable) {
    fuzz::removeFiles({"tiles.bin", "map.bin", "palette.hex"});
    std::vector<std::string> arguments = {"split", "picture.png", choice.mode, "tiles.bin", "map.bin"};
    if (choice.unique) {
        arguments.insert(arguments.end(), {"--unique", "--flips"});
    }
    const std::string own = paletteList(header);
    if (choice.givenPalette && !own.empty()) {
        arguments.insert(arguments.end(), {"--palette", own});
    }
    const bool paletteOut = choice.paletteOut || !rows.empty();
    if (paletteOut) {
        arguments.insert(arguments.end(), {"--palette-out", "palette.hex", "--palette-format", "hex"});
    }
    const fuzz::Run run = fuzz::runImage(arguments);
    fuzz::requireDocumentedOutcome(run);
    Bytes tiles;
    Bytes map;
    require(fuzz::readFile("tiles.bin", tiles) == (run.status == 0));
    require(fuzz::readFile("map.bin", map) == (run.status == 0));
    require(fuzz::exists("palette.hex") == (paletteOut && run.status == 0));
    if (run.status != 0) {
        return;
    }
    require(readable);
    const std::uint64_t cells = std::uint64_t{header.width / 8} * (header.height / 8);
    require(map.size() == cells * 2);
    require(tiles.size() % tileBytesOf(choice.mode) == 0);
    require(choice.unique ? tiles.size() <= cells * tileBytesOf(choice.mode)
                          : tiles.size() == cells * tileBytesOf(choice.mode));
    if (!rows.empty()) {
        joinBack(choice, header, rows);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    static const bool entered = (fuzz::enterNewFolder("tilvex-image-pictures"), true);
    require(entered);
    const Choice choice = choiceOf(data[0]);
    Bytes png(data + 1, data + size);
    if (!choice.keepSums) {
        fuzz::fixCheckSums(png);
    }
    fuzz::writeFile("picture.png", png);
    PngHeader header;
    std::vector<Bytes> rows;
    const bool readable = fuzz::readPicture("picture.png", header, rows, kKeptRows);
    importPicture(choice);
    splitPicture(choice, header, rows, readable);
    return 0;
}
