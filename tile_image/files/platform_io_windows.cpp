// Names reach the wide file functions, so that names in any script open; the console is
// asked to understand escape sequences and to show UTF-8 while the tool draws.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdlib>

#include "files/platform_io.h"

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

// A file's identity: its volume and file index, read through a handle opened for no access.
bool identify(const char* name, BY_HANDLE_FILE_INFORMATION& information) {
    static wchar_t wideName[32768];
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName, 32768) == 0) {
        return false;
    }
    const HANDLE file = CreateFileW(wideName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

bool isSameFile(const char* first, const char* second) {
    BY_HANDLE_FILE_INFORMATION one{};
    BY_HANDLE_FILE_INFORMATION other{};
    return identify(first, one) && identify(second, other) && one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

bool isOtherThanRegularFile(const char* name) {
    static wchar_t wideName[32768];
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName, 32768) == 0) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wideName);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isRegularFile(std::FILE* file, std::uint64_t& size) {
    struct _stat64 status {};
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        return false;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool seekForward(std::FILE* file, std::uint64_t distance) {
    return _fseeki64(file, static_cast<__int64>(distance), SEEK_CUR) == 0;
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
