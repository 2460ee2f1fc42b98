// The end of every picture a command writes (export, join): the PNG finished, then put in
// its target's place.
#pragma once

#include <cstdio>

#include "files/replacement_file.h"
#include "png/png_file.h"

namespace tile_image {

// False, with the message about `name` written, when the picture cannot be finished or put
// in place.
bool finishPicture(PngWriter& writer, PngError& error, ReplacementFile& picture, const char* name, std::FILE* errors);

}  // namespace tile_image
