// The same-file guard: a command's output is neither the file it reads nor its palette file.
#pragma once

#include <cstdio>

#include "commands/image_options.h"

namespace tile_image {

// The output apart from the command's input and palette file, by identity: for export,
// import and patch, before anything is read or written. False with the message written.
bool outputsAreApart(const ImageOptions& options, std::FILE* errors);

}  // namespace tile_image
