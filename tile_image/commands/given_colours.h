// The start that split, join and show --map share: the NES master palette (--nes-palette, or
// the built-in one) made the run's, the whole list of colours that --palette gives (null
// without it) loaded once, and the command's settings made from the options and
// that list, which stays loaded while the command's work runs with them.
#pragma once

#include <memory>

#include "commands/commands.h"
#include "palette/nes_palette.h"
#include "palette/palette_source.h"

namespace tile_image {

// Status 1, with the message written, when --palette cannot be loaded; otherwise the status
// of `work`.
template <typename Settings>
int runWithGivenColours(const CommandRun& run, Settings (*settingsOf)(const ImageOptions&, const ColourList*),
                        int (*work)(const CommandRun& run, const Settings& settings)) {
    MasterPalette& master = activeMasterPalette();
    master = builtInMasterPalette();
    if (run.options.screen.nesPalette != nullptr &&
        !loadMasterPalette(run.options.screen.nesPalette, master, run.errors)) {
        return 1;
    }
    std::unique_ptr<ColourList> given;
    if (!loadGivenColours(run.options.palette, run.options.format->bitsPerPixel(), given, run.errors,
                          run.options.screen.paletteCompression)) {
        return 1;
    }
    return work(run, settingsOf(run.options, given.get()));
}

}  // namespace tile_image
