/*
 * Passes on the arguments without the program's name; the result becomes the exit status.
 */
#include <cstdio>

#include "tilvex_entry.h"

int main(int argc, char** argv) { return tilvex::runTilvex(argc - 1, argv + 1, stdin, stdout); }
