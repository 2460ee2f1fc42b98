// The Windows entry: the arguments arrive as UTF-16 and are passed on as UTF-8.
#include <windows.h>

#include <cstddef>
#include <cstdio>

#include "commands/image_command.h"
#include "commands/image_options.h"

namespace {

constexpr int kMostArguments = 32;
constexpr int kUtf8Capacity = 3 * 32767 + 1;

char utf8Arguments[kMostArguments][kUtf8Capacity];

// The width of the console window that standard output is, in characters, from its screen
// buffer; 0 for a file or a pipe.
std::size_t consoleWidth() {
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen) == 0) {
        return 0;
    }
    return static_cast<std::size_t>(screen.srWindow.Right - screen.srWindow.Left + 1);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    const int count = argc - 1 < kMostArguments ? argc - 1 : kMostArguments;
    const char* arguments[kMostArguments] = {};
    for (int i = 0; i < count; ++i) {
        if (WideCharToMultiByte(CP_UTF8, 0, argv[i + 1], -1, utf8Arguments[i], kUtf8Capacity, nullptr, nullptr) == 0) {
            utf8Arguments[i][0] = '\0';
        }
        arguments[i] = utf8Arguments[i];
    }
    if (argc - 1 > kMostArguments) {
        std::fprintf(stderr, "tilvex-image: too many arguments\n%s", tile_image::kHelpHint);
        return 2;
    }
    return tile_image::runTileImage(count, arguments, stdout, stderr, consoleWidth());
}
