/*
 * Passes names to fopen unchanged; terminal output needs no preparation here.
 */
#include "platform_io.h"

namespace tile_image {

std::FILE* openFile(const char* name, const char* mode) { return std::fopen(name, mode); }

void prepareTerminalOutput(std::FILE*) {}

}  // namespace tile_image
