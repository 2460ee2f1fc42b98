// The commands of tilvex-image, one file each, and what they run with.
#pragma once

#include <cstdio>

#include "commands/image_options.h"
#include "palette/palette.h"

namespace tile_image {

// What a command runs with: its options, the palette (the grey ramp when none was given),
// the palette given (null without --palette), and the two streams.
struct CommandRun {
    const ImageOptions& options;
    const Palette& palette;
    const Palette* given;
    std::FILE* out;
    std::FILE* errors;
};

int runShow(const CommandRun& run);
int runExport(const CommandRun& run);
int runImport(const CommandRun& run);
int runPatch(const CommandRun& run);
int runFormats(const CommandRun& run);
int runSplit(const CommandRun& run);
int runFind(const CommandRun& run);

// What join and show --map draw a map with (join_command.cpp).
struct JoinSettings;
JoinSettings joinSettingsOf(const ImageOptions& options, const ColourList* given);

int runJoin(const CommandRun& run);

}  // namespace tile_image
