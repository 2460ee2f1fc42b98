// The new file is created beside the target under a name of its own, and moved over the
// target with MoveFileExW, which replaces it in one step.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstring>

#include "replacement_file.h"

namespace tile_image {
namespace {

// Windows paths are limited to 32,767 characters, plus the zero.
constexpr int kWideCapacity = 32768;

// The length of -1 makes the conversion include the zero byte. A name that does not fit gives
// false.
bool widen(const char* name, wchar_t* wide) {
    return MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, kWideCapacity) > 0;
}

}  // namespace

ReplacementFile::ReplacementFile(const char* target) : target_(target) {
    // Static, as the buffer takes 64 KB, much for a stack. It is shared by all objects, so two
    // must not be constructed at the same time.
    static wchar_t wide[kWideCapacity];
    for (unsigned attempt = 0; attempt < 100 && stream_ == nullptr; ++attempt) {
        if (std::strlen(target) + 16 > sizeof name_) {
            return;
        }
        // For "a.png" in process 1234 the first name tried is "a.png.1234-0.new". The attempt
        // number changes only when that name is taken.
        std::snprintf(name_, sizeof name_, "%s.%lu-%u.new", target, GetCurrentProcessId(), attempt);
        if (!widen(name_, wide)) {
            break;
        }
        // _O_EXCL makes the call fail if the file exists, so a file of someone else is never
        // opened or emptied.
        const int descriptor = _wopen(wide, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (descriptor >= 0) {
            stream_ = _wfdopen(descriptor, L"wb");
            if (stream_ == nullptr) {
                _close(descriptor);
                break;
            }
        } else if (errno != EEXIST) {
            break;
        }
    }
    // After a failed attempt name_ may be the name of a file this object did not create. Clearing
    // it keeps discard from deleting that file.
    if (stream_ == nullptr) {
        name_[0] = '\0';
    }
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
    if (stream_ != nullptr) {
        // Closing comes first, because Windows does not delete a file that the C runtime still
        // holds open.
        std::fclose(stream_);
        stream_ = nullptr;
    }
    static wchar_t wide[kWideCapacity];
    if (name_[0] != '\0' && widen(name_, wide)) {
        _wunlink(wide);
    }
    name_[0] = '\0';
}

bool ReplacementFile::commit() {
    if (stream_ == nullptr) {
        return false;
    }
    const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    // The file must be closed before it can be moved.
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    static wchar_t from[kWideCapacity];
    static wchar_t to[kWideCapacity];
    // The tests run in order, so the target is touched only if the data was written and both names
    // could be converted.
    if (!written || !closed || !widen(name_, from) || !widen(target_, to) ||
        MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) == 0) {
        discard();
        return false;
    }
    name_[0] = '\0';
    return true;
}

}  // namespace tile_image
