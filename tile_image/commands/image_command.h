// The entry of tilvex-image: the command line read, the command found in the table and run.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tile_image {

// Runs the command line; gives the exit status: 0 done, 1 a file or its data is wrong,
// 2 a usage error. Messages go to `errors`, text and usage to `out`. `terminalWidth` is the
// width in characters of the terminal that `out` is, 0 when it is none.
int runTileImage(int argumentCount, const char* const* arguments, std::FILE* out, std::FILE* errors,
                 std::size_t terminalWidth);

}  // namespace tile_image
