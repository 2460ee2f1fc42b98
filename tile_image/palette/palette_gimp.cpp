// A GIMP palette: "GIMP Palette", then colour lines of three decimal channels and a name.
#include "palette/palette_forms.h"
#include "palette/palette_lines.h"

namespace tile_image {
namespace {

// The lines that say nothing of the colours: blank lines, "#" comments and the header's
// "Name:" and "Columns:".
bool isOtherLine(std::string_view content) {
    return content.empty() || content.front() == '#' || content.starts_with("Name:") || content.starts_with("Columns:");
}

}  // namespace

bool parseGimpPalette(std::string_view text, ColourList& list, PaletteProblem& problem) {
    list.count = 0;
    TextLines lines(text);
    std::string_view line;
    if (!lines.next(line) || trimmed(line) != "GIMP Palette") {
        describe(problem, 1, "is not the first line 'GIMP Palette' of a GIMP palette");
        return false;
    }
    while (lines.next(line)) {
        const std::string_view content = trimmed(line);
        if (isOtherLine(content)) {
            continue;
        }
        std::string_view rest = content;  // after the channels, the colour's name
        Rgb colour;
        if (!takeChannels(rest, colour)) {
            describeItem(problem, lines.number(), content,
                         "is no colour line of a GIMP palette (R G B from 0 to 255, then a name)");
            return false;
        }
        if (!addColour(list, colour, lines.number(), problem)) {
            return false;
        }
    }
    return true;
}

}  // namespace tile_image
