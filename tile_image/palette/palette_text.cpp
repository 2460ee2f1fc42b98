// The text list of colours, and the choice among the three text forms of a palette file.
#include <cstdio>

#include "palette/palette_forms.h"
#include "palette/palette_lines.h"

namespace tile_image {
namespace {

// The digit's value, 0 to 15, or -1 for any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isSeparator(char c) { return c == ',' || isBlank(c); }

// RRGGBB or #RRGGBB.
bool parseHexColour(std::string_view item, Rgb& colour) {
    if (!item.empty() && item.front() == '#') {
        item.remove_prefix(1);
    }
    // Only one "#" is taken off and three-digit short forms are refused; this also keeps the
    // indexing below within the item.
    if (item.size() != 6) {
        return false;
    }
    std::uint8_t channels[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = hexValue(item[2 * i]);
        const int low = hexValue(item[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // "7F" gives 16 * 7 + 15 = 127.
        channels[i] = static_cast<std::uint8_t>(16 * high + low);
    }
    colour = {channels[0], channels[1], channels[2]};
    return true;
}

// A line whose first non-blank character is "#" followed by a blank or by nothing.
bool isCommentLine(std::string_view line) {
    // The blank tells a comment from a colour: "# FF0000" is skipped, "#FF0000" is read.
    const std::string_view content = trimmed(line);
    return !content.empty() && content.front() == '#' && (content.size() == 1 || isBlank(content[1]));
}

std::string_view firstLine(std::string_view text) { return trimmed(text.substr(0, text.find('\n'))); }

}  // namespace

// Colours go into `room` as they are read, so after a failure the first `count` entries are
// already overwritten.
bool parseColourText(std::string_view text, std::span<Rgb> room, std::size_t& count, bool numberLines,
                     PaletteProblem& problem) {
    count = 0;
    TextLines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        // A semicolon starts a comment that runs to the line's end; without one, find gives npos
        // and the whole line stays.
        line = line.substr(0, line.find(';'));
        if (isCommentLine(line)) {
            continue;
        }
        const std::size_t where = numberLines ? lines.number() : 0;
        std::size_t i = 0;
        while (i < line.size()) {
            if (isSeparator(line[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < line.size() && !isSeparator(line[end])) {
                ++end;
            }
            const std::string_view item = line.substr(i, end - i);
            // Checked before parsing, which writes to room[count]. A list that exactly fills the
            // room passes; one more item fails, whether it is a colour or not.
            if (count == room.size()) {
                char reason[80];
                std::snprintf(reason, sizeof reason, "is a colour beyond the %zu a palette may hold", room.size());
                describeItem(problem, where, item, reason);
                return false;
            }
            if (!parseHexColour(item, room[count])) {
                describeItem(problem, where, item, "is no colour (RRGGBB or #RRGGBB)");
                return false;
            }
            ++count;
            i = end;
        }
    }
    return true;
}

// Replaces the leading entries of `palette`, one for each colour in the list, and leaves the rest
// as they were. `bad` is set only on failure.
bool applyColourList(std::string_view list, Palette& palette, std::string_view& bad) {
    PaletteProblem problem;
    std::size_t count = 0;
    if (!parseColourText(list, palette, count, false, problem)) {
        bad = problem.item;
        return false;
    }
    return true;
}

namespace {

// The text forms that a palette file's first line names; any other file is a list. A new
// text form is a row here.
struct TextForm {
    // Must equal the whole first line once trimmed, in the same case.
    std::string_view firstLine;
    bool (*parse)(std::string_view text, ColourList& list, PaletteProblem& problem);
};

constexpr TextForm kTextForms[] = {
    {"GIMP Palette", parseGimpPalette},
    {"JASC-PAL", parseJascPalette},
};

}  // namespace

bool parsePaletteText(std::string_view text, ColourList& list, PaletteProblem& problem) {
    // Looked for first, so that a binary file given as text gets a hint instead of a complaint
    // about a strange colour.
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        char reason[160];
        std::snprintf(reason, sizeof reason,
                      "holds a NUL byte (at byte %zu), which no text palette holds; "
                      "a binary palette is read with bgr555:FILE",
                      nul);
        describe(problem, 0, reason);
        return false;
    }
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Left in place, the mark would join the first line, which would then match no form, or spoil
    // the first colour of a list.
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    for (const TextForm& form : kTextForms) {
        if (firstLine(text) == form.firstLine) {
            // The parser gets the text with its first line still in it.
            return form.parse(text, list, problem);
        }
    }
    // A file has lines to point to, so here messages are numbered.
    return parseColourText(text, list.colours, list.count, true, problem);
}

}  // namespace tile_image
