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

FileHandle openWide(const char* name, int flags) {
    static wchar_t wideName[kWideNameCapacity];
    if (!widenName(name, wideName)) {
        return FileHandle();
    }
    // The sharing and permissions that _wfopen gives.
    return FileHandle(_wopen(wideName, flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE));
}

// One call of _read or _write takes at most this many bytes.
constexpr std::size_t kLargestTransfer = 1U << 30;

}  // namespace

bool FileHandle::close() {
    if (descriptor_ < 0) {
        return true;
    }
    return _close(release()) == 0;
}

WriteFailure::WriteFailure() = default;

WriteFailure::~WriteFailure() = default;

// A read that is under way is cancelled. It may not have reached the system yet when the
// flag is set, so the cancellation is tried again, for up to a second, until the read is
// over. A read the system cannot cancel is left to end by itself.
void WriteFailure::raise() {
    if (raised_.exchange(true)) {
        return;
    }
    constexpr ULONGLONG kCancelMilliseconds = 1000;
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < kCancelMilliseconds) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (readingThread_ == nullptr || CancelSynchronousIo(readingThread_) != 0) {
                return;
            }
        }
        Sleep(1);
    }
}

std::ptrdiff_t FileSource::read(std::uint8_t* bytes, std::size_t capacity) {
    HANDLE thread = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0) {
        thread = nullptr;
    }
    {
        const std::lock_guard<std::mutex> hold(writeFailure_.lock_);
        if (writeFailure_.raised()) {
            if (thread != nullptr) {
                CloseHandle(thread);
            }
            return -1;
        }
        writeFailure_.readingThread_ = thread;
    }
    const auto count = static_cast<unsigned>(capacity < kLargestTransfer ? capacity : kLargestTransfer);
    const int received = _read(file_.descriptor(), bytes, count);
    {
        const std::lock_guard<std::mutex> hold(writeFailure_.lock_);
        writeFailure_.readingThread_ = nullptr;
    }
    if (thread != nullptr) {
        CloseHandle(thread);
    }
    return writeFailure_.raised() ? -1 : received;
}

bool FileSink::write(const std::uint8_t* bytes, std::size_t count) {
    if (writeAll(bytes, count)) {
        return true;
    }
    writeFailure_.raise();
    return false;
}

bool FileSink::writeAll(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const auto request = static_cast<unsigned>(count < kLargestTransfer ? count : kLargestTransfer);
        const int written = _write(file_.descriptor(), bytes, request);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

FileHandle openInputFile(const char* name) { return openWide(name, _O_RDONLY); }

// _O_TRUNC is left out on purpose.
FileHandle openOutputFile(const char* name) { return openWide(name, _O_WRONLY | _O_CREAT); }

bool emptyOutputFile(const FileHandle& output) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(output.descriptor()));
    // Only a file on a disk has contents to drop; NUL, a pipe or the console has none.
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        return true;
    }
    // An empty file is left alone: truncating it would change nothing.
    const long long length = _filelengthi64(output.descriptor());
    return length == 0 || (length > 0 && _chsize_s(output.descriptor(), 0) == 0);
}

bool isFolder(const FileHandle& input) {
    struct _stat64 status {};
    return _fstat64(input.descriptor(), &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
}

bool isSameFile(const FileHandle& input, const char* outputName) {
    static wchar_t wideName[kWideNameCapacity];
    if (!widenName(outputName, wideName)) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION inputInfo{};
    const auto inputHandle = reinterpret_cast<HANDLE>(_get_osfhandle(input.descriptor()));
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
