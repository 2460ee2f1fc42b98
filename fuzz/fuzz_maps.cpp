// Any tiles, map and attribute bytes, in every map format and at every depth, drawn by the
// join and show --map commands in-process. A picture that join writes must hold exactly what
// the map format's fields and the tile codec say each cell shows, every index within the
// picture's palette.
//
// The input: the map format, the tile format, the width, a set of option bits, --count,
// --base and --map-skip, the length of the tiles, the length of the map; then the tiles,
// the map and the attribute bytes, in that order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "image_support.h"
#include "png/png_file.h"
#include "screen/map_format.h"
#include "tilvex/tiles.h"

namespace {

using fuzz::Bytes;
using fuzz::require;

constexpr const char* kMapFormats[] = {"byte", "word", "snes", "gba", "md", "sms", "pce", "gbc"};
// Every depth, both layouts, and descriptions of 3, 5, 6 and 7 bits a pixel.
constexpr const char* kModes[] = {"1bpp",
                                  "2p",
                                  "4p",
                                  "8p",
                                  "2l",
                                  "4l",
                                  "8l",
                                  "planes:0;1;2",
                                  "planes:0,1;2,3;4",
                                  "planes:0,1;2,3;4,5",
                                  "planes:0,1;2,3;4,5,6",
                                  "nes"};
// A palette file of 40 colours: whole sub-palettes at low depths, some missing past them.
constexpr char kPaletteFile[] = "palette.txt";

struct Layout {
    const char* map;
    const char* mode;
    std::size_t width;
    bool palette;
    bool count;
    bool base;
    bool mapSkip;
    std::uint8_t countValue;
    std::uint8_t baseValue;
    std::uint8_t mapSkipValue;
};

constexpr std::size_t kHeaderBytes = 11;

Layout layoutOf(const std::uint8_t* header) {
    return {kMapFormats[header[0] % std::size(kMapFormats)],
            kModes[header[1] % std::size(kModes)],
            std::size_t{header[2]} % 40 + 1,
            (header[3] & 1) != 0,
            (header[3] & 2) != 0,
            (header[3] & 4) != 0,
            (header[3] & 8) != 0,
            header[4],
            header[5],
            header[6]};
}

void writePaletteFile() {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%02x%02x%02x\n", i * 6, 255 - i * 6, (i * 37) & 255);
        text += line;
    }
    fuzz::writeFile(kPaletteFile, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::vector<std::string> screenOptions(const Layout& layout) {
    std::vector<std::string> options = {"--map-format", layout.map, "--width", std::to_string(layout.width)};
    if (std::string(layout.map) == "gbc") {
        options.insert(options.end(), {"--attributes", "attributes.bin"});
    }
    if (layout.palette) {
        options.insert(options.end(), {"--palette", std::string("@") + kPaletteFile});
    }
    if (layout.count) {
        options.insert(options.end(), {"--count", std::to_string(layout.countValue)});
    }
    if (layout.base) {
        options.insert(options.end(), {"--base", std::to_string(layout.baseValue)});
    }
    if (layout.mapSkip) {
        options.insert(options.end(), {"--map-skip", std::to_string(layout.mapSkipValue)});
    }
    return options;
}

// What join draws, worked out here from the map format's fields and the tile codec: each
// cell's tile (numbered from --base), mirrored as its entry says, its values as indices
// s x 2^bpp + v (v alone at 8 bits a pixel), and cells after the last entry value 0. False
// where the map holds no entry to draw or an entry names a tile that TILES does not hold.
bool modelPicture(const Layout& layout, const Bytes& tiles, const Bytes& map, const Bytes& attributes,
                  std::vector<std::vector<unsigned>>& picture) {
    const tilvex::TileFormat mode = *tilvex::findTileFormat(layout.mode);
    const tile_image::MapFormat& format = *tile_image::findMapFormat(layout.map);
    const std::size_t skip = layout.mapSkip ? layout.mapSkipValue : 0;
    const std::size_t entryBytes = static_cast<std::size_t>(format.entryBytes);
    std::size_t count = map.size() > skip ? (map.size() - skip) / entryBytes : 0;
    if (format.attributes) {
        count = std::min(count, attributes.size() > skip ? attributes.size() - skip : 0);
    }
    if (layout.count) {
        if (layout.countValue > count) {
            return false;
        }
        count = layout.countValue;
    }
    if (count == 0) {
        return false;
    }
    std::vector<tilvex::Tile> decoded(tiles.size() / mode.tileBytes());
    tilvex::decodeTiles(mode, tiles.data(), decoded.size(), decoded.data());
    const unsigned size = 1U << mode.bitsPerPixel();
    const std::size_t rows = (count + layout.width - 1) / layout.width;
    picture.assign(8 * rows, std::vector<unsigned>(8 * layout.width, 0));
    for (std::size_t cell = 0; cell < count; ++cell) {
        std::uint16_t bits = tile_image::loadEntry(format, map.data() + skip + cell * entryBytes);
        if (format.attributes) {
            bits = static_cast<std::uint16_t>(bits | attributes[skip + cell] << 8);
        }
        const tile_image::MapEntry entry = tile_image::unpackEntry(format, bits);
        const std::uint64_t base = layout.base ? layout.baseValue : 0;
        if (entry.tile < base || entry.tile - base >= decoded.size()) {
            return false;
        }
        const tilvex::Tile& tile = decoded[entry.tile - base];
        const unsigned first = size >= 256 ? 0 : entry.palette * size;
        for (std::size_t y = 0; y < 8; ++y) {
            for (std::size_t x = 0; x < 8; ++x) {
                const std::size_t from = 8 * (entry.vflip ? 7 - y : y) + (entry.hflip ? 7 - x : x);
                picture[cell / layout.width * 8 + y][cell % layout.width * 8 + x] = first + tile[from];
            }
        }
    }
    return true;
}

// join's picture, when it writes one, is the model's drawing, every index within its palette.
void joinScreen(const Layout& layout, bool drawable, const std::vector<std::vector<unsigned>>& picture) {
    fuzz::removeFiles({"joined.png"});
    std::vector<std::string> arguments = {"join"};
    const std::vector<std::string> options = screenOptions(layout);
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {layout.mode, "tiles.bin", "map.bin", "joined.png"});
    const fuzz::Run run = fuzz::runImage(arguments);
    fuzz::requireDocumentedOutcome(run);
    fuzz::requireStatus(run, run.status != 2);
    require(fuzz::exists("joined.png") == (run.status == 0));
    if (run.status != 0) {
        return;
    }
    fuzz::requireStatus(run, drawable);
    tile_image::PngHeader header;
    std::vector<Bytes> rows;
    require(fuzz::readPicture("joined.png", header, rows, SIZE_MAX));
    require(header.colors == tile_image::PngColors::Indexed && header.width == 8 * layout.width &&
            rows.size() == picture.size());
    for (std::size_t y = 0; y < rows.size(); ++y) {
        require(std::equal(rows[y].begin(), rows[y].end(), picture[y].begin()));
        for (const std::uint8_t index : rows[y]) {
            require(index < header.entryCount);
        }
    }
}

void showScreen(const Layout& layout) {
    std::vector<std::string> arguments = {"show", "--map", "map.bin"};
    const std::vector<std::string> options = screenOptions(layout);
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {layout.mode, "tiles.bin"});
    const fuzz::Run run = fuzz::runImage(arguments);
    fuzz::requireDocumentedOutcome(run);
    fuzz::requireStatus(run, run.status != 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes) {
        return 0;
    }
    static const bool entered = (fuzz::enterNewFolder("tilvex-image-maps"), writePaletteFile(), true);
    require(entered);
    const Layout layout = layoutOf(data);
    const std::uint8_t* rest = data + kHeaderBytes;
    std::size_t left = size - kHeaderBytes;
    const std::size_t tilesLength = std::min<std::size_t>(left, std::size_t{data[7]} << 8 | data[8]);
    const Bytes tiles(rest, rest + tilesLength);
    const std::size_t mapLength = std::min<std::size_t>(left - tilesLength, std::size_t{data[9]} << 8 | data[10]);
    const Bytes map(rest + tilesLength, rest + tilesLength + mapLength);
    const Bytes attributes(rest + tilesLength + mapLength, rest + left);
    fuzz::writeFile("tiles.bin", tiles);
    fuzz::writeFile("map.bin", map);
    fuzz::writeFile("attributes.bin", attributes);

    std::vector<std::vector<unsigned>> picture;
    const bool drawable = modelPicture(layout, tiles, map, attributes, picture);
    joinScreen(layout, drawable, picture);
    showScreen(layout);
    return 0;
}
