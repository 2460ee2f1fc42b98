// join: a tilemap drawn back into an indexed picture whose palette is every sub-palette the
// map addresses, so that editors keep each cell's indices.
#include <memory>

#include "commands/commands.h"
#include "commands/image_report.h"
#include "commands/picture_output.h"
#include "files/replacement_file.h"
#include "palette/palette_source.h"
#include "png/png_file.h"
#include "screen/screen_join.h"

namespace tile_image {
namespace {

int depthFor(std::size_t entries) { return entries <= 4 ? 2 : entries <= 16 ? 4 : 8; }

struct JoinRows {
    std::uint8_t pixels[8][kMaxPictureWidth] = {};
};

}  // namespace

JoinSettings joinSettingsOf(const ImageOptions& options, const ColourList* given) {
    JoinSettings settings;
    settings.mode = *options.format;
    settings.map = options.screen.mapFormat;
    settings.tiles = options.tiles;
    settings.mapFile = options.screen.map;
    settings.attributes = options.screen.attributes;
    settings.skip = options.skip;
    settings.mapSkip = options.screen.mapSkip;
    settings.count = options.count.value_or(UINT64_MAX);
    settings.base = options.screen.base;
    settings.width = options.screen.width;
    settings.given = given;
    settings.compression = options.compression;
    settings.mapCompression = options.screen.mapCompression;
    return settings;
}

int runJoin(const CommandRun& run) {
    const ImageOptions& options = run.options;
    std::FILE* const errors = run.errors;
    std::unique_ptr<ColourList> given;
    if (!loadGivenColours(options.palette, given, errors, options.screen.paletteCompression)) {
        return 1;
    }
    const JoinSettings settings = joinSettingsOf(options, given.get());
    ScreenJoin join(settings);
    if (!join.open(errors)) {
        return 1;
    }
    if (8 * join.cellRows() > kMaxPictureHeight) {
        report(errors, options.picture, "too many map rows for one picture; take fewer entries with --count");
        return 1;
    }
    ReplacementFile picture(options.picture);
    if (picture.stream() == nullptr) {
        reportErrno(errors, options.picture, "cannot create");
        return 1;
    }
    char paletteText[256 * 7] = {};
    for (std::size_t i = 0; i < join.paletteEntries(); ++i) {
        const Rgb colour = join.palette()[i];
        std::snprintf(paletteText + 7 * i, 8, "%02x%02x%02x%s", unsigned{colour.red}, unsigned{colour.green},
                      unsigned{colour.blue}, i + 1 < join.paletteEntries() ? "," : "");
    }
    char mode[16];
    std::snprintf(mode, sizeof mode, "%.*s", static_cast<int>(options.format->name().size()),
                  options.format->name().data());
    PngWriter writer;
    PngError error;
    if (!writer.begin(picture.stream(), static_cast<std::uint32_t>(8 * settings.width),
                      static_cast<std::uint32_t>(8 * join.cellRows()), depthFor(join.paletteEntries()), join.palette(),
                      join.paletteEntries(), join.cells(), paletteText, mode, error)) {
        report(errors, options.picture, error.text);
        return 1;
    }
    const auto rows = std::make_unique<JoinRows>();
    for (std::uint64_t row = 0; row < join.cellRows(); ++row) {
        join.drawRow(row, rows->pixels);
        for (const std::uint8_t* line : rows->pixels) {
            if (!writer.writeRow(line, error)) {
                report(errors, options.picture, error.text);
                return 1;
            }
        }
    }
    if (!finishPicture(writer, error, picture, options.picture, errors)) {
        return 1;
    }
    return 0;
}

}  // namespace tile_image
