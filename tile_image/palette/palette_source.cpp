#include "palette/palette_source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "files/compressed_stream.h"
#include "files/platform_io.h"
#include "files/report.h"
#include "palette/nes_palette.h"
#include "palette/palette_folder.h"
#include "palette/palette_forms.h"
#include "palette/palette_packed.h"

namespace tile_image {
namespace {

// The largest palette files: a text of 64 KiB holds every colour a palette may, with room
// for names and comments; a console's binary file holds at most 2 bytes a colour.
constexpr std::size_t kMaxTextBytes = std::size_t{64} * 1024;
constexpr std::size_t kMaxConsoleBytes = 2 * kMaxPaletteColours;

// The prefix that names a palette text file in the argument.
constexpr std::string_view kTextPrefix = "@";
constexpr char kTextTooLarge[] = "is larger than 65536 bytes (64 KiB), the most a palette file may hold";

constexpr std::size_t kMaxFileBytes = kMaxTextBytes > kMaxConsoleBytes ? kMaxTextBytes : kMaxConsoleBytes;

// The NES background palette: 16 master-palette indices, read through the master palette.
constexpr std::string_view kNesPrefix = "nes:";
constexpr std::size_t kNesPaletteBytes = 16;

// "bgr555:FILE, md:FILE, ...": the prefixes of the binary forms, made when the table is compiled.
constexpr auto kBinaryFormNames = [] {
    std::array<char, 256> names{};
    std::size_t length = 0;
    for (const ConsoleColourForm& form : kConsoleColourForms) {
        for (const std::string_view piece :
             {length != 0 ? std::string_view(", ") : std::string_view(), form.name, std::string_view(":FILE")}) {
            for (const char c : piece) {
                names[length++] = c;
            }
        }
    }
    for (const char c : std::string_view(", nes:FILE")) {
        names[length++] = c;
    }
    return names;
}();

// Where an argument's colours come from: a text file ("@NAME"), a console's binary file
// ("FORM:NAME", a form of kConsoleColourForms), or (neither) the argument itself, a list.
struct Source {
    bool file = false;
    const ConsoleColourForm* console = nullptr;  // null for a text file
    const char* name = "--palette";              // what messages name: the file, or the option
    bool nes = false;                            // the NES background's 16 index bytes
};

Source sourceOf(const char* argument) {
    const std::string_view text(argument);
    if (text.starts_with(kTextPrefix)) {
        return {true, nullptr, argument + kTextPrefix.size()};
    }
    if (text.starts_with(kNesPrefix)) {
        return {true, nullptr, argument + kNesPrefix.size(), true};
    }
    for (const ConsoleColourForm& form : kConsoleColourForms) {
        if (text.starts_with(form.name) && text.substr(form.name.size()).starts_with(':')) {
            return {true, &form, argument + form.name.size() + 1};
        }
    }
    return {};
}

// `grey` (or `gray`): the grey ramp of the MODE, the palette a command takes without
// --palette, stated.
bool namesGreyRamp(const char* argument) {
    return std::strcmp(argument, "grey") == 0 || std::strcmp(argument, "gray") == 0;
}

// A palette file that is one compressed stream, decoded into `buffer`; false with the
// message written.
bool decodePaletteFile(std::FILE* file, const char* name, tilvex::Compression compression, std::span<char> buffer,
                       std::size_t& length, std::FILE* errors) {
    DecodedStream decoded;
    StreamFault fault;
    if (!decodeStreamAt(file, 0, compression, decoded, fault)) {
        report(errors, name, fault.text);
        return false;
    }
    length = std::min(decoded.size, buffer.size());
    std::memcpy(buffer.data(), decoded.bytes.get(), length);
    return true;
}

// The whole of a palette file into `buffer`, which is one byte larger than the file may be
// (decompressed first where `compression` names a stream): a file that fills it is refused
// as too large, a folder as no palette.
bool readPaletteFile(const char* name, tilvex::Compression compression, std::span<char> buffer, const char* tooLarge,
                     std::size_t& length, std::FILE* errors) {
    if (isFolder(name)) {
        report(errors, name, "is a folder, not a palette file");
        return false;
    }
    std::FILE* file = openFile(name, "rb");
    if (file == nullptr) {
        reportErrno(errors, name, "cannot open the palette", errno);
        return false;
    }
    if (compression != tilvex::Compression::None) {
        const bool decoded = decodePaletteFile(file, name, compression, buffer, length, errors);
        std::fclose(file);
        if (decoded && length == buffer.size()) {
            report(errors, name, tooLarge);
            return false;
        }
        return decoded;
    }
    length = std::fread(buffer.data(), 1, buffer.size(), file);
    const int readError = std::ferror(file) != 0 ? errno : 0;
    std::fclose(file);
    if (readError != 0) {
        reportErrno(errors, name, "cannot read the palette", readError);
        return false;
    }
    if (length == buffer.size()) {
        report(errors, name, tooLarge);
        return false;
    }
    return true;
}

// The most bytes the source's file may hold, with the message for one that holds more.
std::size_t mostBytes(const Source& source, char (&tooLarge)[120]) {
    if (source.nes) {
        std::snprintf(tooLarge, sizeof tooLarge, "is larger than 16 bytes, the NES background palette");
        return kNesPaletteBytes;
    }
    if (source.console == nullptr) {
        std::snprintf(tooLarge, sizeof tooLarge, "%s", kTextTooLarge);
        return kMaxTextBytes;
    }
    const ConsoleColourForm& form = *source.console;
    const std::size_t most = static_cast<std::size_t>(form.layout.bytes) * kMaxPaletteColours;
    std::snprintf(tooLarge, sizeof tooLarge,
                  "is larger than %zu bytes (%zu colours), the most %s %.*s palette may hold", most, kMaxPaletteColours,
                  form.article, static_cast<int>(form.name.size()), form.name.data());
    return most;
}

bool parseFile(const Source& source, std::span<const char> bytes, ColourList& list, PaletteProblem& problem) {
    if (source.nes) {
        char reason[160] = {};
        const bool parsed = parseNesPalette(
            activeMasterPalette(), std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), list,
            reason);
        if (!parsed) {
            std::snprintf(problem.text, sizeof problem.text, "%s", reason);
        }
        return parsed;
    }
    if (source.console == nullptr) {
        return parsePaletteText(std::string_view(bytes.data(), bytes.size()), list, problem);
    }
    return parsePackedPalette(
        *source.console, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), list, problem);
}

// The colours of the source, read and parsed; false with the message written.
bool readColours(const Source& source, const char* argument, ColourList& list, std::FILE* errors,
                 tilvex::Compression compression = tilvex::Compression::None) {
    PaletteProblem problem;
    bool parsed = false;
    if (!source.file) {
        parsed = parseColourText(argument, list.colours, list.count, false, problem);
    } else {
        char bytes[kMaxFileBytes + 1];
        std::size_t length = 0;
        char tooLarge[120];
        const std::size_t most = mostBytes(source, tooLarge);
        if (!readPaletteFile(source.name, compression, std::span(bytes, most + 1), tooLarge, length, errors)) {
            return false;
        }
        parsed = parseFile(source, std::span<const char>(bytes, length), list, problem);
    }
    if (!parsed) {
        report(errors, source.name, problem.text);
    }
    return parsed;
}

// `palette` names what the colours are: the palette given, or the grey ramp.
void reportSubpaletteBeyondEnd(std::FILE* errors, std::uint64_t subpalette, int bitsPerPixel, std::size_t colours,
                               const char* palette) {
    const std::size_t size = std::size_t{1} << bitsPerPixel;
    char reason[240];
    // The last sub-palette may be partly filled: 40 colours at 4 bits a pixel give (40 + 15) / 16
    // - 1 = 2, so 0 to 2. `colours` must not be 0, or the subtraction wraps around; loadPalette
    // refuses an empty list first.
    std::snprintf(reason, sizeof reason,
                  "%s holds %zu colours, sub-palettes 0 to %zu of %zu colours; %llu starts beyond its end", palette,
                  colours, (colours + size - 1) / size - 1, size, static_cast<unsigned long long>(subpalette));
    report(errors, "--subpalette", reason);
}

}  // namespace

const char* binaryPaletteForms() { return kBinaryFormNames.data(); }

const char* paletteFileName(const char* argument) {
    if (argument == nullptr) {
        return nullptr;
    }
    const Source source = sourceOf(argument);
    return source.file ? source.name : nullptr;
}

bool loadPalette(const char* argument, int bitsPerPixel, std::uint64_t subpalette, Palette& palette, std::FILE* errors,
                 bool& usageError) {
    palette = greyRamp(bitsPerPixel);
    usageError = false;
    const std::size_t size = std::size_t{1} << bitsPerPixel;
    if (argument == nullptr) {
        if (subpalette != 0) {
            reportSubpaletteBeyondEnd(errors, subpalette, bitsPerPixel, size, "the grey ramp (no --palette)");
            usageError = true;
            return false;
        }
        return true;
    }
    if (namesGreyRamp(argument)) {
        if (subpalette != 0) {
            reportSubpaletteBeyondEnd(errors, subpalette, bitsPerPixel, size, "the grey ramp (--palette grey)");
            usageError = true;
            return false;
        }
        return true;
    }
    const Source source = sourceOf(argument);
    if (source.file && source.name[0] == '\0') {
        char reason[80];
        std::snprintf(reason, sizeof reason, "'%s' needs the name of a palette file after it", argument);
        report(errors, "--palette", reason);
        usageError = true;
        return false;
    }
    ColourList list;
    if (!readColours(source, argument, list, errors)) {
        usageError = !source.file;
        return false;
    }
    if (list.count == 0) {
        report(errors, source.name, "holds no colour");
        usageError = !source.file;
        return false;
    }
    if (!takeSubpalette(std::span(list.colours.data(), list.count), bitsPerPixel, subpalette, palette)) {
        reportSubpaletteBeyondEnd(errors, subpalette, bitsPerPixel, list.count, "the palette");
        usageError = true;
        return false;
    }
    return true;
}

bool loadColourList(const char* argument, ColourList& list, std::FILE* errors, tilvex::Compression compression) {
    return readColours(sourceOf(argument), argument, list, errors, compression);
}

bool loadGivenColours(const char* argument, int bitsPerPixel, std::unique_ptr<ColourList>& list, std::FILE* errors,
                      tilvex::Compression compression) {
    if (argument == nullptr) {
        return true;
    }
    list = std::make_unique<ColourList>();
    if (namesGreyRamp(argument)) {
        const Palette ramp = greyRamp(bitsPerPixel);
        list->count = std::size_t{1} << bitsPerPixel;
        std::copy_n(ramp.begin(), list->count, list->colours.begin());
        return true;
    }
    return loadColourList(argument, *list, errors, compression);
}

}  // namespace tile_image
