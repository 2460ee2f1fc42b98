/*
 * Splits palette text into lines, words and decimal channels, and words the problems found there.
 * A parser takes a line from TextLines, trims it and gives a view of it to takeChannels, which
 * moves that view past what it reads; addColour can then store the result within the list's limit.
 * Text is handed on as views, including the item kept in a PaletteProblem, so the caller's text
 * must outlive them.
 */
#include "palette/palette_lines.h"

#include <cstdio>

namespace tile_image {
namespace {

// The next run of non-blank characters, taken off the front of `text` with the blanks
// before it.
std::string_view takeWord(std::string_view& text) {
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < text.size() && !isBlank(text[end])) {
        ++end;
    }
    const std::string_view word = text.substr(start, end - start);
    text.remove_prefix(end);
    return word;
}

bool parseChannel(std::string_view word, std::uint8_t& value) {
    // Three digits at most keep the number at 999 or below; leading zeros pass, so 007 reads as 7.
    if (word.empty() || word.size() > 3) {
        return false;
    }
    unsigned number = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = 10 * number + static_cast<unsigned>(c - '0');
    }
    if (number > 255) {
        return false;
    }
    value = static_cast<std::uint8_t>(number);
    return true;
}

// Writes `item` quoted into `out`, bytes that do not print as \xNN; the quotes included.
void quote(std::string_view item, char (&out)[200]) {
    // Each byte shown takes at most 4 characters, so 40 of them need 160; with 3 dots, 2 quotes
    // and the NUL that is 166, within the 200 of out. Raising this limit means enlarging the
    // buffer.
    constexpr std::size_t kMostShown = 40;
    std::size_t used = 0;
    out[used++] = '\'';
    for (std::size_t i = 0; i < item.size() && i < kMostShown; ++i) {
        const auto byte = static_cast<unsigned char>(item[i]);
        // Bytes from 0x80 up are copied unchanged, so UTF-8 text is not turned into escapes.
        if (byte < 0x20 || byte == 0x7F) {
            used += static_cast<std::size_t>(std::snprintf(out + used, sizeof out - used, "\\x%02x", byte));
        } else {
            out[used++] = item[i];
        }
    }
    if (item.size() > kMostShown) {
        out[used++] = '.';
        out[used++] = '.';
        out[used++] = '.';
    }
    out[used++] = '\'';
    out[used] = '\0';
}

}  // namespace

bool TextLines::next(std::string_view& line) {
    if (rest_.empty()) {
        return false;
    }
    const std::size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    // A line feed at the very end leaves rest_ empty, so "a\n" is one line, with no empty second
    // line after it.
    rest_ = end == std::string_view::npos ? std::string_view{} : rest_.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    // Counted after the line is taken, so number() gives the line just returned, and 0 before the
    // first call.
    ++number_;
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool takeChannels(std::string_view& text, Rgb& colour) {
    // The && runs left to right, so words come off in channel order and reading stops at the first
    // bad one. By then text and colour may be partly changed, so a caller that quotes the line
    // keeps its own view of it.
    return parseChannel(takeWord(text), colour.red) && parseChannel(takeWord(text), colour.green) &&
           parseChannel(takeWord(text), colour.blue);
}

bool addColour(ColourList& list, Rgb colour, std::size_t line, PaletteProblem& problem) {
    if (list.count == list.colours.size()) {
        char reason[80];
        std::snprintf(reason, sizeof reason, "a colour beyond the %zu a palette may hold", list.colours.size());
        describe(problem, line, reason);
        return false;
    }
    list.colours[list.count++] = colour;
    return true;
}

void describeItem(PaletteProblem& problem, std::size_t line, std::string_view item, const char* reason) {
    char quoted[200];
    quote(item, quoted);
    problem.item = item;
    if (line == 0) {
        std::snprintf(problem.text, sizeof problem.text, "%s %s", quoted, reason);
    } else {
        std::snprintf(problem.text, sizeof problem.text, "line %zu: %s %s", line, quoted, reason);
    }
}

// Leaves problem.item as it was; snprintf cuts a reason that is too long for the buffer and still
// terminates it.
void describe(PaletteProblem& problem, std::size_t line, const char* reason) {
    if (line == 0) {
        std::snprintf(problem.text, sizeof problem.text, "%s", reason);
    } else {
        std::snprintf(problem.text, sizeof problem.text, "line %zu: %s", line, reason);
    }
}

}  // namespace tile_image
