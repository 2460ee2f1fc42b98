// formats: the tile formats that MODE names, from the tile library's table: a line with the
// name, the other names, the bits per pixel, the bytes of a tile and the consoles, then a
// line with what the layout is; and how a description names any other planar layout.
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "commands/commands.h"
#include "files/report.h"
#include "tilvex/tiles.h"

namespace tile_image {
namespace {

// The other names of a format as "gb, ws, snes2": their length, and writing them.
std::size_t aliasesLength(const tilvex::TileFormatInfo& format) {
    std::size_t length = 0;
    for (const std::string_view alias : format.aliases) {
        length += alias.size() + (length != 0 ? 2 : 0);
    }
    return length;
}

void writeAliases(std::FILE* out, const tilvex::TileFormatInfo& format) {
    bool first = true;
    for (const std::string_view alias : format.aliases) {
        std::fprintf(out, "%s%.*s", first ? "" : ", ", static_cast<int>(alias.size()), alias.data());
        first = false;
    }
}

int widthOf(std::size_t length) { return static_cast<int>(length); }

}  // namespace

int runFormats(const CommandRun& run) {
    std::FILE* const out = run.out;
    std::size_t nameWidth = std::string_view("MODE").size();
    std::size_t aliasWidth = std::string_view("ALSO").size();
    for (const tilvex::TileFormatInfo& format : tilvex::tileFormats()) {
        nameWidth = std::max(nameWidth, format.name.size());
        aliasWidth = std::max(aliasWidth, aliasesLength(format));
    }
    const int indent = widthOf(nameWidth + 2);
    std::fprintf(out, "%-*s  %-*s  BPP  BYTES  CONSOLES\n", widthOf(nameWidth), "MODE", widthOf(aliasWidth), "ALSO");
    for (const tilvex::TileFormatInfo& format : tilvex::tileFormats()) {
        std::fprintf(out, "%-*.*s  ", widthOf(nameWidth), widthOf(format.name.size()), format.name.data());
        writeAliases(out, format);
        std::fprintf(out, "%*s  %3d  %5zu%s%.*s\n", widthOf(aliasWidth - aliasesLength(format)), "",
                     format.bitsPerPixel, format.tileBytes, format.consoles.empty() ? "" : "  ",
                     widthOf(format.consoles.size()), format.consoles.data());
        std::fprintf(out, "%*s%.*s\n", indent, "", widthOf(format.summary.size()), format.summary.data());
    }
    std::fputs(
        "\n'planes:GROUPS' names any other planar layout: groups of planes separated by\n"
        "';', each a comma list; group g holds its n planes for all 8 rows in 8n bytes\n"
        "after the groups before it, row y of its i-th plane at byte (start of the\n"
        "group) + n y + i. 'planes:0;1' is nes, 'planes:0;1;2;3' 4 planes in runs.\n",
        out);
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        reportErrno(run.errors, "standard output", "cannot write");
        return 1;
    }
    return 0;
}

}  // namespace tile_image
