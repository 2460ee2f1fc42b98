// What the palette text forms share: their lines, words and decimal channels, the limit on
// colours, and the wording of a problem with its line and item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "palette/palette.h"
#include "palette/palette_forms.h"

namespace tile_image {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The lines of a text, each without its line end (LF, or CR LF), numbered from 1.
class TextLines {
public:
    explicit TextLines(std::string_view text) : rest_(text) {}

    bool next(std::string_view& line);
    std::size_t number() const { return number_; }

private:
    std::string_view rest_;
    std::size_t number_ = 0;
};

// The text without the blanks at its start and end.
std::string_view trimmed(std::string_view text);

// Reads three decimal channels from 0 to 255, separated by blanks, from the start of
// `text`, and leaves in `text` what follows them.
bool takeChannels(std::string_view& text, Rgb& colour);

// Appends a colour; false, with the problem, when the list already holds the most it may.
bool addColour(ColourList& list, Rgb colour, std::size_t line, PaletteProblem& problem);

// "line N: " (unless `line` is 0), the item quoted (bytes that do not print as \xNN, at
// most 40 of them), and the reason.
void describeItem(PaletteProblem& problem, std::size_t line, std::string_view item, const char* reason);

// "line N: " (unless `line` is 0) and the reason.
void describe(PaletteProblem& problem, std::size_t line, const char* reason);

}  // namespace tile_image
