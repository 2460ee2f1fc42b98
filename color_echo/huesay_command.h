// The colour echo command: Show, Set, Echo or Help, chosen by the number of arguments.
#pragma once

#include "console.h"

namespace huesay {

// `arguments` are the arguments after the program name. Gives the exit status, always 0.
int runHuesay(int argumentCount, const char* const* arguments, Console& console);

void printHelp(Console& console);

}  // namespace huesay
