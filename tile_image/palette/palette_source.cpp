#include "palette/palette_source.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "files/compressed_stream.h"
#include "files/platform_io.h"
#include "palette/palette_folder.h"
#include "palette/palette_forms.h"
#include "palette/palette_packed.h"

namespace tile_image {
namespace {

// The largest palette files: a text of 64 KiB holds every colour a palette may, with room
// for names and comments; a bgr555 file holds 2 bytes a colour.
constexpr std::size_t kMaxTextBytes = std::size_t{64} * 1024;
constexpr std::size_t kMaxBgr555Bytes = 2 * kMaxPaletteColours;

bool parseTextFile(std::span<const char> bytes, ColourList& list, PaletteProblem& problem) {
    return parsePaletteText(std::string_view(bytes.data(), bytes.size()), list, problem);
}

bool parseBgr555File(std::span<const char> bytes, ColourList& list, PaletteProblem& problem) {
    return parseBgr555Palette(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), list,
                              problem);
}

template <const PackedColourLayout& layout, const char* form>
bool parseConsoleFile(std::span<const char> bytes, ColourList& list, PaletteProblem& problem) {
    return parsePackedPalette(
        layout, form, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), list, problem);
}

constexpr char kMd[] = "md";
constexpr char kSms[] = "sms";
constexpr char kGg[] = "gg";
constexpr char kPce[] = "pce";

// A palette file, named by its prefix in the argument: the most it may hold and its parser.
// A new form is a row here.
struct FileForm {
    std::string_view prefix;
    std::size_t maxBytes;
    const char* tooLarge;
    bool (*parse)(std::span<const char> bytes, ColourList& list, PaletteProblem& problem);
};

constexpr FileForm kFileForms[] = {
    {"@", kMaxTextBytes, "is larger than 65536 bytes (64 KiB), the most a palette file may hold", parseTextFile},
    {"bgr555:", kMaxBgr555Bytes, "is larger than 2048 bytes (1024 colours), the most a bgr555 palette may hold",
     parseBgr555File},
    {"md:", kMaxBgr555Bytes, "is larger than 2048 bytes (1024 colours), the most an md palette may hold",
     parseConsoleFile<kMdLayout, kMd>},
    {"sms:", kMaxPaletteColours, "is larger than 1024 bytes (1024 colours), the most an sms palette may hold",
     parseConsoleFile<kSmsLayout, kSms>},
    {"gg:", kMaxBgr555Bytes, "is larger than 2048 bytes (1024 colours), the most a gg palette may hold",
     parseConsoleFile<kGgLayout, kGg>},
    {"pce:", kMaxBgr555Bytes, "is larger than 2048 bytes (1024 colours), the most a pce palette may hold",
     parseConsoleFile<kPceLayout, kPce>},
};

// "bgr555:FILE, md:FILE, ...": the prefixes of the binary forms, made when the table is compiled.
constexpr auto kBinaryFormNames = [] {
    std::array<char, 256> names{};
    std::size_t length = 0;
    for (const FileForm& form : kFileForms) {
        if (form.parse == parseTextFile) {
            continue;
        }
        for (const std::string_view piece :
             {length != 0 ? std::string_view(", ") : std::string_view(), form.prefix, std::string_view("FILE")}) {
            for (const char c : piece) {
                names[length++] = c;
            }
        }
    }
    return names;
}();

constexpr std::size_t kMaxFileBytes = kMaxTextBytes > kMaxBgr555Bytes ? kMaxTextBytes : kMaxBgr555Bytes;

// Where an argument's colours come from: a file of one of the forms, or (form null) the
// argument itself, a list.
struct Source {
    const FileForm* form = nullptr;
    const char* name = "--palette";  // what messages name: the file, or the option
};

Source sourceOf(const char* argument) {
    for (const FileForm& form : kFileForms) {
        if (std::string_view(argument).starts_with(form.prefix)) {
            return {&form, argument + form.prefix.size()};
        }
    }
    return {};
}

void report(std::FILE* errors, const char* source, const char* reason) {
    std::fprintf(errors, "tilvex-image: %s: %s\n", source, reason);
}

void reportErrno(std::FILE* errors, const char* file, const char* doing, int error) {
    char reason[320];
    std::snprintf(reason, sizeof reason, "%s: %s", doing, std::strerror(error));
    report(errors, file, reason);
}

// The whole of a palette file into `buffer`, which is one byte larger than the file may be:
// a file that fills it is refused as too large, a folder as no palette.
bool readPaletteFile(const char* name, std::span<char> buffer, const char* tooLarge, std::size_t& length,
                     std::FILE* errors) {
    if (isFolder(name)) {
        report(errors, name, "is a folder, not a palette file");
        return false;
    }
    std::FILE* file = openFile(name, "rb");
    if (file == nullptr) {
        reportErrno(errors, name, "cannot open the palette", errno);
        return false;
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

// A palette file that is a compressed stream, decoded into `buffer` as readPaletteFile reads
// a plain one.
bool readCompressedPaletteFile(const char* name, tilvex::Compression compression, std::span<char> buffer,
                               const char* tooLarge, std::size_t& length, std::FILE* errors) {
    if (isFolder(name)) {
        report(errors, name, "is a folder, not a palette file");
        return false;
    }
    std::FILE* file = openFile(name, "rb");
    if (file == nullptr) {
        reportErrno(errors, name, "cannot open the palette", errno);
        return false;
    }
    DecodedStream decoded;
    StreamFault fault;
    const bool read = decodeStreamAt(file, 0, compression, decoded, fault);
    std::fclose(file);
    if (!read) {
        report(errors, name, fault.text);
        return false;
    }
    if (decoded.size >= buffer.size()) {
        report(errors, name, tooLarge);
        return false;
    }
    std::memcpy(buffer.data(), decoded.bytes.get(), decoded.size);
    length = decoded.size;
    return true;
}

// The colours of the source, read and parsed; false with the message written.
bool readColours(const Source& source, const char* argument, ColourList& list, std::FILE* errors,
                 tilvex::Compression compression = tilvex::Compression::None) {
    PaletteProblem problem;
    bool parsed = false;
    if (source.form == nullptr) {
        parsed = parseColourText(argument, list.colours, list.count, false, problem);
    } else if (compression != tilvex::Compression::None) {
        char bytes[kMaxFileBytes + 1];
        std::size_t length = 0;
        if (!readCompressedPaletteFile(source.name, compression, std::span(bytes, source.form->maxBytes + 1),
                                       source.form->tooLarge, length, errors)) {
            return false;
        }
        parsed = source.form->parse(std::span<const char>(bytes, length), list, problem);
    } else {
        char bytes[kMaxFileBytes + 1];
        std::size_t length = 0;
        if (!readPaletteFile(source.name, std::span(bytes, source.form->maxBytes + 1), source.form->tooLarge, length,
                             errors)) {
            return false;
        }
        parsed = source.form->parse(std::span<const char>(bytes, length), list, problem);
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
    return source.form != nullptr ? source.name : nullptr;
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
    const Source source = sourceOf(argument);
    if (source.form != nullptr && source.name[0] == '\0') {
        char reason[80];
        std::snprintf(reason, sizeof reason, "'%s' needs the name of a palette file after it", argument);
        report(errors, "--palette", reason);
        usageError = true;
        return false;
    }
    ColourList list;
    if (!readColours(source, argument, list, errors)) {
        usageError = source.form == nullptr;
        return false;
    }
    if (list.count == 0) {
        report(errors, source.name, "holds no colour");
        usageError = source.form == nullptr;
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

bool loadGivenColours(const char* argument, std::unique_ptr<ColourList>& list, std::FILE* errors,
                      tilvex::Compression compression) {
    if (argument == nullptr) {
        return true;
    }
    list = std::make_unique<ColourList>();
    return loadColourList(argument, *list, errors, compression);
}

}  // namespace tile_image
