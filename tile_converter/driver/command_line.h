// The command-line path: inmode outmode infile outfile [offset].
#pragma once

#include <cstdio>

namespace tilvex {

// Validates the four or five arguments, opens both files and converts. Gives the exit
// status; a failure's message has been written to `messages`.
int runCommandLine(int argumentCount, const char* const* arguments, std::FILE* messages);

}  // namespace tilvex
