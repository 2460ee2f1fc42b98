// The file operations of tilvex-image that differ between platforms. Names are UTF-8.
#pragma once

#include <cstdio>

namespace tile_image {

// fopen with a UTF-8 name.
std::FILE* openFile(const char* name, const char* mode);

// Prepares standard output for the terminal drawing: bytes written as they are (a line
// feed stays a line feed), and on a console, escape sequences and UTF-8 understood.
void prepareTerminalOutput(std::FILE* out);

}  // namespace tile_image
