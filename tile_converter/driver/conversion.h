// The conversion loop: one tile at a time from the input stream to the output stream.
#pragma once

#include <cstdio>

#include "conversion_settings.h"

namespace tilvex {

// Checks the colour offset, converts every tile and closes both streams. Gives the
// exit status: 0 when the whole input was converted, 1 after writing the message of
// the first failure to `messages`.
int runConversion(ConversionSettings& settings, std::FILE* messages);

// Writes a message verbatim, with no line feed added.
void writeMessage(std::FILE* messages, const char* text);

// Closes whichever of the two streams is open; used on the failure paths.
void closeStreams(ConversionSettings& settings);

}  // namespace tilvex
