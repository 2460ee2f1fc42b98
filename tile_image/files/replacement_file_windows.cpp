// The Windows way of the same rules: ReplaceFileW puts a completed file over a regular one
// and keeps its attributes and ACLs (which MoveFileExW would not); a device, a pipe or a file
// with more than one link is written in place; a read-only attribute refuses.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "files/replacement_file.h"
#include "files/temporary_cleanup.h"

namespace tile_image {
namespace {

// The longest name the wide file functions take, 32767 characters, and its terminator.
constexpr int kWideCapacity = 32768;

bool widen(const char* name, wchar_t* wide) {
    // The length -1 has the terminator converted and counted too, so even an empty name gives 1; 0
    // means failure, such as a name too long for the buffer.
    return MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, kWideCapacity) > 0;
}

// The class reports reasons as errno values, so Windows errors are mapped to the nearest one; an
// error not listed, or none at all, becomes EIO.
int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DIRECTORY: return EISDIR;
        case ERROR_NO_DATA:
        case ERROR_BROKEN_PIPE: return EPIPE;
        default: return EIO;
    }
}

bool endsWithSeparator(const char* name) {
    const std::size_t length = std::strlen(name);
    return length > 0 && (name[length - 1] == '/' || name[length - 1] == '\\');
}

// The folder part of a wide name ("." for a bare name).
void folderOf(const wchar_t* name, wchar_t* folder) {
    // Finds the last separator; a colon counts just as the second character, after a drive letter.
    const wchar_t* cut = nullptr;
    for (const wchar_t* c = name; *c != L'\0'; ++c) {
        if (*c == L'/' || *c == L'\\' || (*c == L':' && c == name + 1)) {
            cut = c;
        }
    }
    if (cut == nullptr) {
        std::wcscpy(folder, L".");
        return;
    }
    // The separator is left out unless it is the whole folder part: "C:\a\b.txt" is cut at 4 and
    // gives "C:\a", while "\b.txt" is cut at 0 and keeps one character, "\".
    const auto length = static_cast<std::size_t>(cut - name) + (*cut == L':' || cut == name ? 1 : 0);
    std::wmemcpy(folder, name, length);
    folder[length] = L'\0';
}

// Creates an empty temporary file of a short name of its own in `folder`, its name in `name`
// (kWideCapacity characters).
int createTemporary(const wchar_t* folder, wchar_t* name) {
    // The name holds the process id and the attempt, so a second output of process 1234 in the
    // same folder finds tvi-1234-0.tmp taken and gets tvi-1234-1.tmp. After 100 taken names the
    // result is -1 with errno still EEXIST.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::size_t length = std::wcslen(folder);
        const wchar_t* separator =
            length > 0 && (folder[length - 1] == L'\\' || folder[length - 1] == L'/') ? L"" : L"\\";
        if (std::swprintf(name, kWideCapacity, L"%ls%lstvi-%lu-%u.tmp", folder, separator,
                          static_cast<unsigned long>(GetCurrentProcessId()), attempt) < 0) {
            errno = ENAMETOOLONG;
            return -1;
        }
        // _O_EXCL makes the creation fail where the name exists, so a file already there is not
        // opened or emptied.
        const int descriptor =
            _wopen(name, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        // Another number helps just against a taken name; any other error, such as a folder that
        // cannot be written, ends the search at once.
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    return -1;
}

HANDLE openExisting(const wchar_t* name) {
    // OPEN_EXISTING neither creates nor empties the file, so the old content stays until
    // copyInto() writes over it.
    return CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool writeAll(HANDLE destination, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        DWORD written = 0;
        // WriteFile counts in a DWORD, so a larger count goes out in pieces of at most 1 GiB.
        const DWORD piece = count > (1U << 30) ? (1U << 30) : static_cast<DWORD>(count);
        // Zero bytes written counts as a failure too, else the loop would go round without getting
        // on.
        if (WriteFile(destination, bytes, piece, &written, nullptr) == 0 || written == 0) {
            errno = errnoOf(GetLastError());
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

// Copies the completed temporary into the open destination: over a disk file from its start,
// cut to the new length; onto a device or pipe as a stream.
bool copyInto(std::FILE* source, HANDLE destination) {
    const bool disk = GetFileType(destination) == FILE_TYPE_DISK;
    LARGE_INTEGER start{};
    if (disk && SetFilePointerEx(destination, start, nullptr, FILE_BEGIN) == 0) {
        errno = errnoOf(GetLastError());
        return false;
    }
    // The stream stands at the end of what was written to it; this also makes the switch from
    // writing to reading that a C stream needs. It clears the error flag, which
    // completeTemporary() has tested by then.
    std::rewind(source);
    static std::uint8_t buffer[64 * 1024];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, source);
        // Zero is the end or a read error; ferror() after the loop tells which, before the
        // destination is cut.
        if (got == 0) {
            break;
        }
        if (!writeAll(destination, buffer, got)) {
            return false;
        }
    }
    if (std::ferror(source) != 0) {
        errno = EIO;
        return false;
    }
    // Cuts at the current position, which is the number of bytes copied: a result of 40 bytes over
    // a file of 100 leaves 40.
    if (disk && SetEndOfFile(destination) == 0) {
        errno = errnoOf(GetLastError());
        return false;
    }
    return true;
}

HANDLE handleOf(std::intptr_t destination) { return reinterpret_cast<HANDLE>(destination); }

// A temporary in the user's temporary folder, or in the system's where that can hold no new
// file; where neither can, `failure` names both folders and why.
int createInTemporaryFolder(wchar_t* name, char* failure, std::size_t capacity) {
    static wchar_t folder[MAX_PATH + 1];
    static wchar_t fallback[MAX_PATH + 8];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // GetTempPathW gives 0 on failure and the size it needs when the buffer is too small, so a
    // length above MAX_PATH means that the folder was not filled in.
    int folderError = length == 0 || length > MAX_PATH ? ENOENT : 0;
    if (folderError == 0) {
        const int temporary = createTemporary(folder, name);
        if (temporary >= 0) {
            return temporary;
        }
        folderError = errno;
    }
    const UINT system = GetSystemWindowsDirectoryW(fallback, MAX_PATH);
    int fallbackError = ENOENT;
    // The length is at most 259 here; "\Temp" adds 5 and the terminator 1, which makes 265 of the
    // buffer's 268 characters.
    if (system > 0 && system < MAX_PATH) {
        std::wcscat(fallback, L"\\Temp");
        const int temporary = createTemporary(fallback, name);
        if (temporary >= 0) {
            return temporary;
        }
        fallbackError = errno;
    }
    // One UTF-16 unit takes up to three bytes in UTF-8. The message then cuts each name to 250
    // bytes, to leave room for the reasons.
    char folderName[MAX_PATH * 3 + 1] = {};
    char fallbackName[MAX_PATH * 3 + 1] = {};
    WideCharToMultiByte(CP_UTF8, 0, folder, -1, folderName, sizeof folderName, nullptr, nullptr);
    WideCharToMultiByte(CP_UTF8, 0, fallback, -1, fallbackName, sizeof fallbackName, nullptr, nullptr);
    std::snprintf(failure, capacity, "cannot create its temporary file in %.250s (%s) or in %.250s (%s)", folderName,
                  std::strerror(folderError), fallbackName, std::strerror(fallbackError));
    errno = fallbackError;
    return -1;
}

// What tells a file and its content apart: volume, file index, size, write and change times.
bool stateOf(HANDLE file, std::uint64_t* state) {
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    // Two queries are needed: the first has no change time, the second no volume, index or size.
    if (GetFileInformationByHandle(file, &information) == 0 ||
        GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) == 0) {
        return false;
    }
    state[0] = information.dwVolumeSerialNumber;
    state[1] = (std::uint64_t{information.nFileIndexHigh} << 32U) | information.nFileIndexLow;
    state[2] = (std::uint64_t{information.nFileSizeHigh} << 32U) | information.nFileSizeLow;
    state[3] = static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart);
    state[4] = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
    return true;
}

bool sameState(HANDLE file, const std::uint64_t* before) {
    std::uint64_t now[5] = {};
    // A state that cannot be read counts as a different one, so the doubt refuses the commit.
    return stateOf(file, now) && std::memcmp(now, before, sizeof now) == 0;
}

}  // namespace

bool ReplacementFile::noteOriginal(std::FILE* original) {
    guarded_ = true;
    // The handle still belongs to the stream and must not be closed here.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(original)));
    return stateOf(handle, originalState_) || fail(errnoOf(GetLastError()));
}

// The name, and the file open for writing into, are both still the original as it was noted.
bool ReplacementFile::originalUnchanged() {
    if (!guarded_) {
        return true;
    }
    // The name is opened afresh, so a file that another program has put under it shows by its
    // other index. Asking for the attributes alone does not need the right to read the content.
    const HANDLE named =
        CreateFileW(wideTarget_.get(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The open destination is compared as well, since a copy goes through that handle and not
    // through the name.
    changed_ = named == INVALID_HANDLE_VALUE || !sameState(named, originalState_) ||
               (destination_ != -1 && !sameState(handleOf(destination_), originalState_));
    if (named != INVALID_HANDLE_VALUE) {
        CloseHandle(named);
    }
    return !changed_;
}

bool ReplacementFile::prepare(const char* target) {
    if (target[0] == '\0') {
        return fail(ENOENT);
    }
    // Allocated before any step that can create a temporary; discard() uses the temporary's name
    // only once temporaryCreated_ is set.
    wideTarget_ = std::make_unique<wchar_t[]>(kWideCapacity);
    wideTemporary_ = std::make_unique<wchar_t[]>(kWideCapacity);
    if (!widen(target, wideTarget_.get())) {
        return fail(ENAMETOOLONG);
    }
    const DWORD attributes = GetFileAttributesW(wideTarget_.get());
    // INVALID_FILE_ATTRIBUTES has every bit set, so it must be ruled out before a single bit is
    // tested; a missing name would otherwise pass for a folder.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return fail(EISDIR);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return fail(EACCES);
    }
    HANDLE destination = openExisting(wideTarget_.get());
    if (destination == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Just this error means a new name to create. A missing folder on the way is
        // ERROR_PATH_NOT_FOUND and fails here, as ENOENT.
        if (error != ERROR_FILE_NOT_FOUND) {
            return fail(errnoOf(error));
        }
        if (endsWithSeparator(target)) {
            return fail(EISDIR);
        }
    }
    // INVALID_HANDLE_VALUE is -1 as an integer, the value destination_ has for "none open", so a
    // new name needs no case of its own.
    destination_ = reinterpret_cast<std::intptr_t>(destination);
    BY_HANDLE_FILE_INFORMATION information{};
    const bool disk = destination != INVALID_HANDLE_VALUE && GetFileType(destination) == FILE_TYPE_DISK;
    // Whatever leaves this false leads to a copy into the open file: several links, a reparse
    // point such as a symlink, or link information that could not be read.
    const bool single = disk && GetFileInformationByHandle(destination, &information) != 0 &&
                        information.nNumberOfLinks == 1 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    int temporary = -1;
    if (destination == INVALID_HANDLE_VALUE || disk) {
        static wchar_t folder[kWideCapacity];
        folderOf(wideTarget_.get(), folder);
        temporary = createTemporary(folder, wideTemporary_.get());
        // For a new name this failure is final. An existing file can still be copied into from a
        // temporary elsewhere, so it goes on.
        if (destination == INVALID_HANDLE_VALUE && temporary < 0) {
            return fail(errno);
        }
    }
    if (destination == INVALID_HANDLE_VALUE) {
        placement_ = Placement::NewName;
    } else if (temporary >= 0 && single) {
        placement_ = Placement::Rename;  // the handle is let go, for ReplaceFileW
        CloseHandle(destination);
        destination_ = -1;
    } else {
        placement_ = Placement::CopyInto;
    }
    // Reached by a device or pipe, for which no folder was tried, and by a disk file whose folder
    // took no temporary. Both are CopyInto, so the temporary may be on another volume.
    if (temporary < 0) {
        temporary = createInTemporaryFolder(wideTemporary_.get(), temporaryFailure_, sizeof temporaryFailure_);
        if (temporary < 0) {
            return fail(errno);
        }
    }
    // Set before the steps that can still fail, so that discard(), called by the constructor,
    // deletes the file.
    temporaryCreated_ = true;
    cleanupSlot_ = removeOnSignal(wideTemporary_.get());
    if (cleanupSlot_ < 0) {
        const int error = errno;
        // No stream owns the descriptor yet, so it is closed here; left open, it would also keep
        // discard() from deleting the file.
        _close(temporary);
        return fail(error);
    }
    // The stream takes over the descriptor, and closing it closes both. "+" lets copyInto() read
    // the result back, and "b" keeps line feeds as they are.
    stream_ = _wfdopen(temporary, L"w+b");
    if (stream_ == nullptr) {
        const int error = errno;
        _close(temporary);
        return fail(error);
    }
    return true;
}

// Every step that can fail before the target is touched, the comparison with the original
// last, so that it is as close as may be to the moment the result is put in place. A result
// that is to be moved is synced and closed here, as the move needs it closed.
bool ReplacementFile::completeTemporary() {
    if (std::fflush(stream_) != 0) {
        return fail(errno);
    }
    if (std::ferror(stream_) != 0) {
        return fail(EIO);
    }
    // A result to be copied keeps its stream open, as copyInto() reads from it; its temporary is
    // not synced, being just the source.
    if (placement_ != Placement::CopyInto) {
        const bool synced = _commit(_fileno(stream_)) == 0;
        // Kept before fclose() can overwrite it; the error of the sync, the earlier failure, is
        // the one reported.
        const int error = errno;
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        if (!synced || !closed) {
            return fail(synced ? errno : error);
        }
    }
    // EBUSY is what errno holds after a refusal; changed_ gives failure() its fuller text.
    return originalUnchanged() || fail(EBUSY);
}

bool ReplacementFile::placeCompleted() {
    if (placement_ == Placement::NewName) {
        // The temporary was made in the target's own folder, so this is a rename within one
        // volume.
        if (MoveFileExW(wideTemporary_.get(), wideTarget_.get(), MOVEFILE_REPLACE_EXISTING) == 0) {
            return fail(errnoOf(GetLastError()));
        }
        // The temporary's name is gone, so the signal clean-up lets go of it and discard() has
        // nothing to delete.
        keepOnSignal(cleanupSlot_);
        cleanupSlot_ = -1;
        temporaryCreated_ = false;
        return true;
    }
    if (placement_ == Placement::Rename) {
        // No backup of the old file is asked for, and attributes or ACLs that cannot be merged do
        // not stop the replacement.
        if (ReplaceFileW(wideTarget_.get(), wideTemporary_.get(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                         nullptr) != 0) {
            keepOnSignal(cleanupSlot_);
            cleanupSlot_ = -1;
            temporaryCreated_ = false;
            return true;
        }
        // The file could not be replaced after all: written in place instead.
        HANDLE destination = openExisting(wideTarget_.get());
        // completeTemporary() closed the stream, so the result is opened again by name; kept in
        // stream_, it is closed by discard() before the file is deleted.
        stream_ = _wfopen(wideTemporary_.get(), L"rb");
        if (destination == INVALID_HANDLE_VALUE || stream_ == nullptr) {
            const int error = destination == INVALID_HANDLE_VALUE ? errnoOf(GetLastError()) : errno;
            if (destination != INVALID_HANDLE_VALUE) {
                CloseHandle(destination);
            }
            return fail(error);
        }
        destination_ = reinterpret_cast<std::intptr_t>(destination);
    }
    // The handle is the one prepare() kept open for CopyInto, or the one just opened after a
    // failed replacement. From here on a failure can leave the target partly written.
    if (!copyInto(stream_, handleOf(destination_))) {
        return fail(errno);
    }
    const HANDLE destination = handleOf(destination_);
    // Forgotten before the close, so that discard() does not close it again. A failed close still
    // fails the commit. The temporary stays for discard(), which place() calls next.
    destination_ = -1;
    return CloseHandle(destination) != 0 || fail(errnoOf(GetLastError()));
}

void ReplacementFile::discard() {
    // The stream goes first, as Windows does not delete a file that the C library holds open. Each
    // step resets its field, so a further call, such as the destructor's after place(), does
    // nothing.
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (temporaryCreated_) {
        _wunlink(wideTemporary_.get());
        keepOnSignal(cleanupSlot_);
        cleanupSlot_ = -1;
        temporaryCreated_ = false;
    }
    if (destination_ != -1) {
        CloseHandle(handleOf(destination_));
        destination_ = -1;
    }
}

}  // namespace tile_image
