// File names reach the wide file functions, so that names the user's code page cannot
// spell still open; the same-file test compares the volume serial number and file index.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform_files.h"

namespace tilvex {
namespace {

// The longest path the wide file functions take, and its terminating zero.
constexpr int kWideNameCapacity = 32768;

// UTF-8 to UTF-16. Text that is not valid UTF-8 (bytes typed in the user's code page and
// passed through a pipe) is read in the ANSI code page instead.
bool widenName(const char* name, wchar_t (&wide)[kWideNameCapacity]) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, kWideNameCapacity) > 0) {
        return true;
    }
    return MultiByteToWideChar(CP_ACP, 0, name, -1, wide, kWideNameCapacity) > 0;
}

bool sameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

std::FILE* openInputFile(const char* name) {
    static wchar_t wideName[kWideNameCapacity];
    if (!widenName(name, wideName)) {
        return nullptr;
    }
    return _wfopen(wideName, L"rb");
}

std::FILE* openOutputFile(const char* name) {
    static wchar_t wideName[kWideNameCapacity];
    if (!widenName(name, wideName)) {
        return nullptr;
    }
    // The sharing and permissions _wfopen gives a new file; _O_TRUNC is left out on purpose.
    const int descriptor = _wopen(wideName, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* stream = _wfdopen(descriptor, L"wb");
    if (stream == nullptr) {
        _close(descriptor);
    }
    return stream;
}

bool emptyOutputFile(std::FILE* output) {
    const int descriptor = _fileno(output);
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    // Only a file on a disk has contents to drop; NUL, a pipe or the console has none.
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        return true;
    }
    return _chsize_s(descriptor, 0) == 0;
}

bool isSameFile(std::FILE* input, const char* outputName) {
    static wchar_t wideName[kWideNameCapacity];
    if (!widenName(outputName, wideName)) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION inputInfo{};
    const auto inputHandle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
    if (inputHandle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(inputHandle, &inputInfo) == 0) {
        return false;
    }
    // Opened for no access at all, only to be identified; a folder opens too.
    const HANDLE output = CreateFileW(wideName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION outputInfo{};
    const bool same = GetFileInformationByHandle(output, &outputInfo) != 0 && sameIdentity(inputInfo, outputInfo);
    CloseHandle(output);
    return same;
}

}  // namespace tilvex
