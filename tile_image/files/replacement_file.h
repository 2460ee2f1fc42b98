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
//
// A temporary that cannot live beside its target is made in $TMPDIR, or in /tmp where that is
// unset or can hold no new file (on Windows: the user's temporary folder, else the system's).
//
// Standard output (kStandardOutput, a command line's `-`) is completed in a temporary file
// too (the picture encoders seek in what they write, which a pipe cannot), then copied to it
// as it is, binary, when it is put in place.
#pragma once

#include <cstdint>
#include <cstdio>
#ifdef _WIN32
#include <memory>
#else
#include <sys/stat.h>
#endif

namespace tile_image {

class ReplacementFile {
public:
    // Prepares the output `target` (a UTF-8 name). stream() is null when the target cannot
    // be written, with errno holding the reason.
    explicit ReplacementFile(const char* target);
    // The same for a result made from the target itself, open for reading as `original`
    // (patch): commit() refuses, and failure() says so, when just before the result is
    // put in place the target is no longer the file `original` is now (its identity, size,
    // modification or change time differ), so that nothing another program wrote meanwhile is
    // lost. A change after that instant, or within the file system's time granularity, is not
    // seen.
    ReplacementFile(const char* target, std::FILE* original);
    // Removes the temporary file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Where the result is written; null (errno set to the reason) when it cannot be.
    std::FILE* stream() const;

    // Why stream() is null or commit() failed, as the reason of a message about the target:
    // "cannot create: " or "cannot write: " and the system's reason, where no temporary file
    // could be made the folders tried and why, and a change by another program.
    const char* failure();

    // Puts the completed result in the target's place: complete(), then place(); false with
    // errno holding the reason. The temporary is removed either way.
    bool commit();

    // The first half of commit(): every step that can fail before the target is touched
    // (the result flushed, given its permission bits and synced; the target compared with the
    // original). False with errno holding the reason, the temporary removed and the target
    // untouched. Several outputs can each be completed before the first is placed.
    bool complete();

    // The second half: the completed result renamed over or copied into the target. False
    // with errno holding the reason (a copy can have been cut short). The temporary is
    // removed either way.
    bool place();

    // Whether place() renames the result into the target's place, a step that waits on
    // nothing, rather than copying it into the target, which can wait on a reader.
    bool placedByRename() const { return placement_ != Placement::CopyInto; }

private:
    enum class Placement { NewName, Rename, CopyInto };

    bool fail(int error);
    bool prepare(const char* target);
    bool noteOriginal(std::FILE* original);
    bool originalUnchanged();
#ifndef _WIN32
    // Each gives the temporary's descriptor, or -1 with errno set.
    int prepareNewName(const char* target);
    int prepareExisting(const char* target);
    int createInTemporaryFolder();
#endif
    bool completeTemporary();
    bool placeCompleted();
    void discard();

#ifndef _WIN32
    static constexpr std::size_t kNameCapacity = 4096 + 32;
#endif

    Placement placement_ = Placement::NewName;
    std::FILE* stream_ = nullptr;
    int error_ = 0;
    bool committing_ = false;          // a failure is one of writing, not of creating
    bool completed_ = false;           // complete() succeeded: place() may follow
    int cleanupSlot_ = -1;             // where the signal clean-up holds the temporary's name
    bool changed_ = false;             // the target changed since `original` was noted
    char temporaryFailure_[640] = {};  // the folders where no temporary could be made, and why
    char failure_[700] = {};
    bool guarded_ = false;   // the original was noted
    bool standard_ = false;  // the target is standard output
#ifdef _WIN32
    std::uint64_t originalState_[5] = {};  // volume, file index, size, write and change times
#else
    const char* name_ = nullptr;  // the target as given
    struct stat original_ {};
#endif
#ifdef _WIN32
    // The names, wide, each of the object's own: several outputs can be open at once.
    std::unique_ptr<wchar_t[]> wideTarget_;
    std::unique_ptr<wchar_t[]> wideTemporary_;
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
