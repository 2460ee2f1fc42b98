// The converter's entry: chooses the dialogue or the command line by the argument count.
#pragma once

#include <cstdio>

namespace tilvex {

// `arguments` are the arguments after the program name, UTF-8 text. The dialogue reads
// from `answers`; every prompt and message goes to `screen`. Gives the exit status.
int runTilvex(int argumentCount, const char* const* arguments, std::FILE* answers, std::FILE* screen);

}  // namespace tilvex
