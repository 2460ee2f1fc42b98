// Any bytes as every form --palette takes: a list on the command line, a text file (a list,
// a GIMP or a JASC-PAL palette) and each console's binary form. Reading the argument gives
// what the form's own parser gives; a palette read is written in every --palette-out form
// and read back to the same colours (as the console shows them, for a binary form); and the
// sub-palette a picture takes is that part of the list, padded by the grey ramp.
//
// The first byte chooses the form, the second the depth and the sub-palette; the rest is the
// text or the file.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image_support.h"
#include "palette/palette.h"
#include "palette/palette_forms.h"
#include "palette/palette_packed.h"
#include "palette/palette_source.h"
#include "screen/palette_writer.h"

namespace {

using fuzz::require;
using tile_image::ColourList;
using tile_image::PaletteProblem;

// A form by the argument's prefix: empty for a list.
struct Form {
    const char* prefix;
};

constexpr Form kForms[] = {{""}, {"@"}, {"bgr555:"}, {"md:"}, {"sms:"}, {"gg:"}, {"pce:"}};
constexpr const char* kWriters[] = {"bgr555", "md", "sms", "gg", "pce", "gpl", "jasc", "hex"};
constexpr int kDepths[] = {1, 2, 3, 4, 5, 8};

// The form's own parser on the bytes, where the form has one of its own (a list, a text
// file, bgr555); false for none, or with the problem said.
bool parseDirectly(const Form& form, std::string_view bytes, ColourList& list, bool& parsed) {
    PaletteProblem problem;
    const std::string_view prefix = form.prefix;
    if (prefix.empty()) {
        parsed = tile_image::parseColourText(bytes, list.colours, list.count, false, problem);
    } else if (prefix == "@") {
        parsed = tile_image::parsePaletteText(bytes, list, problem);
    } else if (prefix == "bgr555:") {
        parsed = tile_image::parseBgr555Palette(
            std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), list, problem);
    } else {
        return false;
    }
    require(list.count <= tile_image::kMaxPaletteColours);
    require(parsed || problem.text[0] != '\0');
    return true;
}

bool sameColours(const ColourList& a, const ColourList& b) {
    return a.count == b.count &&
           std::equal(a.colours.begin(), a.colours.begin() + static_cast<std::ptrdiff_t>(a.count), b.colours.begin());
}

// The colours of a palette file written in the --palette-out form `name`, as --palette reads
// it back.
void readBack(const char* name, const ColourList& list, ColourList& again, bool& binary) {
    const tile_image::PaletteWriter* writer = tile_image::findPaletteWriter(name);
    require(writer != nullptr);
    std::vector<std::uint8_t> written;
    tile_image::writePalette(*writer, std::span(list.colours.data(), list.count), written);
    fuzz::writeFile("written", written);
    binary = writer->layout != nullptr;
    const std::string argument = (binary ? std::string(name) + ":" : std::string("@")) + "written";
    require(tile_image::loadColourList(argument.c_str(), again, fuzz::discard()));
    if (binary) {
        for (std::size_t i = 0; i < list.count; ++i) {
            require(again.colours[i] == tile_image::reducedColour(*writer->layout, list.colours[i]));
        }
    }
}

// Every --palette-out form reads back as the colours it was given, reduced as its console
// reduces them; a text form exactly.
void writeEveryForm(const ColourList& list) {
    for (const char* name : kWriters) {
        auto again = std::make_unique<ColourList>();
        bool binary = false;
        readBack(name, list, *again, binary);
        require(again->count == list.count);
        require(binary || sameColours(*again, list));
    }
}

// The sub-palette of a depth: its part of the list, the rest of its entries grey.
void takeSubpalette(const std::string& argument, const ColourList& list, std::uint8_t choice) {
    const int depth = kDepths[choice % std::size(kDepths)];
    const std::uint64_t subpalette = choice / std::size(kDepths) % 4;
    tile_image::Palette palette;
    bool usageError = false;
    const bool taken =
        tile_image::loadPalette(argument.c_str(), depth, subpalette, palette, fuzz::discard(), usageError);
    const std::size_t size = std::size_t{1} << depth;
    require(taken == (list.count > subpalette * size));
    if (!taken) {
        require(usageError);
        return;
    }
    const tile_image::Palette grey = tile_image::greyRamp(depth);
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t at = subpalette * size + i;
        require(palette[i] == (at < list.count ? list.colours[at] : grey[i]));
    }
}

// A word that names a palette of its own rather than a list of colours.
bool namesAPalette(std::string_view argument) {
    std::string word;
    for (const char c : argument) {
        word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return word == "grey" || word == "gray";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    static const bool entered = (fuzz::enterNewFolder("tilvex-image-palettes"), true);
    require(entered);
    const Form& form = kForms[data[0] % std::size(kForms)];
    std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string argument;
    if (form.prefix[0] == '\0') {
        // A command line's argument ends at its first NUL.
        bytes = bytes.substr(0, bytes.find('\0'));
        argument = std::string(bytes);
    } else {
        fuzz::writeFile("palette", reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        argument = std::string(form.prefix) + "palette";
    }
    if (form.prefix[0] == '\0' && namesAPalette(argument)) {
        return 0;
    }
    auto loaded = std::make_unique<ColourList>();
    const bool read = tile_image::loadColourList(argument.c_str(), *loaded, fuzz::discard());
    auto direct = std::make_unique<ColourList>();
    bool parsed = false;
    if (parseDirectly(form, bytes, *direct, parsed)) {
        require(read == parsed && (!read || sameColours(*direct, *loaded)));
    }
    // split writes a palette only of the colours it found: one at least.
    if (read && loaded->count > 0) {
        writeEveryForm(*loaded);
        takeSubpalette(argument, *loaded, data[1]);
    }
    return 0;
}
