// The same-file guard: a command's outputs are none of the files it reads, nor each other.
#pragma once

#include <cstdio>

#include "commands/image_options.h"

namespace tile_image {

// The outputs that the command's row names (and split's --attributes and --palette-out)
// apart, by identity, from its inputs and palette file and from each other, before anything
// is read or written. False with the message written.
bool outputsAreApart(const ImageOptions& options, std::FILE* errors);

}  // namespace tile_image
