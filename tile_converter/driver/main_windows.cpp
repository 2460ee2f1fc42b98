// The Windows entry: the arguments arrive as UTF-16 and are passed on as UTF-8, so that
// every file name reaches the wide file functions intact. The C runtime expands wildcard
// patterns in the arguments before this runs.
#include <windows.h>

#include <cstdio>

#include "tilvex_entry.h"

extern "C" {
// Asks the MinGW-w64 start-up code to expand wildcards in the arguments.
int _dowildcard = -1;  // NOLINT(bugprone-reserved-identifier)
}

namespace {

// Only a run with four or five arguments reads them; the others are judged by count.
constexpr int kMostArgumentsRead = 5;
// A command line holds at most 32767 UTF-16 units; each takes at most 3 bytes of UTF-8.
constexpr int kUtf8ArgumentCapacity = 3 * 32767 + 1;

char utf8Arguments[kMostArgumentsRead][kUtf8ArgumentCapacity];

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int argumentCount = argc - 1;
    const char* arguments[kMostArgumentsRead] = {};
    if (argumentCount <= kMostArgumentsRead) {
        for (int i = 0; i < argumentCount; ++i) {
            if (WideCharToMultiByte(CP_UTF8, 0, argv[i + 1], -1, utf8Arguments[i], kUtf8ArgumentCapacity, nullptr,
                                    nullptr) == 0) {
                utf8Arguments[i][0] = '\0';
            }
            arguments[i] = utf8Arguments[i];
        }
    }
    return tilvex::runTilvex(argumentCount, arguments, stdin, stdout);
}
