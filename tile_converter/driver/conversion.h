// The conversion run: the colour-offset check, then the whole input converted into the
// output by the library's stream converter.
#pragma once

#include <cstdio>

#include "conversion_settings.h"

namespace tilvex {

// Checks the colour offset, empties the output, converts every tile and closes both files.
// Gives the exit status: 0 when the whole input was converted, 1 after writing the message
// of the first failure to `messages`.
int runConversion(ConversionSettings& settings, std::FILE* messages);

// Writes a message verbatim, with no line feed added.
void writeMessage(std::FILE* messages, const char* text);

}  // namespace tilvex
