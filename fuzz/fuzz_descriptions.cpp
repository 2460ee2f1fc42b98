// Any text as a tile format description, with any --block: the format a text gives is
// named so that its name gives it again; and the tiles exported in it as sprite blocks and
// imported back are the tiles given (a last partial one completed with zeros), with show drawing the same blocks.
//
// The input: the block's width and height, a byte of choices (whether --block is given, the
// columns), then the description up to its first line end, then the tile bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image_support.h"
#include "tilvex/tiles.h"

namespace {

using fuzz::Bytes;
using fuzz::require;

constexpr std::size_t kHeaderBytes = 3;

// The format the text gives, when it gives one, is found again by its name.
void checkName(std::string_view text) {
    const std::optional<tilvex::TileFormat> format = tilvex::findTileFormat(text);
    if (!format) {
        return;
    }
    require(format->bitsPerPixel() >= 1 && format->bitsPerPixel() <= 8);
    require(format->tileBytes() == std::size_t{8} * static_cast<std::size_t>(format->bitsPerPixel()));
    const std::string_view name = format->name();
    require(!name.empty() && name.size() <= tilvex::kMaxDescriptionLength && name.data()[name.size()] == '\0');
    const std::optional<tilvex::TileFormat> again = tilvex::findTileFormat(name);
    require(again && *again == *format && again->name() == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes) {
        return 0;
    }
    static const bool entered = (fuzz::enterNewFolder("tilvex-image-descriptions"), true);
    require(entered);
    const std::string block = std::to_string(data[0] % 9) + "x" + std::to_string(data[1] % 9);
    const bool blocked = (data[2] & 1) != 0;
    const std::string columns = std::to_string((data[2] >> 1) % 24 + 1);
    const std::string_view rest(reinterpret_cast<const char*>(data + kHeaderBytes), size - kHeaderBytes);
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    // A command line's argument ends at its first NUL.
    const std::string text(rest.substr(0, std::min(end, rest.find('\0'))));
    // A text that starts with '-' is an option on the command line, not a tile format.
    if (!text.empty() && text[0] == '-') {
        return 0;
    }
    checkName(text);
    const Bytes tiles(data + kHeaderBytes + std::min(end + 1, rest.size()), data + size);
    fuzz::writeFile("tiles.bin", tiles);

    std::vector<std::string> options = {"--columns", columns};
    if (blocked) {
        options.insert(options.end(), {"--block", block});
    }
    std::vector<std::string> show = {"show"};
    show.insert(show.end(), options.begin(), options.end());
    show.insert(show.end(), {text, "tiles.bin"});
    const fuzz::Run shown = fuzz::runImage(show);
    fuzz::requireDocumentedOutcome(shown);

    fuzz::removeFiles({"picture.png", "back.bin"});
    std::vector<std::string> exporting = {"export"};
    exporting.insert(exporting.end(), options.begin(), options.end());
    exporting.insert(exporting.end(), {text, "tiles.bin", "picture.png"});
    const fuzz::Run exported = fuzz::runImage(exporting);
    fuzz::requireDocumentedOutcome(exported);
    require(fuzz::exists("picture.png") == (exported.status == 0));
    // A text that names no format is a usage error, told by every command alike.
    require(tilvex::findTileFormat(text).has_value() || (exported.status == 2 && shown.status == 2));
    if (exported.status != 0) {
        return 0;
    }
    fuzz::requireStatus(shown, shown.status == 0);
    // The picture records its format and block: import needs neither given again.
    const fuzz::Run imported = fuzz::runImage({"import", "picture.png", text, "back.bin"});
    fuzz::requireStatus(imported, imported.status == 0);
    Bytes back;
    require(fuzz::readFile("back.bin", back));
    const std::size_t tileBytes = tilvex::findTileFormat(text)->tileBytes();
    // A last tile that the file ends inside is completed with zero bytes.
    Bytes whole = tiles;
    whole.resize((tiles.size() + tileBytes - 1) / tileBytes * tileBytes);
    require(back == whole);
    return 0;
}
