/*
 * Turns the command line into options, settles what a command needs before it starts, and calls
 * the function in that command's table row. Help and version are answered first, so they touch no
 * file. The outputs are checked before the palette is loaded, and a run that gets past both ends
 * with the status its command returns.
 */
#include "commands/image_command.h"

#include <cstdlib>

#include "commands/command_table.h"
#include "commands/image_options.h"
#include "commands/output_guard.h"
#include "palette/palette.h"
#include "palette/palette_source.h"
#include "terminal/terminal_picture.h"

namespace tile_image {
namespace {

constexpr char kVersionText[] = "tilvex-image " TILVEX_VERSION "\n";

int runCommand(const ImageOptions& options, const Palette& palette, std::FILE* out, std::FILE* errors) {
    // The third value is null without --palette, so a command can tell whether colours were asked
    // for.
    const CommandRun run{options, palette, options.palette != nullptr ? &palette : nullptr, out, errors};
    return commandRow(options.command).run(run);
}

}  // namespace

int runTileImage(int argumentCount, const char* const* arguments, std::FILE* out, std::FILE* errors,
                 std::size_t terminalWidth) {
    ImageOptions options;
    UsageError usage;
    if (!parseImageOptions(argumentCount, arguments, options, usage)) {
        std::fprintf(errors, "tilvex-image: %s\n%s", usage.text, kHelpHint);
        return 2;
    }
    // The parser has left its fixed default here; show replaces it with what COLUMNS and the
    // terminal's width give.
    if (options.command == Command::Show && !options.columnsGiven) {
        options.columns = tilesAcross(std::getenv("COLUMNS"), terminalWidth, options.block ? options.block->width : 1);
    }
    if (options.command == Command::Help || options.command == Command::Version) {
        if (options.command == Command::Help) {
            writeUsage(out, options.helpOf);
        } else {
            std::fputs(kVersionText, out);
        }
        // The text may still sit in the stream's buffer, so a failed write can first show in the
        // flush.
        return std::fflush(out) == 0 ? 0 : 1;
    }
    if (!outputsAreApart(options, errors)) {
        return 1;
    }
    // A compressed palette file is read by join and show --map themselves, whole.
    if (!options.format ||
        (options.screen.paletteCompression != tilvex::Compression::None && options.command != Command::Split)) {
        // CommandRun needs a palette even for a run without a tile format, which gets the ramp of
        // 1 bit.
        return runCommand(options, greyRamp(options.format ? options.format->bitsPerPixel() : 1), out, errors);
    }
    Palette palette;
    bool paletteUsageError = false;
    if (!loadPalette(options.palette, options.format->bitsPerPixel(), options.subpalette, palette, errors,
                     paletteUsageError)) {
        if (paletteUsageError) {
            std::fputs(kHelpHint, errors);
        }
        return paletteUsageError ? 2 : 1;
    }
    return runCommand(options, palette, out, errors);
}

}  // namespace tile_image
