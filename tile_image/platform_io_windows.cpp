// Names reach the wide file functions, so that names in any script open; the console is
// asked to understand escape sequences and to show UTF-8 while the tool draws.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "platform_io.h"

namespace tile_image {

std::FILE* openFile(const char* name, const char* mode) {
    static wchar_t wideName[32768];
    wchar_t wideMode[8] = {};
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName, 32768) == 0 ||
        MultiByteToWideChar(CP_UTF8, 0, mode, -1, wideMode, 8) == 0) {
        return nullptr;
    }
    return _wfopen(wideName, wideMode);
}

namespace {

// The console's settings before the drawing, put back when the program ends, so that the
// console the user goes on typing in is as it was.
std::FILE* drawingStream = nullptr;
HANDLE drawingConsole = nullptr;
DWORD consoleModeBefore = 0;
UINT codePageBefore = 0;

void restoreConsole() {
    std::fflush(drawingStream);  // what is still buffered is UTF-8 with escape sequences
    SetConsoleOutputCP(codePageBefore);
    SetConsoleMode(drawingConsole, consoleModeBefore);
}

}  // namespace

void prepareTerminalOutput(std::FILE* out) {
    std::fflush(out);
    _setmode(_fileno(out), _O_BINARY);
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode) != 0) {
        drawingStream = out;
        drawingConsole = console;
        consoleModeBefore = mode;
        codePageBefore = GetConsoleOutputCP();
        std::atexit(restoreConsole);
        SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        SetConsoleOutputCP(CP_UTF8);
    }
}

}  // namespace tile_image
