#include "screen/screen_cells.h"

#include <cerrno>
#include <cstring>

#include "files/platform_io.h"
#include "files/standard_streams.h"
#include "png/png_file.h"
#include "screen/screen_report.h"

namespace tile_image {
namespace {

// The colour numbers of a picture: a small open-addressing table of RGB values.
class ColourNumbers {
public:
    static constexpr std::size_t kSlots = 4096;  // more than twice kMaxPictureColours

    // The colour's number, a new one when it is new; kTransparent when the picture holds
    // more colours than any palette may.
    std::uint16_t numberOf(Rgb colour, std::vector<Rgb>& colours) {
        const std::uint32_t key =
            (std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 | colour.blue) + 1;
        if (key == lastKey_) {
            return lastNumber_;
        }
        std::size_t at = static_cast<std::size_t>(key * 2654435761U) % kSlots;
        while (keys_[at] != 0 && keys_[at] != key) {
            at = (at + 1) % kSlots;
        }
        if (keys_[at] == 0) {
            if (colours.size() == kMaxPictureColours) {
                return kTransparent;
            }
            keys_[at] = key;
            numbers_[at] = static_cast<std::uint16_t>(colours.size());
            colours.push_back(colour);
        }
        lastKey_ = key;
        lastNumber_ = numbers_[at];
        return lastNumber_;
    }

private:
    std::uint32_t keys_[kSlots] = {};
    std::uint16_t numbers_[kSlots] = {};
    std::uint32_t lastKey_ = 0;
    std::uint16_t lastNumber_ = 0;
};

// What reading needs beside the cells: the decoder, a band of eight rows and the colours.
struct CellReading {
    PngReader reader;
    PngHeader header;
    ColourNumbers numbers;
    std::uint8_t band[8][kMaxScreenPictureWidth * 4] = {};
};

bool readsByIndex(const PngHeader& header, const ColourList* given) {
    if (header.colors != PngColors::Indexed || given == nullptr || header.entryCount == 0 ||
        header.entryCount > given->count) {
        return false;
    }
    for (std::size_t i = 0; i < header.entryCount; ++i) {
        if (!(header.entries[i] == given->colours[i])) {
            return false;
        }
    }
    return true;
}

bool refuseSize(const char* name, const PngHeader& header, std::FILE* errors) {
    const auto nearest = [](std::uint32_t size, char(&text)[48]) {
        const std::uint32_t below = size / 8 * 8;
        if (size % 8 == 0) {
            std::snprintf(text, sizeof text, "%u", size);
        } else if (below == 0) {
            std::snprintf(text, sizeof text, "%u", below + 8);
        } else {
            std::snprintf(text, sizeof text, "%u or %u", below, below + 8);
        }
    };
    char widths[48];
    char heights[48];
    nearest(header.width, widths);
    nearest(header.height, heights);
    char reason[256];
    std::snprintf(reason, sizeof reason,
                  "is %u x %u pixels; split takes a width and height that are multiples of 8 (width %s, height %s "
                  "would do)",
                  header.width, header.height, widths, heights);
    report(errors, name, reason);
    return false;
}

// The key of one pixel; false for a pixel that is partly transparent or one colour too many.
bool keyOf(CellReading& reading, const std::uint8_t* pixel, std::uint64_t x, std::uint64_t y, PictureCells& cells,
           std::uint16_t& key, const char* name, std::FILE* errors) {
    Rgb colour;
    std::uint8_t alpha = 255;
    if (reading.header.colors == PngColors::Indexed) {
        if (cells.byIndex) {
            key = pixel[0];
            return true;
        }
        colour = reading.header.entries[pixel[0]];
        alpha = reading.header.alpha[pixel[0]];
    } else {
        colour = {pixel[0], pixel[1], pixel[2]};
        alpha = pixel[3];
    }
    if (x == 0 && y == 0) {
        cells.topLeft = colour;
        cells.topLeftTransparent = alpha == 0;
    }
    char reason[256];
    if (alpha == 0) {
        if (!cells.anyTransparent) {
            cells.anyTransparent = true;
            cells.firstTransparent = colour;
        }
        key = kTransparent;
        return true;
    }
    if (alpha != 255) {
        std::snprintf(reason, sizeof reason,
                      "the pixel at (%llu, %llu) is partly transparent (alpha %u of 255); a pixel is opaque, or fully "
                      "transparent for value 0",
                      static_cast<unsigned long long>(x), static_cast<unsigned long long>(y), unsigned{alpha});
        report(errors, name, reason);
        return false;
    }
    key = reading.numbers.numberOf(colour, cells.colours);
    if (key == kTransparent) {
        std::snprintf(reason, sizeof reason,
                      "holds more than %zu colours (the pixel at (%llu, %llu) is one more); no palette holds so many",
                      kMaxPictureColours, static_cast<unsigned long long>(x), static_cast<unsigned long long>(y));
        report(errors, name, reason);
        return false;
    }
    return true;
}

bool readBand(CellReading& reading, std::uint32_t row, PictureCells& cells, const char* name, std::FILE* errors) {
    PngError error;
    for (std::size_t line = 0; line < 8; ++line) {
        if (!reading.reader.readRow(reading.band[line], sizeof reading.band[line], error) ||
            !indicesInPalette(reading.header, reading.band[line], 8 * std::uint64_t{row} + line, error)) {
            report(errors, name, error.text);
            return false;
        }
    }
    const std::size_t step = bytesPerReadPixel(reading.header.colors);
    CellKeys keys;
    for (std::uint32_t column = 0; column < cells.columns; ++column) {
        for (std::size_t y = 0; y < 8; ++y) {
            for (std::size_t x = 0; x < 8; ++x) {
                const std::size_t at = 8 * std::size_t{column} + x;
                if (!keyOf(reading, &reading.band[y][at * step], at, 8 * std::uint64_t{row} + y, cells, keys[8 * y + x],
                           name, errors)) {
                    return false;
                }
            }
        }
        bool added = false;
        const std::uint32_t content = cells.contents.add(keys, added);
        if (added) {
            cells.firstCell.push_back(static_cast<std::uint32_t>(cells.map.size()));
        }
        cells.map.push_back(content);
    }
    return true;
}

}  // namespace

bool readPictureCells(const char* name, const ColourList* given, PictureCells& cells, std::FILE* errors) {
    bool readFailed = false;
    std::FILE* file = isStandardInput(name) ? spoolStandardInput(readFailed) : openFile(name, "rb");
    if (file == nullptr) {
        const char* doing = !isStandardInput(name) ? "cannot open"
                            : readFailed           ? "cannot read"
                                                   : "cannot copy it into a temporary file";
        char reason[320];
        std::snprintf(reason, sizeof reason, "%s: %s", doing, std::strerror(errno));
        report(errors, name, reason);
        return false;
    }
    const auto reading = std::make_unique<CellReading>();
    PngError error;
    reading->reader.allowWidth(kMaxScreenPictureWidth);
    bool read = reading->reader.begin(file, reading->header, error);
    if (!read) {
        report(errors, name, error.text);
    } else if (reading->header.width % 8 != 0 || reading->header.height % 8 != 0 || reading->header.width == 0 ||
               reading->header.height == 0) {
        read = refuseSize(name, reading->header, errors);
    } else {
        cells.columns = reading->header.width / 8;
        cells.rows = reading->header.height / 8;
        cells.byIndex = readsByIndex(reading->header, given);
        cells.map.reserve(std::size_t{cells.columns} * cells.rows);
        for (std::uint32_t row = 0; row < cells.rows && read; ++row) {
            read = readBand(*reading, row, cells, name, errors);
        }
    }
    reading->reader.close();
    std::fclose(file);
    return read;
}

}  // namespace tile_image
