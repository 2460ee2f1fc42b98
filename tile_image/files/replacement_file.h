// An output of tilvex-image, completed in a temporary file before the target is touched, so
// that a failure, a refusal or a signal on the way leaves the old file (or device) as it was.
//
// On commit the completed result reaches the target in one of two ways:
// - renamed into place, for a new name or a regular file with one link, an owner and group
//   that the new file can keep, no extended attributes, in a folder the user may write; the
//   old file's permission bits are kept;
// - copied into the existing file in place, for everything else that may be written: a file
//   with more links, another owner, extended attributes or a folder that cannot be written,
//   and devices, FIFOs, sockets and terminals. This step is not atomic.
// A symlink is followed (a dangling one creates its target), a file the user may not write
// is refused before anything is done, and the result never keeps a setuid or setgid bit.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tile_image {

class ReplacementFile {
public:
    // Prepares the output `target` (a UTF-8 name). stream() is null when the target cannot
    // be written, with errno holding the reason.
    explicit ReplacementFile(const char* target);
    // Removes the temporary file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Where the result is written; null (errno set to the reason) when it cannot be.
    std::FILE* stream() const;

    // Puts the completed result in the target's place; false with errno holding the reason.
    // The temporary is removed either way.
    bool commit();

private:
    enum class Placement { NewName, Rename, CopyInto };

    bool fail(int error);
    bool prepare(const char* target);
#ifndef _WIN32
    // Each gives the temporary's descriptor, or -1 with errno set.
    int prepareNewName(const char* target);
    int prepareExisting(const char* target);
#endif
    bool finish();
    void discard();

#ifndef _WIN32
    static constexpr std::size_t kNameCapacity = 4096 + 32;
#endif

    Placement placement_ = Placement::NewName;
    std::FILE* stream_ = nullptr;
    int error_ = 0;
#ifdef _WIN32
    // The names, wide, are kept in the file's own buffers: one output at a time.
    bool temporaryCreated_ = false;
    std::intptr_t destination_ = -1;  // the open device or file written in place (a HANDLE)
#else
    char target_[kNameCapacity] = {};     // the target, its links followed
    char temporary_[kNameCapacity] = {};  // empty once removed or put in place
    int destination_ = -1;                // the existing file or device, open for writing
    unsigned mode_ = 0;                   // the permission bits the result gets
#endif
};

}  // namespace tile_image
