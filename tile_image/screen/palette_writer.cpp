/*
 * Turns a list of colours into the bytes of a palette file, in a form looked up by name. One
 * table, built at compile time, holds console layouts, which share a single loop that stores each
 * colour, and writers with a function of their own; whichever of the two pointers is null tells
 * them apart. A caller finds an entry once and passes it both to the writing and to the warning
 * about colours the form cannot keep. Output is appended, so bytes already in the vector stay.
 */
#include "screen/palette_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "palette/nes_palette.h"
#include "screen/screen_report.h"

namespace tile_image {
namespace {

void appendText(std::vector<std::uint8_t>& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

void writeGimp(std::span<const Rgb> colours, std::vector<std::uint8_t>& out) {
    appendText(out, "GIMP Palette\nName: tilvex-image screen\nColumns: 16\n#\n");
    char line[64];
    for (std::size_t i = 0; i < colours.size(); ++i) {
        std::snprintf(line, sizeof line, "%3u %3u %3u\tEntry %zu\n", unsigned{colours[i].red},
                      unsigned{colours[i].green}, unsigned{colours[i].blue}, i);
        appendText(out, line);
    }
}

void writeJasc(std::span<const Rgb> colours, std::vector<std::uint8_t>& out) {
    char line[64];
    std::snprintf(line, sizeof line, "JASC-PAL\r\n0100\r\n%zu\r\n", colours.size());
    appendText(out, line);
    for (const Rgb colour : colours) {
        std::snprintf(line, sizeof line, "%u %u %u\r\n", unsigned{colour.red}, unsigned{colour.green},
                      unsigned{colour.blue});
        appendText(out, line);
    }
}

void writeHex(std::span<const Rgb> colours, std::vector<std::uint8_t>& out) {
    char line[16];
    for (const Rgb colour : colours) {
        std::snprintf(line, sizeof line, "%02x%02x%02x\n", unsigned{colour.red}, unsigned{colour.green},
                      unsigned{colour.blue});
        appendText(out, line);
    }
}

// The NES background palette as the console holds it from $3F00: 16 master-palette indices,
// the universal backdrop at 0, 4, 8 and 12. Split checks every colour against the master
// palette before it writes, so each has an index.
void writeNes(std::span<const Rgb> colours, std::vector<std::uint8_t>& out) {
    const MasterPalette& master = activeMasterPalette();
    // Writes 16 bytes however many colours come in. With 6 colours, entries 1, 2, 3 and 5 are
    // their own; 0, 4 and 6 to 15 repeat colour 0.
    for (std::size_t i = 0; i < 16; ++i) {
        const Rgb colour = i % 4 != 0 && i < colours.size() ? colours[i] : colours.empty() ? Rgb{} : colours[0];
        const int index = masterIndexOf(master, colour);
        out.push_back(static_cast<std::uint8_t>(index < 0 ? kMasterBlack : index));
    }
}

constexpr PaletteWriter kTextWriters[] = {
    {"gpl", nullptr, writeGimp},
    {"jasc", nullptr, writeJasc},
    {"hex", nullptr, writeHex},
    {"nes", nullptr, writeNes},
};

// Every writer: a console's form each, then the texts.
constexpr auto kWriters = [] {
    // The console forms go in first, so on equal names the lookup would pick one of them. Each
    // entry points into kConsoleColourForms instead of copying the layout.
    std::array<PaletteWriter, std::size(kConsoleColourForms) + std::size(kTextWriters)> writers{};
    std::size_t count = 0;
    for (const ConsoleColourForm& form : kConsoleColourForms) {
        writers[count++] = {form.name, &form.layout, nullptr};
    }
    for (const PaletteWriter& writer : kTextWriters) {
        writers[count++] = writer;
    }
    return writers;
}();

// "bgr555, md, ...": the names of the table, made when it is compiled.
constexpr auto kWriterNames = [] {
    // Zero-filled, so the bytes after the last name end the string. Names and separators must
    // total at most 127 characters to leave room for that zero.
    std::array<char, 128> names{};
    std::size_t length = 0;
    for (const PaletteWriter& writer : kWriters) {
        for (const std::string_view piece : {length != 0 ? std::string_view(", ") : std::string_view(), writer.name}) {
            for (const char c : piece) {
                names[length++] = c;
            }
        }
    }
    return names;
}();

// Appends to `text` at its end, never past `size`.
void append(char* text, std::size_t size, const char* piece) {
    const std::size_t length = std::strlen(text);
    std::snprintf(text + length, size - length, "%s", piece);
}

// Examples quoted in each warning; the counts go on past it.
constexpr std::size_t kNamedAtMost = 4;

}  // namespace

const PaletteWriter* findPaletteWriter(std::string_view name) {
    for (const PaletteWriter& writer : kWriters) {
        if (writer.name == name) {
            return &writer;
        }
    }
    return nullptr;
}

const char* paletteWriterNames() { return kWriterNames.data(); }

// The layout's `bytes` may be at most 2, the size of the buffer here.
void writePalette(const PaletteWriter& writer, std::span<const Rgb> colours, std::vector<std::uint8_t>& out) {
    if (writer.layout == nullptr) {
        writer.writeText(colours, out);
        return;
    }
    std::uint8_t bytes[2];
    for (const Rgb colour : colours) {
        storeColour(*writer.layout, colour, bytes);
        out.insert(out.end(), bytes, bytes + writer.layout->bytes);
    }
}

// `used` runs parallel to `colours` and must be at least as long; entries marked 0 are ignored.
void warnOfReducedColours(const PaletteWriter& writer, std::span<const Rgb> colours, std::span<const std::uint8_t> used,
                          const char* file, std::FILE* errors) {
    if (writer.layout == nullptr) {
        return;
    }
    std::vector<Rgb> distinct;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // A colour repeated in the palette, such as a shared backdrop, is kept once, so it is
        // neither counted twice nor reported as merging with itself.
        if (used[i] != 0 && std::find(distinct.begin(), distinct.end(), colours[i]) == distinct.end()) {
            distinct.push_back(colours[i]);
        }
    }
    char changed[512] = {};
    std::size_t changes = 0;
    char merged[512] = {};
    std::size_t merges = 0;
    char piece[48];
    char from[8];
    char to[8];
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        const Rgb reduced = reducedColour(*writer.layout, distinct[i]);
        // The count rises only for a colour that changes, and before the piece is built, so 1
        // means the first and takes no comma.
        if (!(reduced == distinct[i]) && changes++ < kNamedAtMost) {
            colourName(distinct[i], from);
            colourName(reduced, to);
            std::snprintf(piece, sizeof piece, "%s%s becomes %s", changes == 1 ? "" : ", ", from, to);
            append(changed, sizeof changed, piece);
        }
        // Looking only at earlier colours counts each pair once. Three colours reduced to one
        // value give 3 pairs: one at i = 1, two at i = 2.
        for (std::size_t j = 0; j < i; ++j) {
            if (reducedColour(*writer.layout, distinct[j]) == reduced && merges++ < kNamedAtMost) {
                colourName(distinct[j], from);
                colourName(distinct[i], to);
                std::snprintf(piece, sizeof piece, "%s%s and %s", merges == 1 ? "" : ", ", from, to);
                append(merged, sizeof merged, piece);
            }
        }
    }
    char reason[1200];
    // The name is a string_view, which need not be terminated, so its length goes to `%.*s`, which
    // takes an int.
    const int format = static_cast<int>(writer.name.size());
    if (changes > 0) {
        std::snprintf(reason, sizeof reason, "warning: the %.*s format changes %zu of the picture's colours (%s%s)",
                      format, writer.name.data(), changes, changed, changes > kNamedAtMost ? ", ..." : "");
        report(errors, file, reason);
    }
    if (merges > 0) {
        std::snprintf(reason, sizeof reason,
                      "warning: in the %.*s format %zu pairs of the picture's colours become one (%s%s)", format,
                      writer.name.data(), merges, merged, merges > kNamedAtMost ? ", ..." : "");
        report(errors, file, reason);
    }
}

}  // namespace tile_image
