// A JASC-PAL palette: "JASC-PAL", the version "0100", the number of colours, then one line
// of three decimal channels for each colour.
#include <cstdio>

#include "palette/palette_forms.h"
#include "palette/palette_lines.h"

namespace tile_image {
namespace {

// Accepts plain digits only; on false, count may be left with a partial value.
bool parseColourCount(std::string_view text, std::size_t& count) {
    // Four digits are enough for 1024 and keep the sum at 9999 or below, so it cannot overflow.
    if (text.empty() || text.size() > 4) {
        return false;
    }
    count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        count = 10 * count + static_cast<std::size_t>(c - '0');
    }
    return count >= 1 && count <= kMaxPaletteColours;
}

// The next line without its blanks; empty where the text has ended.
std::string_view nextHeaderLine(TextLines& lines) {
    // An ended text and a blank line both come back empty, which no header check accepts, so a
    // cut-off header fails at the line it lacks.
    std::string_view line;
    return lines.next(line) ? trimmed(line) : std::string_view{};
}

// The three lines before the colours; `declared` the number of colours the third gives.
bool readHeader(TextLines& lines, std::size_t& declared, PaletteProblem& problem) {
    if (nextHeaderLine(lines) != "JASC-PAL") {
        describe(problem, 1, "is not the first line 'JASC-PAL' of a JASC-PAL palette");
        return false;
    }
    // Blank lines are not skipped within the header, which is why the line numbers in its messages
    // can be fixed.
    const std::string_view version = nextHeaderLine(lines);
    if (version != "0100") {
        describeItem(problem, 2, version, "is not the version line 0100 of a JASC-PAL palette");
        return false;
    }
    const std::string_view count = nextHeaderLine(lines);
    if (!parseColourCount(count, declared)) {
        char reason[80];
        std::snprintf(reason, sizeof reason, "is no number of colours from 1 to %zu", kMaxPaletteColours);
        describeItem(problem, 3, count, reason);
        return false;
    }
    return true;
}

}  // namespace

// Needs exactly as many colour lines as the header declares, blank lines aside. On false, list may
// hold the colours read so far.
bool parseJascPalette(std::string_view text, ColourList& list, PaletteProblem& problem) {
    list.count = 0;
    TextLines lines(text);
    std::size_t declared = 0;
    if (!readHeader(lines, declared, problem)) {
        return false;
    }
    std::string_view line;
    char reason[120];
    while (lines.next(line)) {
        const std::string_view content = trimmed(line);
        if (content.empty()) {
            continue;
        }
        std::string_view rest = content;
        Rgb colour;
        // Tested before the channels are parsed, so a surplus line is reported as such whatever it
        // holds. It also bounds the write below, as declared is at most kMaxPaletteColours, the
        // size of list.colours.
        if (list.count == declared) {
            std::snprintf(reason, sizeof reason, "is a line beyond the %zu colours that line 3 gives", declared);
            describeItem(problem, lines.number(), content, reason);
            return false;
        }
        // takeChannels has moved rest past three numbers; anything but blanks after them refuses
        // the line, so "1 2 3 4" fails.
        if (!takeChannels(rest, colour) || !trimmed(rest).empty()) {
            describeItem(problem, lines.number(), content, "is no colour line of a JASC-PAL palette (R G B, 0 to 255)");
            return false;
        }
        list.colours[list.count++] = colour;
    }
    if (list.count < declared) {
        std::snprintf(reason, sizeof reason, "holds %zu colour lines, where line 3 gives %zu", list.count, declared);
        describe(problem, 0, reason);
        return false;
    }
    return true;
}

}  // namespace tile_image
