// What ReplacementFile does the same on every platform: the constructors, the two steps of a
// commit and the failure's text. Each platform's file holds the steps themselves.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/replacement_file.h"
#include "files/standard_streams.h"

namespace tile_image {

// Nothing is thrown on failure: stream_ stays or becomes null and error_ keeps the reason, which
// stream() later copies into errno.
ReplacementFile::ReplacementFile(const char* target) {
    if (isStandardOutput(target)) {
        standard_ = true;
        placement_ = Placement::CopyInto;  // copied to standard output, which can wait on a reader
        stream_ = openSpoolFile();
        if (stream_ == nullptr) {
            fail(errno);
        }
        return;
    }
    if (!prepare(target)) {
        discard();
    }
}

ReplacementFile::ReplacementFile(const char* target, std::FILE* original) {
    // The original's state is noted before prepare() touches anything, so a change made during
    // preparation is also caught by the later comparison.
    if (!noteOriginal(original) || !prepare(target)) {
        discard();
    }
}

const char* ReplacementFile::failure() {
    if (changed_) {
        return "was changed by another program while it was patched; it is left as that program made it: patch it "
               "again";
    }
    // Applies only until complete() sets committing_; after that, a failure is reported from
    // error_ as one of writing.
    if (!committing_ && temporaryFailure_[0] != '\0') {
        return temporaryFailure_;
    }
    std::snprintf(failure_, sizeof failure_, "%s: %s", committing_ ? "cannot write" : "cannot create",
                  std::strerror(error_ != 0 ? error_ : EIO));
    return failure_;
}

// Always returns false, so a caller can record the error and leave in one statement; 0 becomes
// EIO, so error_ is never 0 after a failure.
bool ReplacementFile::fail(int error) {
    error_ = error != 0 ? error : EIO;
    return false;
}

std::FILE* ReplacementFile::stream() const {
    if (stream_ == nullptr) {
        errno = error_ != 0 ? error_ : EIO;
    }
    return stream_;
}

bool ReplacementFile::complete() {
    if (stream_ == nullptr) {
        errno = error_ != 0 ? error_ : EIO;
        return false;
    }
    committing_ = true;
    if (standard_) {
        // Cleared because ferror() can report an earlier write's failure without setting errno;
        // fail() then records EIO instead of a stale value.
        errno = 0;
        completed_ = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
        if (!completed_) {
            fail(errno);
            discard();
            errno = error_;
        }
        return completed_;
    }
    completed_ = completeTemporary();
    if (!completed_) {
        discard();
        // Set again from error_ because the closing and removing in discard() can overwrite errno.
        errno = error_;
    }
    return completed_;
}

bool ReplacementFile::place() {
    if (standard_) {
        const bool done = completed_ && copyToStandardOutput(stream_);
        completed_ = false;
        if (!done) {
            fail(errno);
        }
        discard();
        errno = error_;
        return done;
    }
    if (!completed_) {
        discard();
        errno = error_ != 0 ? error_ : EIO;
        return false;
    }
    // Cleared before placing, so a second place() is refused.
    completed_ = false;
    const bool done = placeCompleted();
    // After a rename on POSIX, temporary_ is already empty, so this closes the stream without
    // unlinking the placed result.
    discard();
    if (!done) {
        errno = error_;
    }
    return done;
}

ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::commit() { return complete() && place(); }

}  // namespace tile_image
